// The holidays as the holiday page and the add dialog keep them: the list by date, adding
// with its checks, deleting by the pair of texts, and the day-list rule of the date boxes.
#pragma once

#include "core/store.h"

#include <QList>
#include <QString>

namespace vododa {

// The index to select in a day list refilled with dayCount days, the old selection being
// oldIndex (−1: none). A day past the month's end becomes its last day.
int keptDayIndex(int oldIndex, int dayCount);

class HolidayBook {
public:
    explicit HolidayBook(Store &store, int year);

    // The holidays ordered by start date (month, then day).
    QList<HolidayRow> list();

    struct Added {
        QString message; // shown to the operator; empty when the holiday was stored
        HolidayRow row;  // what was stored (name trimmed)
    };
    // Checks in order (name, order of the dates, a period already taken) and stores.
    Added add(const QString &name, int startMonth, int startDay, int endMonth, int endDay);

    // Deletes the first holiday with these texts; false when none was found.
    bool remove(const QString &startdate, const QString &enddate);

private:
    Store &store_;
    int year_;
};

} // namespace vododa
