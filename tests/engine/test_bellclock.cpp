// The bell clock in virtual time: trigger moments, polling, the lead delay, the stop watch
// with its fade-out, the hand control and the run modes.
#include "playback/mediaplayer.h"
#include "core/timetext.h"
#include "support/enginefixture.h"

#include <QTest>

using namespace vododa;
using namespace vododa::test;
using namespace Qt::StringLiterals;

namespace {

// A player that only remembers what it was told.
class MemoryPlayer final : public MediaPlayer {
public:
    void setAutoStart(bool) override {}
    void setSource(const QString &s) override
    {
        source_ = s;
        // A non-empty source counts as playing at once and an empty one as stopped;
        // stopTimeAlreadyPassed checks that this Playing state is left alone.
        state_ = s.isEmpty() ? Stopped : Playing;
    }
    QString source() const override { return source_; }
    void setRepeatCount(int) override {}
    void setVolume(int cb) override
    {
        volume_ = cb;
        // Every volume set is appended, so the tests clear the list after their own setup and then
        // see only the engine's fade steps.
        volumes.append(cb);
    }
    int volume() const override { return volume_; }
    int playState() const override { return state_; }
    void stop() override
    {
        state_ = Stopped;
        ++stops;
    }
    double duration() const override { return 0; }
    // Ends playback without going through stop(), so stops stays unchanged, as when a file runs
    // out by itself.
    void endByItself() { state_ = Stopped; }

    QList<int> volumes;
    int stops = 0;

private:
    QString source_;
    int volume_ = 0;
    int state_ = Stopped;
};

// Milliseconds from a to b, positive when b is later.
qint64 msAfter(const QDateTime &a, const QDateTime &b)
{
    return b.toMSecsSinceEpoch() - a.toMSecsSinceEpoch();
}

} // namespace

class TestBellClock : public QObject {
    Q_OBJECT
private slots:
    void triggerMomentAndPolling();
    void wholeDayRingsEveryBellOnTime_data();
    void wholeDayRingsEveryBellOnTime();
    void twoBellsAtTheSameSecond();
    void twoBellsCloserThanLeadTime();
    void tableLoadedInsideTheLeadTime();
    void bellsJustAfterMidnight();
    void disabledAndReenabled();
    void nextToRingFollowsTheOperatorsDay();
    void manualRequestLeavesGridAlone();
    void fadeOutSteps();
    void fadeStopsBelowMinus4000();
    void stopTimeAlreadyPassed();
    void stopTimeWhenPlayerEndedByItself();
    void endOfDayKeepsAPlayingBellsStop_data();
    void endOfDayKeepsAPlayingBellsStop();
    void endOfDayStopsTheStopWatchOfNoPlayingBell();
    void pauseAndResume();
    void normalWhileNormalDoesNothing();
    void temporaryWeekday_data();
    void temporaryWeekday();
    void pausedRequestStillPlays();
};

