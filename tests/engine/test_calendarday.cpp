// One day of the dated calendar in the engine: what the windows read (the holiday label, the
// tip, today's reason), the log's one line, and the operator's pause and weekday over it.
#include "core/schoolcalendar.h"
#include "support/enginefixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

// Builds a one-day calendar entry, with first and last both set to the given day.
CalendarEntry entry(const QDate &day, CalendarKind kind, int weekday, const QString &name,
                    const QString &plan = QString())
{
    CalendarEntry e;
    e.first = e.last = day;
    e.kind = kind;
    e.weekday = weekday;
    e.name = name;
    e.plan = plan;
    return e;
}

// The masks run Sunday to Saturday, so Monday is position 2, Tuesday 3 and Saturday 7.
const QString mondayOnly = QStringLiteral("0100000");
const QString tuesdayOnly = QStringLiteral("0010000");
const QString saturdayOnly = QStringLiteral("0000001");

} // namespace

class TestCalendarDay : public QObject {
    Q_OBJECT
private slots:
    void dayOffIsAHolidayToTheWindows()
    {
        // Oct 1 2026 is a Thursday, so without the day off thursday.wav would ring at 8:00.
        EngineFixture f(at(2026, 10, 1, 7, 0)); // Thursday
        f.settings->shutdownafter = true;
        f.addBell("8:00:00", "thursday.wav", QString(), 100, QStringLiteral("0000100"));
        f.addBell("8:00:00", "tuesday.wav", QString(), 100, tuesdayOnly);
        SchoolCalendar cal(*f.store);
        QVERIFY(cal.add(entry(QDate(2026, 10, 1), CalendarKind::Off, 0, "国庆节")).ok);
        BellEngine &e = f.startEngine();
        QVERIFY(e.holidayVisible());
        QCOMPARE(e.holidayName(), QStringLiteral("国庆节"));
        QCOMPARE(e.statusText(), QStringLiteral("系统状态：节假日暂停"));
        QCOMPARE(e.trayTip(), QStringLiteral("青禾vododa  已暂停"));
        // With shutdownafter set, a day off with nothing to ring opens the end-of-day handling
        // once at start.
        QCOMPARE(f.endOfDay.opened, 1);
        QCOMPARE(e.dayRun().kind, DayKind::Off);
        const QString reason = QStringLiteral("2026年10月1日 星期四：放假，不打铃（国庆节）");
        QCOMPARE(e.todayReason(), reason);
        // A reload after an edit does not say it again.
        e.reloadtoday();
        QCOMPARE(f.logLines(), QStringList{QStringLiteral("7:00:00：") + reason});

        // The operator's weekday holds over the day off, for the rest of today.
        QSignalSpy said(&e, &BellEngine::todayReasonChanged);
        // Weekday 3 matches tuesdayOnly's position. The operator's choice overrides the day off,
        // and the reason changes by exactly one signal.
        e.go(3);
        QCOMPARE(said.size(), 1);
        QCOMPARE(e.todayReason(),
                 QStringLiteral("2026年10月1日 星期四：临时调用计划“作息”星期二的铃声"));
        // Only tuesday.wav rings at 8:00, and the log still holds just the morning's line.
        f.clock.advanceTo(at(2026, 10, 1, 8, 0, 1));
        QCOMPARE(f.sounder.calls.size(), 1);
        QCOMPARE(f.sounder.calls.at(0).target, QStringLiteral("tuesday.wav"));
        QCOMPARE(f.logLines().size(), 1);
    }

    void calendarEditedDuringTheDayWhilePaused()
    {
        EngineFixture f(at(2026, 10, 10, 7, 0)); // Saturday
        f.addBell("8:00:00", "saturday.wav", QString(), 100, saturdayOnly);
        f.addBell("8:30:00", "monday.wav", QString(), 100, mondayOnly);
        BellEngine &e = f.startEngine();
        // Before the edit, the Saturday runs normally and its table holds only saturday.wav.
        QCOMPARE(e.dayRun().kind, DayKind::Normal);
        QCOMPARE(e.daytable().size(), 1);
        e.pauserun();
        // Made a make-up day running Monday's bells while paused: the table follows, the pause
        // holds, nothing rings until the operator resumes.
        SchoolCalendar cal(*f.store);
        // The make-up day uses weekday 2 (Monday), so after reloadtoday the table swaps
        // saturday.wav for monday.wav while the pause stays set.
        QVERIFY(cal.add(entry(QDate(2026, 10, 10), CalendarKind::Workday, 2, "国庆调休")).ok);
        e.reloadtoday();
        QCOMPARE(e.runmode(), 0);
        QVERIFY(e.pauseChecked());
        QCOMPARE(e.daytable().size(), 1);
        QCOMPARE(e.daytable().at(0).target, QStringLiteral("monday.wav"));
        QCOMPARE(e.todayReason(),
                 QStringLiteral("2026年10月10日 星期六：调休上班，按星期一的铃声（国庆调休）"));
        // Resuming at 8:20 leaves the 8:30 Monday bell ahead. It is the only call, at exactly
        // 8:30.
        f.clock.advanceTo(at(2026, 10, 10, 8, 20));
        e.onrun();
        f.clock.advanceTo(at(2026, 10, 10, 9, 0));
        QCOMPARE(f.sounder.calls.size(), 1);
        QCOMPARE(f.sounder.calls.at(0).target, QStringLiteral("monday.wav"));
        QCOMPARE(f.sounder.calls.at(0).at, at(2026, 10, 10, 8, 30));
    }

    void specialDayRunsItsPlan()
    {
        EngineFixture f(at(2026, 11, 11, 7, 0)); // Wednesday
        QVERIFY(f.store->addPlan(QStringLiteral("考试")));
        f.addBell("8:00:00", "normal.wav");
        f.addBell("9:00:00", "exam.wav", QString(), 100, QStringLiteral("1111111"),
                  QStringLiteral("10000000"), QStringLiteral("考试"));
        SchoolCalendar cal(*f.store);
        QVERIFY(
            cal.add(entry(QDate(2026, 11, 11), CalendarKind::Special, 0, "期中考试", "考试")).ok);
        BellEngine &e = f.startEngine();
        // The day runs the special entry's plan 考试, while the label keeps naming the active plan
        // 作息.
        QCOMPARE(e.dayRun().plan, QStringLiteral("考试"));
        QCOMPARE(e.planLabel(), QStringLiteral("当前计划: 作息"));
        // 8:00 normal.wav belongs to 作息 and does not ring on the special day. Only exam.wav at
        // 9:00 does.
        f.clock.advanceTo(at(2026, 11, 11, 9, 0, 1));
        QCOMPARE(f.sounder.calls.size(), 1);
        QCOMPARE(f.sounder.calls.at(0).target, QStringLiteral("exam.wav"));
        // The next day is an ordinary Thursday again.
        f.clock.advanceTo(at(2026, 11, 12, 8, 0, 1));
        QCOMPARE(e.dayRun().kind, DayKind::Normal);
        QCOMPARE(f.sounder.calls.size(), 2);
        QCOMPARE(f.sounder.calls.at(1).target, QStringLiteral("normal.wav"));
    }
};

// Runs the test without a GUI application.
QTEST_GUILESS_MAIN(TestCalendarDay)
#include "test_calendarday.moc"
