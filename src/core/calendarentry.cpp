/*
 * Text and range helpers for calendar entries: converts kinds to and from the store's keys and to
 * display names, bounds the dates an entry may use, formats dates and ranges in Chinese, and reads
 * a weekday given as a number or a Chinese name. The weekday table starts at Sunday, matching the
 * store's 1..7 numbering.
 */
#include "core/calendarentry.h"

#include <QStringList>

namespace vododa {

namespace {

// Index 0 is Sunday, so the store's weekday n is entry n - 1.
const QStringList weekdayNames = {QStringLiteral("星期日"), QStringLiteral("星期一"),
                                  QStringLiteral("星期二"), QStringLiteral("星期三"),
                                  QStringLiteral("星期四"), QStringLiteral("星期五"),
                                  QStringLiteral("星期六")};

} // namespace

bool CalendarEntry::sameAs(const CalendarEntry &o) const
{
    return first == o.first && last == o.last && kind == o.kind && weekday == o.weekday &&
        plan == o.plan && name == o.name;
}

QString calendarKindKey(CalendarKind kind)
{
    switch (kind) {
    case CalendarKind::Off:
        return QStringLiteral("off");
    case CalendarKind::Workday:
        return QStringLiteral("workday");
    case CalendarKind::Special:
        return QStringLiteral("special");
    }
    // Reached only for a value outside the enum, which gets an empty key.
    return QString();
}

std::optional<CalendarKind> calendarKindFromKey(const QString &key)
{
    // Trimmed and lower-cased, so " Off " and "WORKDAY" are both accepted.
    const QString k = key.trimmed().toLower();
    if (k == QLatin1String("off"))
        return CalendarKind::Off;
    if (k == QLatin1String("workday"))
        return CalendarKind::Workday;
    if (k == QLatin1String("special"))
        return CalendarKind::Special;
    return std::nullopt;
}

QString calendarKindName(CalendarKind kind)
{
    switch (kind) {
    case CalendarKind::Off:
        return QStringLiteral("放假");
    case CalendarKind::Workday:
        return QStringLiteral("调休上班");
    case CalendarKind::Special:
        return QStringLiteral("特殊安排");
    }
    return QString();
}

QDate calendarFirstDay()
{
    return QDate(1900, 1, 1);
}

QDate calendarLastDay()
{
    return QDate(2999, 12, 31);
}

bool calendarDayInRange(const QDate &day)
{
    return day.isValid() && calendarFirstDay() <= day && day <= calendarLastDay();
}

QString calendarDateText(const QDate &date)
{
    return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

QString calendarWeekdayName(int weekday)
{
    return weekday >= 1 && weekday <= 7 ? weekdayNames.at(weekday - 1) : QString();
}

QString calendarRangeText(const QDate &first, const QDate &last)
{
    if (last == first)
        return calendarDateText(first);
    // The year is left off the end only when both days share it.
    const QString end = last.year() == first.year()
        ? QStringLiteral("%1月%2日").arg(last.month()).arg(last.day())
        : calendarDateText(last);
    return calendarDateText(first) + QStringLiteral("至") + end;
}

std::optional<int> parseCalendarWeekday(const QString &text)
{
    const QString t = text.trimmed();
    bool isNumber = false;
    const int n = t.toInt(&isNumber);
    // A number outside 1..7 is refused outright, without falling through to the name checks.
    if (isNumber)
        return n >= 1 && n <= 7 ? std::optional<int>(n) : std::nullopt;
    const int i = weekdayNames.indexOf(t);
    if (i >= 0)
        return i + 1;
    // The two Sunday spellings that the table does not hold.
    if (t == QStringLiteral("星期天") || t == QStringLiteral("周天"))
        return 1;
    // A character's position here equals its index in the table, so "周三" finds index 3 and gives 4
    // (Wednesday).
    static const QString digits = QStringLiteral("日一二三四五六");
    if (t.size() == 2 && t.startsWith(QStringLiteral("周")) && digits.contains(t.at(1)))
        return int(digits.indexOf(t.at(1))) + 1;
    return std::nullopt;
}

} // namespace vododa
