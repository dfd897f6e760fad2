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

const QString pointColumns = QStringLiteral("rowid, \"计划名\", playtime, playname, endtime, volu, "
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

// Primary SQLite result codes of a file another connection holds locked.
constexpr int sqliteBusy = 5;
constexpr int sqliteLocked = 6;

// Opens the file under a connection name of its own, runs work on it and closes it again. The
// connection is removed only after every handle to it is gone. False when it cannot be opened.
bool openAndRun(const QString &connection, const QString &path, bool readOnly, int waitMs,
                const std::function<void(QSqlDatabase &)> &work)
{
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(waitMs);
        if (readOnly)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
        if (db.open()) {
            opened = true;
            work(db);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return opened;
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
    QVariantList v = {text(plan), text(row.playtime), text(row.playname), textOrNull(row.endtime),
                      row.volu};
    for (const QString &flag : row.xq)
        v << text(flag);
    v << textOrNull(row.playqu);
    return v;
}

const QString insertPointSql =
    QStringLiteral("INSERT INTO list (\"计划名\", playtime, playname, endtime, volu, "
                   "xq1, xq2, xq3, xq4, xq5, xq6, xq7, playqu) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// The first point (by rowid) of a plan with the given play time text and target.
const QString firstPointSql =
    QStringLiteral("SELECT rowid FROM list WHERE \"计划名\" = ? COLLATE NOCASE "
                   "AND CAST(playtime AS TEXT) = ? COLLATE NOCASE AND playname = ? COLLATE NOCASE "
                   "ORDER BY rowid LIMIT 1");

QString unusableMessage(const QString &shown, const QString &reason)
{
    return QStringLiteral("无法打开数据文件 %1：%2\n今天的铃声无法载入，请检查或替换该文件。")
        .arg(shown, reason);
}

} // namespace

// One open of the file. Its statements share one wait for a locked file: each may wait only
// what the ones before it left over.
class StoreSession {
public:
    StoreSession(QSqlDatabase &database, int waitMs)
        : db(database)
        , waitMs_(waitMs)
    {
        clock_.start();
    }

    // Prepares and runs one statement with bound values; false when it failed.
    bool run(QSqlQuery &q, const QString &sql, const QVariantList &values = {})
    {
        if (!prepare(q, sql))
            return false;
        for (const QVariant &v : values)
            q.addBindValue(v);
        return exec(q);
    }
    // Prepares a statement (which reads the file's schema, so it may meet a lock too).
    bool prepare(QSqlQuery &q, const QString &sql)
    {
        setWait();
        return q.prepare(sql) || noteFailure(q);
    }
    // Runs a prepared statement again (with the values bound to it now).
    bool exec(QSqlQuery &q)
    {
        setWait();
        return q.exec() || noteFailure(q);
    }
    // After the rows of a read: false when the read stopped on an error (a lock met half-way, a
    // damaged page) rather than at its last row.
    bool finished(const QSqlQuery &q) { return !q.lastError().isValid() || noteFailure(q); }
    // Ends the transaction after a failed step; its own failure changes nothing.
    void rollback()
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK"));
    }

    QSqlDatabase &db;
    bool busy = false;   // a statement gave up waiting for the file another program holds
    bool failed = false; // a statement failed

private:
    void setWait()
    {
        const int left = int(std::clamp<qint64>(waitMs_ - clock_.elapsed(), 0, waitMs_));
        if (left == waitSet_)
            return;
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(left));
        waitSet_ = left;
    }
    bool noteFailure(const QSqlQuery &q)
    {
        failed = true;
        const int code = q.lastError().nativeErrorCode().toInt() & 0xff;
        if (code == sqliteBusy || code == sqliteLocked)
            busy = true;
        return false;
    }

    int waitMs_;
    int waitSet_ = -1;
    QElapsedTimer clock_;
};

Store::Store(QString path)
    : path_(std::move(path))
{
    static QAtomicInteger<quint64> counter;
    connection_ = QStringLiteral("vododa.store.%1").arg(counter.fetchAndAddRelaxed(1));
}

Store::~Store() = default;

