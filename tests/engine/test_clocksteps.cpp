// The bell clock across steps of the wall clock (time synchronisation, a change by hand, a
// sleep), in virtual time: no bell twice, none early, a jumped-over bell said in the log, a
// stop time never lost.
#include "core/timetext.h"
#include "playback/mediaplayer.h"
#include "support/clockplayer.h"
#include "support/enginefixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

// The bell times the log says were passed over because the clock was stepped.
QStringList skipped(const QStringList &lines)
{
    static const QRegularExpression re(
        QStringLiteral("^\\d+:\\d\\d:\\d\\d：系统时间由 \\d+:\\d\\d:\\d\\d 变为 \\d+:\\d\\d:\\d\\d，"
                       "(\\d+:\\d\\d:\\d\\d) 的铃声（.*）已跳过$"));
    QStringList out;
    for (const QString &l : lines) {
        const auto m = re.match(l);
        if (m.hasMatch())
            out << m.captured(1);
    }
    return out;
}

// The bell times the log says went by while the computer slept.
QStringList slept(const QStringList &lines)
{
    static const QRegularExpression re(
        QStringLiteral("^\\d+:\\d\\d:\\d\\d：电脑 (\\d+月\\d+日 )?\\d+:\\d\\d:\\d\\d 至 "
                       "\\d+:\\d\\d:\\d\\d 处于睡眠状态，(\\d+:\\d\\d:\\d\\d) 的铃声（.*）未能播放$"));
    QStringList out;
    for (const QString &l : lines) {
        const auto m = re.match(l);
        if (m.hasMatch())
            out << m.captured(2);
    }
    return out;
}

struct StepRig {
    explicit StepRig(const QDateTime &start)
        : f(start)
        , player(f.clock, QStringLiteral("H:mm:ss"))
        , ringer(f.clock, player, QStringLiteral("H:mm:ss"))
    {
        f.addBell("8:00:00", "a.wav", "8:00:20");
        f.addBell("8:10:00", "b.wav");
        f.addBell("8:11:00", "c.wav");
        f.addBell("8:12:00", "d.wav");
        f.addBell("9:00:00", "e.wav", "9:05:00");
        f.addBell("9:30:00", "f.wav");
        f.addBell("23:40:00", "g.wav");
        f.addBell("0:20:00", "h.wav");
        BellEngine &e = f.startEngine();
        e.setSounder(&ringer);
        e.setPlayer(&player);
        ringer.engine = &e;
    }
    EngineFixture f;
    ClockPlayer player;
    ClockRinger ringer;
};

} // namespace

class TestClockSteps : public QObject {
    Q_OBJECT
private slots:
    void steps_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("stepAt");
        QTest::addColumn<qint64>("stepMs");
        QTest::addColumn<QDateTime>("until");
        QTest::addColumn<QStringList>("rung");
        QTest::addColumn<QStringList>("passedOver");
        QTest::addColumn<QStringList>("stopped");