void TestBellClock::triggerMomentAndPolling()
{
    EngineFixture f(at(2026, 9, 7, 7, 58, 0));
    f.addBell("8:00:00", "a.wav", QString(), 80, "1111111", "10100000");
    f.addBell("9:00:00", "b.wav");
    BellEngine &e = f.startEngine();
    QList<int> intervals;
    int trigger = -1;
    // Logs the interval of every tick of the bell wait. trigger keeps the index of the first tick
    // that sees a zone switch, which is the tick on which the bell was requested.
    connect(&e.bellWait(), &BellTimer::tick, this, [&] {
        if (trigger < 0 && !f.zones.calls.isEmpty())
            trigger = intervals.size();
        intervals << e.bellWait().interval();
    });
    f.clock.advanceTo(at(2026, 9, 7, 8, 0, 5));

    // Requested (and zones switched) within 200 ms after 7:59:57 begins …
    QCOMPARE(f.zones.calls.size(), 1);
    const qint64 requested = msAfter(at(2026, 9, 7, 7, 59, 57), f.zones.calls.at(0).first);
    QVERIFY2(requested >= 0 && requested < 200, qPrintable(QString::number(requested)));
    // The sixth addBell argument is the zone mask the switch receives.
    QCOMPARE(f.zones.calls.at(0).second, QStringLiteral("10100000"));
    // … and played on the bell's second, 8:00:00.
    QCOMPARE(f.sounder.calls.size(), 1);
    const auto &call = f.sounder.calls.at(0);
    QCOMPARE(call.at, at(2026, 9, 7, 8, 0, 0));
    QCOMPARE(call.target, QStringLiteral("a.wav"));
    QCOMPARE(call.index, 1);
    QCOMPARE(call.volume, 80);
    QCOMPARE(call.stoptime, QString());

    // Polling: every 3 s while far, then ever shorter steps down to 200 ms.
    QVERIFY(intervals.size() > 10);
    QCOMPARE(intervals.first(), 3000);
    for (int v : intervals)
        QVERIFY(v == 0 || v == 1200 || (v >= 200 && v <= 3000 && v % 200 == 0));
    QVERIFY(trigger > 0);
    QCOMPARE(intervals.at(trigger), 1200);
    QCOMPARE(intervals.at(trigger - 1), 200);
    for (int i = 1; i < trigger; ++i)
        QVERIFY(intervals.at(i) <= intervals.at(i - 1));
    QVERIFY(intervals.contains(2400));
    QCOMPARE(e.nextbell().playtime, QStringLiteral("9:00:00"));
    // After the day's last bell the wait stops.
    f.clock.advanceTo(at(2026, 9, 7, 9, 0, 5));
    QCOMPARE(f.sounder.calls.size(), 2);
    QVERIFY(!e.bellWait().isRunning());
}

void TestBellClock::wholeDayRingsEveryBellOnTime_data()
{
    QTest::addColumn<int>("hangfire");
    QTest::newRow("lead time 1") << 1;
    QTest::newRow("lead time 3") << 3;
    QTest::newRow("lead time 10") << 10;
}

void TestBellClock::wholeDayRingsEveryBellOnTime()
{
    QFETCH(int, hangfire);
    EngineFixture f(at(2026, 9, 7, 0, 0, 30));
    // The lead time is written to the cs/hangfire setting before the engine starts, so each row
    // runs the whole day with its own lead.
    f.settings->ini().writeini("cs", "hangfire", QString::number(hangfire));
    QStringList times;
    for (int i = 0; i < 40; ++i) {
        // Forty bells from 6:00:00, 1237 s apart plus 0 to 66 s so their seconds vary. Bell 39 is
        // 48243 + 44 = 48287 s after 6:00, which is 19:24:47. Hours are written without a leading
        // zero.
        const QTime t = QTime(6, 0).addSecs(i * 1237 + (i % 7) * 11);
        times << QStringLiteral("%1:%2:%3").arg(t.hour()).arg(t.minute(), 2, 10, QLatin1Char('0'))
                     .arg(t.second(), 2, 10, QLatin1Char('0'));
        f.addBell(times.last(), QStringLiteral("b%1.wav").arg(i));
    }
    BellEngine &e = f.startEngine();
    f.clock.advanceTo(at(2026, 9, 7, 23, 59, 0));
    QCOMPARE(f.sounder.calls.size(), 40);
    for (int i = 0; i < 40; ++i) {
        const auto &c = f.sounder.calls.at(i);
        QCOMPARE(c.target, QStringLiteral("b%1.wav").arg(i));
        const QDateTime due(QDate(2026, 9, 7), *parseTimeText(times.at(i)));
        const qint64 late = msAfter(due, c.at);
        // Each bell must sound on the exact millisecond of its time, whatever the lead.
        QVERIFY2(late == 0, qPrintable(QStringLiteral("%1 late %2 ms").arg(times.at(i)).arg(late)));
    }
    QVERIFY(e.nextbell().playtime.isEmpty());
}

void TestBellClock::twoBellsAtTheSameSecond()
{
    EngineFixture f(at(2026, 9, 7, 7, 59, 0));
    f.addBell("8:00:00", "first.wav");
    f.addBell("8:00:00", "second.wav");
    f.startEngine();
    f.clock.advanceTo(at(2026, 9, 7, 8, 1, 0));
    // Two entries at one second give one request and one play.
    QCOMPARE(f.sounder.calls.size(), 1);
    QCOMPARE(f.zones.calls.size(), 1);
}

