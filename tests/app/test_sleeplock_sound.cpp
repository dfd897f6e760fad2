// The whole program, started as an operator starts it, against a stand-in login manager on a
// system bus of the test's own: with a bell a few seconds ahead it holds sleep off (and the
// moment before a sleep); a sleep that comes anyway waits until the day file says so; after
// the wake the moment is held again; once the day's last bell has rung and stopped every lock
// is given back and log/awake.state says "released".
#include "support/bellprogram.h"
#include "support/standinlogind.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;
using namespace Qt::StringLiterals;

namespace {

PrivateBus *systemBus = nullptr;
PrivateBus *sessionBus = nullptr;

} // namespace

class TestSleepLockSound : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        for (PrivateBus *bus : {systemBus, sessionBus}) {
            if (bus->address().isEmpty()) {
                if (bus->problem().contains(QLatin1String("not installed")))
                    QSKIP("dbus-daemon is not installed (scripts/setup installs it)");
                QFAIL(qPrintable(bus->problem()));
            }
        }
        QVERIFY(logind_.start(systemBus->address()));
    }

    void locksFollowTheDayAndASleepIsSaid()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime bellAt = QDateTime(now.date(), QTime(now.time().hour(),
                                                             now.time().minute(),
                                                             now.time().second()))
                                     .addSecs(15);
        if (bellAt.addSecs(30).date() != now.date())
            QSKIP("too close to midnight for a bell a few seconds ahead");
        QTemporaryDir dir;
        QVERIFY(makeBellFolder(dir.path(), {{u"作息"_s, {bellAt.time()}}}, u"作息"_s));

        const QProcessEnvironment env = bellProgramEnvironment(
            dir.path(), u"sleeplock"_s, systemBus->address(), sessionBus->address());
        const StartedBellProgram program(QStringLiteral(VODODA_PROGRAM), env);
        QVERIFY(program.started());

        const QString stateFile = dir.filePath(u"log/awake.state"_s);
        const QString dayFile = dayFileOf(dir.path(), now.date());
        // A bell is due: sleep is held off, and so is the moment before a sleep.
        QTRY_COMPARE_WITH_TIMEOUT(logind_.locksHeld(u"block"_s), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(logind_.locksHeld(u"delay"_s), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(readText(stateFile), u"held\n"_s, 10000);
        QVERIFY(QDateTime::currentDateTime() < bellAt.addSecs(-3));

        // Put to sleep anyway: the day file says so before the sleep may go ahead.
        const QString sleepLine = u"电脑即将睡眠，之后的铃声将不会播放"_s;
        QVERIFY(!readText(dayFile).contains(sleepLine));
        logind_.prepareForSleep(true);
        QTRY_COMPARE_WITH_TIMEOUT(logind_.locksHeld(u"delay"_s), 0, 5000);
        QVERIFY2(readText(dayFile).contains(sleepLine), qPrintable(readText(dayFile)));
        QCOMPARE(logind_.locksHeld(u"block"_s), 1);
        // Awake again before the bell: the moment before a sleep is held again.
        logind_.prepareForSleep(false);
        QTRY_COMPARE_WITH_TIMEOUT(logind_.locksHeld(u"delay"_s), 1, 5000);

        // The last bell rings and stops: every lock is given back.
        QTRY_VERIFY_WITH_TIMEOUT(readText(dayFile).contains(u"铃声播放成功"_s), 40000);
        QTRY_COMPARE_WITH_TIMEOUT(logind_.locksHeld(), 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(readText(stateFile), u"released\n"_s, 5000);
        QCOMPARE(program.state(), QProcess::Running);
        qInfo().noquote() << "the day file:\n" + readText(dayFile);
    }

private:
    StandInLogind logind_;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    PrivateBus system;
    PrivateBus session;
    systemBus = &system;
    sessionBus = &session;
    TestSleepLockSound t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_sleeplock_sound.moc"
