// The timetable store on real SQLite files.
#include "core/store.h"
#include "support/storelock.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace vododa;
using namespace vododa::test;
using namespace Qt::StringLiterals;

namespace {

// Runs statements on the file through a connection of the test's own (triggers, foreign
// schemas, raw rows the store must not hide).
QList<QVariantList> raw(const QString &path, const QStringList &statements)
{
    // Rows from every statement that returns any go into this one list, in order. Statements
    // without results add nothing.
    QList<QVariantList> rows;
    {
        // Its own connection name keeps it apart from the store's connections, and opening creates
        // the file when there is none yet.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        QSqlQuery q(db);
        for (const QString &sql : statements) {
            if (!q.exec(sql))
                qFatal("raw statement failed: %s", qPrintable(sql));
            while (q.next()) {
                QVariantList row;
                for (int i = 0; i < q.record().count(); ++i)
                    row << q.value(i);
                rows << row;
            }
        }
        // The query and handle are let go before the block ends. That way removeDatabase finds the
        // connection unused, and cleanup's check for leftover connections holds.
        q.finish();
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"raw"_s);
    return rows;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty bytes, the same as a zero-byte file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Weekdays as seven characters, Sunday first: "0111110" is Monday to Friday.
BellRow point(const QString &plan, const QString &time, const QString &target,
              const QString &days = u"1111111"_s, const QString &end = QString(), int volu = 80,
              const QString &zones = QString())
{
    // The defaults give a point that plays every day at volume 80, with no stop time and no zones.
    BellRow r;
    r.plan = plan;
    r.playtime = time;
    r.playname = target;
    r.endtime = end;
    r.volu = volu;
    // Index 0 is Sunday. Each '1' becomes 是 and anything else 否, so "0111110" sets xq[1] to xq[5].
    for (int i = 0; i < 7; ++i)
        r.xq[i] = days.at(i) == QLatin1Char('1') ? u"是"_s : u"否"_s;
    r.playqu = zones;
    // An empty zones text is flagged null. endtime gets no such flag here.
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

// init gives every test a fresh temporary folder with a data.dat path inside it, and the helpers
// build stores on that path.
class TestStore : public QObject {
    Q_OBJECT

    enum Operation { Import, Rename, Delete };
    // These are the uses tried against a locked file. use() falls through to AddPoint for any
    // other value.
    enum Use { ReadPlans, ReadPoints, ReadHolidays, AddPlan, RenamePlan, ImportPlan, AddPoint };

    // One use of the store by a window; true when the store did it.
    static bool use(Store &store, int what)
    {
        switch (what) {
        case ReadPlans:
            return store.plans() == QStringList{u"日常"_s};
        case ReadPoints:
            return store.planPoints(u"日常"_s).size() == 1;
        case ReadHolidays:
            return store.holidays().size() == 1;
        case AddPlan:
            return store.addPlan(u"新"_s);
        case RenamePlan:
            return store.renamePlan(u"日常"_s, u"改"_s);
        case ImportPlan: {
            QList<BellRow> points;
            // i runs from 0 to 87, giving times 7:00:00 to 8:27:00 (for i = 87: 7 + 1 = 8, and 87
            // % 60 = 27).
            for (int i = 0; i < 88; ++i)
                points << point(QString(),
                                u"%1:%2:00"_s.arg(7 + i / 60).arg(i % 60, 2, 10, QLatin1Char('0')),
                                u"x.mp3"_s);
            // The points carry no plan, so importPlan gives them the name passed here.
            return store.importPlan(u"导入"_s, points);
        }
        default:
            return store.addPoint(point(u"日常"_s, u"9:00:00"_s, u"y.mp3"_s));
        }
    }

    // A store with one plan of one point and one holiday.
    std::unique_ptr<Store> storeInUse()
    {
        // The test run dies if filling fails, because no later check means anything without this
        // content.
        auto store = freshStore();
        if (!store->addPlan(u"日常"_s) ||
            !store->addPoint(point(u"日常"_s, u"8:00:00"_s, u"x.mp3"_s)) ||
            !store->addHoliday({0, u"国庆"_s, u"10月1日"_s, u"10月7日"_s}))
            qFatal("cannot fill the store");
        return store;
    }

    // init recreates it for each test, and cleanup removes it along with data.dat.
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;

    // A prepared store on a fresh data.dat.
    std::unique_ptr<Store> freshStore()
    {
        // The whole run dies if prepare fails, since nothing after it means anything without a
        // ready store.
        auto store = std::make_unique<Store>(path_);
        QString error;
        if (!store->prepare(&error))
            qFatal("prepare failed: %s", qPrintable(error));
        return store;
    }

    // Everything in main and list, in store order, for before/after comparisons.
    QList<QVariantList> snapshot()
    {
        // rowid is included, so a row that was deleted and rewritten, or moved, shows as a change
        // even when its contents match.
        return raw(path_,
                   {u"SELECT rowid, * FROM main ORDER BY rowid"_s,
                    u"SELECT rowid, * FROM list ORDER BY rowid"_s});
    }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        path_ = dir_->filePath(u"data.dat"_s);
    }
    void cleanup()
    {
        // This gives the owner read and write back, in case a test removed every permission from
        // data.dat.
        if (QFileInfo(path_).isFile())
            QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
        dir_.reset();
        // The tests' stores are destroyed with their locals before this runs, so any connection
        // name still registered here was never removed.
        QVERIFY2(QSqlDatabase::connectionNames().isEmpty(), "a connection was left behind");
    }

    // ---- start-up -------------------------------------------------------------------

    void prepareCreatesMissingFile_data()
    {
        QTest::addColumn<bool>("emptyFileThere");
        QTest::newRow("no file") << false;
        QTest::newRow("empty file") << true;
    }
    void prepareCreatesMissingFile()
    {
        QFETCH(bool, emptyFileThere);
        if (emptyFileThere)
            writeBytes(path_, QByteArray());
        Store store(path_);
        // A store is not usable before prepare, whatever the file holds.
        QVERIFY(!store.isUsable());
        QString error;
        QVERIFY(store.prepare(&error));
        QVERIFY(error.isEmpty());
        QVERIFY(store.isUsable());
        QVERIFY(QFileInfo(path_).isFile());
        // These five tables, listed by name, make up the whole schema of a new store.
        const auto tables =
            raw(path_, {u"SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"_s});
        QCOMPARE(tables.size(), 5);
        QCOMPARE(tables.at(0).at(0).toString(), u"calendar"_s);
        QCOMPARE(tables.at(1).at(0).toString(), u"holiday"_s);
        QCOMPARE(tables.at(2).at(0).toString(), u"list"_s);
        QCOMPARE(tables.at(3).at(0).toString(), u"loudness"_s);
        QCOMPARE(tables.at(4).at(0).toString(), u"main"_s);
        QVERIFY(store.plans().isEmpty());
        QVERIFY(store.holidays().isEmpty());

        // A second start finds it ready and keeps what is in it.
        QVERIFY(store.addPlan(u"日常"_s));
        // A second Store opens the same file while the first is still open. Its prepare finds the
        // tables and keeps the plan added through the first store.
        Store again(path_);
        QVERIFY(again.prepare());
        QCOMPARE(again.plans(), QStringList{u"日常"_s});
    }

    void prepareKeepsExistingDataAndAddsMissingTable()
    {
        // A store made elsewhere: no holiday table, plain columns without collations, an extra
        // column the program does not know.
        raw(path_,
            {u"CREATE TABLE main (\"计划名\" VARCHAR(50), note TEXT)"_s,
             u"CREATE TABLE list (\"计划名\" VARCHAR(50), playtime VARCHAR(20),"
             " playname VARCHAR(255), endtime VARCHAR(20), volu INT,"
             " xq1 TEXT, xq2 TEXT, xq3 TEXT, xq4 TEXT, xq5 TEXT, xq6 TEXT,"
             " xq7 TEXT, playqu TEXT)"_s,
             u"INSERT INTO main VALUES ('Summer', 'x')"_s,
             u"INSERT INTO list VALUES ('Summer', '8:00:00', 'bell1', NULL, 70,"
             " '否','是','是','是','是','是','否', NULL)"_s});
        Store store(path_);
        QVERIFY(store.prepare());
        QCOMPARE(store.plans(), QStringList{u"Summer"_s});
        // Weekday 2 is Monday, and the inserted row's xq2 flag is 是. The plan is found despite the
        // change of case.
        QCOMPARE(targets(store.todaysBells(u"SUMMER"_s, 2)), QStringList{u"bell1"_s});
        // prepare added the missing holiday table, so a holiday can be stored.
        QVERIFY(store.addHoliday({0, u"国庆"_s, u"10月1日"_s, u"10月7日"_s}));
        QCOMPARE(store.holidays().size(), 1);
        // The existing table was not altered.
        const auto mainColumns = raw(path_, {u"PRAGMA table_info(main)"_s});
        // main still has only its own two columns, 计划名 and note.
        QCOMPARE(mainColumns.size(), 2);
    }

    void prepareRefusesUnusableFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // Text, a few bytes and a foreign database header all give the same reason. Only a file
        // with an SQLite header but broken contents is called damaged.
        const QString notDatabase = u"不是有效的数据库"_s;
        QTest::newRow("text") << QByteArray("[cs]\r\nname=这不是数据库\r\n") << notDatabase;
        QTest::newRow("a few bytes") << QByteArray("SQL") << notDatabase;
        QTest::newRow("access database")
            << (QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(2028, '\0'))
            << notDatabase;
        QTest::newRow("damaged sqlite")
            << (QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xab')) << u"已损坏"_s;
    }
    void prepareRefusesUnusableFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        writeBytes(path_, bytes);
        Store store(path_);
        QString error;
        QVERIFY(!store.prepare(&error));
        QVERIFY(!store.isUsable());
        // Besides the reason, the message names the file and says it could not be used.
        QVERIFY(error.contains(u"data.dat"_s));
        QVERIFY(error.contains(u"无法"_s));
        QVERIFY2(error.contains(reason), qPrintable(error));

        // Every later operation fails without harm, and the file is never touched.
        QVERIFY(store.plans().isEmpty());
        QVERIFY(!store.planExists(u"a"_s));
        QVERIFY(!store.addPlan(u"a"_s));
        QVERIFY(!store.renamePlan(u"a"_s, u"b"_s));
        QVERIFY(!store.deletePlan(u"a"_s));
        QVERIFY(!store.importPlan(u"a"_s, {point(u"a"_s, u"8:00:00"_s, u"x.mp3"_s)}));
        QVERIFY(!store.addPoint(point(u"a"_s, u"8:00:00"_s, u"x.mp3"_s)));
        QVERIFY(store.planPoints(u"a"_s).isEmpty());
        QVERIFY(store.todaysBells(u"a"_s, 2).isEmpty());
        QVERIFY(!store.addHoliday({0, u"h"_s, u"1月1日"_s, u"1月2日"_s}));
        QVERIFY(store.holidays().isEmpty());
        // The file is byte for byte as written: neither prepare nor any later call wrote to it.
        QCOMPARE(bytesOf(path_), bytes);
    }

    void prepareRefusesDirectory()
    {
        // A folder stands where data.dat should be.
        QVERIFY(QDir(dir_->path()).mkdir(u"data.dat"_s));
        Store store(path_);
        QString error;
        QVERIFY(!store.prepare(&error));
        QVERIFY(error.contains(u"文件夹"_s));
        QVERIFY(!store.addPlan(u"a"_s));
        QVERIFY(QFileInfo(path_).isDir());
        // Nothing was created inside the folder either.
        QVERIFY(QDir(path_).isEmpty());
    }

    void prepareRefusesUnreadableFile()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no permission that keeps a file's owner from reading it");
#else
        // Root reads files whatever their permission bits say, so the test would prove nothing as
        // root.
        if (geteuid() == 0)
            QSKIP("file permissions do not bind root");
#endif
        // The file holds a real store with one plan, so only the permissions stand in the way.
        QVERIFY(freshStore()->addPlan(u"a"_s));
        QVERIFY(QFile::setPermissions(path_, {}));
        Store store(path_);
        QString error;
        QVERIFY(!store.prepare(&error));
        QVERIFY(error.contains(u"data.dat"_s));
        QVERIFY(store.plans().isEmpty());
    }