        // 7 September 2026 is a Monday; every bell plays every day, hangfire 3.
        const auto d = [](int day, int h, int m, int s = 0, int ms = 0) {
            return at(2026, 9, day, h, m, s).addMSecs(ms);
        };
        QTest::newRow("+2 s across a stop time")
            << d(7, 7, 59) << d(7, 8, 0, 19, 500) << qint64(2000) << d(7, 8, 1)
            << QStringList{"8:00:00 a.wav"} << QStringList{} << QStringList{"8:00:21 a.wav"};
        QTest::newRow("+2 min 30 s over three bells")
            << d(7, 8, 9) << d(7, 8, 9, 50) << qint64(150000) << d(7, 8, 13) << QStringList{}
            << QStringList{"8:10:00", "8:11:00", "8:12:00"} << QStringList{};
        QTest::newRow("+2 min out of one lead time into the next")
            << d(7, 8, 9) << d(7, 8, 9, 58) << qint64(120000) << d(7, 8, 13)
            << QStringList{"8:12:00 d.wav"} << QStringList{"8:10:00", "8:11:00"}
            << QStringList{};
        QTest::newRow("-2 min after a bell")
            << d(7, 7, 59) << d(7, 8, 0, 30) << qint64(-120000) << d(7, 8, 10, 30)
            << QStringList{"8:00:00 a.wav", "8:10:00 b.wav"} << QStringList{}
            << QStringList{"8:00:20 a.wav"};
        QTest::newRow("-5 s inside a lead time")
            << d(7, 8, 9) << d(7, 8, 9, 58) << qint64(-5000) << d(7, 8, 10, 30)
            << QStringList{"8:10:00 b.wav"} << QStringList{} << QStringList{};
        QTest::newRow("+1 h")
            << d(7, 8, 5) << d(7, 8, 5, 0, 500) << qint64(3600000) << d(7, 9, 31)
            << QStringList{"9:30:00 f.wav"}
            << QStringList{"8:10:00", "8:11:00", "8:12:00", "9:00:00"} << QStringList{};
        QTest::newRow("-1 h across midnight")
            << d(7, 23, 30) << d(8, 0, 25) << qint64(-3600000) << d(8, 1, 0)
            << QStringList{"23:40:00 g.wav", "0:20:00 h.wav"} << QStringList{} << QStringList{};
        QTest::newRow("+1 h across midnight: a new day")
            << d(7, 23, 35) << d(7, 23, 39) << qint64(3600000) << d(8, 1, 0) << QStringList{}
            << QStringList{"0:20:00"} << QStringList{};
        QTest::newRow("40-minute sleep over a bell with a stop time")
            << d(7, 8, 59) << d(7, 9, 1) << qint64(40 * 60000) << d(7, 9, 45)
            << QStringList{"9:00:00 e.wav"} << QStringList{"9:30:00"} << QStringList{"9:41:01 e.wav"};
        QTest::newRow("1-hour sleep across midnight: a new day")
            << d(7, 23, 35) << d(7, 23, 39) << qint64(3600000) << d(8, 1, 0) << QStringList{}
            << QStringList{"0:20:00"} << QStringList{};
        QTest::newRow("20-second sleep inside a lead time")
            << d(7, 8, 9) << d(7, 8, 9, 58) << qint64(20000) << d(7, 8, 10, 30) << QStringList{}
            << QStringList{"8:10:00"} << QStringList{};
    }
    void steps()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, stepAt);
        QFETCH(qint64, stepMs);
        QFETCH(QDateTime, until);
        QFETCH(QStringList, rung);
        QFETCH(QStringList, passedOver);
        QFETCH(QStringList, stopped);

        StepRig rig(start);
        QSignalSpy newDays(rig.f.engine.get(), &BellEngine::logCleared);
        QSignalSpy missed(rig.f.engine.get(), &BellEngine::bellsMissed);
        rig.f.clock.advanceTo(stepAt);
        const int daysBefore = newDays.count();
        const QDate dateBefore = rig.f.clock.now().date();
        const bool sleep = QByteArray(QTest::currentDataTag()).contains("sleep");
        if (sleep)
            rig.f.clock.sleep(stepMs);
        else
            rig.f.clock.step(stepMs);
        // The step is seen at the next tick of any timer (the clock ticks every second).
        rig.f.clock.advance(1000);
        const bool dateChanged = rig.f.clock.now().date() != dateBefore;
        QCOMPARE(newDays.count() - daysBefore, dateChanged ? 1 : 0); // the date handler once
        const QStringList logAfterStep = rig.f.logLines();
        rig.f.clock.advanceTo(until);

        QCOMPARE(rig.ringer.rung, rung);
        // The log of the day the step led into says which bells were passed over.
        // A sleep is said as a sleep, a step as a step, never the one for the other.
        const auto said = [&](auto read) {
            const QStringList l = read(rig.f.logLines());
            return l.isEmpty() ? read(logAfterStep) : l;
        };
        QCOMPARE(said(sleep ? slept : skipped), passedOver);
        QVERIFY(said(sleep ? skipped : slept).isEmpty());
        QCOMPARE(rig.player.stops, stopped);
        // A passed-over bell shows as missed in today's grid, and the tray hears of them once.
        for (const QString &t : passedOver) {
            for (const DayEntry &e : rig.f.engine->daytable())
                if (e.playtime == t)
                    QCOMPARE(e.state, int(Missed));
        }
        QCOMPARE(missed.count(), passedOver.isEmpty() ? 0 : 1);
        if (!passedOver.isEmpty()) {
            QCOMPARE(missed.at(0).at(0).toInt(), passedOver.size());
            const QString message = missed.at(0).at(1).toString();
            const QString count = QStringLiteral("%1 个铃声").arg(passedOver.size());
            QVERIFY2(message.contains(sleep ? QStringLiteral("处于睡眠状态，") + count + "未能播放"
                                            : QStringLiteral("，") + count + "已跳过"),
                     qPrintable(message));
        }
    }

    void smallStepsAreNotActedOn()
    {
        // Half a second either way (a slewing clock, a late tick) changes nothing.
        StepRig rig(at(2026, 9, 7, 8, 9));
        rig.f.clock.advanceTo(at(2026, 9, 7, 8, 9, 50));
        rig.f.clock.step(500);
        rig.f.clock.advance(3000);
        rig.f.clock.step(-500);
        rig.f.clock.advanceTo(at(2026, 9, 7, 8, 11, 30));
        QCOMPARE(rig.ringer.rung, (QStringList{"8:10:00 b.wav", "8:11:00 c.wav"}));
        QVERIFY(skipped(rig.f.logLines()).isEmpty());
    }

    void backwardStepThenReloadNeverRingsTwice()
    {
        // An edit reloads today's bells after the clock went back: what already rang stays behind.
        StepRig rig(at(2026, 9, 7, 8, 9));
        rig.f.clock.advanceTo(at(2026, 9, 7, 8, 11, 30));
        rig.f.clock.step(-3 * 60000);
        rig.f.clock.advance(1000);
        rig.f.engine->reloadtoday();
        rig.f.clock.advanceTo(at(2026, 9, 7, 8, 12, 30));
        QCOMPARE(rig.ringer.rung, (QStringList{"8:10:00 b.wav", "8:11:00 c.wav", "8:12:00 d.wav"}));
    }

    void stopTimeBeforeThePlayTimeStillPlaysOn()
    {
        // Unchanged: a stop time after midnight is already behind at the first tick.
        StepRig rig(at(2026, 9, 7, 8, 0));
        rig.player.setSource("late.wav");
        rig.f.engine->armStopWatch("7:59:00");
        rig.f.clock.advance(5000);
        QCOMPARE(rig.player.playState(), int(MediaPlayer::Playing));
        QVERIFY(rig.player.stops.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestClockSteps)
#include "test_clocksteps.moc"
