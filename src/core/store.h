// The timetable store data.dat: an SQLite file beside the program holding the plans (table
// main), their bell points (table list) and the holiday periods (table holiday).
//
// Every operation is short: open the file, run its statement(s) with bound values, close.
// Nothing stays open between calls. Text equality ignores the case of the Latin letters A-Z
// only (SQLite's NOCASE), so "Plan" and "PLAN" name the same plan while full-width or other
// non-Latin letters are compared as they are. Reads ordered by play time order by the time
// of day the text denotes (9:00:00 before 10:00:00); rows whose time text is not a time
// come last, and rows with the same time keep the order they were stored in.
//
// prepare() must succeed before anything else is done: it creates a missing file with the
// three tables, adds a missing table to an existing file, and refuses (without touching it) a
// file that is not a database. Before a successful prepare(), and after a failed one, every
// read returns nothing and every write returns false.
#pragma once

#include "core/calendarentry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <array>
#include <functional>

class QSqlDatabase;

namespace vododa {

// One row of table list (a bell point).
struct BellRow {
    qint64 rowid = 0;
    QString plan;     // 计划名
    QString playtime; // time text
    QString playname; // target, stored form
    QString endtime;  // empty when the column is NULL or empty text
    bool endtimeNull = true;
    int volu = 0;
    std::array<QString, 7> xq; // xq1 (Sunday) .. xq7 (Saturday): "是" or "否"
    QString playqu;            // zone mask; empty when NULL
    bool playquNull = true;
};

// One row of table holiday.
struct HolidayRow {
    qint64 rowid = 0;
    QString honame, startdate, enddate;
};

class Store {
public:
    explicit Store(QString path);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    const QString &path() const { return path_; }

    // Makes the store ready: creates data.dat with the three tables when the file is missing,
    // creates a missing table in an existing database and checks that the tables have the
    // columns the program uses. Returns false with a message for the operator (Chinese, naming
    // the file) when the file cannot be used; a file that is not a database is never written.
    bool prepare(QString *errorText = nullptr);
    bool isUsable() const { return usable_; }

    // Plans (table main).
    QStringList plans(); // in the order the plans were made
    bool planExists(const QString &name);
    bool addPlan(const QString &name);
    // Gives the first plan of that name the new name and moves every point of the old name
    // to it, in one transaction. False (nothing changed) when no plan has the old name.
    bool renamePlan(const QString &oldName, const QString &newName);
    // Deletes the plan's points, then its rows in main, in one transaction.
    bool deletePlan(const QString &name);

    // Bell points (table list).
    QList<BellRow> planPoints(const QString &plan); // ordered by time of day
    // Points of the plan that play on the weekday (1 = Sunday .. 7 = Saturday), ordered by
    // time of day. Empty for a weekday outside 1..7.
    QList<BellRow> todaysBells(const QString &plan, int weekday);
    // Deletes one point of the plan with that play time text and target; false when none.
    bool deletePoint(const QString &plan, const QString &playtime, const QString &playname);
    // Points of the plan whose play time text equals the given one, in store order.
    QList<BellRow> pointsAtTime(const QString &plan, const QString &playtime);
    // Rewrites every column of one point found by plan, play time text and target; false when
    // none is found. The plan column is set to values.plan, or kept when that is empty.
    bool updatePoint(const QString &plan, const QString &oldPlaytime, const QString &oldPlayname,
                     const BellRow &values);
    // Adds a point. An empty endtime is stored as NULL (no stop time), and so is an empty
    // playqu (no zone mask).
    bool addPoint(const BellRow &row);
    // Adds the plan and its points (each stored under that plan name) in one transaction.
    bool importPlan(const QString &name, const QList<BellRow> &points);

    // Holidays (table holiday).
    QList<HolidayRow> holidays();       // in the order they were entered
    QList<HolidayRow> holidaysByDate(); // by month, then day, of the start date
    bool holidayExists(const QString &startdate, const QString &enddate);
    bool deleteHoliday(const QString &startdate, const QString &enddate); // first row found
    bool addHoliday(const HolidayRow &row);

    // The dated school calendar (table calendar). prepare() adds the table when it is
    // missing and can be added; a store without it (a read-only copy, a file kept from an
    // older installation) simply has no entries. Rows whose dates or kind cannot be read are
    // left out.
    enum class CalendarWrite { Done, Clash, Failed };
    QList<CalendarEntry> calendarEntries(); // by first day
    // Entries sharing at least one day with first … last.
    QList<CalendarEntry> calendarEntriesBetween(const QDate &first, const QDate &last);
    // In one transaction: deletes the rows remove, then adds the entries add. Refused, with
    // nothing changed, when an added entry shares a day with an entry that stays or with
    // another added one: Clash, and clashes (when given) lists the entries in the way. Failed
    // when the file cannot be written or a row to delete is not there.
    CalendarWrite writeCalendar(const QList<CalendarEntry> &add, const QList<qint64> &remove = {},
                                QList<CalendarEntry> *clashes = nullptr);

private:
    // Adds the calendar table when it is missing; a file that cannot be written keeps none.
    void addCalendarTable();
    // Opens the file, runs work with the open database and closes it again. Returns false
    // (without running work) when the store is not usable or cannot be opened.
    bool withDatabase(const std::function<bool(QSqlDatabase &)> &work);
    // The same inside one transaction: committed when work returns true, rolled back otherwise.
    bool inTransaction(const std::function<bool(QSqlDatabase &)> &work);
    QList<BellRow> readPoints(const QString &where, const QVariantList &values, bool byTime);

    QString path_;
    QString connection_;
    bool usable_ = false;
};

} // namespace vododa
