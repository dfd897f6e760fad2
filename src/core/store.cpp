#include "core/store.h"

#include "core/timetext.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <climits>

namespace vododa {

namespace {

// The weekday columns, Sunday first. The column a weekday selects is always taken from here.
const std::array<const char *, 7> weekdayColumns = {"xq1", "xq2", "xq3", "xq4",
                                                    "xq5", "xq6", "xq7"};

const QString pointColumns = QStringLiteral(
    "rowid, \"计划名\", playtime, playname, endtime, volu, "
    "xq1, xq2, xq3, xq4, xq5, xq6, xq7, playqu");

struct TableDef {
    const char *name;
    const char *create;
    QStringList columns;
};

const QList<TableDef> &requiredTables()
{
    static const QList<TableDef> tables = {
        {"main", "CREATE TABLE IF NOT EXISTS main (\"计划名\" TEXT)", {QStringLiteral("计划名")}},
        {"list",
         "CREATE TABLE IF NOT EXISTS list (\"计划名\" TEXT, playtime TEXT, playname TEXT, "
         "endtime TEXT, volu INTEGER, xq1 TEXT, xq2 TEXT, xq3 TEXT, xq4 TEXT, xq5 TEXT, "
         "xq6 TEXT, xq7 TEXT, playqu TEXT)",
         {QStringLiteral("计划名"), QStringLiteral("playtime"), QStringLiteral("playname"),
          QStringLiteral("endtime"), QStringLiteral("volu"), QStringLiteral("xq1"),
          QStringLiteral("xq2"), QStringLiteral("xq3"), QStringLiteral("xq4"),
          QStringLiteral("xq5"), QStringLiteral("xq6"), QStringLiteral("xq7"),
          QStringLiteral("playqu")}},
        {"holiday",
         "CREATE TABLE IF NOT EXISTS holiday (honame TEXT, startdate TEXT, enddate TEXT)",
         {QStringLiteral("honame"), QStringLiteral("startdate"), QStringLiteral("enddate")}},
    };
    return tables;
}

// A text value for binding. Qt binds a null QString as SQL NULL; a text column compared or
// written with an empty text must get the empty text instead.
QVariant text(const QString &s)
{
    return QVariant(s.isNull() ? QStringLiteral("") : s);
}

// An optional text: NULL when empty.
QVariant textOrNull(const QString &s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

bool run(QSqlQuery &q, const QString &sql, const QVariantList &values = {})
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

// Opens the file under a connection name of its own, runs work and closes again. The
// connection is removed only after every handle to it is gone.
bool runSession(const QString &connection, const QString &path,
                const std::function<bool(QSqlDatabase &)> &work)
{
    bool result = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open()) {
            result = work(db);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
}

BellRow pointFromQuery(const QSqlQuery &q)
{
    BellRow r;
    r.rowid = q.value(0).toLongLong();
    r.plan = q.value(1).toString();
    r.playtime = q.value(2).toString();
    r.playname = q.value(3).toString();
    const QVariant end = q.value(4);
    r.endtimeNull = end.isNull();
    r.endtime = r.endtimeNull ? QString() : end.toString();
    r.volu = q.value(5).toInt();
    for (int i = 0; i < 7; ++i)
        r.xq[i] = q.value(6 + i).toString();
    const QVariant qu = q.value(13);
    r.playquNull = qu.isNull();
    r.playqu = r.playquNull ? QString() : qu.toString();
    return r;
}

// Orders points by the time of day of their play time; rows that are not a time go last.
// Rows of the same time keep their store order.
void sortByTime(QList<BellRow> &rows)
{
    auto key = [](const BellRow &r) {
        const int s = secondsOfDay(r.playtime);
        return s < 0 ? INT_MAX : s;
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const BellRow &a, const BellRow &b) { return key(a) < key(b); });
}

// The values written for every column of a point, in the order of pointValuesSql.
QVariantList pointValues(const QString &plan, const BellRow &row)
{
    QVariantList v = {text(plan), text(row.playtime), text(row.playname),
                      textOrNull(row.endtime), row.volu};
    for (const QString &flag : row.xq)
        v << text(flag);
    v << textOrNull(row.playqu);
    return v;
}

const QString insertPointSql = QStringLiteral(
    "INSERT INTO list (\"计划名\", playtime, playname, endtime, volu, "
    "xq1, xq2, xq3, xq4, xq5, xq6, xq7, playqu) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// The first point (by rowid) of a plan with the given play time text and target.
const QString firstPointSql = QStringLiteral(
    "SELECT rowid FROM list WHERE \"计划名\" = ? COLLATE NOCASE "
    "AND CAST(playtime AS TEXT) = ? COLLATE NOCASE AND playname = ? COLLATE NOCASE "
    "ORDER BY rowid LIMIT 1");

QString unusableMessage(const QString &shown, const QString &reason)
{
    return QStringLiteral("无法打开数据文件 %1：%2\n今天的铃声无法载入，请检查或替换该文件。")
        .arg(shown, reason);
}

} // namespace

Store::Store(QString path)
    : path_(std::move(path))
{
    static QAtomicInteger<quint64> counter;
    connection_ = QStringLiteral("vododa.store.%1").arg(counter.fetchAndAddRelaxed(1));
}

Store::~Store() = default;

bool Store::prepare(QString *errorText)
{
    usable_ = false;
    const QString shown = QDir::toNativeSeparators(QFileInfo(path_).absoluteFilePath());
    auto fail = [&](const QString &message) {
        if (errorText)
            *errorText = message;
        return false;
    };

    const QFileInfo info(path_);
    const bool existed = info.exists();
    if (existed) {
        if (info.isDir())
            return fail(unusableMessage(shown, QStringLiteral("这是一个文件夹，不是数据文件。")));
        if (!info.isFile())
            return fail(unusableMessage(shown, QStringLiteral("这不是一个普通文件。")));
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            return fail(unusableMessage(shown, QStringLiteral("没有读取该文件的权限。")));
        // An empty file is an empty database; anything else must start with SQLite's header.
        // A file that does not is left exactly as it is.
        const QByteArray head = file.read(16);
        if (file.size() > 0 && head != QByteArray("SQLite format 3\0", 16))
            return fail(unusableMessage(shown, QStringLiteral("该文件不是有效的数据库。")));
    }

    QString problem;
    const bool opened = runSession(connection_, path_, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!run(q, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
            problem = existed ? unusableMessage(shown, QStringLiteral("该文件已损坏或无法读取。"))
                              : QString();
            return false;
        }
        QSet<QString> present;
        while (q.next())
            present.insert(q.value(0).toString().toLower());
        q.finish();

        QList<const TableDef *> missing;
        for (const TableDef &t : requiredTables())
            if (!present.contains(QString::fromLatin1(t.name)))
                missing << &t;
        if (!missing.isEmpty()) {
            bool created = db.transaction();
            for (const TableDef *t : missing) {
                if (!created)
                    break;
                created = run(q, QString::fromUtf8(t->create));
            }
            if (!created || !db.commit()) {
                db.rollback();
                problem = QStringLiteral(
                              "无法在数据文件 %1 中建立所需的数据表（main、list、holiday），"
                              "该文件可能是只读的。\n今天的铃声无法载入，请检查或替换该文件。")
                              .arg(shown);
                return false;
            }
        }

        // The program's statements need these columns; existing tables are never altered.
        for (const TableDef &t : requiredTables()) {
            if (!run(q, QStringLiteral("PRAGMA table_info(\"%1\")").arg(QLatin1String(t.name)))) {
                problem = unusableMessage(shown, QStringLiteral("该文件已损坏或无法读取。"));
                return false;
            }
            QSet<QString> columns;
            while (q.next())
                columns.insert(q.value(1).toString().toLower());
            q.finish();
            for (const QString &c : t.columns) {
                if (!columns.contains(c)) {
                    problem = unusableMessage(
                        shown, QStringLiteral("数据表 %1 缺少列 %2。").arg(QLatin1String(t.name), c));
                    return false;
                }
            }
        }
        return true;
    });