void TestBellClock::twoBellsCloserThanLeadTime()
{
    EngineFixture f(at(2026, 9, 7, 7, 59, 0));
    f.addBell("8:00:00", "first.wav");
    f.addBell("8:00:02", "second.wav");
    f.startEngine();
    f.clock.advanceTo(at(2026, 9, 7, 8, 1, 0));
    // Both were requested; the second replaced the first while it waited.
    QCOMPARE(f.zones.calls.size(), 2);
    QCOMPARE(f.sounder.calls.size(), 1);
    QCOMPARE(f.sounder.calls.at(0).target, QStringLiteral("second.wav"));
    // index is the bell's position in the day table, 2 for the second entry.
    QCOMPARE(f.sounder.calls.at(0).index, 2);
    // It sounds at its own time, not at the first bell's.
    QCOMPARE(f.sounder.calls.at(0).at, at(2026, 9, 7, 8, 0, 2));
}

void TestBellClock::tableLoadedInsideTheLeadTime()
{
    // The table starts one second before 8:00:00, already inside that bell's lead. That bell is
    // passed over, position 2 becomes next, and the passed row keeps 待播.
    EngineFixture f(at(2026, 9, 7, 7, 59, 59));
    f.addBell("8:00:00", "a.wav");
    f.addBell("8:10:00", "b.wav");
    BellEngine &e = f.startEngine();
    QCOMPARE(e.nextbell().position, 1);
    f.clock.advanceTo(at(2026, 9, 7, 8, 5, 0));
    QVERIFY(f.sounder.calls.isEmpty());
    QCOMPARE(e.nextbell().position, 2);
    QCOMPARE(f.stateColumn(), (QStringList{"待播", "待播"})); // passed over, state unchanged
}

void TestBellClock::bellsJustAfterMidnight()
{
    EngineFixture f(at(2026, 9, 7, 23, 59, 50));
    f.addBell("0:00:02", "early.wav");
    f.addBell("0:00:05", "later.wav");
    f.startEngine();
    f.clock.advanceTo(at(2026, 9, 8, 0, 1, 0));
    // Only the bell five seconds into the new day sounds; the one at 0:00:02 is not rung.
    QCOMPARE(f.sounder.calls.size(), 1);
    QCOMPARE(f.sounder.calls.at(0).target, QStringLiteral("later.wav"));
}

void TestBellClock::disabledAndReenabled()
{
    EngineFixture f(at(2026, 9, 7, 7, 0));
    f.addBell("8:00:00", "a.wav");
    f.addBell("9:00:00", "b.wav");
    BellEngine &e = f.startEngine();
    // gridClicked(row, column) on column 1 toggles a bell between disabled and waiting; row 2 is
    // clicked twice and ends enabled.
    e.gridClicked(1, 1);
    e.gridClicked(2, 1);
    e.gridClicked(2, 1); // enabled again
    QCOMPARE(f.stateColumn(), (QStringList{"禁播", "待播"}));
    e.gridClicked(1, 2); // not the state column
    QCOMPARE(e.daytable().at(0).state, int(Disabled));
    f.clock.advanceTo(at(2026, 9, 7, 9, 30));
    QCOMPARE(f.sounder.calls.size(), 1);
    QCOMPARE(f.sounder.calls.at(0).target, QStringLiteral("b.wav"));
    QCOMPARE(f.zones.calls.size(), 1); // a disabled bell switches no zones either
    // Of the two columns used here, only column 1 counts as the hand column.
    QVERIFY(BellEngine::isHandColumn(1));
    QVERIFY(!BellEngine::isHandColumn(2));
}

