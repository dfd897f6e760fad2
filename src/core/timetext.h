// Time, date and weekday texts as the program shows and stores them.
#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

namespace vododa {

// The long time format: hour without a leading zero, two-digit minutes and seconds (7:05:00).
QString timetext(const QTime &t);
// Reads a stored time text ("7:05:00", "07:05:00", "7:05"); nullopt when it is not a time.
std::optional<QTime> parseTimeText(const QString &text);
// Seconds since midnight of a time text, or -1 when it is not a time.
int secondsOfDay(const QString &text);

// The short date format (2026/12/16).
QString shortdatetext(const QDate &d);
// "星期日" … "星期六".
QString weekdayname(const QDate &d);
// Short date, a blank and the weekday name: the main window's date label.
QString datelabeltext(const QDate &d);

// Sunday = 1 … Saturday = 7.
int weekdaynumber(const QDate &d);
// "日", "一" … "六" for 1 … 7.
QString weekdaychar(int weekday);

// A holiday's month-day text (10月1日) read as that day of the given year.
std::optional<QDate> parseMonthDay(const QString &text, int year);
// Month and day of a month-day text, for ordering; nullopt when malformed.
std::optional<std::pair<int, int>> monthDayOf(const QString &text);
QString monthdaytext(int month, int day);

} // namespace vododa
