// iCalendar files (RFC 5545, .ics) of the school calendar, read and written with libical.
//
// Reading takes the all-day events of one VCALENDAR: their dates (DTSTART with DTEND or
// DURATION, or one day), their SUMMARY, and the kind, weekday and plan this program writes
// as X-VODODA-… properties. A file is read whole or refused whole, with the reason:
//   - not a regular file, larger than maxBytes, not UTF-8, a NUL byte;
//   - not one VCALENDAR, BEGIN/END out of order, a line that is not a property;
//   - an event whose dates cannot be read exactly: no DTSTART, a date that does not exist,
//     a DTEND not after DTSTART, a DURATION with hours, a property that decides a date given
//     twice or dropped as unreadable;
//   - an event with a time of day (not all-day), or a recurring one (RRULE, RDATE, EXDATE,
//     RECURRENCE-ID): the calendar holds whole days and does not expand rules.
// Bends of published calendars in properties the program does not use are tolerated: a
// DTSTAMP given as a date, no UID, folded lines, a VTIMEZONE of their own, unknown
// properties. Cancelled events (STATUS:CANCELLED) are left out.
#pragma once

#include "core/calendarentry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace vododa {

struct IcsEvent {
    QDate first;
    QDate last; // the last day it holds (DTEND is the day after)
    QString summary;
    QString uid;
    // What this program wrote: the entry's kind, weekday and plan (absent in other files).
    std::optional<CalendarKind> kind;
    int weekday = 0;
    QString plan;
};

struct IcsRead {
    bool ok = false;
    QString error; // why the file was refused (Chinese)
    QList<IcsEvent> events;
    int cancelled = 0; // events left out as cancelled
};

class IcsFile {
public:
    static constexpr qint64 maxBytes = 4 * 1024 * 1024;

    static IcsRead read(const QString &path);
    static IcsRead parse(const QByteArray &bytes);

    // The entries as an iCalendar text of all-day events that read() gives back as they are.
    static QByteArray text(const QList<CalendarEntry> &entries);
    // Writes the file whole (or leaves whatever was there); false with the reason. As a plan
    // export: only a regular file is replaced, never one of ownFiles (data.dat, bell.ini).
    static bool write(const QString &path, const QList<CalendarEntry> &entries,
                      QString *error = nullptr, const QStringList &ownFiles = {});
};

} // namespace vododa
