// The rules of the three-box time entry of the bell point editor, apart from any widget:
// which keys a box takes, how the spinners step a time, the lead-time proposal (yanshi)
// and the time text built from the boxes.
#pragma once

#include <QChar>
#include <QString>

namespace vododa {

// What happens to one character key typed into a time box.
enum class TimeKey {
    Drop, // the key is ignored
    Pass, // the key goes in as typed
    Zero, // a backspace that becomes the digit 0
};

// text: the box's present text; selectionLength: characters selected; caret: the caret
// position (0 = before the first character); limit: 2 for an hour box, 5 for minutes and
// seconds. key is a digit, '\b' for backspace, or any other character.
TimeKey timeKeyVerdict(const QString &text, int selectionLength, int caret, QChar key, int limit);

// A box read as a number; empty or not a number reads as 0.
int boxNumber(const QString &box);

// One step of a spinner. part: 1 hour, 2 minutes, 3 seconds; up: the upper arrow (one more).
// Empty boxes become "00" first. Hours are written without a leading zero, minutes and
// seconds with two digits; going up from 23:59:59 gives 0:00:00, down from 0:00:00 23:59:59.
void spinTime(QString &hour, QString &minute, QString &second, int part, bool up);

// The time text of three boxes: hour without a leading zero, two-digit minutes and seconds.
QString boxesToTimeText(const QString &hour, const QString &minute, const QString &second);

// Splits a time text into the three boxes: a text of 7 characters as H:MM:SS, any other as
// HH:MM:SS.
void timeTextToBoxes(const QString &text, QString &hour, QString &minute, QString &second);

// The time text d plus jg seconds when more than jg seconds remain from d to 23:59:59,
// otherwise d itself (as a time text), so the result never wraps past midnight. A d that is
// not a time gives d unchanged.
QString yanshi(const QString &d, int jg);

} // namespace vododa
