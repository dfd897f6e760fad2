// Loading today's bells in virtual time: passed bells, the next bell, limits, holidays,
// temporary weekdays, pauses and the change of date.
#include "core/dayrule.h"
#include "support/enginefixture.h"
#include "support/storelock.h"

#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {
const QString monFri = QStringLiteral("0111110");
const QString mondayOnly = QStringLiteral("0100000");
const QString tuesdayOnly = QStringLiteral("0010000");
const QString sundayOnly = QStringLiteral("1000000");
} // namespace

class TestDayTable : public QObject {
    Q_OBJECT
private slots:
    void passedAndNextBell_data();
    void passedAndNextBell();
    void orderedByTimeOfDay();
    void entryFieldsAndGrid();
    void moreThan88Bells();
    void emptyDays_data();
    void emptyDays();
    void holiday();
    void holidayWithShutdownOpensCountdown();
    void midnightIntoHolidayTip();
    void afterLastBellWithShutdown();
    void temporaryWeekdayOnHoliday();
    void pausedGridReadsPause();
    void reloadWhilePausedKeepsThePause();
    void midnightAfterPauseStartsNormalDay();
    void quickBellNamesInGrid();
    void lockedStoreAtMidnight();
    void lockedStoreAtMidnightBeforeASpecialDay();
    void lockedStoreAtStartIsTriedAgain();
    void lockedStoreAtReloadKeepsTheDay();
};

void TestDayTable::passedAndNextBell_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<int>("next");
    QTest::addColumn<QString>("nextTime");

    const QStringList waiting = {"待播", "待播", "待播"};
    QTest::newRow("before the first") << QTime(7, 0) << waiting << 1 << "8:00:00";
    QTest::newRow("a bell at the current second is next, not passed")
        << QTime(8, 0, 0) << waiting << 1 << "8:00:00";
    QTest::newRow("one second after it")
        << QTime(8, 0, 1) << QStringList{"已过", "待播", "待播"} << 2 << "10:00:00";
    QTest::newRow("after the last")
        << QTime(17, 0) << QStringList{"已过", "已过", "已过"} << 4 << "";
}

void TestDayTable::passedAndNextBell()
{
    QFETCH(QTime, now);
    EngineFixture f(QDateTime(QDate(2026, 9, 7), now));
    f.addBell("8:00:00", "a.wav");
    f.addBell("10:00:00", "b.wav");
    f.addBell("16:30:00", "c.wav");
    BellEngine &e = f.startEngine();

    QTEST(f.stateColumn(), "states");
    QTEST(e.nextbell().position, "next");
    QTEST(e.nextbell().playtime, "nextTime");
    QCOMPARE(e.runmode(), 1);
    QCOMPARE(e.statusText(), QStringLiteral("系统状态：正常运行"));
    QFETCH(QString, nextTime);
    // With a next bell the bell wait polls; without one it is idle.
    QCOMPARE(e.bellWait().isRunning(), !nextTime.isEmpty());
}

void TestDayTable::orderedByTimeOfDay()
{
    EngineFixture f(at(2026, 9, 7, 6, 0));
    f.addBell("10:00:00", "ten.wav");
    f.addBell("23:59:59", "late.wav");
    f.addBell("9:00:00", "nine.wav");
    f.addBell("0:00:05", "early.wav");
    BellEngine &e = f.startEngine();
    QStringList times;
    for (const DayEntry &d : e.daytable())
        times << d.playtime;
    QCOMPARE(times, (QStringList{"0:00:05", "9:00:00", "10:00:00", "23:59:59"}));
    QCOMPARE(e.nextbell().playtime, QStringLiteral("9:00:00"));
}

