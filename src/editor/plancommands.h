// Plans from the command line, for setting up bell PCs by script:
//   --plans                    one plan a line: its name, a tab, and "使用中" for the active
//                              plan or "-" for any other
//   --import-plan FILE.qhp     adds the file's plan (not activated)
//   --export-plan NAME FILE    writes the plan to a plan file
//   --import-plan FILE.qhp --replace
//                              gives the plan of the file's name the file's points (adds it
//                              when it is new; an active plan stays active)
//   --use-plan NAME            makes the plan the active one
//   --delete-plan NAME [--force]
//                              deletes the plan; the active one only when forced
//   --set KEY=VALUE …          sets options of section "cs" of bell.ini, checked first
// A command that may change something prints one line whose first word is "changed" or
// "unchanged"; run twice, the second run changes nothing.
// They work on the program folder's data.dat with the rules of the plan manager, need no
// display, and may run beside a running copy of the program (SQLite keeps both safe).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QTextStream;

namespace vododa {

class PlanCommands {
public:
    // Whether the arguments (without the program's name) ask for a plan command or --help.
    static bool wanted(const QStringList &args);
    // Runs it on the program folder; messages go to out and err. Returns the exit status:
    // 0 done, 1 refused, 2 wrong use.
    static int run(const QStringList &args, const QString &programFolder, QTextStream &out,
                   QTextStream &err);
    static QString helpText();
    // The options --set knows, one a line.
    static QString csOptionsHelp();
};

} // namespace vododa
