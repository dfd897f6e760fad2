/*
 * Holds a SQLite transaction open on a file, either in a child shell process or on a connection of
 * this process with its own name, until release() or destruction. In the shell case, the begin
 * statements are sent followed by a marker query, and the constructor waits for the marker on
 * standard output. In the local case, the statements run on a uniquely named QSqlDatabase
 * connection. release() rolls back in either case; msTaken() measures wall-clock time around a
 * call.
 */
#include "support/storelock.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace vododa::test {

namespace {

QString beginText(StoreLock::Kind kind)
{
    // A read transaction holds its shared lock from its first read until it ends.
    return kind == StoreLock::Exclusive
        ? QStringLiteral("BEGIN EXCLUSIVE")
        : QStringLiteral("BEGIN; SELECT count(*) FROM sqlite_master");
}

} // namespace

StoreLock::StoreLock(const QString &path, Kind kind, Holder holder)
{
    if (holder == OtherProcess) {
        shell_ = std::make_unique<QProcess>();
#ifdef VODODA_SQLSHELL
        // Windows has no sqlite3 shell: a small one of the tests' own stands in.
        shell_->start(QStringLiteral(VODODA_SQLSHELL), {QStringLiteral("-batch"), path});
#else
        shell_->start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
#endif
        if (!shell_->waitForStarted(10000))
            qFatal("cannot start the sqlite3 shell");
        // The shell says "locked" once the transaction holds its lock.
        shell_->write((beginText(kind) + QStringLiteral(";\nSELECT 'locked';\n")).toUtf8());
        // Output is gathered until "locked" appears or 30 s pass with no new output; the marker
        // query comes after the begin text, so seeing "locked" means that text has run.
        QByteArray said;
        while (!said.contains("locked") && shell_->waitForReadyRead(30000))
            said += shell_->readAllStandardOutput();
        if (!said.contains("locked"))
            qFatal("the sqlite3 shell did not take the lock: %s",
                   shell_->readAllStandardError().constData());
        held_ = true;
        return;
    }

    // The shared counter gives each lock its own connection name ("storelock.0", "storelock.1",
    // …), so several locks can be held at once.
    static QAtomicInteger<int> counter;
    connection_ = QStringLiteral("storelock.%1").arg(counter.fetchAndAddRelaxed(1));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path);
    if (!db.open())
        qFatal("cannot open %s", qPrintable(path));
    QSqlQuery q(db);
    for (const QString &sql : beginText(kind).split(QStringLiteral("; "))) {
        if (!q.exec(sql))
            qFatal("cannot lock %s: %s", qPrintable(path), qPrintable(sql));
        // Stepping through the count's rows makes the read happen, and the read takes the shared
        // lock.
        while (q.next()) { }
    }
    held_ = true;
}

StoreLock::~StoreLock()
{
    release();
}

void StoreLock::release()
{
    if (!held_)
        return;
    // Cleared first, so release() followed by the destructor rolls back only once.
    held_ = false;
    if (shell_) {
        // ROLLBACK ends the transaction, and .quit together with closing standard input lets the
        // shell exit; it is killed if it has not ended after 30 s.
        shell_->write("ROLLBACK;\n.quit\n");
        shell_->closeWriteChannel();
        if (!shell_->waitForFinished(30000))
            shell_->kill();
        shell_.reset();
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

qint64 msTaken(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return t.elapsed();
}

} // namespace vododa::test