    if (opened) {
        usable_ = true;
        addCalendarTable();
        return true;
    }
    if (!existed) {
        // Nothing was there before: take away whatever the failed attempt left behind.
        if (QFileInfo(path_).isFile())
            QFile::remove(path_);
        problem = QStringLiteral("无法建立数据文件 %1：请检查程序所在的文件夹是否存在并且"
                                 "可以写入。\n今天的铃声无法载入。")
                      .arg(shown);
    }
    if (problem.isEmpty())
        problem = unusableMessage(shown, QStringLiteral("该文件已损坏、被占用或无法读取。"));
    return fail(problem);
}

bool Store::withDatabase(const std::function<bool(QSqlDatabase &)> &work)
{
    // Never let an operation create the file anew: only prepare() does that.
    if (!usable_ || !QFileInfo(path_).isFile())
        return false;
    return runSession(connection_, path_, work);
}

bool Store::inTransaction(const std::function<bool(QSqlDatabase &)> &work)
{
    return withDatabase([&](QSqlDatabase &db) {
        if (!db.transaction())
            return false;
        if (work(db) && db.commit())
            return true;
        db.rollback();
        return false;
    });
}

// ---- plans ----------------------------------------------------------------------------

QStringList Store::plans()
{
    QStringList names;
    withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!run(q, QStringLiteral("SELECT \"计划名\" FROM main ORDER BY rowid")))
            return false;
        while (q.next())
            names << q.value(0).toString();
        return true;
    });
    return names;
}

