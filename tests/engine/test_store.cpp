// The timetable store on real SQLite files.
#include "engine/store.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace vododa;

namespace {

// Runs statements on the file through a connection of the test's own (triggers, foreign
// schemas, raw rows the store must not hide).
QList<QVariantList> raw(const QString &path, const QStringList &statements)
{
    QList<QVariantList> rows;
    {
        // The test's connection has its own name, so it does not replace the store's connections.
        // The same name is removed at the end, which lets every call add it again.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        // qFatal ends the whole test run, not just the current test, since later checks would read
        // a file in an unknown state.
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        QSqlQuery q(db);
        for (const QString &sql : statements) {
            if (!q.exec(sql))
                qFatal("raw statement failed: %s", qPrintable(sql));
            // Rows from every statement go into one list in statement order. Statements without a
            // result set add nothing.
            while (q.next()) {
                QVariantList row;
                for (int i = 0; i < q.record().count(); ++i)
                    row << q.value(i);
                rows << row;
            }
        }
        // Finishing the query, dropping it and closing the database inside this block leaves no
        // handle on the connection. Without that, removeDatabase below would find the connection
        // still in use.
        q.finish();
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return rows;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    // An unreadable file gives an empty array, so a byte comparison against expected content fails
    // instead of stopping the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // QVERIFY returns from this helper only; the failure is still recorded against the calling
    // test.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Weekdays as seven characters, Sunday first: "0111110" is Monday to Friday.
BellRow point(const QString &plan, const QString &time, const QString &target,
              const QString &days = QStringLiteral("1111111"), const QString &end = QString(),
              int volu = 80, const QString &zones = QString())
{
    BellRow r;
    r.plan = plan;
    r.playtime = time;
    r.playname = target;
    r.endtime = end;
    r.volu = volu;
    // Each of the seven weekday columns gets 是 where days has '1' and 否 for any other character.
    // days needs at least seven characters.
    for (int i = 0; i < 7; ++i)
        r.xq[i] = days.at(i) == QLatin1Char('1') ? QStringLiteral("是") : QStringLiteral("否");
    // An empty zones text is marked as null, so the store is asked to write NULL rather than an
    // empty string.
    r.playqu = zones;
    r.playquNull = zones.isEmpty();
    return r;
}

QStringList targets(const QList<BellRow> &rows)
{
    QStringList out;
    for (const BellRow &r : rows)
        out << r.playname;
    return out;
}

QStringList times(const QList<BellRow> &rows)
{
    QStringList out;
    for (const BellRow &r : rows)
        out << r.playtime;
    return out;
}

} // namespace

class TestStore : public QObject {
    Q_OBJECT

    enum Operation { Import, Rename, Delete };

    // Recreated before each test and removed after it, so every test starts with no data.dat.
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;

    // A prepared store on a fresh data.dat.
    std::unique_ptr<Store> freshStore()
    {
        // Every caller needs a usable store, so a failed prepare ends the run at once instead of
        // producing confusing later failures.
        auto store = std::make_unique<Store>(path_);
        QString error;
        if (!store->prepare(&error))
            qFatal("prepare failed: %s", qPrintable(error));
        return store;
    }

    // Everything in main and list, in store order, for before/after comparisons.
    QList<QVariantList> snapshot()
    {
        // rowid is part of each row, so a row deleted and inserted again with the same values
        // still shows as a difference.
        return raw(path_, {QStringLiteral("SELECT rowid, * FROM main ORDER BY rowid"),
                           QStringLiteral("SELECT rowid, * FROM list ORDER BY rowid")});
    }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // Only the path is set here; the file itself does not exist until a test creates it.
        path_ = dir_->filePath(QStringLiteral("data.dat"));
    }
    void cleanup()
    {
        // Gives owner read and write back to a file whose permissions a test removed, so the
        // temporary directory can be deleted.
        if (QFileInfo(path_).isFile())
            QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
        dir_.reset();
        // By now every store of the test has been destroyed and raw() has removed its own
        // connection. Any connection name still registered was left by the store.
        QVERIFY2(QSqlDatabase::connectionNames().isEmpty(), "a connection was left behind");
    }

    // ---- start-up -------------------------------------------------------------------

    void prepareCreatesMissingFile()
    {
        Store store(path_);
        // A store is not usable before prepare, even with its path set.
        QVERIFY(!store.isUsable());
        QString error;
        QVERIFY(store.prepare(&error));
        QVERIFY(error.isEmpty());
        QVERIFY(store.isUsable());
        QVERIFY(QFileInfo(path_).isFile());
        // sqlite_master lists the tables prepare created; sorted by name they must be holiday,
        // list and main, with nothing else.
        const auto tables = raw(path_, {QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")});
        QCOMPARE(tables.size(), 3);
        QCOMPARE(tables.at(0).at(0).toString(), QStringLiteral("holiday"));
        QCOMPARE(tables.at(1).at(0).toString(), QStringLiteral("list"));
        QCOMPARE(tables.at(2).at(0).toString(), QStringLiteral("main"));
        QVERIFY(store.plans().isEmpty());
        QVERIFY(store.holidays().isEmpty());

        // A second start finds it ready and keeps what is in it.
        QVERIFY(store.addPlan(QStringLiteral("日常")));
        // A second store on the same file must accept the existing tables and see the plan the
        // first one wrote.
        Store again(path_);
        QVERIFY(again.prepare());
        QCOMPARE(again.plans(), QStringList{QStringLiteral("日常")});
    }

    void prepareKeepsExistingDataAndAddsMissingTable()
    {
        // A store made elsewhere: no holiday table, plain columns without collations, an extra
        // column the program does not know.
        raw(path_, {QStringLiteral("CREATE TABLE main (\"计划名\" VARCHAR(50), note TEXT)"),
                    QStringLiteral("CREATE TABLE list (\"计划名\" VARCHAR(50), playtime VARCHAR(20),"
                                   " playname VARCHAR(255), endtime VARCHAR(20), volu INT,"
                                   " xq1 TEXT, xq2 TEXT, xq3 TEXT, xq4 TEXT, xq5 TEXT, xq6 TEXT,"
                                   " xq7 TEXT, playqu TEXT)"),
                    QStringLiteral("INSERT INTO main VALUES ('Summer', 'x')"),
                    QStringLiteral("INSERT INTO list VALUES ('Summer', '8:00:00', 'bell1', NULL, 70,"
                                   " '否','是','是','是','是','是','否', NULL)")});
        Store store(path_);
        QVERIFY(store.prepare());
        QCOMPARE(store.plans(), QStringList{QStringLiteral("Summer")});
        // The plan is matched in another Latin case, and weekday 2 (Monday) picks bell1 because
        // its xq2 column holds 是. The table was created without collations.
        QCOMPARE(targets(store.todaysBells(QStringLiteral("SUMMER"), 2)),
                 QStringList{QStringLiteral("bell1")});
        // The holiday table was missing, so this only works if prepare added it.
        QVERIFY(store.addHoliday({0, QStringLiteral("国庆"), QStringLiteral("10月1日"),
                                  QStringLiteral("10月7日")}));
        QCOMPARE(store.holidays().size(), 1);
        // The existing table was not altered.
        const auto mainColumns = raw(path_, {QStringLiteral("PRAGMA table_info(main)")});
        // Two columns means prepare left the existing main table with its extra note column as it
        // was.
        QCOMPARE(mainColumns.size(), 2);
    }

    void prepareRefusesUnusableFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Each row is a file prepare must refuse: plain text, a file too short for any header, a
        // file of another database format, and an SQLite header followed by filler bytes.
        QTest::newRow("text") << QByteArray("[cs]\r\nname=这不是数据库\r\n");
        QTest::newRow("a few bytes") << QByteArray("SQL");
        QTest::newRow("access database")
            << (QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(2028, '\0'));
        QTest::newRow("damaged sqlite")
            << (QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xab'));
    }
    void prepareRefusesUnusableFile()
    {
        QFETCH(QByteArray, bytes);
        writeBytes(path_, bytes);
        Store store(path_);
        QString error;
        QVERIFY(!store.prepare(&error));
        QVERIFY(!store.isUsable());
        // The message must name the file so the operator knows which one could not be used.
        QVERIFY(error.contains(QStringLiteral("data.dat")));
        QVERIFY(error.contains(QStringLiteral("无法")));

        // Every later operation fails without harm, and the file is never touched.
        QVERIFY(store.plans().isEmpty());
        QVERIFY(!store.planExists(QStringLiteral("a")));
        QVERIFY(!store.addPlan(QStringLiteral("a")));
        QVERIFY(!store.renamePlan(QStringLiteral("a"), QStringLiteral("b")));
        QVERIFY(!store.deletePlan(QStringLiteral("a")));
        QVERIFY(!store.importPlan(QStringLiteral("a"), {point(QStringLiteral("a"),
                                                            QStringLiteral("8:00:00"),
                                                            QStringLiteral("x.mp3"))}));
        QVERIFY(!store.addPoint(point(QStringLiteral("a"), QStringLiteral("8:00:00"),
                                      QStringLiteral("x.mp3"))));
        QVERIFY(store.planPoints(QStringLiteral("a")).isEmpty());
        QVERIFY(store.todaysBells(QStringLiteral("a"), 2).isEmpty());
        QVERIFY(!store.addHoliday({0, QStringLiteral("h"), QStringLiteral("1月1日"),
                                   QStringLiteral("1月2日")}));
        QVERIFY(store.holidays().isEmpty());
        // A byte-for-byte match shows that neither the refused prepare nor any later call wrote to
        // the file, for example by replacing it with a new database.
        QCOMPARE(bytesOf(path_), bytes);
    }

    void prepareRefusesDirectory()
    {
        // A directory stands where data.dat should be.
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("data.dat")));
        Store store(path_);
        QString error;
        QVERIFY(!store.prepare(&error));
        QVERIFY(error.contains(QStringLiteral("文件夹")));
        QVERIFY(!store.addPlan(QStringLiteral("a")));
        QVERIFY(QFileInfo(path_).isDir());
        // The directory is left in place and empty; prepare created nothing inside it.
        QVERIFY(QDir(path_).isEmpty());
    }

    void prepareRefusesUnreadableFile()
    {
        // Root ignores file modes, so the unreadable file would open and the check could not hold.
        if (geteuid() == 0)
            QSKIP("file permissions do not bind root");
        // The temporary store is destroyed at the end of this statement, so the file exists and is
        // closed before its permissions are removed.
        QVERIFY(freshStore()->addPlan(QStringLiteral("a")));
        // An empty permission set takes away all access; cleanup gives it back.
        QVERIFY(QFile::setPermissions(path_, {}));
        Store store(path_);
        QString error;
        QVERIFY(!store.prepare(&error));
        QVERIFY(error.contains(QStringLiteral("data.dat")));
        QVERIFY(store.plans().isEmpty());
    }

    void prepareRefusesTableWithoutColumn()
    {
        // list lacks the playqu column, which prepare needs.
        raw(path_, {QStringLiteral("CREATE TABLE main (\"计划名\" TEXT)"),
                    QStringLiteral("CREATE TABLE list (\"计划名\" TEXT, playtime TEXT, playname TEXT,"
                                   " endtime TEXT, volu INT, xq1 TEXT, xq2 TEXT, xq3 TEXT,"
                                   " xq4 TEXT, xq5 TEXT, xq6 TEXT, xq7 TEXT)")});
        Store store(path_);
        QString error;
        QVERIFY(!store.prepare(&error));
        QVERIFY(error.contains(QStringLiteral("playqu")));
        // Still 12 columns: prepare refused the table without adding the missing column.
        QCOMPARE(raw(path_, {QStringLiteral("PRAGMA table_info(list)")}).size(), 12);
    }

    void prepareFailsInMissingFolder()
    {
        // The parent folder does not exist.
        const QString path = dir_->filePath(QStringLiteral("gone/data.dat"));
        Store store(path);
        QString error;
        QVERIFY(!store.prepare(&error));
        QVERIFY(error.contains(QStringLiteral("data.dat")));
        // prepare creates neither the folder nor the file.
        QVERIFY(!QFileInfo::exists(path));
    }

    void unpreparedStoreDoesNothing()
    {
        QVERIFY(freshStore()->addPlan(QStringLiteral("a")));
        Store store(path_);
        // A store on the same file that was never prepared returns nothing and refuses writes.
        QVERIFY(store.plans().isEmpty());
        QVERIFY(!store.addPlan(QStringLiteral("b")));
        // The file still holds only "a", so the refused addPlan wrote nothing.
        QCOMPARE(freshStore()->plans(), QStringList{QStringLiteral("a")});
    }

    // ---- plans ----------------------------------------------------------------------

    void planLifeWithAnyCharacters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("newName");
        // The names contain apostrophes, double quotes, LIKE wildcards and an SQL comment marker.
        // Each must be stored and matched as plain text.
        QTest::newRow("apostrophe") << QStringLiteral("初一'A") << QStringLiteral("O'Brien's");
        QTest::newRow("chinese") << QStringLiteral("冬季作息") << QStringLiteral("夏季作息");
        QTest::newRow("quotes and wildcards") << QStringLiteral("a\"b%_") << QStringLiteral("x';--");
    }
    void planLifeWithAnyCharacters()
    {
        QFETCH(QString, name);
        QFETCH(QString, newName);
        auto store = freshStore();
        // The target contains backslashes, an apostrophe and Chinese characters, and is stored on
        // two plans.
        const QString target = QStringLiteral("D:\\铃声\\It's time.mp3");
        // Plans on both sides of the tested name let the check show that a rename keeps the plan's
        // place in the list.
        QVERIFY(store->addPlan(QStringLiteral("first")));
        QVERIFY(store->addPlan(name));
        QVERIFY(store->addPlan(QStringLiteral("last")));
        QVERIFY(store->planExists(name));
        QVERIFY(store->addPoint(point(name, QStringLiteral("8:00:00"), target)));
        QVERIFY(store->addPoint(point(name, QStringLiteral("9:00:00"), target)));
        QVERIFY(store->addPoint(point(QStringLiteral("last"), QStringLiteral("8:00:00"), target)));
        QCOMPARE(targets(store->planPoints(name)), (QStringList{target, target}));

        QVERIFY(store->renamePlan(name, newName));
        // The renamed plan stays between first and last.
        QCOMPARE(store->plans(), (QStringList{QStringLiteral("first"), newName, QStringLiteral("last")}));
        QVERIFY(!store->planExists(name));
        QVERIFY(store->planPoints(name).isEmpty());
        QCOMPARE(store->planPoints(newName).size(), 2);
        QCOMPARE(store->planPoints(QStringLiteral("last")).size(), 1);

        QVERIFY(store->deletePoint(newName, QStringLiteral("9:00:00"), target));
        QCOMPARE(times(store->planPoints(newName)), QStringList{QStringLiteral("8:00:00")});

        QVERIFY(store->deletePlan(newName));
        QCOMPARE(store->plans(), (QStringList{QStringLiteral("first"), QStringLiteral("last")}));
        // Deleting the plan also removed its remaining point, so only the point of "last" is left.
        QCOMPARE(raw(path_, {QStringLiteral("SELECT count(*) FROM list")}).at(0).at(0).toInt(), 1);
    }

