// The holiday rule shared by the day table and the holiday page: month-day texts without a
// year stand for that day of the current year; a range covers its first and last day.
#pragma once

#include <QDate>
#include <QString>

namespace vododa {

// Days a holiday may name in a month: 31, 30, or 28 for February (29 is never offered).
int holidayDaysInMonth(int month);

// Whether the range startdate … enddate (month-day texts) covers the day, both taken in the
// day's year and both ends included. A range whose end lies before its start (which the add
// dialog refuses, but a store kept from elsewhere may hold: 12月28日 to 1月3日) runs across
// the new year. A text that is not a month-day text covers nothing.
bool holidayCovers(const QString &startdate, const QString &enddate, const QDate &day);

// Days from start to end, both taken in the given year (negative: end before start).
int holidayLength(int startMonth, int startDay, int endMonth, int endDay, int year);

} // namespace vododa