void TestBellClock::nextToRingFollowsTheOperatorsDay()
{
    EngineFixture f(at(2026, 9, 7, 7, 0));
    f.addBell("8:00:00", "a.wav");
    f.addBell("9:00:00", "b.wav");
    f.addBell("10:00:00", "c.wav");
    BellEngine &e = f.startEngine();
    const auto next = [&e]() -> QString {
        const auto n = e.nextToRing();
        // nextToRing gives an empty result when nothing is left to ring, shown as none.
        return n ? n->at.toString(u"HH:mm:ss"_s) + u' ' + n->target : u"none"_s;
    };
    QCOMPARE(next(), u"08:00:00 a.wav"_s);
    QCOMPARE(e.nextToRing()->at.date(), QDate(2026, 9, 7));
    e.gridClicked(1, 1); // disabled for today
    QCOMPARE(next(), u"09:00:00 b.wav"_s);
    // In its lead time the bell is still the next to ring.
    f.clock.advanceTo(at(2026, 9, 7, 8, 59, 59));
    QVERIFY(e.requestPending());
    QCOMPARE(next(), u"09:00:00 b.wav"_s);
    f.clock.advanceTo(at(2026, 9, 7, 9, 0, 30));
    QCOMPARE(next(), u"10:00:00 c.wav"_s);
    // pausea toggles the pause. While paused nothing is next; after resuming, the 10:00:00 bell is
    // next again.
    e.pausea();
    QVERIFY(e.paused());
    QCOMPARE(next(), u"none"_s);
    e.pausea();
    QCOMPARE(next(), u"10:00:00 c.wav"_s);
    f.clock.advanceTo(at(2026, 9, 7, 10, 0, 30));
    QCOMPARE(next(), u"none"_s);
    // The fixture's plan is 作息, and chosenWeekday stays 0 until go picks a weekday.
    QCOMPARE(e.plan(), u"作息"_s);
    QCOMPARE(e.chosenWeekday(), 0);
    e.go(3);
    QCOMPARE(e.chosenWeekday(), 3);
}

void TestBellClock::manualRequestLeavesGridAlone()
{
    EngineFixture f(at(2026, 9, 7, 7, 0));
    f.addBell("8:00:00", "a.wav");
    BellEngine &e = f.startEngine();
    const TodayGrid before = e.grid();
    // A hand request with index 1000, volume 100 and all eight zones. The zones switch at once;
    // the sound follows after the full 3000 ms lead, not a millisecond sooner.
    e.requestbell("bell1", QString(), 1000, 100, "11111111");
    QCOMPARE(f.zones.calls.last().second, QStringLiteral("11111111"));
    f.clock.advance(2999);
    QVERIFY(f.sounder.calls.isEmpty());
    f.clock.advance(1);
    QCOMPARE(f.sounder.calls.size(), 1);
    QCOMPARE(f.sounder.calls.at(0).index, 1000);
    // 1000 is no position in the one-bell day table, so marking it touches neither the grid nor
    // that bell's Waiting state.
    e.markPlayed(1000);
    QCOMPARE(e.grid().cells[1][1].text, before.cells[1][1].text);
    QCOMPARE(e.daytable().at(0).state, int(Waiting));
    // A day-table bell is marked.
    e.markPlayed(1);
    QCOMPARE(e.grid().cells[1][1].text, QStringLiteral("已播"));
    QCOMPARE(e.grid().cells[1][1].color, QColor(Qt::black));
}

void TestBellClock::fadeOutSteps()
{
    EngineFixture f(at(2026, 9, 7, 8, 0, 0));
    BellEngine &e = f.startEngine();
    MemoryPlayer player;
    e.setPlayer(&player);
    // The player starts at -20 with a source set, then its volume log is cleared so only the
    // engine's fade is seen.
    player.setVolume(-20);
    player.setSource("a.wav");
    player.volumes.clear();
    e.armStopWatch("8:00:30");
    // Up to 8:00:24.900, more than five seconds before the 8:00:30 stop, the volume is untouched.
    f.clock.advanceTo(at(2026, 9, 7, 8, 0, 24).addMSecs(900));
    QVERIFY(player.volumes.isEmpty()); // no fade before the last five seconds
    f.clock.advanceTo(at(2026, 9, 7, 8, 0, 31));
    QVERIFY(player.volumes.size() >= 4);
    // The fade starts from -20 with steps of 154, 185, 222 and 266, giving -174, -359, -581 and
    // -847. The loop checks that each step is bigger than the one before, taking 154 as the step
    // before the first listed pair.
    QCOMPARE(player.volumes.mid(0, 4), (QList<int>{-174, -359, -581, -847}));
    for (int i = 1; i < player.volumes.size(); ++i) {
        const int step = player.volumes.at(i - 1) - player.volumes.at(i);
        const int prev = i >= 2 ? player.volumes.at(i - 2) - player.volumes.at(i - 1) : 154;
        QVERIFY(step > prev);
    }
    // After the fade the player is stopped once, and the stop is logged with the stop time.
    QCOMPARE(player.stops, 1);
    QCOMPARE(player.playState(), int(MediaPlayer::Stopped));
    QCOMPARE(f.logLines(), QStringList{"8:00:30：成功停止铃声播放!"});
    QVERIFY(!e.stopWatch().isRunning());
}