void TestDayTable::entryFieldsAndGrid()
{
    EngineFixture f(at(2026, 9, 7, 6, 0));
    f.addBell("08:05:00", "a.wav", "8:06:30", 75, monFri, "11000000");
    f.addBell("9:00:00", "b.wav", QString(), 40, monFri, QString());
    f.addBell("9:30:00", "tuesday.wav", QString(), 40, tuesdayOnly);
    BellEngine &e = f.startEngine();

    QCOMPARE(e.daytable().size(), 2);
    const DayEntry &a = e.daytable().at(0);
    QCOMPARE(a.playtime, QStringLiteral("8:05:00")); // written back in the long time format
    QCOMPARE(a.stoptime, QStringLiteral("8:06:30"));
    QCOMPARE(a.volume, 75);
    QCOMPARE(a.zones, QStringLiteral("11000000"));
    QCOMPARE(e.daytable().at(1).stoptime, QString());
    QCOMPARE(e.daytable().at(1).zones, QString());

    const TodayGrid &g = e.grid();
    QCOMPARE(g.cells[0][1].text, QStringLiteral("状态"));
    QCOMPARE(g.cells[0][3].text, QStringLiteral("播放音乐"));
    QCOMPARE(g.cells[1][0].text, QStringLiteral("1"));
    QCOMPARE(g.cells[1][1].text, QStringLiteral("待播"));
    QCOMPARE(g.cells[1][1].color, QColor(Qt::blue));
    QCOMPARE(g.cells[1][2].text, QStringLiteral("8:05:00"));
    QCOMPARE(g.cells[1][3].text, QStringLiteral("a.wav"));
    QCOMPARE(g.cells[1][4].text, QStringLiteral("8:06:30"));
    QCOMPARE(g.cells[1][5].text, QStringLiteral("75"));
    QCOMPARE(g.cells[2][4].text, QString());
    QCOMPARE(g.rows, 15); // count + 7 = 9, fewer than 14 gives 15
    QCOMPARE(e.planLabel(), QStringLiteral("当前计划: 作息"));
}

void TestDayTable::moreThan88Bells()
{
    EngineFixture f(at(2026, 9, 7, 5, 0));
    for (int i = 0; i < 90; ++i)
        f.addBell(QStringLiteral("%1:%2:00").arg(6 + i / 60).arg(i % 60, 2, 10, QLatin1Char('0')),
                  QStringLiteral("b%1.wav").arg(i));
    BellEngine &e = f.startEngine();
    QCOMPARE(e.daytable().size(), 88);
    QCOMPARE(e.daytable().last().playtime, QStringLiteral("7:27:00")); // the first 88 in time order
    QCOMPARE(f.logLines(), QStringList(2, QStringLiteral("警告：记录数超过88，超出部分将无效！！")));
    QCOMPARE(e.grid().rows, 95);
}

void TestDayTable::emptyDays_data()
{
    QTest::addColumn<QString>("activePlan");
    QTest::newRow("no active plan") << "";
    QTest::newRow("plan without points") << "空计划";
    QTest::newRow("weekday without points") << "作息";
}

void TestDayTable::emptyDays()
{
    QFETCH(QString, activePlan);
    EngineFixture f(at(2026, 9, 12, 7, 0)); // a Saturday
    f.addBell("8:00:00", "a.wav", QString(), 100, monFri);
    f.settings->ini().writeini("当前计划", "name", activePlan);
    BellEngine &e = f.startEngine();
    QCOMPARE(e.daytable().size(), 0);
    QVERIFY(e.nextbell().playtime.isEmpty());
    QVERIFY(!e.bellWait().isRunning());
    QCOMPARE(e.grid().rows, 15);
    QCOMPARE(e.grid().cells[1][1].text, QString());
    QCOMPARE(f.endOfDay.opened, 0); // shutdown option off
}