    void prepareRefusesTableWithoutColumn()
    {
        // list has every column except playqu.
        raw(path_,
            {u"CREATE TABLE main (\"计划名\" TEXT)"_s,
             u"CREATE TABLE list (\"计划名\" TEXT, playtime TEXT, playname TEXT,"
             " endtime TEXT, volu INT, xq1 TEXT, xq2 TEXT, xq3 TEXT,"
             " xq4 TEXT, xq5 TEXT, xq6 TEXT, xq7 TEXT)"_s});
        Store store(path_);
        QString error;
        QVERIFY(!store.prepare(&error));
        QVERIFY(error.contains(u"playqu"_s));
        // Five columns plus xq1 to xq7 make 12. prepare refused the table rather than adding the
        // missing column.
        QCOMPARE(raw(path_, {u"PRAGMA table_info(list)"_s}).size(), 12);
    }

    // Read-only: whatever the file holds is read; nothing is created or written, and a table
    // that is not there reads as empty.
    void readOnlyCreatesNothing_data()
    {
        QTest::addColumn<QStringList>("made");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<QStringList>("plans");
        QTest::addColumn<int>("points");
        QTest::newRow("no file") << QStringList() << false << QStringList() << 0;
        QTest::newRow("empty file") << QStringList() << true << QStringList() << 0;
        QTest::newRow("plans only") << QStringList{u"CREATE TABLE main (\"计划名\" TEXT)"_s,
                                                   u"INSERT INTO main VALUES ('日常')"_s}
                                    << true << QStringList{u"日常"_s} << 0;
        QTest::newRow("whole store")
            << QStringList{u"CREATE TABLE main (\"计划名\" TEXT)"_s,
                           u"CREATE TABLE list (\"计划名\" TEXT, playtime TEXT, playname TEXT,"
                           " endtime TEXT, volu INTEGER, xq1 TEXT, xq2 TEXT, xq3 TEXT, xq4 TEXT,"
                           " xq5 TEXT, xq6 TEXT, xq7 TEXT, playqu TEXT)"_s,
                           u"CREATE TABLE holiday (honame TEXT, startdate TEXT, enddate TEXT)"_s,
                           u"INSERT INTO main VALUES ('日常')"_s,
                           u"INSERT INTO list VALUES ('日常', '8:00:00', 'a.mp3', NULL, 80,"
                           " '是','是','是','是','是','是','是', NULL)"_s}
            << true << QStringList{u"日常"_s} << 1;
    }
    void readOnlyCreatesNothing()
    {
        QFETCH(QStringList, made);
        QFETCH(bool, fileThere);
        QFETCH(QStringList, plans);
        QFETCH(int, points);
        // raw creates the file along with the tables. With no statements, either a zero-byte file
        // is written or there is no file at all.
        if (!made.isEmpty())
            raw(path_, made);
        else if (fileThere)
            writeBytes(path_, QByteArray());
        const QByteArray before = bytesOf(path_);

        Store store(path_);
        QString error;
        QVERIFY2(store.prepare(&error, Store::Access::ReadOnly), qPrintable(error));
        QVERIFY(store.isReadOnly());
        QCOMPARE(store.plans(), plans);
        // A missing table reads as empty, and the read still counts as done.
        QCOMPARE(store.lastOutcome(), Store::Outcome::Done);
        QCOMPARE(store.planPoints(u"日常"_s).size(), points);
        // On weekday 2, the one stored point of the whole store plays, since its flags are all 是.
        QCOMPARE(store.todaysBells(u"日常"_s, 2).size(), points);
        QVERIFY(store.holidays().isEmpty());
        QVERIFY(!store.holidayExists(u"1月1日"_s, u"1月2日"_s));
        QVERIFY(!store.addPlan(u"新"_s));
        QVERIFY(!store.addHoliday({0, u"h"_s, u"1月1日"_s, u"1月2日"_s}));
        QVERIFY(!store.importPlan(u"新"_s, {point(QString(), u"8:00:00"_s, u"x"_s)}));

        // Read-only prepare neither created the file nor wrote to one that was there.
        QCOMPARE(QFileInfo::exists(path_), fileThere);
        QCOMPARE(bytesOf(path_), before);
        // Not even a rollback journal is left next to the file.
        QVERIFY(!QFileInfo::exists(path_ + u"-journal"_s));
    }

