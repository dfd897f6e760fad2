// The next bell from the command line, for scripts and checks:
//   --next-bell     YYYY-MM-DDTHH:MM:SS, a blank and the bell's target (as stored), of the first
//                   bell at or after now within 366 days, across days
// It reads the program folder's bell.ini and data.dat without changing either, needs no
// display and may run beside a running copy of the program.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class QTextStream;

namespace vododa {

class NextBellCommand {
public:
    // Whether the arguments (without the program's name) ask for it.
    static bool wanted(const QStringList &args);
    // Runs it on the program folder at the moment now. Returns the exit status: 0 a bell was
    // printed, 1 none comes within 366 days, 2 wrong use, 3 the store could not be read (the
    // reason on err for all but 0).
    static int run(const QStringList &args, const QString &programFolder, const QDateTime &now,
                   QTextStream &out, QTextStream &err);
};

} // namespace vododa
