// The store's table calendar: the dated school calendar, one row per entry. Dates are kept
// as ISO texts (2026-10-10), so that comparing the texts compares the dates.
#include "core/store.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <numeric>

namespace vododa {

namespace {

const QString createCalendarSql =
    QStringLiteral("CREATE TABLE IF NOT EXISTS calendar (firstday TEXT, lastday TEXT, kind TEXT, "
                   "weekday INTEGER, plan TEXT, name TEXT)");

const QString calendarColumns =
    QStringLiteral("rowid, firstday, lastday, kind, weekday, plan, name");

// Prepares the statement, binds the values in order to its ? placeholders and runs it; false when
// either step fails, so a caller can reuse one query object for several statements in turn.
bool exec(QSqlQuery &q, const QString &sql, const QVariantList &values = {})
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

QString isoText(const QDate &d)
{
    return d.toString(Qt::ISODate);
}

// A null QString is replaced by an empty one, so plan and name are bound as empty text.
QVariant textValue(const QString &s)
{
    return QVariant(s.isNull() ? QStringLiteral("") : s);
}

// The entry of the query's current row; nullopt when its dates or kind cannot be read.
std::optional<CalendarEntry> entryFromQuery(const QSqlQuery &q)
{
    CalendarEntry e;
    e.id = q.value(0).toLongLong();
    e.first = QDate::fromString(q.value(1).toString(), Qt::ISODate);
    e.last = QDate::fromString(q.value(2).toString(), Qt::ISODate);
    const auto kind = calendarKindFromKey(q.value(3).toString());
    if (!e.first.isValid() || !e.last.isValid() || e.last < e.first || !kind)
        return std::nullopt;
    e.kind = *kind;
    // Weekday must lie in 0..7, and a Workday row must name a weekday 1..7; any other row is
    // dropped, like one whose dates or kind cannot be read.
    e.weekday = q.value(4).toInt();
    if (e.weekday < 0 || e.weekday > 7 || (e.kind == CalendarKind::Workday && e.weekday == 0))
        return std::nullopt;
    e.plan = q.value(5).toString();
    e.name = q.value(6).toString();
    return e;
}

// Looks the table up in sqlite_master, matching the name without regard to case; false when the
// lookup fails or finds no row.
bool hasCalendarTable(QSqlDatabase &db)
{
    QSqlQuery q(db);
    return exec(q,
                QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' "
                               "AND name = 'calendar' COLLATE NOCASE")) &&
        q.next();
}

// The where text is pasted into the statement and values are bound to its placeholders. Rows come
// by first day and then by rowid, so entries that start on the same day keep their stored order. A
// failed statement reads as no entries.
QList<CalendarEntry> readEntries(QSqlDatabase &db, const QString &where, const QVariantList &values)
{
    QList<CalendarEntry> entries;
    if (!hasCalendarTable(db))
        return entries;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!exec(q,
              QStringLiteral("SELECT %1 FROM calendar %2 ORDER BY firstday, rowid")
                  .arg(calendarColumns, where),
              values))
        return entries;
    while (q.next())
        if (const auto e = entryFromQuery(q))
            entries << *e;
    return entries;
}

QList<CalendarEntry> readBetween(QSqlDatabase &db, const QDate &first, const QDate &last)
{
    // An entry shares a day with first … last when it starts no later than last and ends no
    // earlier than first. For example, a search of 2026-10-01 … 2026-10-07 finds 2026-09-28 …
    // 2026-10-02 because "2026-09-28" ≤ "2026-10-07" and "2026-10-02" ≥ "2026-10-01".
    return readEntries(db, QStringLiteral("WHERE firstday <= ? AND lastday >= ?"),
                       {isoText(last), isoText(first)});
}

} // namespace

void Store::addCalendarTable()
{
    // The result is ignored, so a store whose file refuses the write simply goes on without the
    // table.
    withDatabase(
        [](StoreSession &s) {
            QSqlDatabase &db = databaseOf(s);
            if (hasCalendarTable(db))
                return true;
            QSqlQuery q(db);
            return exec(q, createCalendarSql);
        },
        nullptr, true);
}

QList<CalendarEntry> Store::calendarEntries()
{
    QList<CalendarEntry> entries;
    withDatabase(
        [&](StoreSession &s) {
            QSqlDatabase &db = databaseOf(s);
            if (!hasCalendarTable(db))
                return true; // a store kept from an older copy: no entries
            entries = readEntries(db, QString(), {});
            return true;
        },
        nullptr, false);
    return entries;
}