    void prepareFailsInMissingFolder()
    {
        const QString path = dir_->filePath(u"gone/data.dat"_s);
        Store store(path);
        QString error;
        QVERIFY(!store.prepare(&error));
        QVERIFY(error.contains(u"data.dat"_s));
        // prepare creates neither the missing folder nor the file.
        QVERIFY(!QFileInfo::exists(path));
    }

    void unpreparedStoreDoesNothing()
    {
        // The file already holds a valid store with plan a.
        QVERIFY(freshStore()->addPlan(u"a"_s));
        // This store is never prepared, so it reads and writes nothing even though the file is
        // fine.
        Store store(path_);
        QVERIFY(store.plans().isEmpty());
        QVERIFY(!store.addPlan(u"b"_s));
        // A prepared store confirms that plan b never got in.
        QCOMPARE(freshStore()->plans(), QStringList{u"a"_s});
    }

    // ---- plans ----------------------------------------------------------------------

    void planLifeWithAnyCharacters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("newName");
        // Apostrophes, double quotes, SQL comment marks and the LIKE wildcards % and _ must all be
        // stored and matched as plain text.
        QTest::newRow("apostrophe") << u"初一'A"_s << u"O'Brien's"_s;
        QTest::newRow("chinese") << u"冬季作息"_s << u"夏季作息"_s;
        QTest::newRow("quotes and wildcards") << u"a\"b%_"_s << u"x';--"_s;
    }
    void planLifeWithAnyCharacters()
    {
        QFETCH(QString, name);
        QFETCH(QString, newName);
        auto store = freshStore();
        const QString target = u"D:\\铃声\\It's time.mp3"_s;
        // The plans on either side show that a rename keeps the plan's place in the list.
        QVERIFY(store->addPlan(u"first"_s));
        QVERIFY(store->addPlan(name));
        QVERIFY(store->addPlan(u"last"_s));
        QVERIFY(store->planExists(name));
        QVERIFY(store->addPoint(point(name, u"8:00:00"_s, target)));
        QVERIFY(store->addPoint(point(name, u"9:00:00"_s, target)));
        QVERIFY(store->addPoint(point(u"last"_s, u"8:00:00"_s, target)));
        QCOMPARE(targets(store->planPoints(name)), (QStringList{target, target}));

        QVERIFY(store->renamePlan(name, newName));
        QCOMPARE(store->plans(), (QStringList{u"first"_s, newName, u"last"_s}));
        QVERIFY(!store->planExists(name));
        QVERIFY(store->planPoints(name).isEmpty());
        QCOMPARE(store->planPoints(newName).size(), 2);
        QCOMPARE(store->planPoints(u"last"_s).size(), 1);

        // A point is found by its plan, its time text and its target together.
        QVERIFY(store->deletePoint(newName, u"9:00:00"_s, target));
        QCOMPARE(times(store->planPoints(newName)), QStringList{u"8:00:00"_s});

        QVERIFY(store->deletePlan(newName));
        QCOMPARE(store->plans(), (QStringList{u"first"_s, u"last"_s}));
        // Deleting the plan also took its remaining 8:00:00 point, leaving only the point of last.
        QCOMPARE(raw(path_, {u"SELECT count(*) FROM list"_s}).at(0).at(0).toInt(), 1);
    }

    void latinCaseFolding_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("same");
        // Only ASCII letters fold. Full-width Latin, accented letters and Greek stay distinct from
        // their other-case or plain forms.
        QTest::newRow("latin") << u"Plan"_s << u"pLAN"_s << true;
        QTest::newRow("latin with chinese") << u"高一A班"_s << u"高一a班"_s << true;
        QTest::newRow("full-width") << u"ＡＢＣ"_s << u"ａｂｃ"_s << false;
        QTest::newRow("full-width vs latin") << u"abc"_s << u"ａｂｃ"_s << false;
        QTest::newRow("accented") << u"École"_s << u"école"_s << false;
        QTest::newRow("greek") << u"Σ"_s << u"σ"_s << false;
    }
    void latinCaseFolding()
    {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        QFETCH(bool, same);
        auto store = freshStore();
        QVERIFY(store->addPlan(stored));
        QVERIFY(store->addPoint(point(stored, u"8:00:00"_s, stored + u".mp3"_s)));

        QCOMPARE(store->planExists(asked), same);
        QCOMPARE(store->planPoints(asked).size(), same ? 1 : 0);
        QCOMPARE(store->todaysBells(asked, 1).size(), same ? 1 : 0);
        QCOMPARE(store->pointsAtTime(asked, u"8:00:00"_s).size(), same ? 1 : 0);

        // The target is matched the same way when a point is found.
        QCOMPARE(store->deletePoint(stored, u"8:00:00"_s, asked + u".MP3"_s), same);
        QCOMPARE(store->renamePlan(asked, u"other"_s), same);
        QCOMPARE(store->plans(), QStringList{same ? u"other"_s : stored});
    }

    void deletePlanRemovesEveryRowOfIt()
    {
        auto store = freshStore();
        QVERIFY(store->addPlan(u"Keep"_s));
        QVERIFY(store->addPlan(u"Drop"_s));
        QVERIFY(store->addPlan(u"DROP"_s)); // a duplicate that came in by hand
        for (const QString &plan : {u"Keep"_s, u"Drop"_s, u"drop"_s})
            QVERIFY(store->addPoint(point(plan, u"8:00:00"_s, u"a.mp3"_s)));
        // Asked in a third spelling, the delete takes both plan rows and the points of all three
        // spellings, and keeps only Keep.
        QVERIFY(store->deletePlan(u"drop"_s));
        QCOMPARE(store->plans(), QStringList{u"Keep"_s});
        const auto rest = raw(path_, {u"SELECT \"计划名\" FROM list"_s});
        QCOMPARE(rest.size(), 1);
        QCOMPARE(rest.at(0).at(0).toString(), u"Keep"_s);
    }

    void renameTouchesOnlyTheFirstPlanRowButEveryPoint()
    {
        auto store = freshStore();
        QVERIFY(store->addPlan(u"a"_s));
        QVERIFY(store->addPlan(u"b"_s));
        QVERIFY(store->addPlan(u"A"_s)); // a duplicate that came in by hand
        // Odd i goes under a (8:00 and 10:00) and even i under A (7:00, 9:00 and 11:00), so one
        // plan holds five points under two spellings.
        for (int i = 0; i < 5; ++i)
            QVERIFY(
                store->addPoint(point(i % 2 ? u"a"_s : u"A"_s, u"%1:00:00"_s.arg(7 + i), u"x"_s)));
        QVERIFY(store->addPoint(point(u"b"_s, u"8:00:00"_s, u"x"_s)));
        QVERIFY(store->renamePlan(u"a"_s, u"新名"_s));
        // Only the first plan row matching a is renamed. The A row stays, in its place at the end.
        QCOMPARE(store->plans(), (QStringList{u"新名"_s, u"b"_s, u"A"_s}));
        // No point is left under any spelling of a: all five moved to the new name.
        QCOMPARE(raw(path_, {u"SELECT count(*) FROM list WHERE \"计划名\" = 'a' COLLATE NOCASE"_s})
                     .at(0)
                     .at(0)
                     .toInt(),
                 0);
        QCOMPARE(store->planPoints(u"新名"_s).size(), 5);
        QCOMPARE(store->planPoints(u"b"_s).size(), 1);

        // No plan of that name: nothing changes.
        const auto before = snapshot();
        QVERIFY(!store->renamePlan(u"none"_s, u"x"_s));
        QCOMPARE(snapshot(), before);
    }

    void failureLeavesNothingHalfDone_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("operation");
        // Each trigger goes in through raw's own connection and makes SQLite abort one statement
        // partway through a change. This one lets two points of 新 in and refuses the third.
        QTest::newRow("import: third point refused")
            << u"CREATE TRIGGER t BEFORE INSERT ON list WHEN (SELECT count(*) FROM list"
               " WHERE \"计划名\" = '新') >= 2 BEGIN SELECT RAISE(ABORT, 'forced'); END"_s
            << int(Import);
        // This trigger refuses the update of c.mp3's row, one of the four being renamed.
        QTest::newRow("rename: one point refused")
            << u"CREATE TRIGGER t BEFORE UPDATE ON list WHEN OLD.playname = 'c.mp3'"
               " BEGIN SELECT RAISE(ABORT, 'forced'); END"_s
            << int(Rename);
        // This trigger makes the plan row of old refuse deletion.
        QTest::newRow("delete: plan row refused") << u"CREATE TRIGGER t BEFORE DELETE ON main"
                                                     " BEGIN SELECT RAISE(ABORT, 'forced'); END"_s
                                                  << int(Delete);
    }
    void failureLeavesNothingHalfDone()
    {
        QFETCH(QString, trigger);
        QFETCH(int, operation);
        auto store = freshStore();
        QVERIFY(store->addPlan(u"old"_s));
        const QStringList names = {u"a.mp3"_s, u"b.mp3"_s, u"c.mp3"_s, u"d.mp3"_s};
        QList<BellRow> points;
        for (int i = 0; i < names.size(); ++i) {
            // The four import points carry no plan, while the same four are stored under old.
            points << point(QString(), u"%1:00:00"_s.arg(8 + i), names.at(i));
            QVERIFY(store->addPoint(point(u"old"_s, u"%1:00:00"_s.arg(8 + i), names.at(i))));
        }
        raw(path_, {trigger});
        // The snapshot is taken after the trigger is in place, so only the operation's own effect
        // is compared.
        const auto before = snapshot();

        bool done = true;
        switch (operation) {
        case Import:
            done = store->importPlan(u"新"_s, points);
            break;
        case Rename:
            done = store->renamePlan(u"old"_s, u"新"_s);
            break;
        default:
            done = store->deletePlan(u"old"_s);
        }
        QVERIFY(!done);
        // Nothing of the refused change remains: no plan row and no point is added, moved or
        // removed.
        QCOMPARE(snapshot(), before);

        // Without the obstacle the same change goes through whole.
        raw(path_, {u"DROP TRIGGER t"_s});
        switch (operation) {
        case Import:
            QVERIFY(store->importPlan(u"新"_s, points));
            QCOMPARE(store->planPoints(u"新"_s).size(), 4);
            break;
        case Rename:
            QVERIFY(store->renamePlan(u"old"_s, u"新"_s));
            QCOMPARE(store->planPoints(u"新"_s).size(), 4);
            QVERIFY(store->planPoints(u"old"_s).isEmpty());
            break;
        default:
            QVERIFY(store->deletePlan(u"old"_s));
            QVERIFY(store->plans().isEmpty());
            QVERIFY(store->planPoints(u"old"_s).isEmpty());
        }
    }

    // ---- bell points ----------------------------------------------------------------

    void orderedByTimeOfDay()
    {
        auto store = freshStore();
        // 午饭 is not a time, and 8:00 has no seconds. 9:00:00 appears twice, as points 1 and 7.
        const QStringList stored = {u"10:00:00"_s, u"9:00:00"_s, u"23:59:59"_s, u"午饭"_s,
                                    u"8:00"_s,     u"9:59:59"_s, u"0:00:00"_s,  u"9:00:00"_s};
        for (int i = 0; i < stored.size(); ++i)
            QVERIFY(store->addPoint(point(u"p"_s, stored.at(i), QString::number(i))));
        // Points are ordered by time of day, not as text, where 10:00:00 would come before
        // 9:00:00. The text that is not a time comes last.
        const QStringList expectedTimes = {u"0:00:00"_s, u"8:00"_s,     u"9:00:00"_s,  u"9:00:00"_s,
                                           u"9:59:59"_s, u"10:00:00"_s, u"23:59:59"_s, u"午饭"_s};
        QCOMPARE(times(store->planPoints(u"p"_s)), expectedTimes);
        QCOMPARE(times(store->todaysBells(u"p"_s, 3)), expectedTimes);
        // Points of the same time keep the order they were stored in.
        const auto rows = store->planPoints(u"p"_s);
        // The two 9:00:00 points are the second and the eighth stored.
        QCOMPARE(rows.at(2).playname, u"1"_s);
        QCOMPARE(rows.at(3).playname, u"7"_s);
    }

    void todaysBellsByWeekday_data()
    {
        // 1 is Sunday and 7 is Saturday. 0 and 8 fall outside that range and match no day.
        QTest::addColumn<int>("weekday");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("sunday") << 1 << QStringList{u"weekend"_s};
        QTest::newRow("monday") << 2 << QStringList{u"school"_s};
        // On Wednesday, school at 7:30 comes before wednesday at 9:00.
        QTest::newRow("wednesday") << 4 << QStringList{u"school"_s, u"wednesday"_s};
        QTest::newRow("friday") << 6 << QStringList{u"school"_s};
        QTest::newRow("saturday") << 7 << QStringList{u"weekend"_s};
        QTest::newRow("zero") << 0 << QStringList{};
        QTest::newRow("eight") << 8 << QStringList{};
    }
    void todaysBellsByWeekday()
    {
        QFETCH(int, weekday);
        QFETCH(QStringList, expected);
        auto store = freshStore();
        QVERIFY(store->addPoint(point(u"p"_s, u"9:00:00"_s, u"wednesday"_s, u"0001000"_s)));
        QVERIFY(store->addPoint(point(u"p"_s, u"7:30:00"_s, u"school"_s, u"0111110"_s, u"7:35:00"_s,
                                      55, u"10100000"_s)));
        QVERIFY(store->addPoint(point(u"p"_s, u"8:00:00"_s, u"weekend"_s, u"1000001"_s)));
        // Plan other plays every day, but it must never show up under p.
        QVERIFY(store->addPoint(point(u"other"_s, u"6:00:00"_s, u"other"_s)));
        // Only the exact flag counts.
        BellRow odd = point(u"p"_s, u"6:00:00"_s, u"odd"_s, u"0000000"_s);
        for (int i = 0; i < 7; ++i)
            odd.xq[i] = i % 2 ? u"是 "_s : u"yes"_s;
        QVERIFY(store->addPoint(odd));

        const auto rows = store->todaysBells(u"p"_s, weekday);
        QCOMPARE(targets(rows), expected);
        for (const BellRow &r : rows) {
            if (r.playname != u"school"_s)
                continue;
            QCOMPARE(r.playtime, u"7:30:00"_s);
            QCOMPARE(r.endtime, u"7:35:00"_s);
            QCOMPARE(r.volu, 55);
            QCOMPARE(r.playqu, u"10100000"_s);
            QVERIFY(!r.playquNull);
        }
    }

    void emptyPlanHasNothing()
    {
        auto store = freshStore();
        QVERIFY(store->addPlan(u"empty"_s));
        // A point can be stored for a plan that has no plan row. Plan empty has a row but no
        // points.
        QVERIFY(store->addPoint(point(u"full"_s, u"8:00:00"_s, u"x"_s)));
        QVERIFY(store->planPoints(u"empty"_s).isEmpty());
        for (int day = 1; day <= 7; ++day)
            QVERIFY(store->todaysBells(u"empty"_s, day).isEmpty());
    }

    void noStopTimeAndNoZones()
    {
        auto store = freshStore();
        // Empty texts, not null ones: still stored as "none".
        QVERIFY(store->addPoint(
            point(u"p"_s, u"8:00:00"_s, u"none"_s, u"1111111"_s, u""_s, 80, u""_s)));
        QVERIFY(store->addPoint(point(u"p"_s, u"9:00:00"_s, u"stop"_s, u"1111111"_s, u"9:05:00"_s,
                                      100, u"01000000"_s)));
        // Written by another program: empty texts instead of NULL.
        raw(path_,
            {u"INSERT INTO list VALUES ('p', '10:00:00', 'blank', '', 30,"
             " '是','是','是','是','是','是','是', '')"_s});
        // For each row, this counts how many of endtime and playqu are NULL in the file.
        const auto stored =
            raw(path_, {u"SELECT (endtime IS NULL) + (playqu IS NULL) FROM list ORDER BY rowid"_s});
        // The first point's empty texts were stored as NULL. The second had values, and the row
        // written by raw kept its empty texts.
        QCOMPARE(stored.at(0).at(0).toInt(), 2);
        QCOMPARE(stored.at(1).at(0).toInt(), 0);
        QCOMPARE(stored.at(2).at(0).toInt(), 0);

        const auto rows = store->planPoints(u"p"_s);
        QCOMPARE(rows.size(), 3);
        // Both texts come back empty, and the null flags are what separate a point with no stop
        // time from a row holding an empty text.
        QVERIFY(rows.at(0).endtime.isEmpty());
        QVERIFY(rows.at(0).endtimeNull);
        QVERIFY(rows.at(0).playquNull);
        QCOMPARE(rows.at(1).endtime, u"9:05:00"_s);
        QVERIFY(!rows.at(1).endtimeNull);
        QCOMPARE(rows.at(1).playqu, u"01000000"_s);
        QVERIFY(rows.at(2).endtime.isEmpty());
        QVERIFY(!rows.at(2).endtimeNull);
        QCOMPARE(rows.at(2).volu, 30);
    }

    void pointsAtTimeMatchTheText()
    {
        auto store = freshStore();
        QVERIFY(store->addPoint(point(u"p"_s, u"9:00:00"_s, u"a"_s, u"0100000"_s)));
        QVERIFY(store->addPoint(point(u"p"_s, u"9:00:00"_s, u"b"_s, u"0010000"_s)));
        // 09:00:00 is a different text from 9:00:00.
        QVERIFY(store->addPoint(point(u"p"_s, u"09:00:00"_s, u"c"_s)));
        QVERIFY(store->addPoint(point(u"q"_s, u"9:00:00"_s, u"d"_s)));
        const auto rows = store->pointsAtTime(u"p"_s, u"9:00:00"_s);
        // Only the exact time text and the plan are matched. a and b play on different days, yet
        // both come back; c and d do not.
        QCOMPARE(targets(rows), (QStringList{u"a"_s, u"b"_s}));
        // xq[1] is Monday and xq[2] is Tuesday.
        QCOMPARE(rows.at(0).xq[1], u"是"_s);
        QCOMPARE(rows.at(0).xq[2], u"否"_s);
        QCOMPARE(rows.at(1).xq[2], u"是"_s);
        QVERIFY(store->pointsAtTime(u"p"_s, u"10:00:00"_s).isEmpty());
    }

    void updatePointRewritesOneRow()
    {
        auto store = freshStore();
        const QString target = u"/music/It's 上课.mp3"_s;
        // Two points that share plan, time and target: the first stored is the one reached.
        QVERIFY(store->addPoint(
            point(u"p"_s, u"8:00:00"_s, target, u"0100000"_s, u"8:01:00"_s, 10, u"11111111"_s)));
        QVERIFY(store->addPoint(point(u"p"_s, u"8:00:00"_s, target, u"0010000"_s)));
        // changed carries no plan of its own.
        const BellRow changed =
            point(QString(), u"14:30:00"_s, u"bell3"_s, u"1000001"_s, QString(), 90);
        // P finds plan p by case folding, and the plan given here is written into the rewritten
        // row.
        QVERIFY(store->updatePoint(u"P"_s, u"8:00:00"_s, target, changed));

        const auto rows = store->planPoints(u"p"_s);
        QCOMPARE(rows.size(), 2);
        // The untouched Tuesday point now comes first, because the rewritten point moved to 14:30.
        QCOMPARE(rows.at(0).playtime, u"8:00:00"_s);
        QCOMPARE(rows.at(0).xq[2], u"是"_s);
        const BellRow &r = rows.at(1);
        QCOMPARE(r.playtime, u"14:30:00"_s);
        QCOMPARE(r.playname, u"bell3"_s);
        // changed had no stop time and no zones, so both read back as null.
        QVERIFY(r.endtimeNull);
        QCOMPARE(r.volu, 90);
        QCOMPARE(r.xq[0], u"是"_s);
        QCOMPARE(r.xq[1], u"否"_s);
        QCOMPARE(r.xq[6], u"是"_s);
        QVERIFY(r.playquNull);
        QCOMPARE(r.plan, u"P"_s); // the plan column is rewritten too

        // With no point at 7:00:00 and no plan q, nothing is found.
        QVERIFY(!store->updatePoint(u"p"_s, u"7:00:00"_s, target, changed));
        QVERIFY(!store->updatePoint(u"q"_s, u"8:00:00"_s, target, changed));
    }

    void deletePointRemovesOneRow()
    {
        auto store = freshStore();
        QVERIFY(store->addPoint(point(u"p"_s, u"8:00:00"_s, u"x"_s, u"0100000"_s)));
        QVERIFY(store->addPoint(point(u"p"_s, u"8:00:00"_s, u"x"_s, u"0010000"_s)));
        QVERIFY(store->addPoint(point(u"q"_s, u"8:00:00"_s, u"x"_s)));
        // The Monday point, stored first, is deleted. The Tuesday point and plan q's point stay.
        QVERIFY(store->deletePoint(u"p"_s, u"8:00:00"_s, u"x"_s));
        const auto rows = store->planPoints(u"p"_s);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).xq[2], u"是"_s);
        // Neither another time text nor another target matches anything.
        QVERIFY(!store->deletePoint(u"p"_s, u"08:00:00"_s, u"x"_s));
        QVERIFY(!store->deletePoint(u"p"_s, u"8:00:00"_s, u"y"_s));
        QCOMPARE(store->planPoints(u"q"_s).size(), 1);
    }

    void importStoresPlanAndPoints()
    {
        auto store = freshStore();
        QVERIFY(store->addPlan(u"before"_s));
        QList<BellRow> points = {
            point(u"ignored"_s, u"10:00:00"_s, u"b.mp3"_s, u"0111110"_s, u"10:05:00"_s, 40),
            point(QString(), u"9:00:00"_s, u"a'.mp3"_s, u"0111110"_s)};
        QVERIFY(store->importPlan(u"导入'计划"_s, points));
        QCOMPARE(store->plans(), (QStringList{u"before"_s, u"导入'计划"_s}));
        const auto rows = store->planPoints(u"导入'计划"_s);
        // Points come back by time, 9:00:00 before 10:00:00, whatever order they were imported in.
        QCOMPARE(targets(rows), (QStringList{u"a'.mp3"_s, u"b.mp3"_s}));
        QVERIFY(rows.at(0).endtimeNull);
        QCOMPARE(rows.at(1).endtime, u"10:05:00"_s);
        QCOMPARE(rows.at(1).volu, 40);
        QVERIFY(rows.at(1).playquNull);
        QVERIFY(store->planPoints(u"ignored"_s).isEmpty());

        // An import with no points still creates the plan, which is then found under any ASCII
        // case.
        QVERIFY(store->importPlan(u"no points"_s, {}));
        QVERIFY(store->planExists(u"NO POINTS"_s));
    }

    // ---- holidays -------------------------------------------------------------------

    void holidays()
    {
        auto store = freshStore();
        const QList<QStringList> entered = {
            {u"国庆"_s, u"10月1日"_s, u"10月7日"_s}, {u"元旦'"_s, u"12月1日"_s, u"12月31日"_s},
            {u"寒假"_s, u"1月20日"_s, u"2月20日"_s}, {u"劳动节"_s, u"5月1日"_s, u"5月3日"_s},
            {u"又一个"_s, u"5月1日"_s, u"5月3日"_s}, {u"坏的"_s, u"五月"_s, u"5月3日"_s},
            {u"春假"_s, u"2月1日"_s, u"2月9日"_s}};
        // Every entry is accepted, including the duplicate period and the start 五月, which is not a
        // date.
        for (const QStringList &h : entered)
            QVERIFY(store->addHoliday({0, h.at(0), h.at(1), h.at(2)}));

        QStringList inStoreOrder;
        for (const HolidayRow &h : store->holidays())
            inStoreOrder << h.honame;
        // holidays() keeps the order in which the entries were made.
        QCOMPARE(inStoreOrder,
                 (QStringList{u"国庆"_s, u"元旦'"_s, u"寒假"_s, u"劳动节"_s, u"又一个"_s, u"坏的"_s,
                              u"春假"_s}));
        QStringList byDate;
        for (const HolidayRow &h : store->holidaysByDate())
            byDate << h.startdate;
        // Starts are ordered by month, then day, as numbers (2月1日, then 5月1日, then 10月1日). The
        // start that is not a date comes last.
        QCOMPARE(byDate,
                 (QStringList{u"1月20日"_s, u"2月1日"_s, u"5月1日"_s, u"5月1日"_s, u"10月1日"_s,
                              u"12月1日"_s, u"五月"_s}));

        QVERIFY(store->holidayExists(u"5月1日"_s, u"5月3日"_s));
        // Both dates must match, each in its own place.
        QVERIFY(!store->holidayExists(u"5月1日"_s, u"5月4日"_s));
        QVERIFY(!store->holidayExists(u"5月3日"_s, u"5月1日"_s));

        // The first period found goes; its twin stays.
        QVERIFY(store->deleteHoliday(u"5月1日"_s, u"5月3日"_s));
        const auto rest = store->holidays();
        QCOMPARE(rest.size(), 6);
        // The first twin, 劳动节, was removed, and 又一个 moved up to index 3.
        QCOMPARE(rest.at(3).honame, u"又一个"_s);
        QVERIFY(store->deleteHoliday(u"5月1日"_s, u"5月3日"_s));
        // With both twins gone, a third delete finds nothing.
        QVERIFY(!store->deleteHoliday(u"5月1日"_s, u"5月3日"_s));
        QVERIFY(!store->holidayExists(u"5月1日"_s, u"5月3日"_s));
        QCOMPARE(store->holidays().size(), 5);
    }

    // ---- another program using the file ---------------------------------------------

    // A window's use of the store while another program holds data.dat locked is given up
    // after a short wait, far below the bell's lead time, and goes through once the file is
    // free again.
    void lockedStoreWaitsBriefly_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("holder");
        QTest::addColumn<int>("what");
        QTest::addColumn<bool>("done");
        // readerLetsDo tells whether the use goes through while the file is held only for reading.
        const struct {
            const char *name;
            int what;
            bool readerLetsDo;
        } uses[] = {{"read plans", ReadPlans, true},       {"read points", ReadPoints, true},
                    {"read holidays", ReadHolidays, true}, {"add plan", AddPlan, false},
                    {"rename plan", RenamePlan, false},    {"import plan", ImportPlan, false},
                    {"add point", AddPoint, false}};
        // Under an exclusive hold no use goes through. Under a reading hold the reads do and the
        // writes do not.
        for (const auto &u : uses) {
            QTest::addRow("exclusive, %s", u.name)
                << int(StoreLock::Exclusive) << int(StoreLock::ThisProcess) << u.what << false;
            QTest::addRow("reading, %s", u.name)
                << int(StoreLock::Reading) << int(StoreLock::ThisProcess) << u.what
                << u.readerLetsDo;
        }
        // These two rows repeat the checks with the hold taken by another process.
        QTest::addRow("other process exclusive, read points")
            << int(StoreLock::Exclusive) << int(StoreLock::OtherProcess) << int(ReadPoints)
            << false;
        QTest::addRow("other process reading, import plan")
            << int(StoreLock::Reading) << int(StoreLock::OtherProcess) << int(ImportPlan) << false;
    }
    void lockedStoreWaitsBriefly()
    {
        QFETCH(int, kind);
        QFETCH(int, holder);
        QFETCH(int, what);
        QFETCH(bool, done);
        auto store = storeInUse();
        const auto before = snapshot();
        StoreLock lock(path_, StoreLock::Kind(kind), StoreLock::Holder(holder));
        // result starts as the opposite of the expected value, so a use that never ran cannot
        // pass.
        bool result = !done;
        const qint64 ms = msTaken([&] { result = use(*store, what); });
        qInfo("%s: %lld ms", QTest::currentDataTag(), ms);
        QCOMPARE(result, done);
        // The window waits a few hundred milliseconds, never SQLite's five seconds; the bound
        // leaves room for a busy machine.
        QVERIFY2(ms < 1000, qPrintable(u"%1 ms"_s.arg(ms)));
        // Once the hold is freed, the same store can be checked against the file and tried again.
        lock.release();
        if (!done) {
            // Only a refused use is checked here. The refusal left the file as it was, and the
            // same call then succeeds.
            QCOMPARE(snapshot(), before); // nothing half done
            QVERIFY(use(*store, what));
        }
    }

    // What a window does on one click (the plan manager's new plan: the name check, the new
    // row, the list and the grid) waits once in all, not once for each use.
    void severalUsesInARowWaitOnce()
    {
        auto store = storeInUse();
        StoreLock lock(path_, StoreLock::Exclusive);
        const qint64 ms = msTaken([&] {
            // Six uses, mixing reads and writes, are all refused. Together they must stay under
            // the bound a single use gets in lockedStoreWaitsBriefly.
            for (int what : {int(ReadPlans), int(AddPlan), int(ReadPlans), int(ReadPoints),
                             int(ReadHolidays), int(AddPoint)})
                QVERIFY(!use(*store, what));
        });
        qInfo("six uses in a row: %lld ms", ms);
        QVERIFY2(ms < 1000, qPrintable(u"%1 ms"_s.arg(ms)));
    }

    // A store another program holds is in use, not damaged: the message says so and does not
    // advise replacing it, and the store is ready as soon as the file is free.
    void lockedAtStartIsInUseNotDamaged_data()
    {
        QTest::addColumn<int>("holder");
        QTest::newRow("this process") << int(StoreLock::ThisProcess);
        QTest::newRow("other process") << int(StoreLock::OtherProcess);
    }
    void lockedAtStartIsInUseNotDamaged()
    {
        QFETCH(int, holder);
        // The filled store is destroyed at once, leaving data.dat with plan 日常, one point and one
        // holiday.
        storeInUse();
        StoreLock lock(path_, StoreLock::Exclusive, StoreLock::Holder(holder));
        Store store(path_);
        QString error;
        bool prepared = true;
        const qint64 ms = msTaken([&] { prepared = store.prepare(&error); });
        qInfo("prepare on a locked store: %lld ms", ms);
        QVERIFY(!prepared);
        QVERIFY2(ms < 1000, qPrintable(u"%1 ms"_s.arg(ms)));
        QVERIFY2(error.contains(u"data.dat"_s), qPrintable(error));
        QVERIFY2(error.contains(u"正被其他程序使用"_s), qPrintable(error));
        QVERIFY2(error.contains(u"稍后再试"_s), qPrintable(error));
        // The message must neither call the file damaged nor suggest replacing it.
        QVERIFY2(!error.contains(u"损坏"_s) && !error.contains(u"替换"_s), qPrintable(error));
        QVERIFY(store.plans().isEmpty());

        lock.release();
        // Without a second prepare, the same store reads and writes once the hold is gone.
        QCOMPARE(store.plans(), QStringList{u"日常"_s});
        QVERIFY(store.addPlan(u"新"_s));
    }

    void storesDoNotShareConnections()
    {
        auto one = freshStore();
        // A second file sits in the same folder.
        const QString otherPath = dir_->filePath(u"other.dat"_s);
        Store two(otherPath);
        QVERIFY(two.prepare());
        QVERIFY(one->addPlan(u"one"_s));
        QVERIFY(two.addPlan(u"two"_s));
        // Each store sees only the plan in its own file.
        QCOMPARE(one->plans(), QStringList{u"one"_s});
        QCOMPARE(two.plans(), QStringList{u"two"_s});
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
