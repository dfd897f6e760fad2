// One entry of the dated school calendar: a day or a range of days (with their year) that
// runs otherwise than the active plan's own weekday would.
//
//   off      a day off (a public holiday, a term break): no bells
//   workday  a make-up workday: the bells of a chosen weekday of the active plan
//   special  a special day (an exam day, a half day): the bells of a named plan, for the
//            date's own weekday or a chosen one
//
// Weekdays are numbered as the store numbers them: Sunday 1 … Saturday 7.
#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace vododa {

enum class CalendarKind { Off, Workday, Special };

struct CalendarEntry {
    qint64 id = 0; // the row in the store; 0 for an entry not stored
    QDate first;
    QDate last; // equal to first for one day
    CalendarKind kind = CalendarKind::Off;
    // workday: the weekday whose bells run (1..7). special: 0 for the date's own weekday,
    // or the chosen one (1..7). off: 0.
    int weekday = 0;
    QString plan; // special: the plan whose points run; empty otherwise
    QString name; // 元旦, 期中考试, 暑假 …

    bool covers(const QDate &day) const { return first <= day && day <= last; }
    bool overlaps(const QDate &from, const QDate &to) const { return first <= to && from <= last; }
    int days() const { return int(first.daysTo(last)) + 1; }
    // Same dates, kind, weekday, plan and name (the store row may differ).
    bool sameAs(const CalendarEntry &o) const;
};

// "off", "workday", "special": the store's and the command line's names of the kinds.
QString calendarKindKey(CalendarKind kind);
std::optional<CalendarKind> calendarKindFromKey(const QString &key);
// "放假", "调休上班", "特殊安排": the names the operator reads.
QString calendarKindName(CalendarKind kind);

// The days an entry may cover: calendar files are written with libical, which cannot write a
// date after the year 3000, and an entry outside these years is a typing or file error.
QDate calendarFirstDay(); // 1900-01-01
QDate calendarLastDay();  // 2999-12-31
bool calendarDayInRange(const QDate &day);

// "2026年10月10日".
QString calendarDateText(const QDate &date);
// "星期日" … "星期六" for 1 … 7; empty for anything else.
QString calendarWeekdayName(int weekday);
// "2026年10月1日" for one day, "2026年10月1日至10月7日" or "2025年12月30日至2026年1月3日" for a
// range.
QString calendarRangeText(const QDate &first, const QDate &last);
// A weekday given as the store numbers it (1..7) or by its Chinese name (星期日 … 星期六, also
// 周日 … 周六 and 星期天); nullopt when it is neither.
std::optional<int> parseCalendarWeekday(const QString &text);

} // namespace vododa
