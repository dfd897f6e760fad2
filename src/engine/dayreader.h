// A day's bells read from the store without ever waiting for it: the bells of a plan on a
// weekday (what the day runs is the calendar's decision, made before). In the last minutes of a
// day the next day's rows are read ahead, so that a store another program holds locked at
// midnight does not cost the new day its bells.
#pragma once

#include "core/store.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <optional>

namespace vododa {

class DayReader {
public:
    struct Day {
        QList<BellRow> bells;
        bool readAhead = false; // answered from the rows read the day before
    };

    // The next day's rows are read ahead from this time of day on.
    static QTime readAheadFrom() { return QTime(23, 50); }

    explicit DayReader(Store &store)
        : store_(store)
    {
    }

    // The plan's bells of the weekday (1 Sunday … 7 Saturday) for the date, in time order.
    // Nothing when another program holds the store and no rows of that plan, date and weekday
    // were read ahead. A store that cannot be used at all reads as an empty day.
    std::optional<Day> read(const QString &plan, const QDate &date, int weekday);

    // Reads the plan's rows of the weekday (the one the calendar runs that date with) for the
    // date ahead; a store held by another program is tried again at the next call.
    void readAhead(const QString &plan, const QDate &date, int weekday);
    bool hasReadAhead(const QDate &date) const { return ahead_ && ahead_->date == date; }
    // The rows read ahead may be out of date (plans or holidays were edited).
    void forgetReadAhead() { ahead_.reset(); }

private:
    struct Ahead {
        QString plan;
        QDate date;
        int weekday = 0;
        QList<BellRow> bells;
    };

    Store &store_;
    std::optional<Ahead> ahead_;
};

} // namespace vododa
