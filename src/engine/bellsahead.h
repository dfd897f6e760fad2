// The bells still to come, across days: the first bell at or after a moment, for the command
// line, the status file and the wake alarm. Each date runs what the bell engine would load for
// it at the day's start (the dated calendar, the store's holidays, the active plan's weekday,
// at most maxDayEntries bells a day); the operator's pause and chosen weekday belong to the
// running program's today only and are not seen here.
#pragma once

#include "core/dayrule.h"
#include "core/store.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace vododa {

struct ComingBell {
    QDateTime at;   // local date and time, whole seconds
    QString target; // as stored: a file, a folder, a stream address or a quick bell ("bell3")
    DayRun day;     // what the calendar decided for the bell's date
};

class BellsAhead {
public:
    // How far the command line looks.
    static constexpr int yearDays = 366;

    // Reads the calendar, the holidays and the plans once; the bells of a plan's weekday are
    // read when a date first needs them. The store's own wait applies to every read.
    BellsAhead(Store &store, QString activePlan);

    // The first bell at or after `from` (its fraction of a second dropped) and before
    // `from` + days days; none when no bell comes within that, or when the store could not
    // be read (then outcome() says why).
    std::optional<ComingBell> next(const QDateTime &from, int days = yearDays);

    // Done while every read found the store; Busy when another program held it, Failed when
    // it could not be used.
    Store::Outcome outcome() const { return outcome_; }

private:
    const QList<BellRow> &bellsOf(const QString &plan, int weekday);
    void noteOutcome();

    Store &store_;
    QString activePlan_;
    std::optional<DayRule> rule_;
    QHash<QString, QList<BellRow>> bells_; // by plan and weekday
    Store::Outcome outcome_ = Store::Outcome::Done;
};

// The next bell of a program folder: the active plan of its bell.ini and its data.dat opened
// read only (nothing is created or written; a missing store has no bells). When the store
// cannot be read, nothing is returned and problem (when given) holds the Chinese reason.
std::optional<ComingBell> nextBellIn(const QString &programFolder, const QDateTime &from,
                                     int days = BellsAhead::yearDays, QString *problem = nullptr);

} // namespace vododa
