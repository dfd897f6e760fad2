// The clock check in the running program, against a stand-in time server on 127.0.0.1: a clock
// 45 s off is shown in the status area and the tray tip, warned of by a balloon and a log line,
// and kept in the status files; 1 s off is measured and not shown; no check while the first bell
// is less than a minute ahead; an empty server list (changed while the program runs) stops the
// checks and clears what was shown. With VODODA_SHOT_DIR set, the main window showing the
// warning is kept there as clock.png.
#include "app/application.h"
#include "app/status.h"
#include "app/statusfile.h"
#include "core/dialogs.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "shell/mainwindow.h"
#include "shell/tray.h"
#include "support/bellfolder.h"
#include "support/standinntp.h"
#include "support/virtualclock.h"
#include "support/wakeintegration.h"

#include <QFile>
#include <QLabel>
#include <QTest>

using namespace vododa;
using namespace vododa::test;
using namespace Qt::StringLiterals;
using Behaviour = StandInNtp::Behaviour;

namespace {

// 2026-12-16 is a Wednesday.
const QString schoolDays = u"作息|8:00:00|上课.wav|0111110"_s;

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program on a folder whose bell.ini names the stand-in server, started at `now`.
struct Running {
    Running(const StandInNtp &server, const QDateTime &now)
        : folder(u"作息"_s, {schoolDays})
        , clock(now)
    {
        AppSettings(folder.path()).ini().writeini(u"cs"_s, u"timeservers"_s, server.address());
        app = std::make_unique<Application>(folder.path(), clock, clock, nullptr);
        app->setIntegration(std::make_unique<WakeIntegration>());
        app->setClockCheck(true);
        app->start();
    }
    const ClockStatus &status() const { return app->statusFile()->report().clock; }

    BellFolder folder;
    VirtualClock clock;
    std::unique_ptr<Application> app;
};

} // namespace

class TestClockWiring : public QObject {
    Q_OBJECT
private slots:
    void init() { Dialogs::setScripted(true); }

    void farOffIsShownAndWarned()
    {
        StandInNtp server(Behaviour::Answer, 45000, 20);
        Running r(server, QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
        const QString said = u"系统时间比标准时间慢 45 秒"_s;
        QTRY_COMPARE_WITH_TIMEOUT(r.app->mainWindow().clockNote(), said, 30000);
        auto *label = r.app->mainWindow().findChild<QLabel *>(u"LabelClock"_s);
        QVERIFY(label && label->isVisibleTo(&r.app->mainWindow()));
        QCOMPARE(r.app->tray().clockNote(), said);
        QVERIFY(r.app->tray().warning());
        QVERIFY2(r.app->tray().warningMessage().startsWith(said + u"（按时间服务器 "_s +
                                                           server.address()),
                 qPrintable(r.app->tray().warningMessage()));
        QVERIFY(r.app->log().text().contains(u"10:00:00："_s + said));
        QVERIFY(r.app->log().flushDayFiles());
        QVERIFY(QString::fromUtf8(contents(r.folder.path() + u"/log/2026-12-16.log"_s))
                    .contains(said + u"（按时间服务器"_s));

        // The status files: what --status and Prometheus read.
        QVERIFY(r.status().offsetMs && qAbs(*r.status().offsetMs - 45000) < 1000);
        QCOMPARE(r.status().server, server.address());
        StatusReport copy;
        QVERIFY(Status::takeRunningState(copy, contents(r.app->statusFile()->runningStatePath()),
                                         r.clock.now(), nullptr));
        QCOMPARE(copy.clock.offsetMs, r.status().offsetMs);
        QCOMPARE(copy.clock.server, server.address());
        QCOMPARE(copy.exitStatus(), 1);
        QVERIFY(contents(r.app->statusFile()->path()).contains("\nvododa_clock_offset_seconds 4"));

        if (qEnvironmentVariableIsSet("VODODA_SHOT_DIR"))
            r.app->mainWindow().grab().save(qEnvironmentVariable("VODODA_SHOT_DIR") +
                                            u"/clock.png"_s);
        QCOMPARE(server.requests(), 1);
        // The next check an hour later; still off, it is not warned of again that day.
        r.app->tray().clearWarning();
        r.clock.advance(60 * 60 * 1000);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests(), 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            r.status().checked.isValid() && r.app->log().text().count(said) == 1, 30000);
        QVERIFY(!r.app->tray().warning());
    }

    void aSecondOffIsNotShown()
    {
        StandInNtp server(Behaviour::Answer, -1000);
        Running r(server, QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
        QTRY_VERIFY_WITH_TIMEOUT(r.status().offsetMs.has_value(), 30000);
        QVERIFY(qAbs(*r.status().offsetMs + 1000) < 500);
        QCOMPARE(r.app->mainWindow().clockNote(), QString());
        QVERIFY(!r.app->mainWindow()
                     .findChild<QLabel *>(u"LabelClock"_s)
                     ->isVisibleTo(&r.app->mainWindow()));
        QCOMPARE(r.app->tray().clockNote(), QString());
        QVERIFY(!r.app->tray().warning());
    }

    void notInTheMinuteBeforeABell()
    {
        StandInNtp server(Behaviour::Answer, 45000);
        Running r(server, QDateTime(QDate(2026, 12, 16), QTime(7, 59, 10)));
        // Asked at once when it may be: give it time to go wrong.
        QTest::qWait(1500);
        QCOMPARE(server.requests(), 0);
        r.clock.advanceTo(QDateTime(QDate(2026, 12, 16), QTime(8, 0, 20)));
        QTRY_COMPARE_WITH_TIMEOUT(server.requests(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(r.app->mainWindow().clockNote(), u"系统时间比标准时间慢 45 秒"_s,
                                  30000);
    }

    void emptyListStopsTheChecks()
    {
        StandInNtp server(Behaviour::Answer, 45000);
        Running r(server, QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
        QTRY_VERIFY_WITH_TIMEOUT(!r.app->mainWindow().clockNote().isEmpty(), 30000);
        // Another program (the command line, a fleet push) empties the list.
        QVERIFY(AppSettings(r.folder.path()).ini().writeini(u"cs"_s, u"timeservers"_s, QString()));
        r.clock.advance(1500);
        QTRY_COMPARE_WITH_TIMEOUT(r.app->mainWindow().clockNote(), QString(), 30000);
        QCOMPARE(r.app->tray().clockNote(), QString());
        QVERIFY(!r.status().offsetMs);
        r.clock.advance(3 * 60 * 60 * 1000);
        QTest::qWait(500);
        QCOMPARE(server.requests(), 1);
    }
};

QTEST_MAIN(TestClockWiring)
#include "test_clockwiring.moc"
