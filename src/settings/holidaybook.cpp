/*
 * Wraps the Store for the holiday page: listing holidays by date, adding one after checking its
 * name, date order and period, and deleting one by its start and end texts. The year given at
 * construction is used only to judge whether the end date comes before the start.
 */
#include "settings/holidaybook.h"

#include "core/holidays.h"
#include "core/timetext.h"

namespace vododa {

int keptDayIndex(int oldIndex, int dayCount)
{
    // Keeps the old index unless it is past the month's last day. With oldIndex 30 and 29 days,
    // last is 28 and the result is 28; −1 is below last, so −1 stays.
    const int last = dayCount - 1;
    return oldIndex < last ? oldIndex : last;
}

HolidayBook::HolidayBook(Store &store, int year)
    : store_(store)
    , year_(year)
{
}

QList<HolidayRow> HolidayBook::list()
{
    return store_.holidaysByDate();
}

HolidayBook::Added HolidayBook::add(const QString &name, int startMonth, int startDay,
                                    int endMonth, int endDay)
{
    Added result;
    // A name of blanks only would be stored empty: it counts as no name.
    if (name.trimmed().isEmpty()) {
        result.message = QStringLiteral("请输入节假日名称!");
        return result;
    }
    const QString start = monthdaytext(startMonth, startDay);
    const QString end = monthdaytext(endMonth, endDay);
    // A negative length means the end date comes before the start date in year_.
    if (holidayLength(startMonth, startDay, endMonth, endDay, year_) < 0) {
        result.message = QStringLiteral("开始日期后于结束日期!");
        return result;
    }
    if (store_.holidayExists(start, end)) {
        QString taken;
        // Only the name of the holiday already holding this exact start and end is looked up, to
        // show it in the message.
        for (const HolidayRow &r : store_.holidays()) {
            if (r.startdate == start && r.enddate == end) {
                taken = r.honame;
                break;
            }
        }
        result.message = QStringLiteral("这个日期段已被设置为:") + taken;
        return result;
    }
    // The stored name is trimmed, so "  国庆 " is saved as "国庆".
    result.row.honame = name.trimmed();
    result.row.startdate = start;
    result.row.enddate = end;
    // A period test the store could not answer is no test: nothing is saved.
    if (store_.lastBusy() || !store_.addHoliday(result.row))
        result.message = store_.lastBusy()
            ? QStringLiteral("节假日没有保存。\n") + store_.busyMessage()
            : QStringLiteral("节假日未能保存：数据文件无法写入。");
    return result;
}

bool HolidayBook::remove(const QString &startdate, const QString &enddate)
{
    // Whether a row was found is the Store's answer, passed on unchanged.
    return store_.deleteHoliday(startdate, enddate);
}

} // namespace vododa
