// Plan files: the exact format and encodings, the round trip through a real data.dat, the
// refusals, damaged files, and the same through the command line.
#include "app/singleinstance.h"
#include "core/settings.h"
#include "core/store.h"
#include "editor/plancommands.h"
#include "editor/qhpfile.h"
#include "support/storelock.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace vododa;

namespace {

QByteArray gbk(const char *hex)
{
    return QByteArray::fromHex(hex);
}
const QByteArray shi = gbk("cac7"), fou = gbk("b7f1");

BellRow point(const QString &time, const QString &target, const QString &end, int vol,
              const QString &days /* Sun..Sat */, const QString &zones = "10100000")
{
    BellRow r;
    r.plan = "作息";
    r.playtime = time;
    r.playname = target;
    r.endtime = end;
    r.endtimeNull = end.isEmpty();
    r.volu = vol;
    for (int i = 0; i < 7; ++i)
        r.xq[i] = days.at(i) == QLatin1Char('1') ? QStringLiteral("是") : QStringLiteral("否");
    r.playqu = zones;
    r.playquNull = false;
    return r;
}

struct Folder {
    Folder()
    {
        store = std::make_unique<Store>(dir.filePath("data.dat"));
        QVERIFY(store->prepare());
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
};

// Eleven lines of one point in GBK, CR LF after each.
QByteArray group(const QByteArray &time, const QByteArray &target, const QByteArray &end,
                 const QByteArray &vol, const QList<QByteArray> &flags)
{
    QByteArray g = time + "\r\n" + target + "\r\n" + end + "\r\n" + vol + "\r\n";
    for (const QByteArray &f : flags)
        g += f + "\r\n";
    return g;
}

QList<QByteArray> weekdaysMonFri()
{
    return {shi, shi, shi, shi, shi, fou, fou};
}

} // namespace

class TestQhpFile : public QObject {
    Q_OBJECT
private slots:
    void roundTripLosesOnlyZoneMasks();
    void exportIsGbkWithCrLfOrUtf8WithBom();
    void gbkFileFromWindowsImportsWithNamesIntact();
    void refusals_data();
    void refusals();
    void namesAndSizes();
    void damagedFilesNeverHalfImport();
    void commandLine();
    void planListWritesNothing_data();
    void planListWritesNothing();
    void planListOnLockedStore();
    void shippedSamplePlan();
};

void TestQhpFile::roundTripLosesOnlyZoneMasks()
{
    Folder f;
    const QString plan = QStringLiteral("作息");
    QVERIFY(f.store->addPlan(plan));
    const QList<BellRow> points = {
        point("7:05:00", "bell3", "7:06:00", 80, "0111110"),
        point("12:00:00", "/srv/music/it's.wav", "", 60, "1000001"),
        point("8:00:00", "/srv/音乐/早操/", "", 0, "0000000", "11111111"),
    };
    for (const BellRow &p : points)
        QVERIFY(f.store->addPoint(p));
    const QString path = f.dir.filePath("plan.QHP");
    QVERIFY(QhpFile::exportPlan(*f.store, plan, path));
    const QList<BellRow> before = f.store->planPoints(plan);
    QVERIFY(f.store->deletePlan(plan));

    const QhpFile::Imported r = QhpFile::importPlan(*f.store, path);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.name, plan);
    QCOMPARE(r.points, 3);
    const QList<BellRow> after = f.store->planPoints(plan);
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i) {
        QCOMPARE(after[i].playtime, before[i].playtime);
        QCOMPARE(after[i].playname, before[i].playname);
        QCOMPARE(after[i].endtime, before[i].endtime);
        QCOMPARE(after[i].volu, before[i].volu);
        for (int d = 0; d < 7; ++d)
            QCOMPARE(after[i].xq[d], before[i].xq[d]);
        QVERIFY(after[i].playquNull); // zone masks are not carried
    }
    QVERIFY(after[1].endtime.isEmpty()); // the single blank came back as no stop time
}

