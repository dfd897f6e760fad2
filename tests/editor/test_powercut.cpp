// The files survive a power cut: a child process changes the store (a large plan imported and
// deleted again, a plan renamed back and forth, a calendar imported and removed) or bell.ini
// (one key written with two values in turn) in an endless loop and is killed (SIGKILL, as a
// power cut ends a program) at a random moment. Afterwards the store must open, pass SQLite's
// integrity check and hold exactly the state before or after one change, never a half; bell.ini
// must be exactly one of its two versions.
#include "core/calendarimport.h"
#include "core/icsfile.h"
#include "core/inifile.h"
#include "core/schoolcalendar.h"
#include "core/store.h"
#include "editor/qhpfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vododa;

namespace {

const QString basePlan = QStringLiteral("作息时间");
const QString bigPlan = QStringLiteral("考试周");
const QString renamed = QStringLiteral("作息时间（冬季）");

BellRow point(const QString &plan, int minute)
{
    BellRow r;
    r.plan = plan;
    r.playtime =
        QStringLiteral("%1:%2:00").arg(7 + minute / 60).arg(minute % 60, 2, 10, QLatin1Char('0'));
    r.playname = QStringLiteral("bell%1").arg(minute % 10 + 1);
    r.endtime = QString();
    r.volu = 80;
    for (int d = 0; d < 7; ++d)
        r.xq[d] = d == 0 || d == 6 ? QStringLiteral("否") : QStringLiteral("是");
    return r;
}

QList<BellRow> points(const QString &plan, int count)
{
    QList<BellRow> rows;
    for (int i = 0; i < count; ++i)
        rows << point(plan, i * 7);
    return rows;
}

QList<CalendarEntry> offDays()
{
    QList<CalendarEntry> entries;
    for (int i = 0; i < 40; ++i) {
        CalendarEntry e;
        e.first = e.last = QDate(2027, 3, 1).addDays(i * 3);
        e.kind = CalendarKind::Off;
        e.name = QStringLiteral("停课日%1").arg(i + 1);
        entries << e;
    }
    return entries;
}

const QString iniBefore =
    QStringLiteral("[cs]\r\nauto=1\r\n[当前计划]\r\nname=作息时间\r\n[bellname]\r\n"
                   "bellname1=上课铃\r\n");
const QString iniValues[2] = {QStringLiteral("作息时间"), QStringLiteral("考试周（期末，全天）")};

// The child: one change and its undoing, over and over, until it is killed (or, should the test
// be gone, for half a minute at most). It says when it is ready by a byte on readyFd.
int runChild(const QString &op, const QString &folder, int readyFd)
{
    const QString storePath = folder + QStringLiteral("/data.dat");
    Store store(storePath);
    if (op != QLatin1String("ini") && !store.prepare())
        return 3;
    SchoolCalendar calendar(store);
    IniFile ini(folder + QStringLiteral("/bell.ini"));
    if (::write(readyFd, "r", 1) != 1)
        return 5;
    // The change first when the store holds the state before it (a kill may have left either).
    int first = 0;
    if (op == QLatin1String("import"))
        first = store.planExists(bigPlan) ? 1 : 0;
    else if (op == QLatin1String("rename"))
        first = store.planExists(renamed) ? 1 : 0;
    else if (op == QLatin1String("calendar"))
        first = store.calendarEntries().isEmpty() ? 0 : 1;
    QElapsedTimer alive;
    alive.start();
    for (int turn = first; alive.elapsed() < 30000; ++turn) {
        bool done = false;
        if (op == QLatin1String("import")) {
            done = turn % 2 == 0
                ? QhpFile::importPlan(store, folder + QStringLiteral("/big.qhp")).ok()
                : store.deletePlan(bigPlan);
        } else if (op == QLatin1String("rename")) {
            done = turn % 2 == 0 ? store.renamePlan(basePlan, renamed)
                                 : store.renamePlan(renamed, basePlan);
        } else if (op == QLatin1String("calendar")) {
            if (turn % 2 == 0) {
                const ImportProposal p =
                    CalendarImport::propose(calendar, folder + QStringLiteral("/days.ics"));
                done = p.ok && bool(CalendarImport::confirm(calendar, p.items));
            } else {
                QList<qint64> ids;
                for (const CalendarEntry &e : store.calendarEntries())
                    ids << e.id;
                done = store.writeCalendar({}, ids) == Store::CalendarWrite::Done;
            }
        } else if (op == QLatin1String("ini")) {
            done = ini.writeini(QStringLiteral("当前计划"), QStringLiteral("name"),
                                iniValues[(turn + 1) % 2]);
        }
        if (!done)
            return 4;
    }
    return 0;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestPowerCut : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void storeKeepsOneWholeState_data();
    void storeKeepsOneWholeState();
    void settingsFileKeepsOneWholeVersion();

private:
    // The rows of every table, without their row numbers, sorted: what the store holds.
    static QString contents(const QString &path);
    // Starts the child on the folder, lets it run a random while after it is ready, kills it.
    bool killAtRandom(const QString &op, const QString &folder);

    QTemporaryDir dir_;
    QString base_; // the store before any change
    std::mt19937 random_{std::random_device{}()};
};

void TestPowerCut::initTestCase()
{
    QVERIFY(dir_.isValid());
    base_ = dir_.filePath(QStringLiteral("base.dat"));
    Store store(base_);
    QVERIFY(store.prepare());
    QVERIFY(store.importPlan(basePlan, points(basePlan, 12)));
    HolidayRow h;
    h.honame = QStringLiteral("寒假");
    h.startdate = QStringLiteral("1月20日");
    h.enddate = QStringLiteral("2月18日");
    QVERIFY(store.addHoliday(h));
    QFile plan(dir_.filePath(QStringLiteral("big.qhp")));
    QVERIFY(plan.open(QIODevice::WriteOnly));
    plan.write(QhpFile::write(bigPlan, points(bigPlan, 88)));
    plan.close();
    QVERIFY(IcsFile::write(dir_.filePath(QStringLiteral("days.ics")), offDays()));
}

QString TestPowerCut::contents(const QString &path)
{
    QStringList rows;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
        db.setDatabaseName(path);
        if (!db.open())
            return QStringLiteral("<cannot open>");
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA integrity_check")) || !q.next() ||
            q.value(0).toString() != QLatin1String("ok"))
            rows << QStringLiteral("<integrity check failed>");
        for (const char *table : {"main", "list", "holiday", "calendar"}) {
            if (!q.exec(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table)))) {
                rows << QStringLiteral("<no table %1>").arg(QLatin1String(table));
                continue;
            }
            while (q.next()) {
                QStringList cells{QLatin1String(table)};
                for (int c = 0; c < q.record().count(); ++c)
                    cells << q.value(c).toString();
                rows << cells.join(QLatin1Char('|'));
            }
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
    rows.sort();
    return rows.join(QLatin1Char('\n'));
}

