// A school year in virtual time with the dated calendar on top of the plans and the store's
// holidays: days off, make-up weekends, exam days (one whose plan is deleted during the year),
// the operator's weekday and pause on such days. Every bell is checked against a count made
// here from the calendar written out by hand, without the engine or the calendar's rule.
#include "core/schoolcalendar.h"
#include "core/timetext.h"
#include "playback/mediaplayer.h"
#include "support/clockplayer.h"
#include "support/enginefixture.h"

#include <QSet>
#include <QTest>
#include <QTimeZone>

using namespace vododa;
using namespace vododa::test;

namespace {

struct Bell {
    const char *time;
    const char *target;
    const char *stop;
    const char *days; // Sunday … Saturday
};

// The main plan of the year, with Monday's and Saturday's own bells among the weekday ones. A
// non-empty stop gives the moment its sound is stopped.
const Bell plan[] = {
    {"7:50:00", "早读.wav", "", "0111110"},      {"8:00:00", "上课.wav", "8:00:30", "0111110"},
    {"9:40:00", "下课.wav", "", "0111110"},      {"10:00:00", "广播操", "10:05:00", "0111110"},
    {"11:35:00", "周一放学.wav", "", "0100000"}, {"11:40:00", "放学.wav", "", "0011110"},
    {"16:30:00", "放学.wav", "", "0111110"},     {"8:30:00", "周六补课.wav", "8:31:00", "0000001"},
    {"11:30:00", "周六放学.wav", "", "0000001"},
};

// Mirrors the store holidays added below as month-and-day ranges. When the start comes after the
// end in the year, as with 12月28日 to 1月3日, the range wraps: d counts if it is on or after the
// start or on or before the end.
bool isHoliday(const QDate &d)
{
    const auto in = [&](int m1, int d1, int m2, int d2) {
        const QDate a(d.year(), m1, d1), b(d.year(), m2, d2);
        return a <= b ? (a <= d && d <= b) : (d >= a || d <= b);
    };
    return in(10, 1, 10, 7) || in(12, 28, 1, 3) || in(2, 28, 3, 1) || in(5, 1, 5, 3);
}

// Days on which the operator runs another weekday's bells, and mornings paused.
bool temporaryDay(const QDate &d)
{
    // About one day in 29 is a temporary day, for example 2028-07-24, day 206 of the year, and 206
    // % 29 = 3.
    return d.dayOfYear() % 29 == 3;
}
bool pausedMorning(const QDate &d)
{
    // A temporary day is never also a paused morning, so the two operator actions never meet on
    // one day.
    return !temporaryDay(d) && d.dayOfYear() % 17 == 0;
}
const QTime tempAt(7, 0), pauseAt(7, 55), resumeAt(10, 30);

const Bell examPlan[] = {
    {"8:00:00", "考试铃.wav", "8:00:20", "1111111"},
    {"9:30:00", "考试结束.wav", "", "1111111"},
    {"14:30:00", "下午考试.wav", "", "0111110"},
};
const Bell halfDayPlan[] = {
    {"8:00:00", "半天.wav", "", "1111111"},
};

// The dated calendar of the year, written out by hand.
struct Dated {
    const char *first, *last;
    CalendarKind kind;
    int weekday;
    const char *plan;
    const char *name;
};
const Dated dated[] = {
    {"2027-09-10", "2027-09-10", CalendarKind::Off, 0, "", "教师节"},
    {"2027-09-26", "2027-09-26", CalendarKind::Workday, 2, "", "国庆调休"},     // Sunday
    {"2027-10-07", "2027-10-07", CalendarKind::Workday, 5, "", "提前上课"},     // in 国庆
    {"2027-10-09", "2027-10-09", CalendarKind::Workday, 6, "", "国庆调休"},     // Saturday
    {"2027-11-10", "2027-11-10", CalendarKind::Special, 0, "考试", "期中考试"}, // Wednesday
    {"2027-11-11", "2027-11-11", CalendarKind::Special, 1, "考试", "期中考试"}, // as a Sunday
    {"2027-11-13", "2027-11-13", CalendarKind::Special, 0, "考试", "补考"},     // Saturday
    {"2028-01-18", "2028-01-18", CalendarKind::Special, 0, "半天", "期末半天"}, // plan deleted
    {"2028-01-20", "2028-02-13", CalendarKind::Off, 0, "", "寒假"},
    {"2028-02-20", "2028-02-20", CalendarKind::Workday, 2, "", "开学调休"}, // Sunday, paused
    {"2028-04-29", "2028-04-29", CalendarKind::Workday, 6, "", "劳动节调休"},
    {"2028-07-08", "2028-08-30", CalendarKind::Off, 0, "", "暑假"}, // a temporary day inside
};
// From this date the 半天 plan has been deleted, so the 2028-01-18 special day falls back to the
// main plan.
const QDate halfDayDeleted(2028, 1, 1);

// Returns the entry whose first-to-last range covers d. The entries in dated do not overlap, so at
// most one matches.
const Dated *datedOn(const QDate &d)
{
    for (const Dated &e : dated)
        if (QDate::fromString(QLatin1String(e.first), Qt::ISODate) <= d &&
            d <= QDate::fromString(QLatin1String(e.last), Qt::ISODate))
            return &e;
    return nullptr;
}

} // namespace