void TestDayTable::holiday()
{
    EngineFixture f(at(2026, 10, 3, 7, 0)); // a Saturday inside the period
    f.addBell("8:00:00", "a.wav");
    f.addHoliday("劳动节", "5月1日", "5月3日");
    f.addHoliday("国庆节", "10月1日", "10月7日");
    f.addHoliday("国庆补", "10月2日", "10月4日"); // also covers today; the first in store order wins
    BellEngine &e = f.startEngine();
    // What the calendar decides for a date: the holiday's name, or empty.
    const auto holidayOn = [&](const QDate &date) {
        const DayRun run = DayRule::decide(*f.store, f.plan, date);
        return run.kind == DayKind::Holiday ? run.name : QString();
    };
    QCOMPARE(holidayOn(QDate(2026, 10, 3)), QStringLiteral("国庆节"));
    QVERIFY(e.holidayVisible());
    QCOMPARE(e.holidayName(), QStringLiteral("国庆节"));
    QCOMPARE(e.statusText(), QStringLiteral("系统状态：节假日暂停"));
    QCOMPARE(e.daytable().size(), 0);
    QVERIFY(!e.bellWait().isRunning());
    QCOMPARE(e.runmode(), 0); // left as it was at start
    // The first and last days of a period count; the day after does not.
    QCOMPARE(holidayOn(QDate(2026, 10, 7)), QStringLiteral("国庆节"));
    QCOMPARE(holidayOn(QDate(2026, 10, 8)), QString());
    // The same month-days recur every year.
    QCOMPARE(holidayOn(QDate(2031, 5, 1)), QStringLiteral("劳动节"));
}

void TestDayTable::midnightIntoHolidayTip()
{
    // Running normally, the date turns into a holiday: no bell rings, and the tip does not say
    // the bells are running while the status says they are paused for the holiday.
    EngineFixture f(at(2026, 9, 30, 23, 59));
    f.addBell("8:00:00", "a.wav");
    f.addHoliday("国庆节", "10月1日", "10月7日");
    BellEngine &e = f.startEngine();
    QCOMPARE(e.runmode(), 1);
    QCOMPARE(e.trayTip(), QStringLiteral("青禾vododa  正在运行"));
    f.clock.advanceTo(at(2026, 10, 1, 0, 0, 1));
    QCOMPARE(e.statusText(), QStringLiteral("系统状态：节假日暂停"));
    QCOMPARE(e.trayTip(), QStringLiteral("青禾vododa  已暂停"));
    QCOMPARE(e.modeTip(), QStringLiteral("青禾vododa  已暂停"));
    // A temporary weekday ignores the holiday, and says so.
    e.go(2);
    QCOMPARE(e.trayTip(), QStringLiteral("青禾vododa  临时调用"));
}

void TestDayTable::holidayWithShutdownOpensCountdown()
{
    EngineFixture f(at(2026, 5, 2, 7, 0));
    f.settings->ini().writeini("cs", "colsej", "1");
    f.settings->readStartupOptions();
    f.addBell("8:00:00", "a.wav");
    f.addHoliday("劳动节", "5月1日", "5月3日");
    f.startEngine();
    QCOMPARE(f.endOfDay.opened, 1);
    QCOMPARE(f.settings->exitmode, 8);
}

void TestDayTable::afterLastBellWithShutdown()
{
    EngineFixture f(at(2026, 9, 7, 18, 0));
    f.settings->ini().writeini("cs", "colsej", "1");
    f.settings->readStartupOptions();
    f.addBell("8:00:00", "a.wav");
    f.addBell("16:00:00", "b.wav");
    BellEngine &e = f.startEngine();
    QCOMPARE(f.stateColumn(), (QStringList{"已过", "已过"}));
    QVERIFY(e.nextbell().playtime.isEmpty());
    QCOMPARE(f.endOfDay.opened, 1);
    QCOMPARE(f.settings->exitmode, 8);
}

