/*
 * Formats and reads the program's time, date and weekday texts. timetext writes H:MM:SS,
 * parseTimeText reads that and shorter forms, and secondsOfDay builds on it. Dates are written
 * year/month/day without padding. Weekdays are numbered Sunday = 1, and weekdaychar maps the
 * number to a character. monthDayOf and parseMonthDay read holiday texts such as 10月1日, and
 * monthdaytext writes them.
 */
#include "core/timetext.h"

#include <QRegularExpression>
#include <QStringList>

namespace vododa {

QString timetext(const QTime &t)
{
    if (t.isValid()) {
        // Written out by hand: the clock writes one every second all day.
        const int h = t.hour(), m = t.minute(), sec = t.second();
        QChar buf[8];
        int n = 0;
        // 7:05:09 fills 7 characters ('7', ':', '0', '5', ':', '0', '9'); 17:05:09 fills 8, the
        // whole buffer.
        if (h >= 10)
            buf[n++] = QChar(u'0' + h / 10);
        buf[n++] = QChar(u'0' + h % 10);
        buf[n++] = QChar(u':');
        buf[n++] = QChar(u'0' + m / 10);
        buf[n++] = QChar(u'0' + m % 10);
        buf[n++] = QChar(u':');
        buf[n++] = QChar(u'0' + sec / 10);
        buf[n++] = QChar(u'0' + sec % 10);
        return QString(buf, n);
    }
    // An invalid time goes through the general formatter instead of the fast path.
    return QStringLiteral("%1:%2:%3")
        .arg(t.hour())
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'));
}

std::optional<QTime> parseTimeText(const QString &text)
{
    // Hour and minute take one or two digits, seconds are optional and blanks around the text are
    // allowed. "7:5" reads as 7:05:00.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int h = m.captured(1).toInt();
    const int mi = m.captured(2).toInt();
    const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    // The QTime constructor checks the ranges, so "25:00" or "7:60" is invalid and gives nullopt.
    QTime t(h, mi, s);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

int secondsOfDay(const QString &text)
{
    const auto t = parseTimeText(text);
    // "7:05" gives 7 × 3600 + 5 × 60 = 25500.
    return t ? t->msecsSinceStartOfDay() / 1000 : -1;
}

QString shortdatetext(const QDate &d)
{
    // No padding: 5 January 2026 is written 2026/1/5.
    return QStringLiteral("%1/%2/%3").arg(d.year()).arg(d.month()).arg(d.day());
}

QString weekdayname(const QDate &d)
{
    return QStringLiteral("星期") + weekdaychar(weekdaynumber(d));
}

QString datelabeltext(const QDate &d)
{
    return shortdatetext(d) + QLatin1Char(' ') + weekdayname(d);
}

// Qt's 1…7 from Monday is shifted: Sunday 7 → 7 % 7 + 1 = 1, Monday 1 → 2, Saturday 6 → 7.
int weekdaynumber(const QDate &d)
{
    // Qt: Monday = 1 … Sunday = 7.
    return d.dayOfWeek() % 7 + 1;
}

QString weekdaychar(int weekday)
{
    static const QStringList names = {QStringLiteral("日"), QStringLiteral("一"),
                                      QStringLiteral("二"), QStringLiteral("三"),
                                      QStringLiteral("四"), QStringLiteral("五"),
                                      QStringLiteral("六")};
    // A number outside 1…7 gives an empty string.
    if (weekday < 1 || weekday > 7)
        return QString();
    return names.at(weekday - 1);
}

std::optional<std::pair<int, int>> monthDayOf(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*(\d{1,2})月(\d{1,2})日\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int month = m.captured(1).toInt();
    const int day = m.captured(2).toInt();
    // The day is checked only against 31, not against its month, so "2月30日" passes here and
    // parseMonthDay moves it to the month's end.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    return std::make_pair(month, day);
}

std::optional<QDate> parseMonthDay(const QString &text, int year)
{
    const auto md = monthDayOf(text);
    if (!md)
        return std::nullopt;
    QDate d(year, md->first, md->second);
    if (!d.isValid()) {
        // 2月29日 in a year without it, or 4月31日: the last day of that month.
        QDate first(year, md->first, 1);
        // The month is already known to be 1…12, so the first of the month is valid. For February
        // 2027, daysInMonth gives 28 and 2月29日 becomes 2027-02-28.
        d = QDate(year, md->first, first.daysInMonth());
    }
    return d;
}

QString monthdaytext(int month, int day)
{
    return QStringLiteral("%1月%2日").arg(month).arg(day);
}

} // namespace vododa
