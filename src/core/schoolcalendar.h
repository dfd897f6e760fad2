// The dated school calendar as the operator edits it: the entries of the store's table
// calendar, with the checks every change passes and the Chinese messages of a refusal.
// The calendar window, the import and the command line all change the calendar through here.
#pragma once

#include "core/calendarentry.h"

#include <QList>
#include <QString>
#include <optional>

namespace vododa {

class Store;

// The outcome of a change: done, or refused with the message for the operator. A change
// refused because other entries hold some of its days lists those entries.
struct CalendarResult {
    bool ok = false;
    QString message;
    QList<CalendarEntry> clashes;
    explicit operator bool() const { return ok; }
};

class SchoolCalendar {
public:
    explicit SchoolCalendar(Store &store);

    // The longest entry, in days: a range longer than this is a typing error.
    static constexpr int maxDays = 366;

    QList<CalendarEntry> entries(); // by first day
    std::optional<CalendarEntry> entryOn(const QDate &date);

    // The entry as it is stored: the name trimmed; no weekday and no plan for a day off, no
    // plan for a make-up workday; a special day's plan spelled as the store spells it.
    CalendarEntry normalized(const CalendarEntry &entry);
    // The entry on its own (dates, name, weekday, plan): empty when it may be stored,
    // otherwise the reason.
    QString check(const CalendarEntry &entry);

    // The entries an export writes: those an import takes back, each passing check(). An
    // entry that no longer does (a special day whose plan was deleted or renamed since, a name
    // an earlier program let in) is left out, and leftOut gets why, one line each.
    QList<CalendarEntry> exportable(const QList<CalendarEntry> &entries, QStringList *leftOut);

    CalendarResult add(const CalendarEntry &entry);
    // Replaces the stored entry id (its id is kept as the store's row anew).
    CalendarResult change(qint64 id, const CalendarEntry &entry);
    CalendarResult remove(qint64 id);
    // Removes the entry that holds the date.
    CalendarResult removeOn(const QDate &date);
    // All or nothing: every entry is checked, and stored together with the others, after the
    // stored entries replacing are deleted, or nothing is changed.
    CalendarResult addAll(const QList<CalendarEntry> &entries, const QList<qint64> &replacing = {});

    // "2026年10月1日至10月7日 国庆节（放假）", "2026年10月10日 国庆节（调休上班，按星期五的铃声）",
    // "2026年11月12日 期中考试（特殊安排，计划“考试”）".
    static QString describe(const CalendarEntry &entry);

private:
    CalendarResult refused(const QString &message, const QList<CalendarEntry> &clashes = {});
    CalendarResult write(const QList<CalendarEntry> &add, const QList<qint64> &remove);

    Store &store_;
};

} // namespace vododa