    void latinCaseFolding_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("same");
        // Only ASCII letters fold case. Full-width, accented and Greek letters must match exactly,
        // the way SQLite's NOCASE collation compares.
        QTest::newRow("latin") << QStringLiteral("Plan") << QStringLiteral("pLAN") << true;
        QTest::newRow("latin with chinese") << QStringLiteral("高一A班") << QStringLiteral("高一a班") << true;
        QTest::newRow("full-width") << QStringLiteral("ＡＢＣ") << QStringLiteral("ａｂｃ") << false;
        QTest::newRow("full-width vs latin") << QStringLiteral("abc") << QStringLiteral("ａｂｃ") << false;
        QTest::newRow("accented") << QStringLiteral("École") << QStringLiteral("école") << false;
        QTest::newRow("greek") << QStringLiteral("Σ") << QStringLiteral("σ") << false;
    }
    void latinCaseFolding()
    {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        QFETCH(bool, same);
        auto store = freshStore();
        QVERIFY(store->addPlan(stored));
        QVERIFY(store->addPoint(point(stored, QStringLiteral("8:00:00"), stored + QStringLiteral(".mp3"))));

        QCOMPARE(store->planExists(asked), same);
        QCOMPARE(store->planPoints(asked).size(), same ? 1 : 0);
        QCOMPARE(store->todaysBells(asked, 1).size(), same ? 1 : 0);
        QCOMPARE(store->pointsAtTime(asked, QStringLiteral("8:00:00")).size(), same ? 1 : 0);

        // The target is matched the same way when a point is found.
        QCOMPARE(store->deletePoint(stored, QStringLiteral("8:00:00"), asked + QStringLiteral(".MP3")),
                 same);
        // Renaming under the asked spelling succeeds exactly when that spelling folds to the
        // stored one.
        QCOMPARE(store->renamePlan(asked, QStringLiteral("other")), same);
        QCOMPARE(store->plans(), QStringList{same ? QStringLiteral("other") : stored});
    }

    void deletePlanRemovesEveryRowOfIt()
    {
        auto store = freshStore();
        QVERIFY(store->addPlan(QStringLiteral("Keep")));
        QVERIFY(store->addPlan(QStringLiteral("Drop")));
        // The store accepts a second plan row that differs only in case; this test relies on that.
        QVERIFY(store->addPlan(QStringLiteral("DROP"))); // a duplicate that came in by hand
        for (const QString &plan : {QStringLiteral("Keep"), QStringLiteral("Drop"), QStringLiteral("drop")})
            QVERIFY(store->addPoint(point(plan, QStringLiteral("8:00:00"), QStringLiteral("a.mp3"))));
        // One delete under a third spelling removes both plan rows and the points of every
        // spelling.
        QVERIFY(store->deletePlan(QStringLiteral("drop")));
        QCOMPARE(store->plans(), QStringList{QStringLiteral("Keep")});
        const auto rest = raw(path_, {QStringLiteral("SELECT \"计划名\" FROM list")});
        QCOMPARE(rest.size(), 1);
        QCOMPARE(rest.at(0).at(0).toString(), QStringLiteral("Keep"));
    }

    void renameTouchesOnlyTheFirstPlanRowButEveryPoint()
    {
        auto store = freshStore();
        QVERIFY(store->addPlan(QStringLiteral("a")));
        QVERIFY(store->addPlan(QStringLiteral("b")));
        QVERIFY(store->addPlan(QStringLiteral("A"))); // a duplicate that came in by hand
        // Odd i goes to "a" and even i to "A": three points (7, 9 and 11 o'clock) under "A" and
        // two (8 and 10) under "a".
        for (int i = 0; i < 5; ++i)
            QVERIFY(store->addPoint(point(i % 2 ? QStringLiteral("a") : QStringLiteral("A"),
                                          QStringLiteral("%1:00:00").arg(7 + i), QStringLiteral("x"))));
        QVERIFY(store->addPoint(point(QStringLiteral("b"), QStringLiteral("8:00:00"), QStringLiteral("x"))));
        QVERIFY(store->renamePlan(QStringLiteral("a"), QStringLiteral("新名")));
        // Only the first plan row that matches is renamed. The hand-made "A" row keeps its name
        // and its place.
        QCOMPARE(store->plans(), (QStringList{QStringLiteral("新名"), QStringLiteral("b"), QStringLiteral("A")}));
        // Points of both spellings moved: none is left under any case of "a".
        QCOMPARE(raw(path_, {QStringLiteral("SELECT count(*) FROM list WHERE \"计划名\" = 'a' COLLATE NOCASE")})
                     .at(0).at(0).toInt(),
                 0);
        // All five points, from both spellings, are now under the new name.
        QCOMPARE(store->planPoints(QStringLiteral("新名")).size(), 5);
        QCOMPARE(store->planPoints(QStringLiteral("b")).size(), 1);

        // No plan of that name: nothing changes.
        const auto before = snapshot();
        QVERIFY(!store->renamePlan(QStringLiteral("none"), QStringLiteral("x")));
        QCOMPARE(snapshot(), before);
    }

    void failureLeavesNothingHalfDone_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("operation");
        // The trigger refuses any insert into list once two points of 新 exist, so the import fails
        // at its third point, after two rows went in.
        QTest::newRow("import: third point refused")
            << QStringLiteral("CREATE TRIGGER t BEFORE INSERT ON list WHEN (SELECT count(*) FROM list"
                              " WHERE \"计划名\" = '新') >= 2 BEGIN SELECT RAISE(ABORT, 'forced'); END")
            << int(Import);
        // The trigger refuses the update of the c.mp3 row, the third of the plan's four points,
        // after earlier points may already be changed.
        QTest::newRow("rename: one point refused")
            << QStringLiteral("CREATE TRIGGER t BEFORE UPDATE ON list WHEN OLD.playname = 'c.mp3'"
                              " BEGIN SELECT RAISE(ABORT, 'forced'); END")
            << int(Rename);
        // The trigger refuses deleting the plan's main row, whichever side of the point deletions
        // that step falls on.
        QTest::newRow("delete: plan row refused")
            << QStringLiteral("CREATE TRIGGER t BEFORE DELETE ON main"
                              " BEGIN SELECT RAISE(ABORT, 'forced'); END")
            << int(Delete);
    }
    void failureLeavesNothingHalfDone()
    {
        QFETCH(QString, trigger);
        QFETCH(int, operation);
        auto store = freshStore();
        QVERIFY(store->addPlan(QStringLiteral("old")));
        const QStringList names = {QStringLiteral("a.mp3"), QStringLiteral("b.mp3"),
                                   QStringLiteral("c.mp3"), QStringLiteral("d.mp3")};
        QList<BellRow> points;
        for (int i = 0; i < names.size(); ++i) {
            // The import points carry an empty plan; importPlan stores them under its own plan
            // name.
            points << point(QString(), QStringLiteral("%1:00:00").arg(8 + i), names.at(i));
            QVERIFY(store->addPoint(point(QStringLiteral("old"), QStringLiteral("%1:00:00").arg(8 + i),
                                          names.at(i))));
        }
        // The trigger is added through the test's own connection after the store has opened the
        // file.
        raw(path_, {trigger});
        const auto before = snapshot();

        bool done = true;
        switch (operation) {
        case Import:
            done = store->importPlan(QStringLiteral("新"), points);
            break;
        case Rename:
            done = store->renamePlan(QStringLiteral("old"), QStringLiteral("新"));
            break;
        default:
            done = store->deletePlan(QStringLiteral("old"));
        }
        QVERIFY(!done);
        // An unchanged snapshot shows the failed operation was rolled back whole, including any
        // rows written before the refusal.
        QCOMPARE(snapshot(), before);

        // Without the obstacle the same change goes through whole.
        raw(path_, {QStringLiteral("DROP TRIGGER t")});
        switch (operation) {
        case Import:
            QVERIFY(store->importPlan(QStringLiteral("新"), points));
            QCOMPARE(store->planPoints(QStringLiteral("新")).size(), 4);
            break;
        case Rename:
            QVERIFY(store->renamePlan(QStringLiteral("old"), QStringLiteral("新")));
            QCOMPARE(store->planPoints(QStringLiteral("新")).size(), 4);
            QVERIFY(store->planPoints(QStringLiteral("old")).isEmpty());
            break;
        default:
            QVERIFY(store->deletePlan(QStringLiteral("old")));
            QVERIFY(store->plans().isEmpty());
            QVERIFY(store->planPoints(QStringLiteral("old")).isEmpty());
        }
    }

    // ---- bell points ----------------------------------------------------------------

    void orderedByTimeOfDay()
    {
        auto store = freshStore();
        // The stored times include a time without seconds, a text that is not a time, and a
        // repeated 9:00:00, entered out of order.
        const QStringList stored = {QStringLiteral("10:00:00"), QStringLiteral("9:00:00"),
                                    QStringLiteral("23:59:59"), QStringLiteral("午饭"),
                                    QStringLiteral("8:00"),     QStringLiteral("9:59:59"),
                                    QStringLiteral("0:00:00"),  QStringLiteral("9:00:00")};
        for (int i = 0; i < stored.size(); ++i)
            QVERIFY(store->addPoint(point(QStringLiteral("p"), stored.at(i), QString::number(i))));
        // Ordered by time of day, not as text: 9:00:00 and 9:59:59 come before 10:00:00, 8:00
        // counts as eight o'clock, and a text that is not a time comes last.
        const QStringList expectedTimes = {
            QStringLiteral("0:00:00"),  QStringLiteral("8:00"),     QStringLiteral("9:00:00"),
            QStringLiteral("9:00:00"),  QStringLiteral("9:59:59"),  QStringLiteral("10:00:00"),
            QStringLiteral("23:59:59"), QStringLiteral("午饭")};
        QCOMPARE(times(store->planPoints(QStringLiteral("p"))), expectedTimes);
        // Weekday 3 is Tuesday, which the default days "1111111" include, so the same order holds
        // for today's bells.
        QCOMPARE(times(store->todaysBells(QStringLiteral("p"), 3)), expectedTimes);
        // Points of the same time keep the order they were stored in.
        const auto rows = store->planPoints(QStringLiteral("p"));
        // Rows 2 and 3 are the two 9:00:00 points, stored as items 1 and 7; their order is their
        // storing order.
        QCOMPARE(rows.at(2).playname, QStringLiteral("1"));
        QCOMPARE(rows.at(3).playname, QStringLiteral("7"));
    }

    void todaysBellsByWeekday_data()
    {
        QTest::addColumn<int>("weekday");
        QTest::addColumn<QStringList>("expected");
        // Weekdays run from 1 (Sunday) to 7 (Saturday); 0 and 8 are out of range and return
        // nothing.
        QTest::newRow("sunday") << 1 << QStringList{QStringLiteral("weekend")};
        QTest::newRow("monday") << 2 << QStringList{QStringLiteral("school")};
        QTest::newRow("wednesday") << 4 << QStringList{QStringLiteral("school"), QStringLiteral("wednesday")};
        QTest::newRow("friday") << 6 << QStringList{QStringLiteral("school")};
        QTest::newRow("saturday") << 7 << QStringList{QStringLiteral("weekend")};
        QTest::newRow("zero") << 0 << QStringList{};
        QTest::newRow("eight") << 8 << QStringList{};
    }
    void todaysBellsByWeekday()
    {
        QFETCH(int, weekday);
        QFETCH(QStringList, expected);
        auto store = freshStore();
        QVERIFY(store->addPoint(point(QStringLiteral("p"), QStringLiteral("9:00:00"), QStringLiteral("wednesday"),
                                      QStringLiteral("0001000"))));
        // The school point also carries a stop time, a volume of 55 and an eight-character zone
        // text, all checked when it comes back.
        QVERIFY(store->addPoint(point(QStringLiteral("p"), QStringLiteral("7:30:00"), QStringLiteral("school"),
                                      QStringLiteral("0111110"), QStringLiteral("7:35:00"), 55,
                                      QStringLiteral("10100000"))));
        QVERIFY(store->addPoint(point(QStringLiteral("p"), QStringLiteral("8:00:00"), QStringLiteral("weekend"),
                                      QStringLiteral("1000001"))));
        QVERIFY(store->addPoint(point(QStringLiteral("other"), QStringLiteral("6:00:00"), QStringLiteral("other"))));
        // Only the exact flag counts.
        BellRow odd = point(QStringLiteral("p"), QStringLiteral("6:00:00"), QStringLiteral("odd"),
                            QStringLiteral("0000000"));
        for (int i = 0; i < 7; ++i)
            odd.xq[i] = i % 2 ? QStringLiteral("是 ") : QStringLiteral("yes");
        QVERIFY(store->addPoint(odd));

        const auto rows = store->todaysBells(QStringLiteral("p"), weekday);
        QCOMPARE(targets(rows), expected);
        for (const BellRow &r : rows) {
            if (r.playname != QStringLiteral("school"))
                continue;
            QCOMPARE(r.playtime, QStringLiteral("7:30:00"));
            QCOMPARE(r.endtime, QStringLiteral("7:35:00"));
            QCOMPARE(r.volu, 55);
            QCOMPARE(r.playqu, QStringLiteral("10100000"));
            QVERIFY(!r.playquNull);
        }
    }

    void emptyPlanHasNothing()
    {
        auto store = freshStore();
        QVERIFY(store->addPlan(QStringLiteral("empty")));
        // A point may be stored under a plan that has no plan row; the empty plan must not pick it
        // up.
        QVERIFY(store->addPoint(point(QStringLiteral("full"), QStringLiteral("8:00:00"), QStringLiteral("x"))));
        QVERIFY(store->planPoints(QStringLiteral("empty")).isEmpty());
        for (int day = 1; day <= 7; ++day)
            QVERIFY(store->todaysBells(QStringLiteral("empty"), day).isEmpty());
    }

    void noStopTimeAndNoZones()
    {
        auto store = freshStore();
        QVERIFY(store->addPoint(point(QStringLiteral("p"), QStringLiteral("8:00:00"), QStringLiteral("none"))));
        QVERIFY(store->addPoint(point(QStringLiteral("p"), QStringLiteral("9:00:00"), QStringLiteral("stop"),
                                      QStringLiteral("1111111"), QStringLiteral("9:05:00"), 100,
                                      QStringLiteral("01000000"))));
        // Written by another program: empty texts instead of NULL.
        raw(path_, {QStringLiteral("INSERT INTO list VALUES ('p', '10:00:00', 'blank', '', 30,"
                                   " '是','是','是','是','是','是','是', '')")});
        // Each row gives the number of its two columns that are NULL: 2 for the point without a
        // stop time or zones, 0 for the others.
        const auto stored = raw(path_, {QStringLiteral(
            "SELECT (endtime IS NULL) + (playqu IS NULL) FROM list ORDER BY rowid")});
        QCOMPARE(stored.at(0).at(0).toInt(), 2);
        QCOMPARE(stored.at(1).at(0).toInt(), 0);
        QCOMPARE(stored.at(2).at(0).toInt(), 0);

        const auto rows = store->planPoints(QStringLiteral("p"));
        QCOMPARE(rows.size(), 3);
        QVERIFY(rows.at(0).endtime.isEmpty());
        // endtimeNull tells a NULL stop time apart from the empty text of the third row, even
        // though both read as an empty string.
        QVERIFY(rows.at(0).endtimeNull);
        QVERIFY(rows.at(0).playquNull);
        QCOMPARE(rows.at(1).endtime, QStringLiteral("9:05:00"));
        QVERIFY(!rows.at(1).endtimeNull);
        QCOMPARE(rows.at(1).playqu, QStringLiteral("01000000"));
        QVERIFY(rows.at(2).endtime.isEmpty());
        QVERIFY(!rows.at(2).endtimeNull);
        QCOMPARE(rows.at(2).volu, 30);
    }

    void pointsAtTimeMatchTheText()
    {
        auto store = freshStore();
        QVERIFY(store->addPoint(point(QStringLiteral("p"), QStringLiteral("9:00:00"), QStringLiteral("a"),
                                      QStringLiteral("0100000"))));
        QVERIFY(store->addPoint(point(QStringLiteral("p"), QStringLiteral("9:00:00"), QStringLiteral("b"),
                                      QStringLiteral("0010000"))));
        // 09:00:00 is a different text from 9:00:00.
        QVERIFY(store->addPoint(point(QStringLiteral("p"), QStringLiteral("09:00:00"), QStringLiteral("c"))));
        QVERIFY(store->addPoint(point(QStringLiteral("q"), QStringLiteral("9:00:00"), QStringLiteral("d"))));
        const auto rows = store->pointsAtTime(QStringLiteral("p"), QStringLiteral("9:00:00"));
        // Points are matched on the exact time text within the plan: 09:00:00 and the point of
        // plan q are not returned.
        QCOMPARE(targets(rows), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(rows.at(0).xq[1], QStringLiteral("是"));
        QCOMPARE(rows.at(0).xq[2], QStringLiteral("否"));
        QCOMPARE(rows.at(1).xq[2], QStringLiteral("是"));
        QVERIFY(store->pointsAtTime(QStringLiteral("p"), QStringLiteral("10:00:00")).isEmpty());
    }

    void updatePointRewritesOneRow()
    {
        auto store = freshStore();
        const QString target = QStringLiteral("/music/It's 上课.mp3");
        // Two points that share plan, time and target: the first stored is the one reached.
        QVERIFY(store->addPoint(point(QStringLiteral("p"), QStringLiteral("8:00:00"), target,
                                      QStringLiteral("0100000"), QStringLiteral("8:01:00"), 10,
                                      QStringLiteral("11111111"))));
        // The second point has the same plan, time and target as the first, so only its weekday
        // flags tell the two apart.
        QVERIFY(store->addPoint(point(QStringLiteral("p"), QStringLiteral("8:00:00"), target,
                                      QStringLiteral("0010000"))));
        const BellRow changed = point(QString(), QStringLiteral("14:30:00"), QStringLiteral("bell3"),
                                      QStringLiteral("1000001"), QString(), 90);
        // Looked up under "P", which folds to "p", and reaches the first stored point (the Monday
        // one).
        QVERIFY(store->updatePoint(QStringLiteral("P"), QStringLiteral("8:00:00"), target, changed));

        const auto rows = store->planPoints(QStringLiteral("p"));
        QCOMPARE(rows.size(), 2);
        // Rows come back by time, so the untouched Tuesday point is first and the rewritten one,
        // now at 14:30:00, is second.
        QCOMPARE(rows.at(0).playtime, QStringLiteral("8:00:00"));
        QCOMPARE(rows.at(0).xq[2], QStringLiteral("是"));
        const BellRow &r = rows.at(1);
        QCOMPARE(r.playtime, QStringLiteral("14:30:00"));
        QCOMPARE(r.playname, QStringLiteral("bell3"));
        QVERIFY(r.endtimeNull);
        QCOMPARE(r.volu, 90);
        QCOMPARE(r.xq[0], QStringLiteral("是"));
        QCOMPARE(r.xq[1], QStringLiteral("否"));
        QCOMPARE(r.xq[6], QStringLiteral("是"));
        QVERIFY(r.playquNull);
        // changed has an empty plan, yet the row's plan becomes "P", the name passed to
        // updatePoint.
        QCOMPARE(r.plan, QStringLiteral("P")); // the plan column is rewritten too

        // No point at that time, and no point under plan q, so nothing is updated.
        QVERIFY(!store->updatePoint(QStringLiteral("p"), QStringLiteral("7:00:00"), target, changed));
        QVERIFY(!store->updatePoint(QStringLiteral("q"), QStringLiteral("8:00:00"), target, changed));
    }

    void deletePointRemovesOneRow()
    {
        auto store = freshStore();
        QVERIFY(store->addPoint(point(QStringLiteral("p"), QStringLiteral("8:00:00"), QStringLiteral("x"),
                                      QStringLiteral("0100000"))));
        QVERIFY(store->addPoint(point(QStringLiteral("p"), QStringLiteral("8:00:00"), QStringLiteral("x"),
                                      QStringLiteral("0010000"))));
        QVERIFY(store->addPoint(point(QStringLiteral("q"), QStringLiteral("8:00:00"), QStringLiteral("x"))));
        // The first stored match, the Monday point, is removed; its Tuesday twin and plan q's
        // point remain.
        QVERIFY(store->deletePoint(QStringLiteral("p"), QStringLiteral("8:00:00"), QStringLiteral("x")));
        const auto rows = store->planPoints(QStringLiteral("p"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).xq[2], QStringLiteral("是"));
        // The time is compared as text, so 08:00:00 does not find 8:00:00, and a different target
        // finds nothing.
        QVERIFY(!store->deletePoint(QStringLiteral("p"), QStringLiteral("08:00:00"), QStringLiteral("x")));
        QVERIFY(!store->deletePoint(QStringLiteral("p"), QStringLiteral("8:00:00"), QStringLiteral("y")));
        QCOMPARE(store->planPoints(QStringLiteral("q")).size(), 1);
    }

    void importStoresPlanAndPoints()
    {
        auto store = freshStore();
        QVERIFY(store->addPlan(QStringLiteral("before")));
        // The point's own plan "ignored" is replaced by the import name.
        QList<BellRow> points = {
            point(QStringLiteral("ignored"), QStringLiteral("10:00:00"), QStringLiteral("b.mp3"),
                  QStringLiteral("0111110"), QStringLiteral("10:05:00"), 40),
            point(QString(), QStringLiteral("9:00:00"), QStringLiteral("a'.mp3"), QStringLiteral("0111110"))};
        QVERIFY(store->importPlan(QStringLiteral("导入'计划"), points));
        QCOMPARE(store->plans(), (QStringList{QStringLiteral("before"), QStringLiteral("导入'计划")}));
        const auto rows = store->planPoints(QStringLiteral("导入'计划"));
        // Rows come back by time, so 9:00:00 with a'.mp3 comes before 10:00:00.
        QCOMPARE(targets(rows), (QStringList{QStringLiteral("a'.mp3"), QStringLiteral("b.mp3")}));
        QVERIFY(rows.at(0).endtimeNull);
        QCOMPARE(rows.at(1).endtime, QStringLiteral("10:05:00"));
        QCOMPARE(rows.at(1).volu, 40);
        QVERIFY(rows.at(1).playquNull);
        QVERIFY(store->planPoints(QStringLiteral("ignored")).isEmpty());

        // An empty point list still creates the plan, which is then found in any Latin case.
        QVERIFY(store->importPlan(QStringLiteral("no points"), {}));
        QVERIFY(store->planExists(QStringLiteral("NO POINTS")));
    }

    // ---- holidays -------------------------------------------------------------------

    void holidays()
    {
        auto store = freshStore();
        const QList<QStringList> entered = {
            {QStringLiteral("国庆"), QStringLiteral("10月1日"), QStringLiteral("10月7日")},
            {QStringLiteral("元旦'"), QStringLiteral("12月1日"), QStringLiteral("12月31日")},
            {QStringLiteral("寒假"), QStringLiteral("1月20日"), QStringLiteral("2月20日")},
            {QStringLiteral("劳动节"), QStringLiteral("5月1日"), QStringLiteral("5月3日")},
            {QStringLiteral("又一个"), QStringLiteral("5月1日"), QStringLiteral("5月3日")},
            {QStringLiteral("坏的"), QStringLiteral("五月"), QStringLiteral("5月3日")},
            {QStringLiteral("春假"), QStringLiteral("2月1日"), QStringLiteral("2月9日")}};
        // Each holiday is stored with 0 as its id. The list includes duplicate periods and a start
        // date that is not in month-day form.
        for (const QStringList &h : entered)
            QVERIFY(store->addHoliday({0, h.at(0), h.at(1), h.at(2)}));

        QStringList inStoreOrder;
        for (const HolidayRow &h : store->holidays())
            inStoreOrder << h.honame;
        QCOMPARE(inStoreOrder, (QStringList{QStringLiteral("国庆"), QStringLiteral("元旦'"), QStringLiteral("寒假"),
                                            QStringLiteral("劳动节"), QStringLiteral("又一个"), QStringLiteral("坏的"),
                                            QStringLiteral("春假")}));
        QStringList byDate;
        // holidaysByDate orders by month and then day, not as text: 2月1日 comes before 10月1日. A
        // start that is not a date comes last.
        for (const HolidayRow &h : store->holidaysByDate())
            byDate << h.startdate;
        QCOMPARE(byDate, (QStringList{QStringLiteral("1月20日"), QStringLiteral("2月1日"), QStringLiteral("5月1日"),
                                      QStringLiteral("5月1日"), QStringLiteral("10月1日"), QStringLiteral("12月1日"),
                                      QStringLiteral("五月")}));

        // Only the exact start and end pair matches; a different end or the reversed pair does
        // not.
        QVERIFY(store->holidayExists(QStringLiteral("5月1日"), QStringLiteral("5月3日")));
        QVERIFY(!store->holidayExists(QStringLiteral("5月1日"), QStringLiteral("5月4日")));
        QVERIFY(!store->holidayExists(QStringLiteral("5月3日"), QStringLiteral("5月1日")));

        // The first period found goes; its twin stays.
        QVERIFY(store->deleteHoliday(QStringLiteral("5月1日"), QStringLiteral("5月3日")));
        const auto rest = store->holidays();
        QCOMPARE(rest.size(), 6);
        // 劳动节 is gone, so index 3 now holds its twin 又一个.
        QCOMPARE(rest.at(3).honame, QStringLiteral("又一个"));
        QVERIFY(store->deleteHoliday(QStringLiteral("5月1日"), QStringLiteral("5月3日")));
        // After both twins are deleted, there is nothing left to delete.
        QVERIFY(!store->deleteHoliday(QStringLiteral("5月1日"), QStringLiteral("5月3日")));
        QVERIFY(!store->holidayExists(QStringLiteral("5月1日"), QStringLiteral("5月3日")));
        QCOMPARE(store->holidays().size(), 5);
    }

    void storesDoNotShareConnections()
    {
        auto one = freshStore();
        const QString otherPath = dir_->filePath(QStringLiteral("other.dat"));
        // A second store on a different file in the same directory.
        Store two(otherPath);
        QVERIFY(two.prepare());
        QVERIFY(one->addPlan(QStringLiteral("one")));
        QVERIFY(two.addPlan(QStringLiteral("two")));
        // Each store reads and writes its own file, so neither sees the other's plan.
        QCOMPARE(one->plans(), QStringList{QStringLiteral("one")});
        QCOMPARE(two.plans(), QStringList{QStringLiteral("two")});
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