void TestQhpFile::exportIsGbkWithCrLfOrUtf8WithBom()
{
    const QByteArray bytes =
        QhpFile::write(QStringLiteral("早操"), {point("7:05:00", "上课铃", "", 100, "1000001")});
    QByteArray expected = "QHvododa\r\n" + gbk("d4e7b2d9") + "\r\n" +
        group("7:05:00", gbk("c9cfbfcec1e5"), " ", "100", {fou, fou, fou, fou, fou, shi, shi});
    QCOMPARE(bytes, expected);
    // An empty plan is two lines.
    QCOMPARE(QhpFile::write("p", {}), QByteArray("QHvododa\r\np\r\n"));
    // A character GBK lacks: the whole file in UTF-8 with a byte-order mark.
    const QByteArray utf8 = QhpFile::write(QStringLiteral("早操🔔"), {});
    QCOMPARE(utf8, QByteArray("\xEF\xBB\xBF") + QStringLiteral("QHvododa\r\n早操🔔\r\n").toUtf8());
    QCOMPARE(QhpFile::read(utf8).plan.name, QStringLiteral("早操🔔"));
}

void TestQhpFile::gbkFileFromWindowsImportsWithNamesIntact()
{
    Folder f;
    // As a Chinese Windows PC writes it: GBK, CR LF, the name with blanks around it, a
    // volume with blanks around it, a point without a stop time and one with.
    const QByteArray bytes = "QHvododa\r\n  " + gbk("d4e7b2d9") + "  \r\n" +
        group("7:05:00", gbk("c9cfbfcec1e5") + ".wav", " ", " 80 ", weekdaysMonFri()) +
        group("8:00:00", "bell1", "8:00:30", "100", weekdaysMonFri());
    const QhpFile::Imported r = QhpFile::importPlan(*f.store, f.file("win.qhp", bytes));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(f.store->plans(), QStringList{QStringLiteral("早操")});
    const auto pts = f.store->planPoints(QStringLiteral("早操"));
    QCOMPARE(pts.size(), 2);
    QCOMPARE(pts[0].playname, QStringLiteral("上课铃.wav"));
    QVERIFY(pts[0].endtime.isEmpty());
    QCOMPARE(pts[0].volu, 80);
    QCOMPARE(pts[0].xq[2], QStringLiteral("是"));
    QCOMPARE(pts[0].xq[0], QStringLiteral("否"));
    QCOMPARE(pts[1].endtime, QStringLiteral("8:00:30"));
}

void TestQhpFile::refusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    const QByteArray head = "QHvododa\r\nplan\r\n";
    const QByteArray ok = group("7:00:00", "bell1", " ", "100", weekdaysMonFri());
    QTest::newRow("empty file") << QByteArray() << "错误的QHvododa存档文件!";
    QTest::newRow("header with blank")
        << QByteArray("QHvododa \r\nplan\r\n") << "错误的QHvododa存档文件!";
    QTest::newRow("other header") << QByteArray("QHbell\r\nplan\r\n") << "错误的QHvododa存档文件!";
    QTest::newRow("ends before name")
        << QByteArray("QHvododa\r\n") << "计划文件在第2行之前就结束了，缺少计划名，无法导入计划！";
    QTest::newRow("blank name") << QByteArray("QHvododa\r\n   \r\n") << "数据有误!";
    QTest::newRow("taken, case folded")
        << QByteArray("QHvododa\r\nTAKEN\r\n") << "TAKEN 计划已存在于计划列表中，无法导入计划！";
    QTest::newRow("ends inside a group")
        << head + ok + "8:00:00\r\nbell2\r\n"
        << "计划文件在第16行意外结束：最后一个铃点不完整（每个铃点应有11行），无法导入计划！";
    QTest::newRow("blank line after last group")
        << head + ok + "\r\n"
        << "计划文件在第15行意外结束：最后一个铃点不完整（每个铃点应有11行），无法导入计划！";
    QTest::newRow("time not a time")
        << head + ok + group("25:00:00", "bell1", " ", "1", weekdaysMonFri())
        << "计划文件第14行的播放时间“25:00:00”不是正确的时间，无法导入计划！";
    QTest::newRow("stop not a time")
        << head + group("7:00:00", "bell1", "later", "1", weekdaysMonFri())
        << "计划文件第5行的结束时间“later”不是正确的时间，无法导入计划！";
    QTest::newRow("volume 101") << head + group("7:00:00", "bell1", " ", "101", weekdaysMonFri())
                                << "计划文件第6行的音量“101”不是0-100的整数，无法导入计划！";
    QTest::newRow("volume fraction")
        << head + group("7:00:00", "bell1", " ", "5.5", weekdaysMonFri())
        << "计划文件第6行的音量“5.5”不是0-100的整数，无法导入计划！";
    QTest::newRow("volume negative")
        << head + group("7:00:00", "bell1", " ", "-1", weekdaysMonFri())
        << "计划文件第6行的音量“-1”不是0-100的整数，无法导入计划！";
    QTest::newRow("flag not yes/no")
        << head + group("7:00:00", "bell1", " ", "1", {shi, shi, shi, "Y", shi, fou, fou})
        << "计划文件第10行的星期标志“Y”应为“是”或“否”，无法导入计划！";
}