void TestBellClock::fadeStopsBelowMinus4000()
{
    EngineFixture f(at(2026, 9, 7, 8, 0, 0));
    BellEngine &e = f.startEngine();
    MemoryPlayer player;
    e.setPlayer(&player);
    // From -3900, one step of 930 reaches -4830, past -4000, and no other volume is set before the
    // stop at 8:00:05.
    player.setVolume(-3900);
    player.setSource("a.wav");
    player.volumes.clear();
    e.armStopWatch("8:00:05");
    f.clock.advanceTo(at(2026, 9, 7, 8, 0, 6));
    // One step takes it past -4000; after that it is left alone until the stop.
    QCOMPARE(player.volumes, QList<int>{-4830});
    QCOMPARE(player.stops, 1);
}

void TestBellClock::stopTimeAlreadyPassed()
{
    EngineFixture f(at(2026, 9, 7, 8, 0, 0));
    BellEngine &e = f.startEngine();
    MemoryPlayer player;
    e.setPlayer(&player);
    player.setVolume(-20);
    player.setSource("a.wav");
    // At 8:00:00 a stop time of 7:59:00 is already behind. The watch ends on its own within five
    // seconds, and the player keeps playing at -20 with nothing logged.
    e.armStopWatch("7:59:00"); // e.g. a stop time after midnight
    f.clock.advance(5000);
    QVERIFY(!e.stopWatch().isRunning());
    QCOMPARE(player.stops, 0);
    QCOMPARE(player.playState(), int(MediaPlayer::Playing));
    QCOMPARE(player.volume(), -20);
    QVERIFY(f.log->text().isEmpty());
}

void TestBellClock::stopTimeWhenPlayerEndedByItself()
{
    EngineFixture f(at(2026, 9, 7, 8, 0, 0));
    BellEngine &e = f.startEngine();
    MemoryPlayer player;
    e.setPlayer(&player);
    player.setSource("a.wav");
    e.armStopWatch("8:00:20");
    f.clock.advance(5000);
    // The file ends before 8:00:20. At the stop time nothing is stopped, yet the stop is still
    // logged.
    player.endByItself();
    f.clock.advanceTo(at(2026, 9, 7, 8, 0, 21));
    QCOMPARE(player.stops, 0);
    QCOMPARE(f.logLines(), QStringList{"8:00:20：成功停止铃声播放!"});
}

void TestBellClock::endOfDayKeepsAPlayingBellsStop_data()
{
    QTest::addColumn<QString>("how"); // what makes the day end while the bell plays
    QTest::newRow("the last bell disabled") << "disable";
    QTest::newRow("the last bell removed") << "remove";
    QTest::newRow("table reloaded empty") << "empty";
}