void TestDayTable::temporaryWeekdayOnHoliday()
{
    EngineFixture f(at(2026, 10, 2, 7, 0)); // a Friday inside 国庆节
    f.addBell("8:00:00", "friday.wav", QString(), 100, QStringLiteral("0000010"));
    f.addBell("9:00:00", "tuesday.wav", QString(), 100, tuesdayOnly);
    f.addHoliday("国庆节", "10月1日", "10月7日");
    BellEngine &e = f.startEngine();
    QCOMPARE(e.daytable().size(), 0);
    e.go(3); // 临时调至周二
    QCOMPARE(e.runmode(), 2);
    QCOMPARE(e.statusText(), QStringLiteral("系统状态：临时调至周二"));
    QCOMPARE(e.lamp(), Lamp::Yellow);
    QCOMPARE(e.trayTip(), QStringLiteral("青禾vododa  临时调用"));
    QVERIFY(e.holidayVisible()); // left as it was
    QCOMPARE(e.daytable().size(), 1);
    QCOMPARE(e.daytable().at(0).target, QStringLiteral("tuesday.wav"));
    // … and rings it.
    f.clock.advanceTo(at(2026, 10, 2, 9, 0, 1));
    QCOMPARE(f.sounder.calls.size(), 1);
    QCOMPARE(f.sounder.calls.at(0).target, QStringLiteral("tuesday.wav"));
}

void TestDayTable::pausedGridReadsPause()
{
    EngineFixture f(at(2026, 9, 7, 9, 0));
    f.addBell("8:00:00", "a.wav");
    f.addBell("10:00:00", "b.wav");
    BellEngine &e = f.startEngine();
    e.gridClicked(2, 1); // disable the 10:00 bell
    QCOMPARE(f.stateColumn(), (QStringList{"已过", "禁播"}));
    e.pauserun();
    QCOMPARE(f.stateColumn(), (QStringList{"暂停", "暂停"}));
    e.gridClicked(2, 1); // clicks do nothing while paused
    QCOMPARE(e.daytable().at(1).state, int(Disabled));
}

void TestDayTable::reloadWhilePausedKeepsThePause()
{
    EngineFixture f(at(2026, 9, 7, 8, 0));
    f.addBell("9:00:00", "a.wav");
    BellEngine &e = f.startEngine();
    e.pauserun();
    f.addBell("8:30:00", "new.wav"); // an edit while paused
    e.reloadtoday();
    QCOMPARE(e.daytable().size(), 2);
    QCOMPARE(e.runmode(), 0);
    QCOMPARE(e.statusText(), QStringLiteral("系统状态：已暂停"));
    QCOMPARE(e.lamp(), Lamp::Red);
    QVERIFY(!e.runningIcon());
    QVERIFY(e.pauseChecked());
    QCOMPARE(f.stateColumn(), (QStringList{"暂停", "暂停"}));
    f.clock.advanceTo(at(2026, 9, 7, 9, 30));
    QCOMPARE(f.sounder.calls.size(), 0);
    // Not paused: the reload is an ordinary one.
    e.onrun();
    f.addBell("10:00:00", "b.wav");
    e.reloadtoday();
    QCOMPARE(e.runmode(), 1);
    f.clock.advanceTo(at(2026, 9, 7, 10, 0, 1));
    QCOMPARE(f.sounder.calls.size(), 1);
    QCOMPARE(f.sounder.calls.at(0).target, QStringLiteral("b.wav"));
}

void TestDayTable::midnightAfterPauseStartsNormalDay()
{
    EngineFixture f(at(2026, 9, 7, 20, 0)); // Monday evening
    f.addBell("8:00:00", "monday.wav", QString(), 100, mondayOnly);
    f.addBell("8:00:00", "tuesday.wav", QString(), 100, tuesdayOnly);
    BellEngine &e = f.startEngine();
    e.pauserun();
    f.log->note("晚上的记录");
    QCOMPARE(e.lamp(), Lamp::Red);
    f.clock.advanceTo(at(2026, 9, 8, 0, 0, 1));
    QCOMPARE(e.dateText(), QStringLiteral("2026/9/8 星期二"));
    QCOMPARE(e.runmode(), 1);
    QCOMPARE(e.lamp(), Lamp::Green);
    QVERIFY(!e.pauseChecked());
    QCOMPARE(e.trayTip(), QStringLiteral("青禾vododa  正在运行"));
    QVERIFY(f.log->text().isEmpty());
    QCOMPARE(e.daytable().size(), 1);
    QCOMPARE(e.daytable().at(0).target, QStringLiteral("tuesday.wav"));
    f.clock.advanceTo(at(2026, 9, 8, 8, 0, 1));
    QCOMPARE(f.sounder.calls.size(), 1);
    QCOMPARE(f.sounder.calls.at(0).target, QStringLiteral("tuesday.wav"));
}