void TestQhpFile::refusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    Folder f;
    QVERIFY(f.store->addPlan("taken"));
    const QhpFile::Imported r = QhpFile::importPlan(*f.store, f.file("x.qhp", bytes));
    QCOMPARE(r.error, message);
    QCOMPARE(f.store->plans(), QStringList{"taken"});
    QVERIFY(f.store->planPoints("plan").isEmpty());
}

void TestQhpFile::namesAndSizes()
{
    Folder f;
    for (int i = 0; i < 25; ++i)
        QVERIFY(f.store->addPlan(QStringLiteral("计划%1").arg(i)));
    // Twelve characters, with 25 plans present, and no points: all accepted.
    const QString twelve = QStringLiteral("一二三四五六七八九十甲乙");
    const QhpFile::Imported r =
        QhpFile::importPlan(*f.store, f.file("n.qhp", "QHvododa\r\n" + twelve.toUtf8() + "\r\n"));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(f.store->plans().size(), 26);
    QCOMPARE(f.store->plans().last(), twelve);
    QCOMPARE(r.points, 0);
    // A file written on Linux with LF alone reads the same.
    const QhpFile::Imported lf = QhpFile::importPlan(
        *f.store,
        f.file("lf.qhp", "QHvododa\nlf\n7:00:00\nbell1\n \n50\n是\n是\n是\n是\n是\n否\n否\n"));
    QVERIFY2(lf.ok(), qPrintable(lf.error));
    QCOMPARE(f.store->planPoints("lf").size(), 1);
    // A file that is not there.
    QVERIFY(!QhpFile::importPlan(*f.store, f.dir.filePath("none.qhp")).ok());
}

void TestQhpFile::damagedFilesNeverHalfImport()
{
    QList<BellRow> pts;
    for (int i = 0; i < 5; ++i)
        pts << point(QStringLiteral("%1:30:00").arg(8 + i),
                     QStringLiteral("/srv/音乐/%1.wav").arg(i),
                     i % 2 ? "" : QStringLiteral("%1:31:00").arg(8 + i), 20 * i, "0111110");
    const QByteArray whole = QhpFile::write(QStringLiteral("校园作息"), pts);
    Folder f;
    // Every cut: either refused with nothing stored, or (cut at a group's end) whole groups.
    for (int cut = 0; cut < whole.size(); ++cut) {
        const QhpFile::Imported r =
            QhpFile::importPlan(*f.store, f.file("cut.qhp", whole.left(cut)));
        const QStringList plans = f.store->plans();
        if (r.ok()) {
            QCOMPARE(plans.size(), 1);
            QCOMPARE(f.store->planPoints(plans[0]).size(), r.points);
            QVERIFY(f.store->deletePlan(plans[0]));
        } else {
            QVERIFY2(plans.isEmpty(), qPrintable(QStringLiteral("cut %1").arg(cut)));
        }
    }
    // Garbled bytes: refused or read, never stored in part, never a crash.
    QRandomGenerator rng(8);
    for (int round = 0; round < 300; ++round) {
        QByteArray b = whole;
        const int flips = 1 + int(rng.bounded(4));
        for (int k = 0; k < flips; ++k)
            b[int(rng.bounded(b.size()))] = char(rng.bounded(256));
        const QhpFile::Imported r = QhpFile::importPlan(*f.store, f.file("g.qhp", b));
        const QStringList plans = f.store->plans();
        if (r.ok()) {
            QCOMPARE(plans.size(), 1);
            QCOMPARE(f.store->planPoints(plans[0]).size(), r.points);
            QVERIFY(f.store->deletePlan(plans[0]));
        } else {
            QVERIFY(!r.error.isEmpty());
            QVERIFY(plans.isEmpty());
        }
    }
}