bool Store::planExists(const QString &name)
{
    bool found = false;
    withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!run(q, QStringLiteral("SELECT 1 FROM main WHERE \"计划名\" = ? COLLATE NOCASE LIMIT 1"),
                 {text(name)}))
            return false;
        found = q.next();
        return true;
    });
    return found;
}

bool Store::addPlan(const QString &name)
{
    return withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return run(q, QStringLiteral("INSERT INTO main (\"计划名\") VALUES (?)"), {text(name)});
    });
}

bool Store::renamePlan(const QString &oldName, const QString &newName)
{
    return inTransaction([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        // The plan keeps its row, and so its place in the plan list.
        if (!run(q,
                 QStringLiteral("UPDATE main SET \"计划名\" = ? WHERE rowid = "
                                "(SELECT rowid FROM main WHERE \"计划名\" = ? COLLATE NOCASE "
                                "ORDER BY rowid LIMIT 1)"),
                 {text(newName), text(oldName)}))
            return false;
        if (q.numRowsAffected() != 1)
            return false;
        return run(q,
                   QStringLiteral(
                       "UPDATE list SET \"计划名\" = ? WHERE \"计划名\" = ? COLLATE NOCASE"),
                   {text(newName), text(oldName)});
    });
}

bool Store::deletePlan(const QString &name)
{
    return inTransaction([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return run(q, QStringLiteral("DELETE FROM list WHERE \"计划名\" = ? COLLATE NOCASE"),
                   {text(name)})
            && run(q, QStringLiteral("DELETE FROM main WHERE \"计划名\" = ? COLLATE NOCASE"),
                   {text(name)});
    });
}

// ---- bell points ----------------------------------------------------------------------

QList<BellRow> Store::readPoints(const QString &where, const QVariantList &values, bool byTime)
{
    QList<BellRow> rows;
    withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!run(q,
                 QStringLiteral("SELECT %1 FROM list WHERE %2 ORDER BY rowid")
                     .arg(pointColumns, where),
                 values))
            return false;
        while (q.next())
            rows << pointFromQuery(q);
        return true;
    });
    if (byTime)
        sortByTime(rows);
    return rows;
}

QList<BellRow> Store::planPoints(const QString &plan)
{
    return readPoints(QStringLiteral("\"计划名\" = ? COLLATE NOCASE"), {text(plan)}, true);
}

QList<BellRow> Store::todaysBells(const QString &plan, int weekday)
{
    if (weekday < 1 || weekday > 7)
        return {};
    const QString column = QLatin1String(weekdayColumns[weekday - 1]);
    return readPoints(QStringLiteral("\"计划名\" = ? COLLATE NOCASE AND %1 = ?").arg(column),
                      {text(plan), QStringLiteral("是")}, true);
}

