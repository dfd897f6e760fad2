// The store's table loudness: what was measured of each bell file, keyed by its path, with
// the size and time of last change that tell whether the file is still the one measured.
#include "core/store.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace vododa {

namespace {

// The table's schema. saveLoudness runs it before every write, so a save works even when
// addLoudnessTable was never called, and IF NOT EXISTS makes the repeat harmless.
const QString createLoudnessSql =
    QStringLiteral("CREATE TABLE IF NOT EXISTS loudness (path TEXT PRIMARY KEY, size INTEGER, "
                   "modified INTEGER, lufs REAL, truepeak REAL)");

// Prepares sql and binds values in list order to its ? placeholders, then executes. Returns false
// when either prepare or exec fails, and leaves the query's error on q.
bool run(QSqlQuery &q, const QString &sql, const QVariantList &values = {})
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

// Asks sqlite_master for a table named loudness in any letter case. The result is true only when
// the query runs and yields a row, so a failed query also counts as "no table".
bool hasLoudnessTable(QSqlDatabase &db)
{
    QSqlQuery q(db);
    return run(q,
               QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' "
                              "AND name = 'loudness' COLLATE NOCASE")) &&
        q.next();
}

} // namespace

void Store::addLoudnessTable()
{
    withDatabase(
        [](StoreSession &s) {
            QSqlDatabase &db = databaseOf(s);
            // An existing table ends the step at once, and nothing is sent to the database.
            if (hasLoudnessTable(db))
                return true;
            QSqlQuery q(db);
            return run(q, createLoudnessSql);
        },
        nullptr, true);
}

QList<LoudnessRecord> Store::loudnessRecords()
{
    QList<LoudnessRecord> records;
    withDatabase(
        [&](StoreSession &s) {
            QSqlDatabase &db = databaseOf(s);
            // A store without the table reads as an empty list, not as a failure.
            if (!hasLoudnessTable(db))
                return true; // nothing measured yet
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!run(q,
                     QStringLiteral("SELECT path, size, modified, lufs, truepeak FROM loudness")))
                return false;
            while (q.next()) {
                LoudnessRecord r;
                r.path = q.value(0).toString();
                r.size = q.value(1).toLongLong();
                r.modified = q.value(2).toLongLong();
                // A NULL lufs leaves reading.lufs unset, since saveLoudness writes NULL for an
                // unset one, so "not measured" stays apart from a measured 0.
                if (!q.value(3).isNull())
                    r.reading.lufs = q.value(3).toDouble();
                r.reading.truePeak = q.value(4).toDouble();
                // Rows with an empty path are dropped; saveLoudness refuses to write one.
                if (!r.path.isEmpty())
                    records << r;
            }
            return true;
        },
        nullptr, false);
    return records;
}

bool Store::saveLoudness(const LoudnessRecord &record)
{
    // An empty path is refused before the database is touched, so the key column never holds one.
    if (record.path.isEmpty())
        return false;
    return withDatabase(
        [&](StoreSession &s) {
            QSqlDatabase &db = databaseOf(s);
            QSqlQuery q(db);
            if (!run(q, createLoudnessSql))
                return false;
            // INSERT OR REPLACE on the primary key path makes a second save for the same file
            // overwrite its size, time and readings. An unset lufs is bound as a typed Double
            // null, so the column holds NULL.
            return run(q,
                       QStringLiteral("INSERT OR REPLACE INTO loudness (path, size, modified, "
                                      "lufs, truepeak) VALUES (?, ?, ?, ?, ?)"),
                       {record.path, record.size, record.modified,
                        record.reading.lufs ? QVariant(*record.reading.lufs)
                                            : QVariant(QMetaType(QMetaType::Double)),
                        record.reading.truePeak});
        },
        nullptr, true);
}

} // namespace vododa