void TestBellClock::endOfDayKeepsAPlayingBellsStop()
{
    // 8:00:00 rings with a stop time of 8:02:00; while it plays, the day runs out of bells.
    QFETCH(QString, how);
    EngineFixture f(at(2026, 9, 7, 7, 59, 0));
    f.addBell("8:00:00", "first.wav", "8:02:00");
    f.addBell("8:00:30", "last.wav");
    BellEngine &e = f.startEngine();
    MemoryPlayer player;
    e.setPlayer(&player);
    f.clock.advanceTo(at(2026, 9, 7, 8, 0, 1));
    QCOMPARE(f.sounder.calls.size(), 1);
    // What ringbell does for it.
    player.setVolume(-20);
    player.setSource("first.wav");
    // stoptime comes from the bell that was played, 8:02:00.
    e.armStopWatch(f.sounder.calls.at(0).stoptime);
    f.clock.advance(10000);

    // Disabling row 2 lets the bell wait pass 8:00:30 silently. The other rows delete the last
    // bell, or both bells, and reload the day table.
    if (how == "disable") {
        e.gridClicked(2, 1);
        f.clock.advanceTo(at(2026, 9, 7, 8, 0, 40)); // the bell wait steps over it
        QCOMPARE(f.sounder.calls.size(), 1);
    } else {
        QVERIFY(f.store->deletePoint(f.plan, "8:00:30", "last.wav"));
        if (how == "empty")
            QVERIFY(f.store->deletePoint(f.plan, "8:00:00", "first.wav"));
        e.reloadtoday();
    }
    // With no bells left the wait has stopped, while the stop watch of the bell still playing runs
    // on. It fades that bell and stops it at 8:02:00.
    QVERIFY(!e.bellWait().isRunning());
    QVERIFY(e.stopWatch().isRunning());
    QCOMPARE(player.stops, 0);

    f.clock.advanceTo(at(2026, 9, 7, 8, 2, 1));
    QCOMPARE(player.stops, 1);
    QCOMPARE(player.playState(), int(MediaPlayer::Stopped));
    QVERIFY(player.volumes.size() >= 4); // faded out first
    QCOMPARE(f.logLines().last(), QStringLiteral("8:02:00：成功停止铃声播放!"));
    QVERIFY(!e.stopWatch().isRunning());
}

void TestBellClock::endOfDayStopsTheStopWatchOfNoPlayingBell()
{
    // A bell with a stop time that has already ended by itself: the day's end stops its watch.
    EngineFixture f(at(2026, 9, 7, 7, 59, 0));
    f.addBell("8:00:00", "first.wav", "8:02:00");
    BellEngine &e = f.startEngine();
    MemoryPlayer player;
    e.setPlayer(&player);
    f.clock.advanceTo(at(2026, 9, 7, 8, 0, 1));
    player.setSource("first.wav");
    e.armStopWatch(f.sounder.calls.at(0).stoptime);
    // The bell has ended by itself and the reload leaves no bell to come, so the stop watch is
    // stopped at once instead of running to 8:02:00.
    player.endByItself();
    e.reloadtoday();
    QVERIFY(!e.stopWatch().isRunning());
}

void TestBellClock::pauseAndResume()
{
    EngineFixture f(at(2026, 9, 7, 8, 50));
    f.addBell("9:10:00", "during1.wav");
    f.addBell("9:20:00", "during2.wav");
    f.addBell("9:45:00", "after.wav");
    BellEngine &e = f.startEngine();
    f.clock.advanceTo(at(2026, 9, 7, 9, 0));
    // pauserun pauses: run mode 0, a red lamp, the pause item checked, no running icon and every
    // row marked 暂停.
    e.pauserun();
    QCOMPARE(e.runmode(), 0);
    QCOMPARE(e.statusText(), QStringLiteral("系统状态：已暂停"));
    QCOMPARE(e.lamp(), Lamp::Red);
    QVERIFY(!e.runningIcon());
    QVERIFY(e.pauseChecked());
    QCOMPARE(e.trayTip(), QStringLiteral("青禾vododa  已暂停"));
    QCOMPARE(f.stateColumn(), QStringList(3, QStringLiteral("暂停")));
    // The 9:10 and 9:20 bells fall inside the pause and do not sound.
    f.clock.advanceTo(at(2026, 9, 7, 9, 30));
    QVERIFY(f.sounder.calls.isEmpty());
    e.pausea(); // resume from the tray item
    QCOMPARE(e.runmode(), 1);
    QCOMPARE(e.lamp(), Lamp::Green);
    QVERIFY(e.runningIcon());
    QVERIFY(!e.pauseChecked());
    QCOMPARE(e.trayTip(), QStringLiteral("青禾vododa  正在运行"));
    // On resume, the bells whose time went by during the pause are marked 已过, and only 9:45:00
    // still waits.
    QCOMPARE(f.stateColumn(), (QStringList{"已过", "已过", "待播"}));
    f.clock.advanceTo(at(2026, 9, 7, 10, 0));
    QCOMPARE(f.sounder.calls.size(), 1);
    QCOMPARE(f.sounder.calls.at(0).target, QStringLiteral("after.wav"));
}

