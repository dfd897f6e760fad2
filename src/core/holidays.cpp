/*
 * Small date helpers for holidays: month lengths for the pickers, whether a month-day range covers
 * a day, and day counts between two month-days.
 */
#include "core/holidays.h"

#include "core/timetext.h"

namespace vododa {

int holidayDaysInMonth(int month)
{
    switch (month) {
    case 2:
        return 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    default:
        // Any value outside 2, 4, 6, 9 and 11 gives 31, including months outside 1 to 12.
        return 31;
    }
}

bool holidayCovers(const QString &startdate, const QString &enddate, const QDate &day)
{
    const auto first = parseMonthDay(startdate, day.year());
    const auto last = parseMonthDay(enddate, day.year());
    if (!first || !last)
        return false;
    if (*first <= *last)
        return *first <= day && day <= *last;
    // Wrapping range: start 12-20 and end 1-10 match a day on or after 12-20 or on or before 1-10
    // of its year.
    return day >= *first || day <= *last;
}

int holidayLength(int startMonth, int startDay, int endMonth, int endDay, int year)
{
    const QDate first(year, startMonth, startDay);
    const QDate last(year, endMonth, endDay);
    // QDate::daysTo gives 0 when either date is invalid.
    return int(first.daysTo(last));
}

} // namespace vododa
