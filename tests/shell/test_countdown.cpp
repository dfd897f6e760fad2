// The shutdown countdown after the day's last bell, in virtual time: how long it waits, what
// it shows, cancel and close, and the power-off (VODODA_POWER=dry-run: written down, not done).
#include "app/application.h"
#include "core/dialogs.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "core/store.h"
#include "engine/bellengine.h"
#ifdef Q_OS_WIN
#include "settings/winintegration.h"
#else
#include "settings/linuxintegration.h"
#endif
#include "shell/mainwindow.h"
#include "shell/shutdownticker.h"
#include "shell/shutdownwindow.h"
#include "shell/tray.h"
#include "support/enginefixture.h"
#include "support/fakeplayer.h"
#include "support/ringfixtures.h"
#include "support/virtualclock.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

// The seconds label before the count is fixed, during the first hangfire + 2 ticks.
const QString waiting = QStringLiteral("   秒");
// The log line for a power-off held back by dry run; tests find it after the time stamp.
const QString poweroffLine = QStringLiteral("演练模式（VODODA_POWER=dry-run）：关闭计算机，未执行");

// A program folder with the shutdown option on and today's bells (every weekday).
struct Folder {
    // Writes the settings and one plan's bells into a temporary folder. Each entry of bells is a
    // start time with an optional stop time; shutdown sets the colsej flag the countdown depends
    // on.
    explicit Folder(const QList<QStringList> &bells, bool shutdown = true)
    {
        AppSettings s(dir.path());
        s.ensureDefaultIni();
        s.ini().writeini(QStringLiteral("cs"), QStringLiteral("colsej"),
                         shutdown ? QStringLiteral("1") : QStringLiteral("0"));
        // hangfire 3 gives 3 + 2 = 5 waiting ticks before the count is fixed, as the application
        // tests count them.
        s.ini().writeini(QStringLiteral("cs"), QStringLiteral("hangfire"), QStringLiteral("3"));
        s.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"),
                         QStringLiteral("作息"));
        // Every bell plays this file, so it must exist in the folder.
        writeFile(dir.filePath(QStringLiteral("music/end.wav")));
        Store store(s.storePath());
        QVERIFY(store.prepare());
        QVERIFY(store.addPlan(QStringLiteral("作息")));
        for (const QStringList &b : bells) {
            BellRow r;
            r.plan = QStringLiteral("作息");
            r.playtime = b.at(0);
            r.playname = QStringLiteral("music/end.wav");
            r.endtime = b.value(1);
            // An empty or absent second element marks the stop time null: the bell has no stop
            // time.
            r.endtimeNull = r.endtime.isEmpty();
            r.volu = 80;
            // The same value in every day slot, so the bells are due on whatever day the clock
            // shows.
            r.xq.fill(QStringLiteral("是"));
            r.playqu = QStringLiteral("10000000");
            QVERIFY(store.addPoint(r));
        }
    }
    QString path() const { return dir.path(); }
    QTemporaryDir dir;
};

// Found by object name under the main window; null means no countdown has been made.
ShutdownWindow *countdownWindow(Application &app)
{
    return app.mainWindow().findChild<ShutdownWindow *>(QStringLiteral("colsew"));
}

QString secondsShown(Application &app)
{
    ShutdownWindow *w = countdownWindow(app);
    auto *l = w ? w->findChild<QLabel *>(QStringLiteral("Label4")) : nullptr;
    // The fallback text makes a comparison fail with a readable value when there is no countdown.
    return l ? l->text() : QStringLiteral("<no countdown>");
}

// The reference dynamic_cast throws std::bad_cast if the application's integration is not this
// platform's backend.
const QStringList &powerRequests(Application &app)
{
#ifdef Q_OS_WIN
    return dynamic_cast<WinIntegration &>(app.integration()).powerRequests();
#else
    return dynamic_cast<LinuxIntegration &>(app.integration()).powerRequests();
#endif
}

} // namespace

class TestCountdown : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void tickerFixesItsCount_data();
    void tickerFixesItsCount();
    void nothingPlayingCountsFrom58ToPowerOff();
    void playingBellCountsToItsStopTime();
    void cancelMakesQuitAskAgain();
    void closeButtonStopsButKeepsExitmode();
    void holidayOpensCountdownAtStart();
    void noCountdownLeavesQuitAsking();
};

void TestCountdown::initTestCase()
{
    // Whatever the caller's environment: this test powers nothing off.
    qputenv("VODODA_POWER", "dry-run");
#ifndef Q_OS_WIN
    // On Linux the backend itself must report dry run before any test runs.
    QVERIFY(LinuxIntegration::powerDryRun());
#endif
}

