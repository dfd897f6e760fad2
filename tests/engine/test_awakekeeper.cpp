// Keeping the PC awake while bells are due, in virtual time: the locks are taken when today's
// table has a bell to come, follow the bells left, stay through a pause, and are given back
// once the last bell has rung and stopped, on a day off and when the option is off; a table
// that gains a bell takes them again.
#include "engine/awakekeeper.h"
#include "support/enginefixture.h"

#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

// Records what the keeper asks of the system's locks.
class RecordingHolder final : public AwakeHolder {
public:
    void hold(const QString &why) override
    {
        calls << QStringLiteral("hold ") + why;
        held = true;
    }
    void release() override
    {
        calls << QStringLiteral("release");
        held = false;
    }
    QString state() const override { return held ? QStringLiteral("held") : QStringLiteral("released"); }

    QStringList calls;
    bool held = false;
};

} // namespace

class TestAwakeKeeper : public QObject {
    Q_OBJECT

private slots:
    void heldFromStartUntilTheLastBellHasStopped();
    void aPauseKeepsThePcAwake();
    void theOptionSwitchesItOffAndOn();
    void aDayOffHoldsNothingUntilABellIsAdded();
};

void TestAwakeKeeper::heldFromStartUntilTheLastBellHasStopped()
{
    EngineFixture f(at(2026, 9, 7, 7, 50)); // a Monday
    f.addBell(QStringLiteral("08:00:00"), QStringLiteral("a.wav"), QStringLiteral("08:00:20"));
    f.addBell(QStringLiteral("09:00:00"), QStringLiteral("b.wav"), QStringLiteral("09:00:30"));
    RecordingHolder holder;
    bool sounding = false;
    f.startEngine();
    AwakeKeeper keeper(*f.engine, holder, [&] { return sounding; });
    keeper.update();
    QCOMPARE(holder.calls,
             QStringList{QStringLiteral("hold 今天还有 2 个铃声，最后一个在 09:00:00")});

    f.clock.advanceTo(at(2026, 9, 7, 8, 0, 5));
    QCOMPARE(f.sounder.calls.size(), 1);
    QCOMPARE(holder.calls.last(), QStringLiteral("hold 今天还有 1 个铃声，最后一个在 09:00:00"));

    // The last bell rings (the player plays from its second on) and sounds until its stop
    // time: still held.
    f.clock.advanceTo(at(2026, 9, 7, 8, 59, 59));
    QVERIFY(f.engine->requestPending());
    sounding = true;
    f.clock.advanceTo(at(2026, 9, 7, 9, 0, 1));
    QCOMPARE(f.sounder.calls.size(), 2);
    f.engine->armStopWatch(QStringLiteral("09:00:30")); // as the ringer does when it starts
    f.clock.advanceTo(at(2026, 9, 7, 9, 0, 10));
    QVERIFY(holder.held);
    QCOMPARE(holder.calls.last(), QStringLiteral("hold 今天的最后一个铃声正在播放"));
    // Stopped: given back, once.
    f.clock.advanceTo(at(2026, 9, 7, 9, 0, 31));
    sounding = false;
    f.clock.advanceTo(at(2026, 9, 7, 9, 0, 40));
    QCOMPARE(holder.calls.last(), QStringLiteral("release"));
    QCOMPARE(holder.calls.count(QStringLiteral("release")), 1);
    f.clock.advanceTo(at(2026, 9, 7, 12, 0, 0));
    QCOMPARE(holder.calls.count(QStringLiteral("release")), 1);
    QVERIFY(!holder.held);

    // The next morning's table has bells again.
    f.clock.advanceTo(at(2026, 9, 8, 0, 0, 5));
    QCoreApplication::processEvents();
    QVERIFY(holder.held);
    QCOMPARE(holder.calls.last(), QStringLiteral("hold 今天还有 2 个铃声，最后一个在 09:00:00"));

    keeper.finish(); // the program quits
    QCOMPARE(holder.calls.last(), QStringLiteral("release"));
    QVERIFY(!holder.held);
}

void TestAwakeKeeper::aPauseKeepsThePcAwake()
{
    EngineFixture f(at(2026, 9, 7, 7, 50));
    f.addBell(QStringLiteral("08:00:00"), QStringLiteral("a.wav"));
    f.addBell(QStringLiteral("10:00:00"), QStringLiteral("b.wav"));
    RecordingHolder holder;
    f.startEngine();
    AwakeKeeper keeper(*f.engine, holder, [] { return false; });
    keeper.update();
    QVERIFY(holder.held);
    f.engine->pauserun();
    QCoreApplication::processEvents();
    f.clock.advanceTo(at(2026, 9, 7, 8, 30));
    QVERIFY(holder.held);
    QVERIFY(!holder.calls.contains(QStringLiteral("release")));
}

void TestAwakeKeeper::theOptionSwitchesItOffAndOn()
{
    EngineFixture f(at(2026, 9, 7, 7, 50));
    f.addBell(QStringLiteral("08:00:00"), QStringLiteral("a.wav"));
    RecordingHolder holder;
    f.startEngine();
    AwakeKeeper keeper(*f.engine, holder, [] { return false; });
    keeper.setEnabled(false);
    QVERIFY(holder.calls.isEmpty()); // never taken
    keeper.setEnabled(true);
    QVERIFY(holder.held);
    keeper.setEnabled(false);
    QVERIFY(!holder.held);
    QCOMPARE(holder.calls.size(), 2);
}

void TestAwakeKeeper::aDayOffHoldsNothingUntilABellIsAdded()
{
    EngineFixture f(at(2026, 9, 6, 7, 50)); // a Sunday: the plan rings Monday to Friday
    f.addBell(QStringLiteral("08:00:00"), QStringLiteral("a.wav"), QString(), 100,
              QStringLiteral("0111110"));
    RecordingHolder holder;
    f.startEngine();
    AwakeKeeper keeper(*f.engine, holder, [] { return false; });
    keeper.update();
    f.clock.advanceTo(at(2026, 9, 6, 9, 0));
    QVERIFY(holder.calls.isEmpty());

    // A bell for Sundays too, and today's table is loaded again (an edit): held.
    f.addBell(QStringLiteral("15:00:00"), QStringLiteral("c.wav"));
    f.engine->reloadtoday();
    QCoreApplication::processEvents(); // decided once the load is over
    QVERIFY(holder.held);
    QCOMPARE(holder.calls, QStringList{QStringLiteral("hold 今天还有 1 个铃声，最后一个在 15:00:00")});
}

QTEST_MAIN(TestAwakeKeeper)
#include "test_awakekeeper.moc"
