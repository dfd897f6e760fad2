/*
 * Decides what a date rings and gives the reason in Chinese. decide tries three steps in order:
 * the first calendar entry covering the date, then the store's holidays, then the active plan on
 * the date's own weekday. The first step that applies fills the DayRun and returns. The static
 * decide loads from the store only what those steps can need for one date. bells turns a DayRun
 * into the bell rows of its plan and weekday.
 */
#include "core/dayrule.h"

#include "core/holidays.h"
#include "core/timetext.h"

namespace vododa {

namespace {

QString bellsOf(const QString &plan, int weekday)
{
    // The phrase starts with 按; the missing-plan fallback drops that first character with mid(1)
    // because its own text already ends in 按当前.
    return QStringLiteral("按计划“%1”%2的铃声").arg(plan, calendarWeekdayName(weekday));
}

} // namespace

QString dayKindKey(DayKind kind)
{
    switch (kind) {
    case DayKind::Normal:
        return QStringLiteral("normal");
    case DayKind::Off:
        return QStringLiteral("off");
    case DayKind::Holiday:
        return QStringLiteral("holiday");
    case DayKind::Workday:
        return QStringLiteral("workday");
    case DayKind::Special:
        return QStringLiteral("special");
    }
    return QString();
}

DayRule::DayRule(QList<CalendarEntry> entries, QList<HolidayRow> holidays, QStringList plans,
                 QString activePlan)
    : entries_(std::move(entries))
    , holidays_(std::move(holidays))
    , plans_(std::move(plans))
    , activePlan_(std::move(activePlan))
{
}

DayRule DayRule::fromStore(Store &store, const QString &activePlan)
{
    return DayRule(store.calendarEntries(), store.holidays(), store.plans(), activePlan);
}

DayRun DayRule::decide(Store &store, const QString &activePlan, const QDate &date)
{
    // Only entries touching this one date are read. Holidays are loaded only when there is no
    // entry, and plans only when the first entry is a special day, since only those cases look at
    // them.
    QList<CalendarEntry> entries = store.calendarEntriesBetween(date, date);
    QList<HolidayRow> holidays;
    QStringList plans;
    if (entries.isEmpty())
        holidays = store.holidays();
    else if (entries.first().kind == CalendarKind::Special)
        plans = store.plans();
    return DayRule(std::move(entries), std::move(holidays), std::move(plans), activePlan)
        .decide(date);
}

QString DayRule::dateText(const QDate &date)
{
    return calendarDateText(date) + QLatin1Char(' ') + weekdayname(date);
}

DayRun DayRule::decide(const QDate &date) const
{
    DayRun run;
    run.date = date;
    const QString prefix = dateText(date) + QStringLiteral("：");
    const int ownWeekday = weekdaynumber(date);
    // A plan name made only of spaces counts as no active plan.
    const QString active = activePlan_.trimmed().isEmpty() ? QString() : activePlan_;
    const QString noPlan = QStringLiteral("没有启用的计划，不打铃");

    const CalendarEntry *entry = nullptr;
    // The first covering entry wins, so the order of entries_ settles overlapping entries.
    for (const CalendarEntry &e : entries_)
        if (e.covers(date)) {
            entry = &e;
            break;
        }

    if (entry) {
        run.entry = *entry;
        run.name = entry->name;
        const QString suffix = QStringLiteral("（%1）").arg(entry->name);
        switch (entry->kind) {
        case CalendarKind::Off:
            run.kind = DayKind::Off;
            run.reason = prefix + QStringLiteral("放假，不打铃") + suffix;
            return run;
        case CalendarKind::Workday:
            run.kind = DayKind::Workday;
            // A make-up workday without an active plan keeps the kind Workday but weekday 0, so
            // ringsNone is true.
            if (active.isEmpty()) {
                run.reason = prefix + QStringLiteral("调休上班，但") + noPlan + suffix;
                return run;
            }
            run.plan = active;
            // The entry's chosen weekday is used, not the date's own.
            run.weekday = entry->weekday;
            run.reason = prefix +
                QStringLiteral("调休上班，按%1的铃声").arg(calendarWeekdayName(run.weekday)) +
                suffix;
            return run;
        case CalendarKind::Special: {
            run.kind = DayKind::Special;
            // An entry weekday of 0 or less means the date's own weekday.
            const int weekday = entry->weekday > 0 ? entry->weekday : ownWeekday;
            const QString plan = Store::storedSpelling(plans_, entry->plan);
            // An empty spelling means no stored plan matches the entry's name; the day then falls
            // back to the active plan.
            if (!plan.isEmpty()) {
                run.plan = plan;
                run.weekday = weekday;
                run.reason =
                    prefix + QStringLiteral("特殊安排，") + bellsOf(plan, weekday) + suffix;
                return run;
            }
            // planMissing is set whether or not an active plan can stand in.
            run.planMissing = true;
            run.missingPlan = entry->plan;
            const QString gone = QStringLiteral("特殊安排的计划“%1”已不存在，").arg(entry->plan);
            if (active.isEmpty()) {
                run.reason = prefix + gone + noPlan + suffix;
                return run;
            }
            run.plan = active;
            run.weekday = weekday;
            run.reason =
                prefix + gone + QStringLiteral("按当前") + bellsOf(active, weekday).mid(1) + suffix;
            return run;
        }
        }
    }

    // Holidays are looked at only when no dated entry covers the date, so a dated entry inside a
    // holiday range overrides the holiday.
    for (const HolidayRow &h : holidays_) {
        if (holidayCovers(h.startdate, h.enddate, date)) {
            run.kind = DayKind::Holiday;
            run.name = h.honame;
            run.reason = prefix + QStringLiteral("节假日，不打铃（%1）").arg(h.honame);
            return run;
        }
    }

    run.kind = DayKind::Normal;
    if (active.isEmpty()) {
        run.reason = prefix + noPlan;
        return run;
    }
    run.plan = active;
    run.weekday = ownWeekday;
    run.reason = prefix + bellsOf(active, ownWeekday);
    return run;
}

QList<BellRow> DayRule::bells(Store &store, const DayRun &run)
{
    // A DayRun with weekday 0 or without a plan gives no rows and never touches the store.
    if (run.ringsNone() || run.plan.isEmpty())
        return {};
    return store.todaysBells(run.plan, run.weekday);
}

} // namespace vododa
