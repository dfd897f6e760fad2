// The school calendar as the calendar window shows and edits it: what each day of a month
// runs (for the colours of the month view), the rows of the entry list, the preview of a
// date, an entry made from the window's fields, and the changes, checked by the calendar.
#pragma once

#include "core/calendarentry.h"
#include "core/dayrule.h"
#include "core/schoolcalendar.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

namespace vododa {

class Store;

// What the entry fields of the window hold.
struct CalendarFields {
    QDate first;
    QDate last;
    CalendarKind kind = CalendarKind::Off;
    // The weekday box: for a make-up workday 1..7; for a special day 0 (the date's own
    // weekday) or 1..7.
    int weekday = 0;
    QString plan; // a special day's plan, as typed or chosen
    QString name;
};

class CalendarBook {
public:
    // activePlan gives the active plan's name at the moment it is asked.
    CalendarBook(Store &store, std::function<QString()> activePlan);

    QList<CalendarEntry> entries();
    // Whether the last read of the store went through whole (not held by another program, not
    // broken): an unread calendar is no empty one.
    bool lastReadWhole() const;
    // The program's own files beside the store (data.dat, bell.ini): never an export's target.
    QStringList ownFiles() const;
    QStringList plans();

    // What every day of the month runs.
    QMap<QDate, DayRun> month(int year, int month);
    // The colour a day of this kind is marked with in the month view (invalid: not marked).
    static QColor colour(DayKind kind);
    // The kind of day an entry of this kind makes.
    static DayKind dayKind(CalendarKind kind);
    // The legend under the month view: the kinds that are marked, with their names.
    static QList<QPair<DayKind, QString>> legend();

    // What the date runs, in words: the reason, then the bells that ring
    // ("共 9 个铃声，7:50:00 至 17:30:00" or "不打铃").
    QString preview(const QDate &date);

    // The entry list's cells for an entry: dates, kind, what rings, name.
    static QStringList listHeaders();
    static QStringList listRow(const CalendarEntry &entry);

    // The entry the fields describe (not yet checked) and the fields of an entry.
    static CalendarEntry entryFrom(const CalendarFields &fields);
    static CalendarFields fieldsOf(const CalendarEntry &entry);

    CalendarResult add(const CalendarFields &fields);
    CalendarResult change(qint64 id, const CalendarFields &fields);
    CalendarResult remove(qint64 id);
    // The question asked before an entry is deleted.
    static QString removeQuestion(const CalendarEntry &entry);

    SchoolCalendar &calendar() { return calendar_; }

private:
    Store &store_;
    std::function<QString()> activePlan_;
    SchoolCalendar calendar_;
};

} // namespace vododa