QList<CalendarEntry> Store::calendarEntriesBetween(const QDate &first, const QDate &last)
{
    QList<CalendarEntry> entries;
    // An invalid bound gives no entries, without opening the file.
    if (!first.isValid() || !last.isValid())
        return entries;
    withDatabase(
        [&](StoreSession &s) {
            QSqlDatabase &db = databaseOf(s);
            if (!hasCalendarTable(db))
                return true;
            entries = readBetween(db, first, last);
            return true;
        },
        nullptr, false);
    return entries;
}

Store::CalendarWrite Store::writeCalendar(const QList<CalendarEntry> &add,
                                          const QList<qint64> &remove,
                                          QList<CalendarEntry> *clashes)
{
    QList<CalendarEntry> found;
    // Among the added entries themselves, swept in date order (a file of thousands of events
    // takes no longer than its sorting): an entry that starts before the latest end so far
    // overlaps the entry that reaches that far; both are in the way, each named once.
    {
        // Worked example: A 10-01…10-05, B 10-03…10-04, C 10-06…10-07. A becomes reach. B starts
        // on 10-03, no later than A's end on 10-05, so A and B are marked, and reach stays A. C
        // starts after 10-05 and becomes reach. The result is found = A, B.
        QList<qsizetype> order(add.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&add](qsizetype a, qsizetype b) {
            return add.at(a).first < add.at(b).first;
        });
        QList<bool> inTheWay(add.size(), false);
        qsizetype reach = -1; // the entry with the latest end so far
        for (const qsizetype i : order) {
            if (reach >= 0 && add.at(i).first <= add.at(reach).last) {
                inTheWay[i] = true;
                inTheWay[reach] = true;
            }
            if (reach < 0 || add.at(i).last > add.at(reach).last)
                reach = i;
        }
        for (const qsizetype i : order)
            if (inTheWay.at(i))
                found << add.at(i);
    }
    // A clash among the added entries skips the transaction, so the file is not opened at all.
    bool clash = !found.isEmpty();

    const bool done = !clash && inTransaction([&](StoreSession &s) {
        QSqlDatabase &db = databaseOf(s);
        QSqlQuery q(db);
        // Creating the table here lets the first write to a store without one succeed.
        if (!exec(q, createCalendarSql))
            return false;
        // A rowid that deletes no row fails the whole write, as does one listed twice, because its
        // second delete affects nothing.
        for (qint64 rowid : remove) {
            if (!exec(q, QStringLiteral("DELETE FROM calendar WHERE rowid = ?"), {rowid}) ||
                q.numRowsAffected() != 1)
                return false;
        }
        // The check runs after the deletions, so entries being removed are not in the way. It runs
        // before any insert, so only stored entries are checked here. Every stored entry in the
        // way is collected before giving up.
        for (const CalendarEntry &e : add) {
            const QList<CalendarEntry> inTheWay = readBetween(db, e.first, e.last);
            if (!inTheWay.isEmpty()) {
                found << inTheWay;
                clash = true;
            }
        }
        // Returning false rolls back the deletions as well.
        if (clash)
            return false;
        for (const CalendarEntry &e : add) {
            if (!e.first.isValid() || !e.last.isValid() || e.last < e.first)
                return false;
            if (!exec(q,
                      QStringLiteral("INSERT INTO calendar (firstday, lastday, kind, weekday, "
                                     "plan, name) VALUES (?, ?, ?, ?, ?, ?)"),
                      {isoText(e.first), isoText(e.last), calendarKindKey(e.kind), e.weekday,
                       textValue(e.plan), textValue(e.name)}))
                return false;
        }
        return true;
    });
    // Outside a Clash, found is empty, so clashes is then set to an empty list.
    if (clashes) {
        // Each entry in the way once, in date order: a stored one by its row, an added one is
        // in found once already.
        QList<CalendarEntry> unique;
        QSet<qint64> seen;
        for (const CalendarEntry &e : found) {
            // Only positive ids, that is rows read from the table, are merged. A stored entry
            // overlapping two added entries lands in found twice and is kept once.
            if (e.id > 0 && seen.contains(e.id))
                continue;
            seen.insert(e.id);
            unique << e;
        }
        std::stable_sort(
            unique.begin(), unique.end(),
            [](const CalendarEntry &a, const CalendarEntry &b) { return a.first < b.first; });
        *clashes = unique;
    }
    if (done)
        return CalendarWrite::Done;
    // A clash found inside the transaction also left done false, and it is reported as Clash
    // rather than Failed.
    return clash ? CalendarWrite::Clash : CalendarWrite::Failed;
}

} // namespace vododa
