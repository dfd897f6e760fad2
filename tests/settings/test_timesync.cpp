// What the system's time service says of the clock, asked on a private bus of the test's own
// where a stand-in for org.freedesktop.timedate1 answers NTPSynchronized as the test says: true,
// false, no such service, an answer of the wrong type; asked without waiting and waiting.
#include "settings/timesync.h"
#include "support/standinlogind.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

using namespace vododa;
using namespace vododa::test;
using namespace Qt::StringLiterals;

namespace {

PrivateBus *privateBus = nullptr;

// Answers Properties.Get of NTPSynchronized with `value`.
class StandInTimedate final : public QDBusVirtualObject {
public:
    QVariant value;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != u"org.freedesktop.DBus.Properties"_s ||
            message.member() != u"Get"_s || message.arguments().size() != 2 ||
            message.arguments().at(1).toString() != u"NTPSynchronized"_s)
            return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }
    QString introspect(const QString &) const override { return QString(); }
};

} // namespace

class TestTimeSync : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (privateBus->address().isEmpty()) {
            if (privateBus->problem().contains(u"not installed"_s))
                QSKIP("dbus-daemon is not installed");
            QFAIL(qPrintable(privateBus->problem()));
        }
        // Nothing here may ask this machine's own bus.
        QVERIFY(privateBus->serves(QDBusConnection::systemBus()));
    }

    void answers_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("said"); // -1 unknown, 0 false, 1 true
        QTest::newRow("synchronised") << true << QVariant(true) << 1;
        QTest::newRow("not synchronised") << true << QVariant(false) << 0;
        QTest::newRow("not a truth value") << true << QVariant(u"yes"_s) << -1;
        QTest::newRow("no time service") << false << QVariant(true) << -1;
    }

    void answers()
    {
        QFETCH(bool, service);
        QFETCH(QVariant, value);
        QFETCH(int, said);
        const std::optional<bool> expected =
            said < 0 ? std::nullopt : std::optional<bool>(said == 1);
        // On a thread of its own, so that it answers while this thread waits for it.
        QThread thread;
        auto *timedate = new StandInTimedate;
        timedate->value = value;
        timedate->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, timedate, &QObject::deleteLater);
        thread.start();
        const QString name = u"stand-in timedate "_s + QString::fromUtf8(QTest::currentDataTag());
        QDBusConnection bus = QDBusConnection::connectToBus(privateBus->address(), name);
        const auto gone = qScopeGuard([&] {
            bus.unregisterService(u"org.freedesktop.timedate1"_s);
            bus.unregisterObject(u"/org/freedesktop/timedate1"_s);
            QDBusConnection::disconnectFromBus(name);
            thread.quit();
            thread.wait();
        });
        QVERIFY(bus.registerVirtualObject(u"/org/freedesktop/timedate1"_s, timedate));
        if (service)
            QVERIFY(bus.registerService(u"org.freedesktop.timedate1"_s));

        QCOMPARE(timeSynchronizedNow(5000), expected);

        QObject context;
        std::optional<std::optional<bool>> answered;
        askTimeSynchronized(
            &context, [&](std::optional<bool> s) { answered = s; }, 5000);
        QVERIFY(!answered); // never at once
        QTRY_VERIFY_WITH_TIMEOUT(answered.has_value(), 10000);
        QCOMPARE(*answered, expected);
    }

    void goneContextIsNotAnswered()
    {
        bool called = false;
        {
            QObject context;
            askTimeSynchronized(
                &context, [&](std::optional<bool>) { called = true; }, 2000);
        }
        QTest::qWait(2500);
        QVERIFY(!called);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The system bus of this process is a daemon of its own, set before anything connects to
    // one; without it, an address where no bus listens.
    PrivateBus bus;
    privateBus = &bus;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            bus.address().isEmpty() ? QByteArray("unix:path=/nonexistent/vododa-test-bus")
                                    : bus.address().toUtf8());
    TestTimeSync t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_timesync.moc"