bool TestPowerCut::killAtRandom(const QString &op, const QString &folder)
{
    // A copy of this process (fork, no new program: a run costs milliseconds) does the changes.
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::close(ready[0]);
        ::_exit(runChild(op, folder, ready[1]));
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // Anywhere in the next few changes: each takes milliseconds, more on a busy machine.
    std::uniform_int_distribution<int> micros(0, 100000);
    if (started)
        std::this_thread::sleep_for(std::chrono::microseconds(micros(random_)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that stopped by itself failed a change: that is a fault too.
    return started && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void TestPowerCut::storeKeepsOneWholeState_data()
{
    QTest::addColumn<QString>("op");
    QTest::newRow("import of a large plan") << "import";
    QTest::newRow("plan renamed") << "rename";
    QTest::newRow("calendar import") << "calendar";
}

void TestPowerCut::storeKeepsOneWholeState()
{
    QFETCH(QString, op);
    const QString folder = dir_.filePath(op);
    QVERIFY(QDir().mkpath(folder));
    QFile::remove(folder + "/big.qhp");
    QFile::remove(folder + "/days.ics");
    QVERIFY(QFile::copy(dir_.filePath("big.qhp"), folder + "/big.qhp"));
    QVERIFY(QFile::copy(dir_.filePath("days.ics"), folder + "/days.ics"));
    const QString path = folder + "/data.dat";

    // The two states: before the change and after it, made by the program itself.
    const auto fresh = [&] {
        for (const char *beside : {"", "-journal", "-wal"})
            QFile::remove(path + QLatin1String(beside));
        return QFile::copy(base_, path);
    };
    QVERIFY(fresh());
    const QString before = contents(path);
    {
        Store store(path);
        QVERIFY(store.prepare());
        SchoolCalendar calendar(store);
        if (op == "import")
            QVERIFY(QhpFile::importPlan(store, folder + "/big.qhp").ok());
        else if (op == "rename")
            QVERIFY(store.renamePlan(basePlan, renamed));
        else
            QVERIFY(CalendarImport::confirm(
                        calendar, CalendarImport::propose(calendar, folder + "/days.ics").items)
                        .ok);
    }
    const QString after = contents(path);
    QVERIFY(before != after);

    const int runs = qEnvironmentVariableIntValue("VODODA_POWERCUT_RUNS") > 0
        ? qEnvironmentVariableIntValue("VODODA_POWERCUT_RUNS")
        : 40;
    int old = 0, changed = 0;
    QVERIFY(fresh());
    for (int i = 0; i < runs; ++i) {
        QVERIFY2(killAtRandom(op, folder), "the child did not run until it was killed");
        Store store(path);
        QString why;
        QVERIFY2(store.prepare(&why), qPrintable(why));
        const QString now = contents(path);
        if (now == before)
            ++old;
        else if (now == after)
            ++changed;
        else
            QFAIL(qPrintable(QStringLiteral("run %1 left a half state:\n%2").arg(i).arg(now)));
    }
    qInfo("%s: %d kills, %d found before the change, %d after it", qPrintable(op), runs, old,
          changed);
}

void TestPowerCut::settingsFileKeepsOneWholeVersion()
{
    const QString folder = dir_.filePath(QStringLiteral("ini"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/bell.ini";
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(iniBefore.toUtf8());
    f.close();
    QByteArray versions[2];
    for (int v = 0; v < 2; ++v) {
        IniFile ini(path);
        QVERIFY(ini.writeini(QStringLiteral("当前计划"), QStringLiteral("name"), iniValues[v]));
        versions[v] = fileBytes(path);
    }
    const int runs = qEnvironmentVariableIntValue("VODODA_POWERCUT_RUNS") > 0
        ? qEnvironmentVariableIntValue("VODODA_POWERCUT_RUNS")
        : 40;
    int seen[2] = {0, 0};
    for (int i = 0; i < runs; ++i) {
        QVERIFY2(killAtRandom(QStringLiteral("ini"), folder),
                 "the child did not run until it was killed");
        const QByteArray now = fileBytes(path);
        if (now == versions[0])
            ++seen[0];
        else if (now == versions[1])
            ++seen[1];
        else
            QFAIL(qPrintable(
                QStringLiteral("run %1 left bell.ini as:\n%2").arg(i).arg(QString::fromUtf8(now))));
    }
    qInfo("bell.ini: %d kills, %d found with one value, %d with the other", runs, seen[0], seen[1]);
}

QTEST_GUILESS_MAIN(TestPowerCut)

#include "test_powercut.moc"