void TestCountdown::init()
{
    // Dialogs are answered from a queue and recorded, so tests can see whether quitting asked.
    Dialogs::setScripted(true);
    Dialogs::clearShown();
}

void TestCountdown::tickerFixesItsCount_data()
{
    QTest::addColumn<int>("hangfire");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QString>("stoptime"); // the last entry's; the count is fixed at 12:00:00
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("count");

    // Nothing playing: the count is 58, whatever stop time or duration is given.
    QTest::newRow("nothing plays") << 3 << false << "12:20:00" << 30.0 << 58;
    QTest::newRow("nothing plays, lead 10") << 10 << false << "" << 0.0 << 58;
    // 12:20:00 is 1200 s after the fixing moment 12:00:00; adding 10 gives 1210.
    QTest::newRow("playing, stop 20 min ahead") << 3 << true << "12:20:00" << 30.0 << 1210;
    // Stopped 10 s ago: -10 + 10 = 0, so the first shown tick is already the power-off.
    QTest::newRow("playing, stop 10 s past") << 3 << true << "11:59:50" << 30.0 << 0;
    // -25 + 10 = -15, shown once and then powered off; hangfire 1 gives only 3 waiting ticks.
    QTest::newRow("playing, stop 25 s past") << 1 << true << "11:59:35" << 30.0 << -15;
    // With no stop time the playing length counts instead: 42.6 + 10 = 52.6, which comes out as
    // 53.
    QTest::newRow("playing, no stop time") << 3 << true << "" << 42.6 << 53;
    // A length of 0.0 leaves only the 10 s margin.
    QTest::newRow("playing stream, length unknown") << 5 << true << "" << 0.0 << 10;
}

void TestCountdown::tickerFixesItsCount()
{
    QFETCH(int, hangfire);
    QFETCH(bool, playing);
    QFETCH(QString, stoptime);
    QFETCH(double, duration);
    QFETCH(int, count);

    // The clock starts fixTick seconds before 12:00:00 so the last waiting tick lands on 12:00:00,
    // the moment stop times are measured from; for hangfire 3 that start is 11:59:55.
    const int fixTick = hangfire + 2;
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(12, 0).addSecs(-fixTick)));
    ShutdownSources sources;
    sources.playing = [&] { return playing; };
    sources.duration = [&] { return duration; };
    sources.lastStopTime = [&] { return stoptime; };
    ShutdownTicker ticker(hangfire, clock, sources);

    QCOMPARE(ticker.label(), waiting);
    for (int t = 1; t <= fixTick; ++t) {
        clock.setNow(clock.now().addSecs(1));
        QCOMPARE(ticker.tick(), ShutdownTicker::Step::Wait);
        QCOMPARE(ticker.label(), waiting);
    }
    QVERIFY(ticker.fixed());
    QCOMPARE(ticker.secondsLeft(), count);
    // Then count, count - 1, … 0, one a tick; the tick that shows 0 (or a count already
    // below 0, shown once) is the power-off.
    const int last = qMax(count, 0);
    for (int shown = count;; --shown) {
        const ShutdownTicker::Step step = ticker.tick();
        QCOMPARE(ticker.label(), QString::number(shown) + QStringLiteral("秒"));
        if (shown <= 0) {
            QCOMPARE(step, ShutdownTicker::Step::PowerOff);
            break;
        }
        QCOMPARE(step, ShutdownTicker::Step::Shown);
    }
    QCOMPARE(ticker.ticks(), fixTick + 1 + last);
}