QString Store::busyMessage() const
{
    return QStringLiteral("数据文件 %1 正被其他程序使用（例如正在导入或导出计划的命令），"
                          "暂时无法读写。\n请稍后再试。")
        .arg(QDir::toNativeSeparators(QFileInfo(path_).absoluteFilePath()));
}

bool Store::prepare(QString *errorText, Access access)
{
    readOnly_ = access == Access::ReadOnly;
    const QString problem = prepareNow();
    if (!problem.isEmpty() && errorText)
        *errorText = problem;
    return problem.isEmpty();
}

QString Store::prepareNow()
{
    state_ = State::Unusable;
    outcome_ = Outcome::Failed;
    missingTables_.clear();
    const QString shown = QDir::toNativeSeparators(QFileInfo(path_).absoluteFilePath());

    const QFileInfo info(path_);
    const bool existed = info.exists();
    if (existed) {
        if (info.isDir())
            return unusableMessage(shown, QStringLiteral("这是一个文件夹，不是数据文件。"));
        if (!info.isFile())
            return unusableMessage(shown, QStringLiteral("这不是一个普通文件。"));
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            return unusableMessage(shown, QStringLiteral("没有读取该文件的权限。"));
        // An empty file is an empty database; anything else must start with SQLite's header.
        // A file that does not is left exactly as it is.
        const QByteArray head = file.read(16);
        if (file.size() > 0 && head != QByteArray("SQLite format 3\0", 16))
            return unusableMessage(shown, QStringLiteral("该文件不是有效的数据库。"));
    } else if (readOnly_) {
        // Nothing to read, and nothing is made: an empty store.
        for (const TableDef &t : requiredTables())
            missingTables_.insert(QString::fromLatin1(t.name));
        state_ = State::Ready;
        outcome_ = Outcome::Done;
        return QString();
    }

    const int wait = waitNow();
    QString problem;
    bool ready = false;
    bool busy = false;
    openAndRun(connection_, path_, readOnly_, wait, [&](QSqlDatabase &db) {
        StoreSession s(db, wait);
        auto fail = [&](const QString &message) {
            problem = message;
            busy = s.busy;
        };
        QSqlQuery q(db);
        if (!s.run(q, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
            return fail(existed ? unusableMessage(shown, QStringLiteral("该文件已损坏或无法读取。"))
                                : QString());
        QSet<QString> present;
        while (q.next())
            present.insert(q.value(0).toString().toLower());
        q.finish();

        QList<const TableDef *> missing;
        for (const TableDef &t : requiredTables())
            if (!present.contains(QString::fromLatin1(t.name)))
                missing << &t;
        if (readOnly_) {
            for (const TableDef *t : missing)
                missingTables_.insert(QString::fromLatin1(t->name));
        } else if (!missing.isEmpty()) {
            const bool began = s.run(q, QStringLiteral("BEGIN IMMEDIATE"));
            bool created = began;
            for (const TableDef *t : missing)
                created = created && s.run(q, QString::fromUtf8(t->create));
            if (!created || !s.run(q, QStringLiteral("COMMIT"))) {
                if (began)
                    s.rollback();
                return fail(
                    QStringLiteral("无法在数据文件 %1 中建立所需的数据表（main、list、holiday），"
                                   "该文件可能是只读的。\n今天的铃声无法载入，请检查或替换该文件。")
                        .arg(shown));
            }
        }

        // The program's statements need these columns; existing tables are never altered.
        for (const TableDef &t : requiredTables()) {
            const QString name = QString::fromLatin1(t.name);
            if (missingTables_.contains(name))
                continue;
            if (!s.run(q, QStringLiteral("PRAGMA table_info(\"%1\")").arg(name)))
                return fail(unusableMessage(shown, QStringLiteral("该文件已损坏或无法读取。")));
            QSet<QString> columns;
            while (q.next())
                columns.insert(q.value(1).toString().toLower());
            q.finish();
            for (const QString &c : t.columns) {
                if (!columns.contains(c))
                    return fail(unusableMessage(
                        shown, QStringLiteral("数据表 %1 缺少列 %2。").arg(name, c)));
            }
        }
        // A reading command answers from the whole file or not at all: a damaged page would
        // otherwise end a list early, and the rest would look like all there is. (The running
        // program reads what it can: a bell read is better than none.)
        if (readOnly_) {
            if (!s.run(q, QStringLiteral("PRAGMA quick_check")))
                return fail(unusableMessage(shown, QStringLiteral("该文件已损坏或无法读取。")));
            const QString verdict = q.next() ? q.value(0).toString() : QString();
            q.finish();
            if (verdict != QLatin1String("ok"))
                return fail(unusableMessage(
                    shown, QStringLiteral("该文件已损坏（完整性检查未通过）。")));
        }
        ready = true;
    });

    if (ready) {
        state_ = State::Ready;
        if (!readOnly_) {
            addCalendarTable();
            addLoudnessTable();
        }
        outcome_ = Outcome::Done;
        gaveUp_.invalidate();
        return QString();
    }
    if (busy) {
        // In use, not damaged: the next operation that finds the file free finishes this.
        state_ = State::Pending;
        outcome_ = Outcome::Busy;
        if (wait > 0)
            gaveUp_.start();
        return busyMessage();
    }
    missingTables_.clear();
    if (!existed) {
        // Nothing was there before: take away whatever the failed attempt left behind.
        if (QFileInfo(path_).isFile())
            QFile::remove(path_);
        problem = QStringLiteral("无法建立数据文件 %1：请检查程序所在的文件夹是否存在并且"
                                 "可以写入。\n今天的铃声无法载入。")
                      .arg(shown);
    }
    if (problem.isEmpty())
        problem = unusableMessage(shown, QStringLiteral("该文件已损坏或无法读取。"));
    return problem;
}

QSqlDatabase &Store::databaseOf(StoreSession &session)
{
    return session.db;
}

int Store::waitNow() const
{
    // Right after an operation gave up waiting, the file is most likely still held: the ones
    // that follow try once and do not wait again.
    if (gaveUp_.isValid() && gaveUp_.elapsed() < 1000)
        return 0;
    return busyWaitMs_;
}

void Store::finish(const StoreSession &session, bool waited)
{
    if (session.busy) {
        outcome_ = Outcome::Busy;
        if (waited)
            gaveUp_.start();
    } else {
        outcome_ = session.failed ? Outcome::Failed : Outcome::Done;
        if (!session.failed)
            gaveUp_.invalidate();
    }
}

bool Store::withDatabase(const std::function<bool(StoreSession &)> &work, const char *table,
                         bool writes)
{
    outcome_ = Outcome::Failed;
    if (state_ == State::Pending && !prepareNow().isEmpty())
        return false;
    if (state_ != State::Ready || (writes && readOnly_))
        return false;
    if (table && missingTables_.contains(QLatin1String(table))) {
        outcome_ = Outcome::Done; // a table a read-only store lacks holds nothing
        return false;
    }
    // Never let an operation create the file anew: only prepare() does that.
    if (!QFileInfo(path_).isFile()) {
        // A read-only store of no file at all holds nothing; a file gone since is a failure.
        if (readOnly_ && !QFileInfo::exists(path_) && missingTables_.size() == requiredTables().size())
            outcome_ = Outcome::Done;
        return false;
    }
    const int wait = waitNow();
    bool result = false;
    openAndRun(connection_, path_, readOnly_, wait, [&](QSqlDatabase &db) {
        StoreSession s(db, wait);
        result = work(s);
        finish(s, wait > 0);
    });
    return result;
}

bool Store::inTransaction(const std::function<bool(StoreSession &)> &work)
{
    return withDatabase(
        [&](StoreSession &s) {
            QSqlQuery q(s.db);
            // Taken for writing at once: a transaction that only later finds another writer
            // could not wait for it.
            if (!s.run(q, QStringLiteral("BEGIN IMMEDIATE")))
                return false;
            if (work(s) && s.run(q, QStringLiteral("COMMIT")))
                return true;
            s.rollback();
            return false;
        },
        nullptr, true);
}

// ---- plans ----------------------------------------------------------------------------

QString Store::foldLatin(const QString &name)
{
    QString r = name;
    for (QChar &c : r)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return r;
}

QString Store::storedSpelling(const QStringList &plans, const QString &name)
{
    if (name.isEmpty())
        return QString();
    if (plans.contains(name))
        return name;
    const QString folded = foldLatin(name);
    for (const QString &p : plans)
        if (foldLatin(p) == folded)
            return p;
    return QString();
}

QStringList Store::plans()
{
    QStringList names;
    withDatabase(
        [&](StoreSession &s) {
            QSqlQuery q(s.db);
            if (!s.run(q, QStringLiteral("SELECT \"计划名\" FROM main ORDER BY rowid")))
                return false;
            while (q.next())
                names << q.value(0).toString();
            return true;
        },
        "main", false);
    return names;
}

bool Store::planExists(const QString &name)
{
    bool found = false;
    withDatabase(
        [&](StoreSession &s) {
            QSqlQuery q(s.db);
            if (!s.run(q,
                       QStringLiteral(
                           "SELECT 1 FROM main WHERE \"计划名\" = ? COLLATE NOCASE LIMIT 1"),
                       {text(name)}))
                return false;
            found = q.next();
            return true;
        },
        "main", false);
    return found;
}

bool Store::addPlan(const QString &name)
{
    return withDatabase(
        [&](StoreSession &s) {
            QSqlQuery q(s.db);
            return s.run(q, QStringLiteral("INSERT INTO main (\"计划名\") VALUES (?)"),
                         {text(name)});
        },
        nullptr, true);
}

bool Store::renamePlan(const QString &oldName, const QString &newName)
{
    return inTransaction([&](StoreSession &s) {
        QSqlQuery q(s.db);
        // The plan keeps its row, and so its place in the plan list.
        if (!s.run(q,
                   QStringLiteral("UPDATE main SET \"计划名\" = ? WHERE rowid = "
                                  "(SELECT rowid FROM main WHERE \"计划名\" = ? COLLATE NOCASE "
                                  "ORDER BY rowid LIMIT 1)"),
                   {text(newName), text(oldName)}))
            return false;
        if (q.numRowsAffected() != 1)
            return false;
        return s.run(
            q, QStringLiteral("UPDATE list SET \"计划名\" = ? WHERE \"计划名\" = ? COLLATE NOCASE"),
            {text(newName), text(oldName)});
    });
}

bool Store::deletePlan(const QString &name)
{
    return inTransaction([&](StoreSession &s) {
        QSqlQuery q(s.db);
        return s.run(q, QStringLiteral("DELETE FROM list WHERE \"计划名\" = ? COLLATE NOCASE"),
                     {text(name)}) &&
            s.run(q, QStringLiteral("DELETE FROM main WHERE \"计划名\" = ? COLLATE NOCASE"),
                  {text(name)});
    });
}

// ---- bell points ----------------------------------------------------------------------

QList<BellRow> Store::readPoints(const QString &where, const QVariantList &values, bool byTime)
{
    QList<BellRow> rows;
    withDatabase(
        [&](StoreSession &s) {
            QSqlQuery q(s.db);
            q.setForwardOnly(true);
            if (!s.run(q,
                       QStringLiteral("SELECT %1 FROM list WHERE %2 ORDER BY rowid")
                           .arg(pointColumns, where),
                       values))
                return false;
            while (q.next())
                rows << pointFromQuery(q);
            if (!s.finished(q)) {
                rows.clear(); // part of a plan is no plan
                return false;
            }
            return true;
        },
        "list", false);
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
        QStringLiteral(
            "\"计划名\" = ? COLLATE NOCASE AND CAST(playtime AS TEXT) = ? COLLATE NOCASE"),
        {text(plan), text(playtime)}, false);
}

bool Store::deletePoint(const QString &plan, const QString &playtime, const QString &playname)
{
    return withDatabase(
        [&](StoreSession &s) {
            QSqlQuery q(s.db);
            return s.run(q,
                         QStringLiteral("DELETE FROM list WHERE rowid = (%1)").arg(firstPointSql),
                         {text(plan), text(playtime), text(playname)}) &&
                q.numRowsAffected() == 1;
        },
        nullptr, true);
}

bool Store::updatePoint(const QString &plan, const QString &oldPlaytime, const QString &oldPlayname,
                        const BellRow &values)
{
    return withDatabase(
        [&](StoreSession &s) {
            QSqlQuery q(s.db);
            QVariantList v = pointValues(values.plan.isEmpty() ? plan : values.plan, values);
            v << text(plan) << text(oldPlaytime) << text(oldPlayname);
            return s.run(
                       q,
                       QStringLiteral("UPDATE list SET \"计划名\" = ?, playtime = ?, playname = ?, "
                                      "endtime = ?, volu = ?, xq1 = ?, xq2 = ?, xq3 = ?, xq4 = ?, "
                                      "xq5 = ?, xq6 = ?, xq7 = ?, playqu = ? WHERE rowid = (%1)")
                           .arg(firstPointSql),
                       v) &&
                q.numRowsAffected() == 1;
        },
        nullptr, true);
}

bool Store::addPoint(const BellRow &row)
{
    return withDatabase(
        [&](StoreSession &s) {
            QSqlQuery q(s.db);
            return s.run(q, insertPointSql, pointValues(row.plan, row));
        },
        nullptr, true);
}

bool Store::importPlan(const QString &name, const QList<BellRow> &points)
{
    return inTransaction([&](StoreSession &s) {
        QSqlQuery q(s.db);
        if (!s.run(q, QStringLiteral("INSERT INTO main (\"计划名\") VALUES (?)"), {text(name)}))
            return false;
        if (!s.prepare(q, insertPointSql))
            return false;
        for (const BellRow &p : points) {
            const QVariantList values = pointValues(name, p);
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values.at(i));
            if (!s.exec(q))
                return false;
        }
        return true;
    });
}

