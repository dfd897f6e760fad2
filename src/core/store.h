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
// Another program may hold the file locked for a while (a plan command, a database browser).
// An operation waits for it at most busyWait() milliseconds in all, however many statements it
// runs, and then gives up: lastOutcome() tells such a refusal (Busy: try again later) from a
// store that cannot be used. After one operation gave up waiting, the ones that follow within a
// second try once without waiting, so a window's burst of uses costs one wait, not one each.
//
// prepare() must succeed before anything else is done: it creates a missing file with the
// three tables, adds a missing table to an existing file, and refuses (without touching it) a
// file that is not a database. Before a successful prepare(), and after a failed one, every
// read returns nothing and every write returns false; only a prepare() that found the file
// locked is finished by the next operation that finds it free. Opened read-only, nothing is
// ever created or written: a missing file or table reads as empty.
#pragma once

#include "core/calendarentry.h"
#include "core/loudness.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <array>
#include <functional>

class QSqlDatabase;

namespace vododa {

class StoreSession;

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
    enum class Access { ReadWrite, ReadOnly };
    // How the last operation ended: done (whatever it found), given up because another
    // program holds the file locked, or failed (store not usable, statement refused).
    enum class Outcome { Done, Busy, Failed };

    // The longest an operation of the program's windows waits for a locked file: far below
    // the lead time of a bell, so that no timer of the bell clock is held up noticeably.
    static constexpr int windowWaitMs = 250;

    explicit Store(QString path);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    const QString &path() const { return path_; }

    // Makes the store ready: creates data.dat with the three tables when the file is missing,
    // creates a missing table in an existing database and checks that the tables have the
    // columns the program uses. Returns false with a message for the operator (Chinese, naming
    // the file) when the file cannot be used, or cannot be read now because another program
    // holds it (then the next operation that finds it free finishes the preparation). A file
    // that is not a database is never written. Read-only: nothing is created, a missing file
    // or table reads as empty and every write is refused.
    bool prepare(QString *errorText = nullptr, Access access = Access::ReadWrite);
    bool isUsable() const { return state_ == State::Ready; }
    bool isReadOnly() const { return readOnly_; }

    // The longest wait of one operation for a locked file (0: try once, never wait).
    int busyWait() const { return busyWaitMs_; }
    void setBusyWait(int ms) { busyWaitMs_ = qMax(0, ms); }
    Outcome lastOutcome() const { return outcome_; }
    bool lastBusy() const { return outcome_ == Outcome::Busy; }
    // The operator's message for a store another program is using, naming the file.
    QString busyMessage() const;

    // Plan names match as the store compares them: Latin letters A-Z without regard to case.
    static QString foldLatin(const QString &name);
    // The stored spelling of a plan name among plans, or empty when none has it (nor for an
    // empty name).
    static QString storedSpelling(const QStringList &plans, const QString &name);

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
    // Gives the plan exactly these points (each stored under that plan name) in one
    // transaction: its old points are deleted, and the plan is added when none has that name.
    bool replacePlan(const QString &name, const QList<BellRow> &points);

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

    // The measured loudness of bell files (table loudness), one row per path. prepare() adds
    // the table like the calendar's; a store without it has nothing measured.
    QList<LoudnessRecord> loudnessRecords();
    // Adds or replaces the row of the record's path.
    bool saveLoudness(const LoudnessRecord &record);

private:
    enum class State { Unprepared, Pending, Ready, Unusable };

    // Runs the preparation; the operator's message when it fails, empty when it succeeds.
    QString prepareNow();
    // Adds the calendar table when it is missing; a file that cannot be written keeps none.
    void addCalendarTable();
    // Adds the loudness table when it is missing, the same way.
    void addLoudnessTable();
    // The open database of a session, for the calendar's statements.
    static QSqlDatabase &databaseOf(StoreSession &session);
    // Opens the file, runs work with the open database and closes it again. Returns false
    // (without running work) when the store is not usable or cannot be opened. A read of a
    // table a read-only store lacks finds nothing; a write to a read-only store is refused.
    bool withDatabase(const std::function<bool(StoreSession &)> &work, const char *table,
                      bool writes);
    // The same inside one write transaction: committed when work returns true, rolled back
    // otherwise.
    bool inTransaction(const std::function<bool(StoreSession &)> &work);
    QList<BellRow> readPoints(const QString &where, const QVariantList &values, bool byTime);
    // The wait the next operation may spend on a locked file.
    int waitNow() const;
    void finish(const StoreSession &session, bool waited);

    QString path_;
    QString connection_;
    State state_ = State::Unprepared;
    bool readOnly_ = false;
    QSet<QString> missingTables_; // tables a read-only store lacks
    int busyWaitMs_ = windowWaitMs;
    Outcome outcome_ = Outcome::Done;
    QElapsedTimer gaveUp_; // when an operation last gave up waiting
};

// Sets the store's wait for a locked file for its own lifetime (the bell clock: no wait).
class StoreWait {
public:
    StoreWait(Store &store, int ms)
        : store_(store)
        , old_(store.busyWait())
    {
        store.setBusyWait(ms);
    }
    ~StoreWait() { store_.setBusyWait(old_); }
    StoreWait(const StoreWait &) = delete;
    StoreWait &operator=(const StoreWait &) = delete;

private:
    Store &store_;
    int old_;
};

} // namespace vododa