void TestCountdown::nothingPlayingCountsFrom58ToPowerOff()
{
    Folder folder({{QStringLiteral("8:00:00")}, {QStringLiteral("16:00:00")}});
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(18, 0)));
    // The same virtual clock is passed twice, and a null player means no bell audio.
    Application app(folder.path(), clock, clock, nullptr);
    app.start();

    // Start-up after the last bell: the countdown opens at once, on top, at (300, 200).
    ShutdownWindow *w = countdownWindow(app);
    QVERIFY(w);
    QVERIFY(w->isVisible());
    // Opening the countdown sets exitmode to 8; it reads 1 with no countdown and 4 after the
    // power-off.
    QCOMPARE(app.settings().exitmode, 8);
    QCOMPARE(w->windowTitle(), QStringLiteral("关闭计算机"));
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(w->pos(), QPoint(300, 200));
    QCOMPARE(w->size(), QSize(300, 230));
    const auto text = [w](const char *name) {
        auto *l = w->findChild<QLabel *>(QLatin1String(name));
        return l ? l->text() : QString();
    };
    QCOMPARE(text("Label1"),
             QStringLiteral("    系统即将关机.请保存所有正在运行的工作,然后关闭."
                            "未保存的改动可能导致此次关机的失败.此次关机由 暮鼓 发起."));
    QCOMPARE(text("Label2"), QStringLiteral("离关机还有 : "));
    QCOMPARE(text("Label3"), QStringLiteral("今天计划已经执行完毕,要求关机."));
    QCOMPARE(w->findChild<QGroupBox *>(QStringLiteral("Frame1"))->title(), QStringLiteral("消息"));
    QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("Command1"))->text(),
             QStringLiteral("取消"));

    // "   秒" for hangfire + 2 = 5 ticks, then 58 … 0 a second apart.
    for (int s = 1; s <= 5; ++s) {
        clock.advance(1000);
        QCOMPARE(secondsShown(app), waiting);
    }
    for (int n = 58; n >= 1; --n) {
        clock.advance(1000);
        QCOMPARE(secondsShown(app), QString::number(n) + QStringLiteral("秒"));
    }
    QVERIFY(powerRequests(app).isEmpty());
    QVERIFY(app.mainWindow().isVisible());

    // The tick that shows 0, 64 s after opening: the program closes without asking and the
    // computer is powered off (written down, not done).
    clock.advance(1000);
    // 5 waiting ticks, 58 shown and the one showing 0 make 64 s after 18:00:00.
    QCOMPARE(clock.now().time(), QTime(18, 1, 4));
    QCOMPARE(powerRequests(app), QStringList{QStringLiteral("poweroff")});
    QCOMPARE(app.settings().exitmode, 4);
    QVERIFY(!app.mainWindow().isVisible());
    // The power-off closes the program without the quit question, so no dialog was recorded.
    QVERIFY(Dialogs::shown().isEmpty());
    QVERIFY(app.log().text().endsWith(QStringLiteral("18:01:04：") + poweroffLine +
                                      QStringLiteral("\r\n")));
    // Ten more seconds must not bring a second power-off request.
    clock.advance(10000);
    QCOMPARE(powerRequests(app).size(), 1);
}

void TestCountdown::playingBellCountsToItsStopTime()
{
    // The last bell at 17:00:00 plays to 17:20:00; the countdown opens when it is triggered.
    Folder folder(
        {{QStringLiteral("8:00:00")}, {QStringLiteral("17:00:00"), QStringLiteral("17:20:00")}});
    // Starts 10 s before the last bell, so at start-up no countdown exists yet.
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(16, 59, 50)));
    FakePlayer player;
    Application app(folder.path(), clock, clock, &player);
    app.start();
    QVERIFY(!countdownWindow(app));
    QCOMPARE(app.settings().exitmode, 1);

    // By 16:59:58 the window exists though the bell's 17:00:00 has not come, and its count is not
    // fixed yet.
    clock.advanceTo(QDateTime(QDate(2026, 9, 7), QTime(16, 59, 58)));
    ShutdownWindow *w = countdownWindow(app);
    QVERIFY(w);
    QCOMPARE(app.settings().exitmode, 8);
    QVERIFY(!w->ticker().fixed());
    clock.advanceTo(QDateTime(QDate(2026, 9, 7), QTime(17, 0, 5)));
    QCOMPARE(player.playState(), int(MediaPlayer::Playing));
    QVERIFY(w->ticker().fixed());
    // Fixed a few seconds after the bell started: the seconds to its stop time plus 10.
    QVERIFY2(qAbs(w->ticker().secondsLeft() - 1210) <= 6,
             qPrintable(QString::number(w->ticker().secondsLeft())));

    // The count ends about 10 s after the stop time (a second more, as the count was fixed
    // within the second after the one it was read in).
    clock.advanceTo(QDateTime(QDate(2026, 9, 7), QTime(17, 20, 10)));
    QVERIFY(app.log().text().contains(QStringLiteral("17:20:00：成功停止铃声播放!")));
    QVERIFY(powerRequests(app).isEmpty());
    // Either label is accepted because the exact second in which the count was fixed is not pinned
    // down.
    QVERIFY(QStringList({"1秒", "2秒"}).contains(secondsShown(app)));
    clock.advanceTo(QDateTime(QDate(2026, 9, 7), QTime(17, 20, 12)));
    QCOMPARE(secondsShown(app), QStringLiteral("0秒"));
    QCOMPARE(powerRequests(app), QStringList{QStringLiteral("poweroff")});
    // The power-off is logged at 17:20:11, a second after the stop time plus 10.
    QVERIFY(app.log().text().contains(QStringLiteral("17:20:11：") + poweroffLine));
}