QList<BellRow> Store::pointsAtTime(const QString &plan, const QString &playtime)
{
    return readPoints(
        QStringLiteral("\"计划名\" = ? COLLATE NOCASE AND CAST(playtime AS TEXT) = ? COLLATE NOCASE"),
        {text(plan), text(playtime)}, false);
}

bool Store::deletePoint(const QString &plan, const QString &playtime, const QString &playname)
{
    return withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return run(q, QStringLiteral("DELETE FROM list WHERE rowid = (%1)").arg(firstPointSql),
                   {text(plan), text(playtime), text(playname)})
            && q.numRowsAffected() == 1;
    });
}

bool Store::updatePoint(const QString &plan, const QString &oldPlaytime,
                        const QString &oldPlayname, const BellRow &values)
{
    return withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        QVariantList v = pointValues(values.plan.isEmpty() ? plan : values.plan, values);
        v << text(plan) << text(oldPlaytime) << text(oldPlayname);
        return run(q,
                   QStringLiteral("UPDATE list SET \"计划名\" = ?, playtime = ?, playname = ?, "
                                  "endtime = ?, volu = ?, xq1 = ?, xq2 = ?, xq3 = ?, xq4 = ?, "
                                  "xq5 = ?, xq6 = ?, xq7 = ?, playqu = ? WHERE rowid = (%1)")
                       .arg(firstPointSql),
                   v)
            && q.numRowsAffected() == 1;
    });
}

bool Store::addPoint(const BellRow &row)
{
    return withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return run(q, insertPointSql, pointValues(row.plan, row));
    });
}

bool Store::importPlan(const QString &name, const QList<BellRow> &points)
{
    return inTransaction([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!run(q, QStringLiteral("INSERT INTO main (\"计划名\") VALUES (?)"), {text(name)}))
            return false;
        if (!q.prepare(insertPointSql))
            return false;
        for (const BellRow &p : points) {
            const QVariantList values = pointValues(name, p);
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values.at(i));
            if (!q.exec())
                return false;
        }
        return true;
    });
}

// ---- holidays -------------------------------------------------------------------------

QList<HolidayRow> Store::holidays()
{
    QList<HolidayRow> rows;
    withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!run(q, QStringLiteral(
                        "SELECT rowid, honame, startdate, enddate FROM holiday ORDER BY rowid")))
            return false;
        while (q.next()) {
            HolidayRow r;
            r.rowid = q.value(0).toLongLong();
            r.honame = q.value(1).toString();
            r.startdate = q.value(2).toString();
            r.enddate = q.value(3).toString();
            rows << r;
        }
        return true;
    });
    return rows;
}

QList<HolidayRow> Store::holidaysByDate()
{
    QList<HolidayRow> rows = holidays();
    // Month, then day; a start date that is not a month-day text goes last.
    auto key = [](const HolidayRow &r) {
        const auto md = monthDayOf(r.startdate);
        return md ? md->first * 100 + md->second : INT_MAX;
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const HolidayRow &a, const HolidayRow &b) { return key(a) < key(b); });
    return rows;
}

bool Store::holidayExists(const QString &startdate, const QString &enddate)
{
    bool found = false;
    withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!run(q,
                 QStringLiteral("SELECT 1 FROM holiday WHERE startdate = ? COLLATE NOCASE "
                                "AND enddate = ? COLLATE NOCASE LIMIT 1"),
                 {text(startdate), text(enddate)}))
            return false;
        found = q.next();
        return true;
    });
    return found;
}

bool Store::deleteHoliday(const QString &startdate, const QString &enddate)
{
    return withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return run(q,
                   QStringLiteral("DELETE FROM holiday WHERE rowid = (SELECT rowid FROM holiday "
                                  "WHERE startdate = ? COLLATE NOCASE AND enddate = ? COLLATE "
                                  "NOCASE ORDER BY rowid LIMIT 1)"),
                   {text(startdate), text(enddate)})
            && q.numRowsAffected() == 1;
    });
}

bool Store::addHoliday(const HolidayRow &row)
{
    return withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return run(q,
                   QStringLiteral("INSERT INTO holiday (honame, startdate, enddate) "
                                  "VALUES (?, ?, ?)"),
                   {text(row.honame), text(row.startdate), text(row.enddate)});
    });
}

} // namespace vododa
