// The school calendar from the command line, for IT staff preparing bell PCs by script:
//   --calendar                                the entries, one a line:
//                                             FIRST[..LAST] TAB KIND TAB W TAB PLAN TAB NAME
//   --import-calendar FILE.ics [--workday-runs W]
//   --export-calendar FILE.ics
//   --add-day DATE[..DATE] off NAME
//   --add-day DATE[..DATE] workday W NAME
//   --add-day DATE[..DATE] special PLAN NAME [--weekday W]
//   --remove-day DATE                         removes the entry holding the date
//   --day DATE                                DATE TAB KIND TAB PLAN TAB W, then H:MM:SS TAB
//                                             target for each bell of the date, by time
// Dates are YYYY-MM-DD; weekdays 1 (Sunday) … 7 (Saturday) or 星期日 … 星期六. They work on
// the program folder's data.dat and bell.ini with the checks of the calendar window, need no
// display and may run beside a running copy of the program.
#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

namespace vododa {

class CalendarCommands {
public:
    // Whether the arguments (without the program's name) ask for a calendar command.
    static bool wanted(const QStringList &args);
    // Runs it on the program folder. Returns the exit status: 0 done, 1 refused (the reason
    // on err), 2 wrong use.
    static int run(const QStringList &args, const QString &programFolder, QTextStream &out,
                   QTextStream &err);
    static QString helpText();
};

} // namespace vododa
