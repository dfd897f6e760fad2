// Time texts of bell points ("7:05:00") and month-day texts of holidays ("10月1日"), as they
// come from plan files and stores made elsewhere: whatever reads as a time or a day must be
// exactly the numbers written, and read back the same from its own display form.
#include "fuzzsupport.h"

#include "core/holidays.h"
#include "core/timetext.h"

#include <QRegularExpression>
#include <QStringList>

using namespace vododa;

namespace {

// The whole numbers in the text, ASCII digits only; empty when any other character is there
// than the blanks, the separators given and ASCII digits.
QList<int> plainNumbers(const QString &text, const QString &separators)
{
    QList<int> numbers;
    QString run;
    const QString t = text.trimmed();
    for (const QChar c : t) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            run += c;
        } else if (separators.contains(c)) {
            if (!run.isEmpty())
                numbers << run.toInt();
            run.clear();
        } else {
            return {};
        }
    }
    if (!run.isEmpty())
        numbers << run.toInt();
    return numbers;
}

void checkTime(const QString &text)
{
    const auto t = parseTimeText(text);
    const int secs = secondsOfDay(text);
    if (!t) {
        FUZZ_CHECK(secs == -1, text);
        return;
    }
    FUZZ_CHECK(t->isValid(), text);
    FUZZ_CHECK(secs == t->msecsSinceStartOfDay() / 1000, text);
    const QList<int> n = plainNumbers(text, QStringLiteral(":"));
    FUZZ_CHECK(n.size() == 2 || n.size() == 3, text);
    FUZZ_CHECK(n[0] == t->hour() && n[1] == t->minute() &&
                   (n.size() == 2 ? 0 : n[2]) == t->second(),
               text);
    FUZZ_CHECK(parseTimeText(timetext(*t)) == t, text);
}

void checkMonthDay(const QString &text)
{
    const auto md = monthDayOf(text);
    for (const int year : {2024, 2025}) {
        const auto d = parseMonthDay(text, year);
        FUZZ_CHECK(d.has_value() == md.has_value(), text);
        if (!d)
            continue;
        FUZZ_CHECK(d->isValid() && d->year() == year && d->month() == md->first, text);
        FUZZ_CHECK(d->day() <= md->second && d->day() >= qMin(md->second, 28), text);
        FUZZ_CHECK(holidayCovers(text, text, *d), text);
    }
    if (md) {
        const QList<int> n = plainNumbers(text, QStringLiteral("月日"));
        FUZZ_CHECK(n.size() == 2 && n[0] == md->first && n[1] == md->second, text);
        FUZZ_CHECK(monthDayOf(monthdaytext(md->first, md->second)) == md, text);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzsupport::bytesOf(data, size);
    // One text a line: a range's two ends, a point's times.
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        checkTime(line);
        checkMonthDay(line);
    }
    if (lines.size() >= 2) {
        for (const QDate day : {QDate(2025, 1, 1), QDate(2025, 6, 30), QDate(2024, 2, 29)})
            holidayCovers(lines[0], lines[1], day);
    }
    return 0;
}