void TestDayTable::quickBellNamesInGrid()
{
    EngineFixture f(at(2026, 9, 7, 7, 0));
    f.addBell("8:00:00", "bell1");
    f.addBell("9:00:00", "bell10");
    f.addBell("10:00:00", "bell11");
    BellEngine &e = f.startEngine();
    QCOMPARE(e.grid().cells[1][3].text, QStringLiteral("上课"));
    QCOMPARE(e.grid().cells[2][3].text, f.settings->quickbells[9].name);
    QCOMPARE(e.grid().cells[3][3].text, QStringLiteral("bell11"));
}

// Another program holds data.dat locked over midnight: the clock does not wait for it, and the
// new day's bells, read in the last minutes of the day before, ring all the same.
void TestDayTable::lockedStoreAtMidnight()
{
    EngineFixture f(at(2026, 9, 7, 20, 0)); // Monday evening
    f.addBell("8:00:00", "monday.wav", QString(), 100, mondayOnly);
    f.addBell("8:00:00", "tuesday.wav", QString(), 100, tuesdayOnly);
    f.addBell("0:00:30", "night.wav", QString(), 100, tuesdayOnly);
    BellEngine &e = f.startEngine();
    f.clock.advanceTo(at(2026, 9, 7, 23, 58));
    StoreLock lock(f.store->path(), StoreLock::Exclusive);
    f.clock.advanceTo(QDateTime(QDate(2026, 9, 7), QTime(23, 59, 59, 500)));
    const qint64 ms = msTaken([&] { f.clock.advanceTo(at(2026, 9, 8, 0, 0, 1)); });
    qInfo("the clock's tick at midnight, store locked: %lld ms", ms);
    QVERIFY2(ms < 500, qPrintable(QString::number(ms)));
    QCOMPARE(e.dateText(), QStringLiteral("2026/9/8 星期二"));
    QCOMPARE(e.daytable().size(), 2);
    QCOMPARE(e.daytable().at(1).target, QStringLiteral("tuesday.wav"));
    QCOMPARE(e.statusText(), QStringLiteral("系统状态：正常运行"));
    f.clock.advanceTo(at(2026, 9, 8, 8, 0, 1));
    QCOMPARE(f.sounder.calls.size(), 2);
    QCOMPARE(f.sounder.calls.at(0).target, QStringLiteral("night.wav"));
    QCOMPARE(f.sounder.calls.at(1).target, QStringLiteral("tuesday.wav"));
}

// The same for a day the calendar runs with another weekday's bells: what is read ahead is
// that weekday's bells, not the date's own.
void TestDayTable::lockedStoreAtMidnightBeforeASpecialDay()
{
    EngineFixture f(at(2026, 9, 7, 20, 0)); // Monday evening
    f.addBell("8:00:00", "tuesday.wav", QString(), 100, tuesdayOnly);
    f.addBell("8:00:00", "friday.wav", QString(), 100, QStringLiteral("0000010"));
    CalendarEntry special;
    special.first = QDate(2026, 9, 8);
    special.last = special.first;
    special.kind = CalendarKind::Special;
    special.weekday = 6;
    special.plan = f.plan;
    special.name = QStringLiteral("运动会");
    QCOMPARE(f.store->writeCalendar({special}), Store::CalendarWrite::Done);
    BellEngine &e = f.startEngine();
    f.clock.advanceTo(at(2026, 9, 7, 23, 58));
    StoreLock lock(f.store->path(), StoreLock::Exclusive);
    f.clock.advanceTo(at(2026, 9, 8, 8, 0, 1));
    QCOMPARE(e.statusText(), QStringLiteral("系统状态：正常运行"));
    QCOMPARE(f.sounder.calls.size(), 1);
    QCOMPARE(f.sounder.calls.at(0).target, QStringLiteral("friday.wav"));
}

