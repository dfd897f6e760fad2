// Names (of plans, of calendar entries) and the texts quoted in the operator's messages.
//
// A name is one line of a plan file, of bell.ini, of the `--plans` and `--calendar` lists, and
// is given back on the command line: a character that breaks a line or steers a terminal (TAB,
// CR, LF, NUL and the other control characters, the Unicode line and paragraph separators) or
// that cannot be seen (a zero-width space, a direction mark: the invisible format characters)
// has no place in it, wherever the name comes from.
#pragma once

#include <QString>

namespace vododa {

// Whether the name holds a character that no name may hold.
bool hasControlCharacter(const QString &name);

// The most characters a name may have.
constexpr int maxNameChars = 64;
// Whether the name is longer than that (counted in characters, not UTF-16 units).
bool nameTooLong(const QString &name);

// The refusal for a plan name with such a character, for the operator.
QString controlCharacterRefusal();

// A text as a message may quote it: at most maxChars characters (then "…"), its control
// characters shown as visible signs (TAB as ␉, LF as ␊, NUL as ␀, others, the invisible ones
// too, as �), so that a
// line of megabytes or a terminal's escape sequence never reaches the operator as it is.
QString excerpt(const QString &text, int maxChars = 40);

} // namespace vododa