void TestCountdown::cancelMakesQuitAskAgain()
{
    Folder folder({{QStringLiteral("8:00:00")}});
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(18, 0)));
    Application app(folder.path(), clock, clock, nullptr);
    app.start();
    clock.advance(20000);
    ShutdownWindow *w = countdownWindow(app);
    QVERIFY(w);
    // 20 ticks are 5 waiting and 15 shown, 58 down to 44.
    QCOMPARE(secondsShown(app), QStringLiteral("44秒"));
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    // Cancelling puts exitmode back to 1 and hides the window; two minutes later still no
    // power-off.
    QCOMPARE(app.settings().exitmode, 1);
    QVERIFY(!w->isVisible());
    clock.advance(120000);
    QVERIFY(powerRequests(app).isEmpty());

    // Quitting from the tray menu asks again; No keeps the program.
    Dialogs::queueAnswer(false);
    app.tray().menu()->findChild<QAction *>(QStringLiteral("exitsoft"))->trigger();
    QCOMPARE(Dialogs::shown().size(), 1);
    QCOMPARE(Dialogs::shown().at(0).text, QStringLiteral("真的要关闭青禾vododa吗."));
    QVERIFY(app.mainWindow().isVisible());

    // The countdown comes back only with the next end of the day.
    app.engine().reloadtoday();
    QVERIFY(countdownWindow(app) && countdownWindow(app)->isVisible());
    QCOMPARE(app.settings().exitmode, 8);
    QCOMPARE(secondsShown(app), waiting);
}

void TestCountdown::closeButtonStopsButKeepsExitmode()
{
    Folder folder({{QStringLiteral("8:00:00")}});
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(18, 0)));
    Application app(folder.path(), clock, clock, nullptr);
    app.start();
    clock.advance(10000);
    ShutdownWindow *w = countdownWindow(app);
    QVERIFY(w);
    // A countdown already counting is not started afresh by another end of the day.
    app.engine().reloadtoday();
    // The same window keeps counting: 10 ticks after 10 s, not restarted by the reload.
    QCOMPARE(countdownWindow(app), w);
    QCOMPARE(w->ticker().ticks(), 10);
    // Closing stops the ticking, as two minutes without a power-off show, but exitmode stays 8.
    QVERIFY(w->close());
    QCOMPARE(app.settings().exitmode, 8);
    clock.advance(120000);
    QVERIFY(powerRequests(app).isEmpty());
    // Quitting does not ask while exitmode is 8.
    QVERIFY(app.mainWindow().close());
    QVERIFY(Dialogs::shown().isEmpty());
}

void TestCountdown::holidayOpensCountdownAtStart()
{
    Folder folder({{QStringLiteral("8:00:00")}});
    {
        AppSettings s(folder.path());
        Store store(s.storePath());
        QVERIFY(store.prepare());
        // A holiday covering the clock's day makes the countdown open at start-up at 7:00, before
        // the only bell.
        QVERIFY(store.addHoliday(
            {0, QStringLiteral("国庆节"), QStringLiteral("10月1日"), QStringLiteral("10月7日")}));
    }
    VirtualClock clock(QDateTime(QDate(2026, 10, 2), QTime(7, 0)));
    Application app(folder.path(), clock, clock, nullptr);
    app.start();
    QVERIFY(countdownWindow(app) && countdownWindow(app)->isVisible());
    QCOMPARE(app.settings().exitmode, 8);
}

void TestCountdown::noCountdownLeavesQuitAsking()
{
    // With the option off, or when no countdown comes up, closing still asks.
    {
        Folder folder({{QStringLiteral("8:00:00")}}, false);
        VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(18, 0)));
        Application app(folder.path(), clock, clock, nullptr);
        app.start();
        QVERIFY(!countdownWindow(app));
        QCOMPARE(app.settings().exitmode, 1);
    }
    EngineFixture f(at(2026, 9, 7, 18, 0));
    f.settings->ini().writeini("cs", "colsej", "1");
    // Reread so the colsej flag just written takes effect before the engine starts.
    f.settings->readStartupOptions();
    f.addBell("8:00:00", "a.wav");
    // The end-of-day hook is told not to open a countdown; it is still asked once, and exitmode
    // stays 1.
    f.endOfDay.opens = false;
    f.startEngine();
    QCOMPARE(f.endOfDay.opened, 1);
    QCOMPARE(f.settings->exitmode, 1);
}

QTEST_MAIN(TestCountdown)
#include "test_countdown.moc"
