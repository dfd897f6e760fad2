#include "engine/dayreader.h"

#include "core/holidays.h"
#include "core/timetext.h"

namespace vododa {

namespace {

QString coveringHoliday(const QList<HolidayRow> &rows, const QDate &date)
{
    // Periods are tried in the order they were entered.
    for (const HolidayRow &h : rows)
        if (holidayCovers(h.startdate, h.enddate, date))
            return h.honame;
    return QString();
}

} // namespace

std::optional<DayReader::Day> DayReader::read(const QString &plan, const QDate &date, int weekday,
                                              bool testHoliday)
{
    StoreWait noWait(store_, 0);
    Day day;
    if (testHoliday) {
        const QList<HolidayRow> rows = store_.holidays();
        if (store_.lastBusy())
            day.readAhead = true;
        else if (!(day.holiday = coveringHoliday(rows, date)).isEmpty())
            return day;
    }
    if (!day.readAhead) {
        day.bells = store_.todaysBells(plan, weekday);
        if (!store_.lastBusy())
            return day;
        day.readAhead = true;
    }
    // Held by another program: the rows read ahead stand in, when they are for this day.
    if (!ahead_ || ahead_->plan != plan || ahead_->date != date || ahead_->weekday != weekday)
        return std::nullopt;
    day.holiday = testHoliday ? coveringHoliday(ahead_->holidays, date) : QString();
    day.bells = day.holiday.isEmpty() ? ahead_->bells : QList<BellRow>();
    return day;
}

std::optional<QString> DayReader::holiday(const QDate &date)
{
    StoreWait noWait(store_, 0);
    const QList<HolidayRow> rows = store_.holidays();
    if (!store_.lastBusy())
        return coveringHoliday(rows, date);
    if (hasReadAhead(date))
        return coveringHoliday(ahead_->holidays, date);
    return std::nullopt;
}

void DayReader::readAhead(const QString &plan, const QDate &date, int weekday)
{
    StoreWait noWait(store_, 0);
    Ahead a{plan, date, weekday, store_.holidays(), {}};
    if (store_.lastBusy())
        return;
    a.bells = store_.todaysBells(plan, weekday);
    if (store_.lastBusy())
        return;
    ahead_ = std::move(a);
}

} // namespace vododa