void TestQhpFile::commandLine()
{
    QTemporaryDir home;
    const QString exe = QStringLiteral(VODODA_BINARY_DIR "/vododa");
    QVERIFY2(QFile::exists(exe), "build the vododa target first");
    const auto run = [&](const QStringList &args, QString *out = nullptr, QString *err = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VODODA_HOME", home.path());
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        p.start(exe, args);
        if (!p.waitForFinished(30000))
            return -99;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -98;
    };
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(home.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(bytes);
        return file.fileName();
    };
    // The program itself runs on this folder: the plan commands still work beside it.
    SingleInstance running(home.path());
    QVERIFY(running.acquire());
    QString out, err;
    QCOMPARE(run({"--help"}, &out), 0);
    for (const char *opt : {"--plans", "--import-plan", "--export-plan", "--use-plan"})
        QVERIFY(out.contains(QLatin1String(opt)));

    const QByteArray plan = "QHvododa\r\n  " + gbk("d4e7b2d9") + " \r\n" +
        group("7:05:00", "bell1", " ", "80", weekdaysMonFri());
    const QString good = write("good.qhp", plan);
    QCOMPARE(run({"--import-plan", good}, &out, &err), 0);
    QVERIFY2(err.isEmpty(), qPrintable(err));
    // Twice: refused with the operator's message, exit 1.
    QCOMPARE(run({"--import-plan", good}, &out, &err), 1);
    QCOMPARE(err.trimmed(), QStringLiteral("早操 计划已存在于计划列表中，无法导入计划！"));
    // Damaged files: refused, nothing stored.
    const QByteArray other =
        "QHvododa\r\nother\r\n" + group("7:05:00", "bell1", " ", "80", weekdaysMonFri());
    QCOMPARE(run({"--import-plan", write("cut.qhp", other.left(other.size() - 6))}, &out, &err), 1);
    QVERIFY(err.contains(QStringLiteral("意外结束")));
    QCOMPARE(run({"--import-plan",
                  write("bad.qhp",
                        "QHvododa\r\nx\r\n" + group("7:00", "a", " ", "abc", weekdaysMonFri()))},
                 &out, &err),
             1);
    QVERIFY(err.contains(QStringLiteral("第6行的音量")));
    QCOMPARE(run({"--import-plan", write("hdr.qhp", "hello\r\n")}, &out, &err), 1);
    QCOMPARE(err.trimmed(), QStringLiteral("错误的QHvododa存档文件!"));
    QCOMPARE(run({"--import-plan"}, &out, &err), 2);

    // The list, with the active plan marked.
    QCOMPARE(run({"--use-plan", QStringLiteral("早操")}, &out, &err), 0);
    QCOMPARE(run({"--plans"}, &out, &err), 0);
    QCOMPARE(out, QStringLiteral("早操\t使用中\n"));
    QCOMPARE(run({"--use-plan", "none"}, &out, &err), 1);

    // Export: byte for byte what the plan manager writes.
    const QString exported = home.filePath("out.qhp");
    QCOMPARE(run({"--export-plan", QStringLiteral("早操"), exported}, &out, &err), 0);
    QFile e(exported);
    QVERIFY(e.open(QIODevice::ReadOnly));
    QCOMPARE(e.readAll(),
             "QHvododa\r\n" + gbk("d4e7b2d9") + "\r\n" +
                 group("7:05:00", "bell1", " ", "80", weekdaysMonFri()));
    QCOMPARE(run({"--export-plan", "none", exported}, &out, &err), 1);
    QCOMPARE(err.trimmed(), QStringLiteral("没有名为“none”的计划！"));
    QCOMPARE(run({"--export-plan", QStringLiteral("早操"), home.filePath("no/such/dir/x.qhp")},
                 &out, &err),
             1);

    Store store(home.filePath("data.dat"));
    QVERIFY(store.prepare());
    QCOMPARE(store.plans(), QStringList{QStringLiteral("早操")});
    QCOMPARE(store.planPoints(QStringLiteral("早操")).size(), 1);
}

