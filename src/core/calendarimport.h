// Importing a calendar file: every all-day event becomes a proposed entry, shown to the
// operator (the calendar window) or settled by the command line's options, then stored all
// together or not at all.
//
// The kind is proposed from the summary: one with "班" is a make-up workday, one with "休" or
// "假" a day off, any other stays unassigned (and is not stored unless the operator gives it a
// kind). A file written by this program carries each entry's kind, weekday and plan, and
// those are taken as they are. A make-up workday runs the bells of the nearest school
// weekday: Friday's on a Saturday, Monday's on a Sunday, its own on a weekday.
// An entry that shares a day with a stored one is shown with it and never overwritten unless
// the operator asks for that; one identical to a stored entry is already there.
#pragma once

#include "core/icsfile.h"
#include "core/schoolcalendar.h"

namespace vododa {

struct ImportItem {
    IcsEvent event;
    CalendarEntry entry;          // as proposed: dates, kind, weekday, plan, name (the summary)
    bool assigned = false;        // a kind is proposed; false: the operator must choose one
    QList<CalendarEntry> clashes; // stored entries sharing a day with it
    bool alreadyStored = false;   // the same entry is stored: nothing to do
    // The operator's answers.
    bool skip = false;    // leave it out
    bool replace = false; // delete the clashing stored entries and store this one
};

struct ImportProposal {
    bool ok = false;
    QString error;           // the file refused, with the reason
    QList<ImportItem> items; // in the file's order
    int cancelled = 0;
};

class CalendarImport {
public:
    static std::optional<CalendarKind> kindFromSummary(const QString &summary);
    // The weekday whose bells a make-up workday on that date is proposed to run (1..7).
    static int proposedWeekday(const QDate &date);

    static ImportProposal propose(SchoolCalendar &calendar, const QString &path);
    static ImportProposal propose(SchoolCalendar &calendar, const IcsRead &read);

    // The items to store: assigned, not skipped, not already stored.
    static QList<CalendarEntry> toStore(const QList<ImportItem> &items);
    // Stores them all or nothing (replacing the clashes of the items marked replace). Refused
    // when one fails its checks or shares a day with a stored entry it does not replace.
    static CalendarResult confirm(SchoolCalendar &calendar, const QList<ImportItem> &items);
};

} // namespace vododa
