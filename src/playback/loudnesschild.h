// The measuring process: the program started by the loudness book with --measure-loudness, to
// measure bell files away from the player. It shares nothing with the player (its own libVLC,
// its own memory, its own store connection), runs at the lowest ordinary priority, and can be
// killed at any moment: nothing of the bell program waits for it or depends on its state.
//
// It reads one file name a line on its standard input (percent-encoded UTF-8), measures the
// file, saves the result in the store when it was given one, and answers with one line:
//   measured <name> <size> <modified> <lufs|none> <true peak>
//   changed <name>                      the file changed while it was measured
//   failed <name> <size> <modified>     it could not be decoded (size -1: no readable file)
// It ends when its standard input ends.
#pragma once

#include "core/loudness.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace vododa {

namespace LoudnessChild {

// The option that starts the measuring process, and those it takes.
inline constexpr const char *Option = "--measure-loudness";
inline constexpr const char *StoreOption = "--store";

bool wanted(const QStringList &args);
// Runs the measuring process on the given streams; the exit status.
int run(const QStringList &args, std::FILE *in, std::FILE *out);

// Lowers the calling thread (and every thread it starts afterwards) to the lowest ordinary
// priority: nice 19 and SCHED_BATCH, never the idle class, so that it still gets a share of a
// busy machine. Safe between fork and exec.
void lowerPriority();

// The lines of the conversation.
QByteArray requestLine(const QString &path);
std::optional<QString> pathOfRequest(const QByteArray &line);

struct Answer {
    enum Kind { Measured, Changed, Failed };
    Kind kind = Failed;
    LoudnessRecord record; // the path always; size, time and reading as the kind has them
};
QByteArray answerLine(const Answer &answer);
std::optional<Answer> parseAnswer(const QByteArray &line);

} // namespace LoudnessChild

} // namespace vododa
