// Keeping a Linux desktop awake, against a stand-in login manager on a system bus of the
// test's own and stand-in desktop services on a session bus of its own: logind's lock is taken
// with the reasons the system shows, its descriptor stays open (its far end reads nothing)
// until it is given back or replaced, a refusal is said once, and the desktop's own
// inhibition is asked of the first service that answers and given back with its cookie.
#include "settings/linuxawake.h"
#include "support/standinlogind.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

PrivateBus *systemBus = nullptr;
PrivateBus *sessionBus = nullptr;

// GNOME's session manager or the freedesktop power management service, as far as inhibiting
// goes: each Inhibit gets the next cookie; the calls are kept.
class StandInDesktop final : public QDBusVirtualObject {
public:
    StandInDesktop(QString service, QString path, QString interface, QString connection)
        : service_(std::move(service))
        , path_(std::move(path))
        , interface_(std::move(interface))
        , connection_(std::move(connection))
    {
    }
    ~StandInDesktop() override { stop(); }

    bool start(const QString &address)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, connection_);
        return bus.isConnected() && bus.registerVirtualObject(path_, this) &&
            bus.registerService(service_);
    }
    void stop()
    {
        QDBusConnection bus(connection_);
        bus.unregisterService(service_);
        bus.unregisterObject(path_);
        QDBusConnection::disconnectFromBus(connection_);
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != interface_)
            return false;
        QStringList words{message.member()};
        for (const QVariant &a : message.arguments())
            words << a.toString();
        calls << words.join(u' ');
        if (message.member() == QLatin1String("Inhibit"))
            connection.send(message.createReply(quint32(++cookie_)));
        else
            connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString &) const override { return QString(); }

    QStringList calls;

private:
    QString service_, path_, interface_, connection_;
    quint32 cookie_ = 40;
};

const QString Reason = QStringLiteral("今天还有 3 个铃声，最后一个在 16:30:00");

} // namespace

class TestKeepAwake : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void logindLockHeldUntilGivenBack();
    void aSleepWaitsUntilItIsSaid();
    void aRefusalIsSaidOnce();
    void theDesktopIsAskedToo_data();
    void theDesktopIsAskedToo();

private:
    StandInLogind logind_;
};

void TestKeepAwake::initTestCase()
{
    for (PrivateBus *bus : {systemBus, sessionBus}) {
        if (bus->address().isEmpty()) {
            if (bus->problem().contains(QLatin1String("not installed")))
                QSKIP("dbus-daemon is not installed (scripts/setup installs it)");
            QFAIL(qPrintable(bus->problem()));
        }
    }
    QVERIFY2(systemBus->serves(QDBusConnection::systemBus()), "the system bus is not the test's own");
    QVERIFY2(sessionBus->serves(QDBusConnection::sessionBus()),
             "the session bus is not the test's own");
    QVERIFY(logind_.start(systemBus->address()));
}

void TestKeepAwake::logindLockHeldUntilGivenBack()
{
    logind_.calls.clear();
    logind_.inhibitError.clear();
    const int blocks = logind_.locksGiven(QStringLiteral("block"));
    LinuxAwake awake;
    QSignalSpy states(&awake, &AwakeHolder::stateChanged);
    awake.hold(Reason);
    QVERIFY(QTest::qWaitFor([&] { return awake.state() == QLatin1String("held"); }, 10000));
    // The lock that holds sleep off, and the one that holds the moment before a sleep.
    QCOMPARE(logind_.calls,
             (QStringList{QStringLiteral("Inhibit sleep:idle 青禾vododa %1 block").arg(Reason),
                          QStringLiteral("Inhibit sleep 青禾vododa 记下睡眠并设定唤醒时间 delay")}));
    QVERIFY(awake.systemLockHeld());
    QTRY_COMPARE(logind_.locksHeld(QStringLiteral("block")), 1);
    QTRY_COMPARE(logind_.locksHeld(QStringLiteral("delay")), 1);

    // Another reason (a bell has rung): a new lock, then the old one is given back; the delay
    // lock stays as it was.
    const QString fewer = QStringLiteral("今天还有 2 个铃声，最后一个在 16:30:00");
    awake.hold(fewer);
    QTRY_COMPARE(logind_.locksGiven(QStringLiteral("block")), blocks + 2);
    QTRY_COMPARE(logind_.locksHeld(QStringLiteral("block")), 1);
    QCOMPARE(logind_.calls.size(), 3);
    QCOMPARE(logind_.calls.last(), QStringLiteral("Inhibit sleep:idle 青禾vododa %1 block").arg(fewer));
    QCOMPARE(logind_.locksHeld(QStringLiteral("delay")), 1);
    QCOMPARE(awake.state(), QStringLiteral("held"));

    awake.release();
    QCOMPARE(awake.state(), QStringLiteral("released"));
    QTRY_COMPARE(logind_.locksHeld(), 0);
    QCOMPARE(states.last().at(0).toString(), QStringLiteral("released"));
}