class TestCalendarYear : public QObject {
    Q_OBJECT
private slots:
    void aYearWithTheCalendar()
    {
        const QDate first(2027, 9, 1);
        const int days = 365;
        // The clock runs in UTC, so every day is 24 hours long and each bell's text time is its
        // moment.
        EngineFixture f(QDateTime(first, QTime(0, 0, 0), QTimeZone::utc()));
        const QString main = f.plan, exam = QStringLiteral("考试"), half = QStringLiteral("半天");
        QVERIFY(f.store->addPlan(exam));
        QVERIFY(f.store->addPlan(half));
        // Adds each bell with volume 80 to the named plan, converting the C strings.
        const auto add = [&](const auto &bells, const QString &planName) {
            for (const Bell &b : bells)
                f.addBell(QString::fromUtf8(b.time), QString::fromUtf8(b.target),
                          QString::fromUtf8(b.stop), 80, QString::fromLatin1(b.days),
                          QStringLiteral("10000000"), planName);
        };
        add(plan, main);
        add(examPlan, exam);
        add(halfDayPlan, half);
        // The same four ranges that isHoliday checks.
        f.addHoliday("国庆", "10月1日", "10月7日");
        f.addHoliday("寒假", "12月28日", "1月3日");
        f.addHoliday("春假", "2月28日", "3月1日");
        f.addHoliday("劳动节", "5月1日", "5月3日");
        QList<CalendarEntry> entries;
        for (const Dated &d : dated) {
            CalendarEntry e;
            e.first = QDate::fromString(QLatin1String(d.first), Qt::ISODate);
            e.last = QDate::fromString(QLatin1String(d.last), Qt::ISODate);
            e.kind = d.kind;
            e.weekday = d.weekday;
            e.plan = QString::fromUtf8(d.plan);
            e.name = QString::fromUtf8(d.name);
            entries << e;
        }
        SchoolCalendar calendar(*f.store);
        // All entries are stored in one call; the message explains a failure.
        const CalendarResult stored = calendar.addAll(entries);
        QVERIFY2(stored.ok, qPrintable(stored.message));

        // ClockPlayer and ClockRinger record each moment in this format, followed by the target.
        // The expected lines are built to the same shape below.
        const QString moment = QStringLiteral("yyyy-MM-dd H:mm:ss.zzz");
        ClockPlayer player(f.clock, moment);
        ClockRinger ringer(f.clock, player, moment);
        BellEngine &e = f.startEngine();
        e.setSounder(&ringer);
        e.setPlayer(&player);
        ringer.engine = &e;

        // The count, made from the plans, the holidays and the calendar written out above.
        QStringList expectRung, expectStops;
        // Counts the days covered by a calendar entry, checked against a hand sum after the loop.
        int calendarDays = 0;
        for (int i = 0; i < days; ++i) {
            const QDate d = first.addDays(i);
            const bool temp = temporaryDay(d);
            const Dated *entry = datedOn(d);
            const Bell *bells = plan;
            int count = int(std::size(plan));
            // Qt numbers Monday 1 to Sunday 7. This maps Sunday to 1 and Saturday to 7 (6 % 7 +
            // 1), matching the mask index weekday - 1.
            int weekday = d.dayOfWeek() % 7 + 1;
            bool none = false;
            // A calendar entry takes precedence over the store holidays, so 2027-10-07 inside 国庆
            // rings Friday's bells.
            if (entry) {
                ++calendarDays;
                if (entry->kind == CalendarKind::Off) {
                    none = true;
                } else if (entry->kind == CalendarKind::Workday) {
                    weekday = entry->weekday;
                } else {
                    const QString p = QString::fromUtf8(entry->plan);
                    // A special entry keeps the date's own weekday unless it names one, as
                    // 2027-11-11 does with 1, Sunday.
                    if (entry->weekday > 0)
                        weekday = entry->weekday;
                    if (p == exam) {
                        bells = examPlan;
                        count = int(std::size(examPlan));
                    } else if (d < halfDayDeleted) {
                        bells = halfDayPlan;
                        count = int(std::size(halfDayPlan));
                    } // else: the plan is gone and the main plan runs
                }
            } else {
                none = isHoliday(d);
            }
            // go(7) runs Saturday's bells of the main plan and overrides even an off day, such as
            // 2028-07-24 inside 暑假.
            if (temp) { // the operator's weekday holds over the calendar
                none = false;
                bells = plan;
                count = int(std::size(plan));
                weekday = 7;
            }
            if (none)
                continue;
            QList<const Bell *> today;
            for (int b = 0; b < count; ++b)
                if (bells[b].days[weekday - 1] == '1')
                    today << &bells[b];
            // Bells are sorted by parsed time, since the engine rings in time order whatever the
            // stored order is.
            std::sort(today.begin(), today.end(), [](const Bell *a, const Bell *b) {
                return *parseTimeText(QString::fromUtf8(a->time)) <
                    *parseTimeText(QString::fromUtf8(b->time));
            });
            for (const Bell *b : today) {
                const QTime t = *parseTimeText(QString::fromUtf8(b->time));
                // Drops any bell at or before three seconds after the operator's 7:00 go.
                if (temp && t <= tempAt.addSecs(3))
                    continue;
                // On a paused morning, bells strictly between 7:55 and 10:30 do not ring and are
                // not made up later: 8:00, 8:30, 9:40 and 10:00 are dropped, and 7:50 still rings.
                if (pausedMorning(d) && t > pauseAt && t < resumeAt)
                    continue;
                const QString prefix = d.toString(QStringLiteral("yyyy-MM-dd "));
                expectRung << prefix + QString::fromUtf8(b->time) + QStringLiteral(".000 ") +
                        QString::fromUtf8(b->target);
                // Only bells that rang and have a stop time give an expected stop line.
                if (*b->stop)
                    expectStops << prefix + QString::fromUtf8(b->stop) + QStringLiteral(".000 ") +
                            QString::fromUtf8(b->target);
            }
        }
        // Entry lengths: the 寒假 range is 12 January and 13 February days, 25 in all. The 暑假 range
        // is 24 July and 30 August days, 54 in all.
        QCOMPARE(calendarDays, 1 + 1 + 1 + 1 + 3 + 1 + 25 + 1 + 1 + 54);

        QStringList reasons;
        connect(&e, &BellEngine::todayReasonChanged, this,
                [&](const QString &reason) { reasons << reason; });
        QStringList calendarLog;
        for (int i = 0; i < days; ++i) {
            const QDate d = first.addDays(i);
            // The plan is deleted at the very start of its day, before the clock runs it, so later
            // days see it gone.
            if (d == halfDayDeleted)
                QVERIFY(f.store->deletePlan(half));
            // A temporary day calls go(7) at 7:00. A paused morning pauses at 7:55 and resumes at
            // 10:30, matching the count above.
            if (temporaryDay(d)) {
                f.clock.advanceTo(QDateTime(d, tempAt, QTimeZone::utc()));
                e.go(7);
            } else if (pausedMorning(d)) {
                f.clock.advanceTo(QDateTime(d, pauseAt, QTimeZone::utc()));
                e.pauserun();
                f.clock.advanceTo(QDateTime(d, resumeAt, QTimeZone::utc()));
                e.onrun();
            }
            // Stopping at 23:59:59 lets the day's log be read before midnight. Lines containing 星期
            // are the day's reason lines.
            f.clock.advanceTo(QDateTime(d, QTime(23, 59, 59), QTimeZone::utc()));
            // The day's log says why a day of the calendar ran as it did, once.
            for (const QString &line : f.logLines())
                if (line.contains(QStringLiteral("星期")))
                    calendarLog << line;
            // Stepping to the next midnight starts the next day, whose reason is logged at
            // 0:00:00.
            f.clock.advanceTo(QDateTime(d.addDays(1), QTime(0, 0, 0), QTimeZone::utc()));
        }
        // Both lists are compared in order, so every bell and stop must come at its exact moment
        // and in sequence.
        QCOMPARE(ringer.rung, expectRung);
        QCOMPARE(player.stops, expectStops);

        // One log line a day for each day the calendar or a holiday changed, and the reason
        // the windows read for it.
        const QString saturday =
            QStringLiteral("2027年10月9日 星期六：调休上班，按星期五的铃声（国庆调休）");
        // Saturday Oct 9 uses workday weekday 6, so its reason names Friday's bells and is logged
        // at midnight.
        QVERIFY(calendarLog.contains(QStringLiteral("0:00:00：") + saturday));
        QVERIFY(reasons.contains(saturday));
        const QString gone = QStringLiteral("2028年1月18日 星期二：特殊安排的计划“半天”已不存在，"
                                            "按当前计划“作息”星期二的铃声（期末半天）");
        QVERIFY(calendarLog.contains(QStringLiteral("0:00:00：") + gone));
        // Nov 11 runs the exam plan's Sunday bells, so the 14:30 bell, masked off on Sunday, does
        // not ring.
        QVERIFY(reasons.contains(QStringLiteral(
            "2027年11月11日 星期四：特殊安排，按计划“考试”星期日的铃声（期中考试）")));
        QVERIFY(reasons.contains(
            QStringLiteral("2028年7月24日 星期一：临时调用计划“作息”星期六的铃声")));
        // Each reason line's date is read from the text after the first "：" up to the space, and
        // must be valid and seen only once.
        QSet<QDate> logged;
        for (const QString &line : calendarLog) {
            const QDate d = QDate::fromString(
                line.section(QStringLiteral("："), 1).section(QLatin1Char(' '), 0, 0),
                QStringLiteral("yyyy年M月d日"));
            QVERIFY2(d.isValid(), qPrintable(line));
            QVERIFY2(!logged.contains(d), qPrintable(line));
            logged.insert(d);
            // Only a day of the calendar or a store holiday may log a reason, so a temporary day
            // on an ordinary date adds no such line.
            QVERIFY2(datedOn(d) || isHoliday(d), qPrintable(line));
        }
        int changedDays = 0;
        for (int i = 0; i < days; ++i)
            changedDays += datedOn(first.addDays(i)) || isHoliday(first.addDays(i));
        // Together with the checks above, every calendar or holiday day logs exactly one reason
        // line.
        QCOMPARE(logged.size(), changedDays);
    }
};

// Runs the test without a GUI application.
QTEST_GUILESS_MAIN(TestCalendarYear)
#include "test_calendaryear.moc"
