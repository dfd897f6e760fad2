/*
 * Rules behind three hour, minute and second boxes: a key filter, spinner steps with carries, and
 * conversion between the boxes and one time text. Every box is read through boxNumber, so an empty
 * or non-numeric box counts as 0. yanshi adds a lead time without crossing midnight.
 */
#include "editor/timefields.h"

#include "core/timetext.h"

namespace vododa {

TimeKey timeKeyVerdict(const QString &text, int selectionLength, int caret, QChar key, int limit)
{
    const bool backspace = key == QLatin1Char('\b');
    if (!backspace && !(key >= QLatin1Char('0') && key <= QLatin1Char('9')))
        return TimeKey::Drop;
    // A backspace over the whole text becomes a 0 and stops counting as a backspace, so the
    // single-character drop below skips it; the caret rule still applies.
    TimeKey verdict = TimeKey::Pass;
    bool isBackspace = backspace;
    if (backspace && selectionLength == text.size()) {
        verdict = TimeKey::Zero;
        isBackspace = false;
    }
    // Deleting the only character would leave the box empty, so the key is ignored.
    if (isBackspace && caret == 1 && text.size() == 1)
        return TimeKey::Drop;
    // With the caret after the first character, a box whose number exceeds limit takes no more
    // digits. An hour box holding "3" (3 > 2) refuses a second digit, and so does a minute box
    // holding "7" (7 > 5).
    if (caret == 1 && boxNumber(text) > limit)
        return TimeKey::Drop;
    return verdict;
}

int boxNumber(const QString &box)
{
    bool ok = false;
    const int v = box.trimmed().toInt(&ok);
    return ok ? v : 0;
}

namespace {

QString two(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

void hourUp(QString &h)
{
    const int v = boxNumber(h);
    h = QString::number(v < 23 ? v + 1 : 0);
}

void hourDown(QString &h)
{
    const int v = boxNumber(h);
    // Any value outside 1..23, 0 included, steps down to 23.
    h = QString::number(v >= 1 && v <= 23 ? v - 1 : 23);
}

// The hour as the minute and second carries lower it: above 0 one less, otherwise 23.
void hourCarryDown(QString &h)
{
    const int v = boxNumber(h);
    h = QString::number(v > 0 ? v - 1 : 23);
}

} // namespace

void spinTime(QString &hour, QString &minute, QString &second, int part, bool up)
{
    for (QString *box : {&hour, &minute, &second})
        if (box->isEmpty())
            *box = QStringLiteral("00");

    switch (part) {
    case 1:
        up ? hourUp(hour) : hourDown(hour);
        break;
    case 2: {
        int m = boxNumber(minute);
        // A minute above 59 restarts from 0 before stepping: "75" stepped up gives "01".
        if (m > 59)
            m = 0;
        if (up) {
            if (m < 59) {
                minute = two(m + 1);
            } else {
                minute = QStringLiteral("00");
                hourUp(hour);
            }
        } else {
            if (m > 0) {
                minute = two(m - 1);
            } else {
                minute = QStringLiteral("59");
                hourCarryDown(hour);
            }
        }
        break;
    }
    case 3: {
        int s = boxNumber(second);
        if (s > 59)
            s = 0;
        if (up) {
            if (s < 59) {
                second = two(s + 1);
            } else {
                // A second rollover carries into the minute, and a minute rollover into the hour:
                // 12:59:59 up gives 13:00:00.
                second = QStringLiteral("00");
                const int m = boxNumber(minute);
                if (m < 59) {
                    minute = two(m + 1);
                } else {
                    minute = QStringLiteral("00");
                    hourUp(hour);
                }
            }
        } else {
            if (s > 0) {
                second = two(s - 1);
            } else {
                second = QStringLiteral("59");
                const int m = boxNumber(minute);
                if (m > 0) {
                    minute = two(m - 1);
                } else {
                    minute = QStringLiteral("59");
                    hourCarryDown(hour);
                }
            }
        }
        break;
    }
    default:
        break;
    }
}

QString boxesToTimeText(const QString &hour, const QString &minute, const QString &second)
{
    // Each box is read again as a number, so "7", "5" and an empty box give "7:05:00".
    return QString::number(boxNumber(hour)) + QLatin1Char(':') + two(boxNumber(minute)) +
        QLatin1Char(':') + two(boxNumber(second));
}

void timeTextToBoxes(const QString &text, QString &hour, QString &minute, QString &second)
{
    if (text.size() == 7) {
        hour = text.mid(0, 1);
        minute = text.mid(2, 2);
        second = text.mid(5, 2);
    } else {
        hour = text.mid(0, 2);
        minute = text.mid(3, 2);
        second = text.mid(6, 2);
    }
}

QString yanshi(const QString &d, int jg)
{
    const int start = secondsOfDay(d);
    if (start < 0)
        return d;
    // 86399 seconds is 23:59:59. From 23:59:50 (86390) left is 9, so jg 5 gives 23:59:55 and jg 9
    // keeps 23:59:50.
    const int left = 86399 - start;
    const int result = left > jg ? start + jg : start;
    return timetext(QTime(0, 0).addSecs(result));
}

} // namespace vododa