void TestKeepAwake::aSleepWaitsUntilItIsSaid()
{
    logind_.calls.clear();
    logind_.inhibitError.clear();
    LinuxAwake awake;
    QSignalSpy before(&awake, &AwakeHolder::aboutToSleep);
    QSignalSpy after(&awake, &AwakeHolder::resumed);

    // No bells due: a sleep goes ahead with nothing to say.
    logind_.prepareForSleep(true);
    logind_.prepareForSleep(false);
    QTRY_COMPARE(after.count(), 1);
    QCOMPARE(before.count(), 0);

    awake.hold(Reason);
    QTRY_COMPARE(logind_.locksHeld(QStringLiteral("delay")), 1);
    logind_.prepareForSleep(true);
    QTRY_COMPARE(before.count(), 1);
    // The sleep waits for the program until it says it is ready; then it may go ahead.
    QTest::qWait(200);
    QCOMPARE(logind_.locksHeld(QStringLiteral("delay")), 1);
    awake.sleepReady();
    QTRY_COMPARE(logind_.locksHeld(QStringLiteral("delay")), 0);
    QCOMPARE(logind_.locksHeld(QStringLiteral("block")), 1);

    // Awake again with bells still due: the moment before the next sleep is held again.
    logind_.prepareForSleep(false);
    QTRY_COMPARE(after.count(), 2);
    QTRY_COMPARE(logind_.locksHeld(QStringLiteral("delay")), 1);
    awake.release();
    QTRY_COMPARE(logind_.locksHeld(), 0);
}

void TestKeepAwake::aRefusalIsSaidOnce()
{
    logind_.inhibitError = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
    logind_.errorMessage = QStringLiteral("Permission denied");
    LinuxAwake awake;
    QSignalSpy problems(&awake, &AwakeHolder::problem);
    awake.hold(Reason);
    QTRY_VERIFY(awake.state().startsWith(QLatin1String("unavailable: ")));
    QVERIFY2(awake.state().contains(QLatin1String("Permission denied")), qPrintable(awake.state()));
    QCOMPARE(problems.size(), 1);
    QVERIFY(problems.at(0).at(0).toString().startsWith(QStringLiteral("无法阻止电脑睡眠：")));
    awake.hold(QStringLiteral("今天还有 2 个铃声，最后一个在 16:30:00"));
    QTest::qWait(300);
    QTRY_VERIFY(awake.state().startsWith(QLatin1String("unavailable: ")));
    QCOMPARE(problems.size(), 1); // the same reason: not said again
    logind_.inhibitError.clear();
}

void TestKeepAwake::theDesktopIsAskedToo_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("givenBack");
    QTest::newRow("GNOME") << QStringLiteral("org.gnome.SessionManager")
                           << QStringLiteral("/org/gnome/SessionManager")
                           << QStringLiteral("org.gnome.SessionManager") << QStringLiteral("gnome")
                           << QStringLiteral("Inhibit vododa 0 %1 12").arg(Reason)
                           << QStringLiteral("Uninhibit 41");
    QTest::newRow("KDE, Xfce, MATE") << QStringLiteral("org.freedesktop.PowerManagement")
                                     << QStringLiteral("/org/freedesktop/PowerManagement/Inhibit")
                                     << QStringLiteral("org.freedesktop.PowerManagement.Inhibit")
                                     << QStringLiteral("freedesktop")
                                     << QStringLiteral("Inhibit 青禾vododa %1").arg(Reason)
                                     << QStringLiteral("UnInhibit 41");
}

void TestKeepAwake::theDesktopIsAskedToo()
{
    QFETCH(QString, service);
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(QString, kind);
    QFETCH(QString, asked);
    QFETCH(QString, givenBack);
    StandInDesktop desktop(service, path, interface, QStringLiteral("stand-in desktop"));
    QVERIFY(desktop.start(sessionBus->address()));
    LinuxAwake awake;
    awake.hold(Reason);
    QTRY_COMPARE(awake.desktopLock(), kind);
    QCOMPARE(desktop.calls, QStringList{asked});
    QCOMPARE(awake.state(), QStringLiteral("held"));
    awake.release();
    QTRY_COMPARE(desktop.calls.size(), 2);
    QCOMPARE(desktop.calls.last(), givenBack);
    QVERIFY(awake.desktopLock().isEmpty());
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Both buses of this process are daemons of its own, set before anything connects.
    PrivateBus system;
    PrivateBus session;
    systemBus = &system;
    sessionBus = &session;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", system.address().isEmpty()
                                           ? QByteArray("unix:path=/nonexistent/vododa-test-bus")
                                           : system.address().toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", session.address().isEmpty()
                                            ? QByteArray("unix:path=/nonexistent/vododa-test-bus")
                                            : session.address().toUtf8());
    TestKeepAwake t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_keepawake.moc"
