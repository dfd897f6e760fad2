/*
 * Turns events read from a calendar file into proposed entries and stores the ones the operator
 * keeps. propose takes each event's kind from the file or guesses it from the summary, normalises
 * assigned entries through the calendar, and finds the stored entries each one overlaps. confirm
 * collects the ids of clashes to replace and hands the new entries and those ids to the calendar's
 * addAll in a single call.
 */
#include "core/calendarimport.h"

#include <algorithm>

namespace vododa {

std::optional<CalendarKind> CalendarImport::kindFromSummary(const QString &summary)
{
    // "班" is checked first, so a summary holding both characters, such as "休息日上班", is a make-up
    // workday.
    if (summary.contains(QStringLiteral("班")))
        return CalendarKind::Workday;
    if (summary.contains(QStringLiteral("休")) || summary.contains(QStringLiteral("假")))
        return CalendarKind::Off;
    return std::nullopt;
}

int CalendarImport::proposedWeekday(const QDate &date)
{
    switch (date.dayOfWeek()) {
    case Qt::Saturday:
        return 6; // Friday
    case Qt::Sunday:
        return 2; // Monday
    default:
        // Qt numbers Monday 1 to Sunday 7; % 7 + 1 shifts Monday (1) to the store's 2 and Friday
        // (5) to 6.
        return date.dayOfWeek() % 7 + 1;
    }
}

ImportProposal CalendarImport::propose(SchoolCalendar &calendar, const QString &path)
{
    return propose(calendar, IcsFile::read(path));
}

ImportProposal CalendarImport::propose(SchoolCalendar &calendar, const IcsRead &read)
{
    ImportProposal p;
    if (!read.ok) {
        p.error = read.error;
        return p;
    }
    p.cancelled = read.cancelled;
    // Stored entries never share a day: in order of their first days, their last days are in
    // order too, and those an event overlaps are found by halving.
    const QList<CalendarEntry> stored = calendar.entries(); // by first day
    for (const IcsEvent &event : read.events) {
        ImportItem item;
        item.event = event;
        CalendarEntry &e = item.entry;
        e.first = event.first;
        e.last = event.last;
        e.name = event.summary;
        if (event.kind) {
            e.kind = *event.kind;
            e.weekday = event.weekday;
            e.plan = event.plan;
            item.assigned = true;
        } else if (const auto kind = kindFromSummary(event.summary)) {
            e.kind = *kind;
            if (e.kind == CalendarKind::Workday)
                e.weekday = proposedWeekday(e.first);
            item.assigned = true;
        }
        // Only entries with a kind are normalised; unassigned ones keep the file's dates and name.
        if (item.assigned)
            e = calendar.normalized(e);
        // Finds the first stored entry whose last day is not before the event's first day; the
        // loop below stops at the first one starting after the event's last day.
        auto s = std::lower_bound(
            stored.cbegin(), stored.cend(), e.first,
            [](const CalendarEntry &entry, const QDate &day) { return entry.last < day; });
        for (; s != stored.cend() && s->first <= e.last; ++s) {
            if (!s->overlaps(e.first, e.last))
                continue;
            // An unassigned item can never count as already stored, since its kind is still the
            // default.
            if (item.assigned && s->sameAs(e))
                item.alreadyStored = true;
            else
                item.clashes << *s;
        }
        // An identical stored entry means nothing is to be done, so the item shows no clashes.
        if (item.alreadyStored)
            item.clashes.clear();
        p.items << item;
    }
    p.ok = true;
    return p;
}

QList<CalendarEntry> CalendarImport::toStore(const QList<ImportItem> &items)
{
    QList<CalendarEntry> out;
    for (const ImportItem &item : items)
        if (item.assigned && !item.skip && !item.alreadyStored)
            out << item.entry;
    return out;
}

CalendarResult CalendarImport::confirm(SchoolCalendar &calendar, const QList<ImportItem> &items)
{
    QList<qint64> replacing;
    for (const ImportItem &item : items) {
        if (!item.assigned || item.skip || item.alreadyStored || !item.replace)
            continue;
        // Each stored id is collected once even when several items clash with it; an id of 0 marks
        // an entry that is not stored and is skipped.
        for (const CalendarEntry &c : item.clashes)
            if (c.id > 0 && !replacing.contains(c.id))
                replacing << c.id;
    }
    const QList<CalendarEntry> entries = toStore(items);
    // Nothing to add or delete is a success that leaves the store untouched.
    if (entries.isEmpty() && replacing.isEmpty()) {
        CalendarResult r;
        r.ok = true;
        return r;
    }
    return calendar.addAll(entries, replacing);
}

} // namespace vododa
