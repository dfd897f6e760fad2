// Plan names and the texts quoted in the operator's messages.
//
// A plan name is one line of a plan file, of bell.ini and of the `--plans` list, and is given
// back on the command line: a character that breaks a line or steers a terminal (TAB, CR, LF,
// NUL and the other control characters, the Unicode line and paragraph separators) has no
// place in it, wherever the name comes from.
#pragma once

#include <QString>

namespace vododa {

// Whether the name holds a character that no plan name may hold.
bool hasControlCharacter(const QString &name);

// The refusal for such a name, for the operator.
QString controlCharacterRefusal();

// A text as a message may quote it: at most maxChars characters (then "…"), its control
// characters shown as visible signs (TAB as ␉, LF as ␊, NUL as ␀, others as �), so that a
// line of megabytes or a terminal's escape sequence never reaches the operator as it is.
QString excerpt(const QString &text, int maxChars = 40);

} // namespace vododa
