#include "engine/dayreader.h"

namespace vododa {

std::optional<DayReader::Day> DayReader::read(const QString &plan, const QDate &date, int weekday)
{
    StoreWait noWait(store_, 0);
    Day day;
    day.bells = store_.todaysBells(plan, weekday);
    if (!store_.lastBusy())
        return day;
    // Held by another program: the rows read ahead stand in, when they are for this day.
    if (!ahead_ || ahead_->plan != plan || ahead_->date != date || ahead_->weekday != weekday)
        return std::nullopt;
    day.bells = ahead_->bells;
    day.readAhead = true;
    return day;
}

void DayReader::readAhead(const QString &plan, const QDate &date, int weekday)
{
    StoreWait noWait(store_, 0);
    Ahead a{plan, date, weekday, store_.todaysBells(plan, weekday)};
    if (store_.lastBusy())
        return;
    ahead_ = std::move(a);
}

} // namespace vododa
