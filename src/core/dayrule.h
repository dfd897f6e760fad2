// What a date runs, decided in this one place for the bell engine, the windows and the
// command line:
//   1. a dated calendar entry holding the date (day off, make-up workday, special day);
//   2. otherwise the store's holidays (month-day ranges without a year);
//   3. otherwise the active plan on the date's own weekday.
// The operator's pause and "run another weekday" are the engine's: they hold for the rest of
// today over whatever is decided here.
#pragma once

#include "core/calendarentry.h"
#include "core/store.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace vododa {

enum class DayKind {
    Normal,  // the active plan, the date's weekday
    Off,     // a dated day off: no bells
    Holiday, // a holiday of the store: no bells
    Workday, // a make-up workday: a chosen weekday of the active plan
    Special  // a special day: a named plan (the active one when that plan is gone)
};

struct DayRun {
    QDate date;
    DayKind kind = DayKind::Normal;
    QString plan;    // the plan whose bells run; empty when none ring
    int weekday = 0; // the weekday whose bells run (1 Sunday … 7 Saturday); 0 when none ring
    QString name;    // the entry's or the holiday's name; empty on a normal day
    // A special day whose plan no longer exists (deleted or renamed): it runs the active plan.
    bool planMissing = false;
    QString missingPlan; // the plan the entry names, when it is missing
    CalendarEntry entry; // the dated entry (id 0 when none)
    // The Chinese reason: "2026年10月10日 星期六：调休上班（国庆节），按星期五的铃声".
    QString reason;

    bool ringsNone() const { return weekday == 0; }
};

// "off", "holiday", "normal", "workday", "special": the command line's names.
QString dayKindKey(DayKind kind);

class DayRule {
public:
    // A rule over given data (for a look at many dates at once).
    DayRule(QList<CalendarEntry> entries, QList<HolidayRow> holidays, QStringList plans,
            QString activePlan);
    // A rule over the store as it is now.
    static DayRule fromStore(Store &store, const QString &activePlan);
    // What one date runs, reading only what it needs from the store.
    static DayRun decide(Store &store, const QString &activePlan, const QDate &date);

    DayRun decide(const QDate &date) const;

    // The bells the date runs, ordered by time of day (none for a day without bells).
    static QList<BellRow> bells(Store &store, const DayRun &run);

    // "2026年10月10日 星期六".
    static QString dateText(const QDate &date);

private:
    QList<CalendarEntry> entries_;
    QList<HolidayRow> holidays_;
    QStringList plans_;
    QString activePlan_;
};

} // namespace vododa