void TestBellClock::normalWhileNormalDoesNothing()
{
    EngineFixture f(at(2026, 9, 7, 7, 0));
    f.addBell("8:00:00", "a.wav");
    BellEngine &e = f.startEngine();
    // The first bell is disabled and a second bell is stored after the engine started, so the next
    // call shows whether onrun loads the table again.
    e.gridClicked(1, 1);
    f.addBell("9:00:00", "b.wav");
    // While already running, onrun keeps the loaded table, so the stored 9:00 bell stays out and
    // the disabled state survives.
    e.onrun();
    QCOMPARE(e.daytable().size(), 1); // not reloaded
    QCOMPARE(e.daytable().at(0).state, int(Disabled));
    e.pauserun();
    e.onrun(); // from pause it reloads
    QCOMPARE(e.daytable().size(), 2);
    // The reload brings in both bells and resets the first one to Waiting.
    QCOMPARE(e.daytable().at(0).state, int(Waiting));
}

void TestBellClock::temporaryWeekday_data()
{
    QTest::addColumn<int>("weekday");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("target");
    // go takes 1 for Sunday and 2 for Monday. The weekday masks begin with Sunday, so 0100000 is
    // Monday only and 0000001 is Saturday only.
    QTest::newRow("Monday on a Saturday") << 2 << "系统状态：临时调至周一" << "monday.wav";
    QTest::newRow("Sunday loads xq1") << 1 << "系统状态：临时调至周日" << "sunday.wav";
}

void TestBellClock::temporaryWeekday()
{
    QFETCH(int, weekday);
    EngineFixture f(at(2026, 9, 12, 8, 30)); // a Saturday
    f.addBell("8:00:00", "monday-early.wav", QString(), 100, "0100000");
    f.addBell("9:00:00", "monday.wav", QString(), 100, "0100000");
    f.addBell("9:00:00", "sunday.wav", QString(), 100, "1000000");
    f.addBell("9:00:00", "saturday.wav", QString(), 100, "0000001");
    BellEngine &e = f.startEngine();
    // On this Saturday the normal table starts with saturday.wav.
    QCOMPARE(e.daytable().at(0).target, QStringLiteral("saturday.wav"));
    e.go(weekday);
    // go switches to run mode 2, with a yellow lamp and a status naming the chosen day.
    QCOMPARE(e.runmode(), 2);
    QTEST(e.statusText(), "status");
    QCOMPARE(e.lamp(), Lamp::Yellow);
    QCOMPARE(e.trayTip(), QStringLiteral("青禾vododa  临时调用"));
    if (weekday == 2)
        QCOMPARE(f.stateColumn(), (QStringList{"已过", "待播"}));
    f.clock.advanceTo(at(2026, 9, 12, 9, 1));
    // Only the chosen day's 9:00 bell sounds, not the Saturday one at the same time.
    QCOMPARE(f.sounder.calls.size(), 1);
    QTEST(f.sounder.calls.at(0).target, "target");
}

void TestBellClock::pausedRequestStillPlays()
{
    EngineFixture f(at(2026, 9, 7, 7, 59, 50));
    f.addBell("8:00:00", "a.wav");
    BellEngine &e = f.startEngine();
    f.clock.advanceTo(at(2026, 9, 7, 7, 59, 58)); // requested, waiting in the lead time
    // By 7:59:58 the bell is requested and its zones are switched. Pausing now does not cancel it,
    // and it still sounds at 8:00.
    QCOMPARE(f.zones.calls.size(), 1);
    e.pauserun();
    f.clock.advanceTo(at(2026, 9, 7, 8, 0, 5));
    QCOMPARE(f.sounder.calls.size(), 1);
}

QTEST_GUILESS_MAIN(TestBellClock)
#include "test_bellclock.moc"