// Locked when the program starts: the day loads as soon as the file is free, and the log says
// once what happened.
void TestDayTable::lockedStoreAtStartIsTriedAgain()
{
    EngineFixture f(at(2026, 9, 7, 7, 0));
    f.addBell("8:00:00", "a.wav");
    StoreLock lock(f.store->path(), StoreLock::Exclusive);
    // The program's own start finds the file locked as well.
    f.store = std::make_unique<Store>(f.store->path());
    QVERIFY(!f.store->prepare());
    const qint64 startMs = msTaken([&] { f.startEngine(); });
    BellEngine &e = *f.engine;
    QVERIFY2(startMs < 500, qPrintable(QString::number(startMs)));
    QCOMPARE(e.daytable().size(), 0);
    QCOMPARE(f.endOfDay.opened, 0); // an unread day is no day without bells
    QCOMPARE(e.statusText(), QStringLiteral("系统状态：等待读取数据文件"));
    const qint64 ticksMs = msTaken([&] { f.clock.advance(30000); });
    qInfo("30 clock ticks while locked: %lld ms", ticksMs);
    QVERIFY2(ticksMs < 1000, qPrintable(QString::number(ticksMs)));
    QCOMPARE(f.logLines().size(), 1);
    QVERIFY2(f.logLines().at(0).contains(QStringLiteral("正被其他程序使用")),
             qPrintable(f.logLines().at(0)));

    lock.release();
    f.clock.advance(1000);
    QCOMPARE(e.daytable().size(), 1);
    QCOMPARE(e.statusText(), QStringLiteral("系统状态：正常运行"));
    QCOMPARE(f.logLines().size(), 2);
    f.clock.advanceTo(at(2026, 9, 7, 8, 0, 1));
    QCOMPARE(f.sounder.calls.size(), 1);
}

// A reload (after an edit) that finds the file locked keeps today's table as it is, and
// reloads once the file is free.
void TestDayTable::lockedStoreAtReloadKeepsTheDay()
{
    EngineFixture f(at(2026, 9, 7, 9, 0));
    f.addBell("8:00:00", "a.wav");
    f.addBell("10:00:00", "b.wav");
    BellEngine &e = f.startEngine();
    e.gridClicked(2, 1); // disable the 10:00 bell
    f.addBell("11:00:00", "c.wav");
    {
        StoreLock lock(f.store->path(), StoreLock::Exclusive);
        const qint64 ms = msTaken([&] { e.reloadtoday(); });
        qInfo("a reload with the store locked: %lld ms", ms);
        QVERIFY2(ms < 500, qPrintable(QString::number(ms)));
        QCOMPARE(f.stateColumn(), (QStringList{"已过", "禁播"}));
        QCOMPARE(e.nextbell().playtime, QStringLiteral("10:00:00"));
        f.clock.advance(5000);
        QCOMPARE(e.daytable().size(), 2);
    }
    // Reloaded once the file is free: the bell disabled for today stays disabled.
    f.clock.advance(1000);
    QCOMPARE(f.stateColumn(), (QStringList{"已过", "禁播", "待播"}));
    f.clock.advanceTo(at(2026, 9, 7, 11, 0, 1));
    QCOMPARE(f.sounder.calls.size(), 1);
    QCOMPARE(f.sounder.calls.at(0).target, QStringLiteral("c.wav"));
}

QTEST_GUILESS_MAIN(TestDayTable)
#include "test_daytable.moc"
