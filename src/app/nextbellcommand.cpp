/*
 * Prints the first bell at or after now, found by nextBellIn within BellsAhead::yearDays days, as
 * a timestamp and the bell's target on out. Problems and the no-bell case go to err with their own
 * exit statuses.
 */
#include "app/nextbellcommand.h"

#include "engine/bellsahead.h"

#include <QTextStream>

namespace vododa {

namespace {

const QString option = QStringLiteral("--next-bell");

} // namespace

bool NextBellCommand::wanted(const QStringList &args)
{
    return !args.isEmpty() && args.first() == option;
}

int NextBellCommand::run(const QStringList &args, const QString &programFolder,
                         const QDateTime &now, QTextStream &out, QTextStream &err)
{
    // Any word after the command is wrong use.
    if (args.size() != 1) {
        err << QStringLiteral("vododa: %1 不带参数。\n").arg(option);
        return 2;
    }
    QString problem;
    const auto bell = nextBellIn(programFolder, now, BellsAhead::yearDays, &problem);
    // A read problem is tested before the absent bell, so an unreadable store gives 3, not 1.
    if (!problem.isEmpty()) {
        err << problem << '\n';
        return 3;
    }
    if (!bell) {
        err << QStringLiteral("%1 天内没有要响的铃声。\n").arg(BellsAhead::yearDays);
        return 1;
    }
    out << bell->at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) << ' ' << bell->target << '\n';
    return 0;
}

} // namespace vododa