bool Store::replacePlan(const QString &name, const QList<BellRow> &points)
{
    return inTransaction([&](StoreSession &s) {
        QSqlQuery q(s.db);
        if (!s.run(q,
                   QStringLiteral("INSERT INTO main (\"计划名\") SELECT ? WHERE NOT EXISTS "
                                  "(SELECT 1 FROM main WHERE \"计划名\" = ? COLLATE NOCASE)"),
                   {text(name), text(name)}))
            return false;
        if (!s.run(q, QStringLiteral("DELETE FROM list WHERE \"计划名\" = ? COLLATE NOCASE"),
                   {text(name)}))
            return false;
        if (!s.prepare(q, insertPointSql))
            return false;
        for (const BellRow &p : points) {
            const QVariantList values = pointValues(name, p);
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values.at(i));
            if (!s.exec(q))
                return false;
        }
        return true;
    });
}

// ---- holidays -------------------------------------------------------------------------

QList<HolidayRow> Store::holidays()
{
    QList<HolidayRow> rows;
    withDatabase(
        [&](StoreSession &s) {
            QSqlQuery q(s.db);
            q.setForwardOnly(true);
            if (!s.run(q,
                       QStringLiteral(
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
        },
        "holiday", false);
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
    withDatabase(
        [&](StoreSession &s) {
            QSqlQuery q(s.db);
            if (!s.run(q,
                       QStringLiteral("SELECT 1 FROM holiday WHERE startdate = ? COLLATE NOCASE "
                                      "AND enddate = ? COLLATE NOCASE LIMIT 1"),
                       {text(startdate), text(enddate)}))
                return false;
            found = q.next();
            return true;
        },
        "holiday", false);
    return found;
}

bool Store::deleteHoliday(const QString &startdate, const QString &enddate)
{
    return withDatabase(
        [&](StoreSession &s) {
            QSqlQuery q(s.db);
            return s.run(q,
                         QStringLiteral(
                             "DELETE FROM holiday WHERE rowid = (SELECT rowid FROM holiday "
                             "WHERE startdate = ? COLLATE NOCASE AND enddate = ? COLLATE "
                             "NOCASE ORDER BY rowid LIMIT 1)"),
                         {text(startdate), text(enddate)}) &&
                q.numRowsAffected() == 1;
        },
        nullptr, true);
}

bool Store::addHoliday(const HolidayRow &row)
{
    return withDatabase(
        [&](StoreSession &s) {
            QSqlQuery q(s.db);
            return s.run(q,
                         QStringLiteral("INSERT INTO holiday (honame, startdate, enddate) "
                                        "VALUES (?, ?, ?)"),
                         {text(row.honame), text(row.startdate), text(row.enddate)});
        },
        nullptr, true);
}

} // namespace vododa