void TestQhpFile::planListWritesNothing_data()
{
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<QString>("listed");
    QTest::newRow("no data.dat") << QByteArray() << QString();
    QTest::newRow("empty data.dat") << QByteArray("") << QString();
    // A store made elsewhere with the plans only.
    QTemporaryDir dir;
    const QString path = dir.filePath("data.dat");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "made");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE main (\"计划名\" TEXT)"));
        QVERIFY(q.exec("INSERT INTO main VALUES ('早操')"));
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase("made");
    QFile made(path);
    QVERIFY(made.open(QIODevice::ReadOnly));
    QTest::newRow("plans table only") << made.readAll() << QStringLiteral("早操\t-\n");
}

// Listing the plans reads the store and never writes it: no file is made, no table added.
void TestQhpFile::planListWritesNothing()
{
    QFETCH(QByteArray, store);
    QFETCH(QString, listed);
    QTemporaryDir home;
    const QString path = home.filePath("data.dat");
    if (!store.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(store);
    }
    QString out, err;
    QTextStream o(&out), e(&err);
    QCOMPARE(PlanCommands::run({"--plans"}, home.path(), o, e), 0);
    QCOMPARE(out, listed);
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QCOMPARE(QFile::exists(path), !store.isNull());
    if (!store.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == store);
    }
}

// A store another program is using is reported as in use, never as damaged.
void TestQhpFile::planListOnLockedStore()
{
    QTemporaryDir home;
    Folder made;
    QVERIFY(made.store->addPlan("早操"));
    QVERIFY(QFile::copy(made.dir.filePath("data.dat"), home.filePath("data.dat")));
    test::StoreLock lock(home.filePath("data.dat"), test::StoreLock::Exclusive,
                         test::StoreLock::OtherProcess);
    QString out, err;
    QTextStream o(&out), e(&err);
    QCOMPARE(PlanCommands::run({"--plans"}, home.path(), o, e), 1);
    QVERIFY(out.isEmpty());
    QVERIFY2(err.contains(QStringLiteral("正被其他程序使用")), qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("损坏")) && !err.contains(QStringLiteral("替换")),
             qPrintable(err));
    lock.release();
    QCOMPARE(PlanCommands::run({"--plans"}, home.path(), o, e), 0);
    QCOMPARE(out, QStringLiteral("早操\t-\n"));
}

void TestQhpFile::shippedSamplePlan()
{
    // The plan `make run` imports: whole, in GBK, every target a quick bell or the music folder.
    QFile file(QStringLiteral(VODODA_SOURCE_DIR "/assets/sample-plan.qhp"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString asUtf8 = utf8.decode(bytes);
    QVERIFY(utf8.hasError()); // GBK, as from a Chinese Windows PC
    const QhpRead r = QhpFile::read(bytes);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.plan.name, QStringLiteral("示例作息"));
    QVERIFY(r.plan.points.size() >= 20);
    for (const BellRow &p : r.plan.points)
        QVERIFY2(p.playname.startsWith("bell") || p.playname == "music", qPrintable(p.playname));
    // Imported and exported again: byte for byte the same file.
    Folder f;
    QVERIFY(QhpFile::importPlan(*f.store, file.fileName()).ok());
    const QString out = f.dir.filePath("again.qhp");
    QVERIFY(QhpFile::exportPlan(*f.store, r.plan.name, out));
    QFile again(out);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), bytes);
}

QTEST_GUILESS_MAIN(TestQhpFile)
#include "test_qhpfile.moc"
