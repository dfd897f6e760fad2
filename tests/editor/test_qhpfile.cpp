// Plan files: the exact format and encodings, the round trip through a real data.dat, the
// refusals, damaged and hostile files, and the plan manager's menu.
#include "core/settings.h"
#include "core/store.h"
#include "core/sysfile.h"
#include "editor/plancommands.h"
#include "editor/qhpfile.h"
#include "editorfixture.h"
#include "support/storelock.h"
#include "support/windowsskips.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <future>
#include <sys/stat.h>
#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

using namespace vododa;

namespace {

// Returns the raw bytes the hex digits spell, with no check of any encoding; the tests spell GBK
// text this way so that it reaches the importer as bytes and never passes through a QString.
QByteArray gbk(const char *hex)
{
    return QByteArray::fromHex(hex);
}
// The two weekday flag values as file bytes; the Windows-file test shows the import storing shi as
// 是 and fou as 否.
const QByteArray shi = gbk("cac7"), fou = gbk("b7f1");

// Builds a row in plan 作息; days is read in Sunday-to-Saturday order and must have at least seven
// characters, '1' giving 是 and any other character 否, so "0111110" sets xq[1] to xq[5], Monday to
// Friday. The zone mask defaults to a non-null "10100000", which lets the round trip show that
// import drops it.
BellRow point(const QString &time, const QString &target, const QString &end, int vol,
              const QString &days /* Sun..Sat */, const QString &zones = "10100000")
{
    BellRow r;
    r.plan = "作息";
    r.playtime = time;
    r.playname = target;
    r.endtime = end;
    // An empty stop time is marked absent through the null flag as well as by the empty text.
    r.endtimeNull = end.isEmpty();
    r.volu = vol;
    for (int i = 0; i < 7; ++i)
        r.xq[i] = days.at(i) == QLatin1Char('1') ? QStringLiteral("是") : QStringLiteral("否");
    r.playqu = zones;
    r.playquNull = false;
    return r;
}

// Takes the row by value and hands back the copy with only its plan replaced, for points that
// belong to plan "p" rather than 作息.
BellRow inPlan(const QString &plan, BellRow r)
{
    r.plan = plan;
    return r;
}

// A temporary folder holding a freshly prepared data.dat. dir is declared before store, so it
// exists when the constructor names the file, and it is destroyed after the store, so the store is
// closed before its folder is removed.
struct Folder {
    Folder()
    {
        store = std::make_unique<Store>(dir.filePath("data.dat"));
        QVERIFY(store->prepare());
    }
    // Writes bytes to name in the folder, truncating any earlier file of that name, so a loop can
    // reuse one name. The file is closed when f goes out of scope, before the caller reads it. A
    // failed open calls qFatal and ends the whole run.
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
    // Four value lines, then one line per flag; with the seven flags every caller passes, a group
    // is the eleven lines a point takes. Each line, the last included, ends in CR LF, and a stop
    // time of one blank is the file's form for no stop time.
    QByteArray g = time + "\r\n" + target + "\r\n" + end + "\r\n" + vol + "\r\n";
    for (const QByteArray &f : flags)
        g += f + "\r\n";
    return g;
}

// Flags in the file's own order, Monday first and Sunday last, as the export test shows: Monday to
// Friday set, the weekend unset.
QList<QByteArray> weekdaysMonFri()
{
    return {shi, shi, shi, shi, shi, fou, fou};
}

// A file that cannot be read yields a marker text rather than empty bytes, so it never compares
// equal to an empty file or to earlier contents.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// The kind of what stands at path, without following a link; 0 when nothing does.
mode_t kindAt(const QString &path)
{
    // lstat reports a link as a link rather than as what it points to, and only the file-type bits
    // are kept, so a refused export can be checked to have left the same kind of thing at its
    // path.
    struct stat st { };
    return sysfile::lstat(path, &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// Makes a FIFO that only its owner may read or write. On Windows it returns false, and the rows
// that need it are skipped there.
bool makeFifo(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return false;
#else
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
}

// Imports on a thread of its own, so that an import that waits forever fails the test instead
// of hanging it: after the bound, a writer opens and closes the pipe to set the reader free.
QhpFile::Imported importWithin(Store &store, const QString &path, bool *ended)
{
    // std::launch::async forces a thread of its own. The lambda captures store and path by
    // reference, which holds because job.get() is reached before this function returns.
    auto job = std::async(std::launch::async, [&] { return QhpFile::importPlan(store, path); });
    *ended = job.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
#ifndef Q_OS_WIN
    // With a reader blocked on the FIFO, a non-blocking open for writing succeeds and closing it
    // gives the reader end of file. If nobody reads, the open fails and nothing is done. An import
    // stuck on anything other than a FIFO still blocks get().
    if (!*ended && kindAt(path) == S_IFIFO) {
        const int w = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (w >= 0)
            ::close(w);
    }
#endif
    // After a timeout the result is still awaited; the caller's check on ended is what reports the
    // wait.
    return job.get();
}

} // namespace

// QtTest runs the private slots in the order declared, and each slot ending in _data supplies the
// rows for the slot of the same name without that ending.
class TestQhpFile : public QObject {
    Q_OBJECT
private slots:
    void roundTripLosesOnlyZoneMasks();
    void exportIsGbkWithCrLfOrUtf8WithBom();
    void gbkOnlyWhenItReadsBack_data();
    void gbkOnlyWhenItReadsBack();
    void gbkFileFromWindowsImportsWithNamesIntact();
    void timesAreStoredAsTheEditorWrites_data();
    void timesAreStoredAsTheEditorWrites();
    void refusals_data();
    void refusals();
    void namesAndSizes();
    void damagedFilesNeverHalfImport();
    void planListWritesNothing_data();
    void planListWritesNothing();
    void planListOnLockedStore();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void exportNeedsAReadableStore_data();
    void exportNeedsAReadableStore();
    void exportReplacesOnlyARegularFile_data();
    void exportReplacesOnlyARegularFile();
    void planManagerKeepsOffTheProgramsFiles();
    void shippedSamplePlan();
};

// Exports three points, deletes the plan and imports the file again, comparing every field but the
// zone mask. The points cover a stop time and none, a quote in a path, volume 0, no weekdays, a
// folder target ending in a slash and a mask of all ones.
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
    QVERIFY(QhpFile::exportPlan(*f.store, plan, path).ok());
    // Read back from the store rather than taken from points, so both sides are in the stored form
    // the import produces.
    const QList<BellRow> before = f.store->planPoints(plan);
    // The import refuses a name already in the list, so the plan must be gone first.
    QVERIFY(f.store->deletePlan(plan));

    const QhpFile::Imported r = QhpFile::importPlan(*f.store, path);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.name, plan);
    QCOMPARE(r.points, 3);
    const QList<BellRow> after = f.store->planPoints(plan);
    QCOMPARE(after.size(), before.size());
    // The index-by-index comparison relies on planPoints giving the same order before and after.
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

// write only builds bytes and touches no file. In the expected bytes, days "1000001" (Sunday and
// Saturday in the row's order) come out as five fou then two shi, because the file lists Monday
// first; the empty stop time is written as one blank.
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
    // The BOM comes first, and the line endings stay CR LF in the UTF-8 form.
    QCOMPARE(utf8, QByteArray("\xEF\xBB\xBF") + QStringLiteral("QHvododa\r\n早操🔔\r\n").toUtf8());
    // read recognises the BOM and decodes the rest as UTF-8, so the name outside GBK comes back
    // whole.
    QCOMPARE(QhpFile::read(utf8).plan.name, QStringLiteral("早操🔔"));
}

// The gbk column says whether the writer must choose GBK; every row must read back unchanged
// either way.
void TestQhpFile::gbkOnlyWhenItReadsBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("gbk");
    QTest::newRow("Chinese") << QStringLiteral("早操") << QStringLiteral("上课铃.wav") << true;
    // iconv writes the euro sign as 0x80, which GBK itself lacks.
    QTest::newRow("euro sign") << QStringLiteral("作息") << QStringLiteral("€.wav") << false;
    // 茅 is C3 A9 in GBK, which is é in UTF-8: a plan of no points (no weekday flags, whose
    // GBK bytes are no UTF-8) would read back as UTF-8.
    QTest::newRow("GBK bytes that are UTF-8") << QStringLiteral("茅") << QString() << false;
    QTest::newRow("outside GBK") << QStringLiteral("早操🔔") << QStringLiteral("bell1") << false;
}

// The writer's choice is judged by its result: a file without a BOM is the GBK form, and whatever
// was chosen must read back to the same name and target.
void TestQhpFile::gbkOnlyWhenItReadsBack()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    QFETCH(bool, gbk);
    QList<BellRow> points;
    // An empty target means a plan with no points, which is what the 茅 row needs: only the header
    // and the name line.
    if (!target.isEmpty())
        points << point("7:05:00", target, "", 100, "1000001");
    const QByteArray bytes = QhpFile::write(name, points);
    // The UTF-8 fallback always starts with a BOM and the GBK form never does, so the BOM alone
    // tells which encoding was chosen.
    QCOMPARE(!bytes.startsWith("\xEF\xBB\xBF"), gbk);
    const QhpRead back = QhpFile::read(bytes);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.plan.name, name);
    QCOMPARE(back.plan.points.size(), points.size());
    if (!points.isEmpty())
        QCOMPARE(back.plan.points[0].playname, target);
}

// Blanks around the name and around the volume are trimmed, and a one-blank stop line becomes no
// stop time. Flags are Monday first, so xq[2] (Tuesday) is 是 and xq[0] (Sunday) is 否. The third
// target's lone 0x80 byte is read as the euro sign.
void TestQhpFile::gbkFileFromWindowsImportsWithNamesIntact()
{
    Folder f;
    // As a Chinese Windows PC writes it: GBK, CR LF, the name with blanks around it, a
    // volume with blanks around it, a point without a stop time and one with.
    const QByteArray bytes = "QHvododa\r\n  " + gbk("d4e7b2d9") + "  \r\n" +
        group("7:05:00", gbk("c9cfbfcec1e5") + ".wav", " ", " 80 ", weekdaysMonFri()) +
        group("8:00:00", "bell1", "8:00:30", "100", weekdaysMonFri()) +
        // Windows writes the euro sign as 0x80.
        group("9:00:00", "\x80" + gbk("c9cfbfcec1e5"), " ", "100", weekdaysMonFri());
    const QhpFile::Imported r = QhpFile::importPlan(*f.store, f.file("win.qhp", bytes));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(f.store->plans(), QStringList{QStringLiteral("早操")});
    const auto pts = f.store->planPoints(QStringLiteral("早操"));
    QCOMPARE(pts.size(), 3);
    QCOMPARE(pts[0].playname, QStringLiteral("上课铃.wav"));
    QVERIFY(pts[0].endtime.isEmpty());
    QCOMPARE(pts[0].volu, 80);
    QCOMPARE(pts[0].xq[2], QStringLiteral("是"));
    QCOMPARE(pts[0].xq[0], QStringLiteral("否"));
    QCOMPARE(pts[1].endtime, QStringLiteral("8:00:30"));
    QCOMPARE(pts[2].playname, QStringLiteral("€上课铃"));
}

// Each row gives the file's start and stop text and the text the store must hold: the hour without
// a leading zero, minutes and seconds with two digits, seconds of 00 when absent, and a blank or
// empty stop stored empty. For example "7:6:3" becomes "7:06:03".
void TestQhpFile::timesAreStoredAsTheEditorWrites_data()
{
    QTest::addColumn<QByteArray>("play");
    QTest::addColumn<QByteArray>("stop");
    QTest::addColumn<QString>("storedPlay");
    QTest::addColumn<QString>("storedStop");
    QTest::newRow("leading zeros") << QByteArray("07:05:00") << QByteArray("08:00:30") << "7:05:00"
                                   << "8:00:30";
    QTest::newRow("one digit each") << QByteArray("7:5") << QByteArray("7:6:3") << "7:05:00"
                                    << "7:06:03";
    QTest::newRow("blanks, no seconds") << QByteArray(" 07:05 ") << QByteArray(" ") << "7:05:00"
                                        << "";
    QTest::newRow("midnight") << QByteArray("0:0:0") << QByteArray() << "0:00:00"
                              << "";
    QTest::newRow("already so") << QByteArray("23:59:59") << QByteArray("23:59:59") << "23:59:59"
                                << "23:59:59";
}

void TestQhpFile::timesAreStoredAsTheEditorWrites()
{
    QFETCH(QByteArray, play);
    QFETCH(QByteArray, stop);
    QFETCH(QString, storedPlay);
    QFETCH(QString, storedStop);
    Folder f;
    const QhpFile::Imported r = QhpFile::importPlan(
        *f.store,
        f.file("t.qhp", "QHvododa\r\np\r\n" + group(play, "bell1", stop, "50", weekdaysMonFri())));
    QVERIFY2(r.ok(), qPrintable(r.error));
    const QList<BellRow> pts = f.store->planPoints("p");
    QCOMPARE(pts.size(), 1);
    QCOMPARE(pts[0].playtime, storedPlay);
    QCOMPARE(pts[0].endtime, storedStop);
    // The clash check of the editor compares the text it writes.
    QCOMPARE(f.store->pointsAtTime("p", storedPlay).size(), 1);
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
    // The store already holds "taken", so this row shows names are compared without regard to
    // case; the message quotes the name as the file spells it.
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

    // Names that would break a line of --plans or of bell.ini.
    const QString control =
        "计划文件第2行的计划名含有制表符、回车、换行等控制字符或看不见的字符，无法导入计划！";
    QTest::newRow("name with a tab") << QByteArray("QHvododa\r\na\tb\r\n") << control;
    // The explicit length keeps the bytes after the NUL, which the char-pointer constructor would
    // cut off at the NUL.
    QTest::newRow("name with NUL") << QByteArray("QHvododa\r\na\0b\r\n", 16) << control;
    QTest::newRow("name with CR") << QByteArray("QHvododa\r\na\rb\r\n") << control;
    QTest::newRow("name with escape") << QByteArray("QHvododa\r\n\x1b[2Jx\r\n") << control;
    QTest::newRow("name with NEL") << QByteArray("QHvododa\r\na\xC2\x85\x62\r\n") << control;
    QTest::newRow("name with line separator")
        << QByteArray("QHvododa\r\na\xE2\x80\xA8\x62\r\n") << control;
    QTest::newRow("name with a zero-width space")
        << QByteArray("QHvododa\r\na\xE2\x80\x8B\x62\r\n") << control;
    // The limit is counted in characters: 65 copies of 课 are 195 bytes in UTF-8, and the row is
    // refused for the 65th character.
    QTest::newRow("name of 65 characters")
        << QByteArray("QHvododa\r\n") + QString(65, u'课').toUtf8() + "\r\n"
        << QString("计划文件第2行的计划名超过 64 个字，无法导入计划！");

    // Bytes that are no text: refused with their line, never stored as U+FFFD.
    const QByteArray gbkHead = "QHvododa\r\n" + gbk("d4e7b2d9") + "\r\n";
    QTest::newRow("GBK: byte 0xFF")
        << gbkHead + group("7:00:00", gbk("c9cf") + "\xff.wav", " ", "1", weekdaysMonFri())
        << "计划文件第4行有无法识别的字节（既不是UTF-8也不是GBK的文字），无法导入计划！";
    // The name's last character lacks its second byte, so a GBK character is cut by the line end.
    QTest::newRow("GBK: character cut at the line end")
        << "QHvododa\r\n" + gbk("d4e7b2") + "\r\n"
        << "计划文件第2行有无法识别的字节（既不是UTF-8也不是GBK的文字），无法导入计划！";
    QTest::newRow("UTF-8 with BOM: a Latin-1 byte")
        << "\xEF\xBB\xBF" + head + group("7:00:00", "caf\xe9.wav", " ", "1", weekdaysMonFri())
        << "计划文件第4行有无法识别的字节（既不是UTF-8也不是GBK的文字），无法导入计划！";

    // A line of megabytes is quoted in part.
    QTest::newRow("volume line of 3 MB")
        << head + group("7:00:00", "bell1", " ", QByteArray(3'000'000, '9'), weekdaysMonFri())
        << "计划文件第6行的音量“" + QString(40, QLatin1Char('9')) +
            "…”不是0-100的整数，无法导入计划！";
    // Control characters in a quoted value appear as their visible symbols, ␛ for ESC and ␉ for
    // TAB, so the message cannot move a terminal's cursor or split a line.
    QTest::newRow("control characters quoted visibly")
        << head + group("7:00:00", "bell1", " ", "\x1b[2J\t", weekdaysMonFri())
        << "计划文件第6行的音量“␛[2J␉”不是0-100的整数，无法导入计划！";
}

// The store starts with "taken" only. After any refusal that must still be the whole list, and
// plan "plan" must have no points: nothing of the refused file is kept.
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

// Twenty-five existing plans, a name of twelve characters and a file of only the header and name
// are all accepted. The new plan is expected last in the list, with zero points.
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

// Five points in GBK whose odd-numbered ones have no stop time and whose volumes run 0, 20 to 80.
// Every prefix from 0 bytes to one short of the whole is imported, and an accepted prefix must
// store exactly the points it reports. The plan is deleted each time, so every cut starts from an
// empty store.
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

// The limit is inclusive: a file of exactly maxBytes is imported, and one byte more is refused.
void TestQhpFile::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal"); // a part of the message; empty: imported
    QTest::newRow("device") << "device"
                            << "不是普通文件";
    QTest::newRow("pipe without a writer") << "pipe"
                                           << "不是普通文件";
    QTest::newRow("link to a device") << "link to device"
                                      << "不是普通文件";
    QTest::newRow("folder") << "folder"
                            << "是一个文件夹";
    QTest::newRow("one byte over the limit") << "over"
                                             << "太大（超过4 MB）";
    QTest::newRow("at the limit") << "at"
                                  << "";
    QTest::newRow("link to a plan file") << "link to plan"
                                         << "";
}

void TestQhpFile::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    SKIP_ROWS_ON_WINDOWS(
        QStringList({"device", "pipe without a writer", "link to a device", "link to a plan file"}),
        "Windows has no FIFOs nor device nodes, and QFile::link makes a "
        "shortcut there: an ordinary file the system does not follow");
    Folder f;
    const QString path = f.dir.filePath("x.QHP");
    const QByteArray plan =
        "QHvododa\r\np\r\n" + group("7:00:00", "bell1", " ", "1", weekdaysMonFri());
    // A plan padded with blanks after its volume to the given size.
    const auto padded = [&](qint64 size) {
        QByteArray b = "QHvododa\r\np\r\n7:00:00\r\nbell1\r\n \r\n1";
        const QByteArray rest = "\r\n" + group("", "", "", "", weekdaysMonFri()).mid(8);
        b += QByteArray(size - b.size() - rest.size(), ' ') + rest;
        return b;
    };
    // The device row reads /dev/zero directly; every other row reads x.QHP in the folder.
    const QString target = kind == "device" ? QStringLiteral("/dev/zero") : path;
    // A FIFO with no writer makes a blocking open wait, and importWithin sets that wait free after
    // its bound.
    if (kind == "pipe")
        QVERIFY(makeFifo(path));
    else if (kind == "link to device")
        QVERIFY(QFile::link("/dev/zero", path));
    else if (kind == "folder")
        QVERIFY(QDir(f.dir.path()).mkdir("x.QHP"));
    else if (kind == "over")
        f.file("x.QHP", padded(QhpFile::maxBytes + 1));
    else if (kind == "at")
        f.file("x.QHP", padded(QhpFile::maxBytes));
    else if (kind == "link to plan")
        QVERIFY(QFile::link(f.file("plan.qhp", plan), path));

    bool ended = false;
    QElapsedTimer took;
    took.start();
    // ended false means the import was still waiting on the file when the bound ran out.
    const QhpFile::Imported r = importWithin(*f.store, target, &ended);
    QVERIFY2(ended, "the import waited on the file");
    qInfo("%s: %lld ms", qPrintable(kind), took.elapsed());
    if (refusal.isEmpty()) {
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(f.store->planPoints("p").size(), 1);
    } else {
        QVERIFY2(r.error.contains(refusal), qPrintable(r.error));
        QVERIFY(f.store->plans().isEmpty());
    }
}

// In every row the export must fail with the read error and leave the earlier export file
// untouched.
void TestQhpFile::exportNeedsAReadableStore_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("removed") << "removed";
    QTest::newRow("damaged") << "damaged";
    QTest::newRow("locked by another program") << "locked";
}

void TestQhpFile::exportNeedsAReadableStore()
{
    QFETCH(QString, how);
    Folder f;
    QVERIFY(f.store->addPlan("p"));
    QVERIFY(f.store->addPoint(inPlan("p", point("7:00:00", "bell1", "", 50, "0111110"))));
    const QString path = f.file("p.QHP", "a good earlier export");
    const QString storePath = f.store->path();
    {
        // The connection is added in every row but opened only for the locked one. The braces end
        // its handle before removeDatabase, which expects no handle to remain.
        QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
        locker.setDatabaseName(storePath);
        if (how == "removed") {
            QVERIFY(QFile::remove(storePath));
        } else if (how == "damaged") {
            // Opening for writing truncates the store, and 8192 bytes of 'x' are not an SQLite
            // database.
            QFile file(storePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, 'x'));
        } else {
            QVERIFY(locker.open());
            QVERIFY(QSqlQuery(locker).exec("BEGIN EXCLUSIVE"));
        }
        QElapsedTimer took;
        took.start();
        // The time is logged because a locked store can make the read wait before it fails.
        const QhpFile::Exported r = QhpFile::exportPlan(*f.store, "p", path);
        qInfo("export on a %s store: %lld ms", qPrintable(how), took.elapsed());
        QVERIFY(!r.ok());
        QVERIFY2(r.error.contains("无法从数据文件读取计划“p”"), qPrintable(r.error));
        QCOMPARE(contents(path), QByteArray("a good earlier export"));
        if (how == "locked") {
            // The same export once the other program is done: the failure was the lock.
            QSqlQuery(locker).exec("ROLLBACK");
            locker.close();
            QVERIFY(QhpFile::exportPlan(*f.store, "p", path).ok());
            QVERIFY(contents(path).contains("7:00:00"));
        }
    }
    QSqlDatabase::removeDatabase("locker");
}

// Only a regular file at the path is replaced; the program's own data.dat and bell.ini are refused
// even when reached through a linked folder.
void TestQhpFile::exportReplacesOnlyARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal"); // a part of the message; empty: written
    QTest::newRow("regular file") << "file"
                                  << "";
    QTest::newRow("link to a file") << "link"
                                    << "不是普通文件";
    QTest::newRow("pipe") << "pipe"
                          << "不是普通文件";
    QTest::newRow("folder") << "folder"
                            << "是一个文件夹";
#ifndef Q_OS_WIN
    // Making a device node needs an effective user id of 0, so the row exists only then.
    if (::geteuid() == 0) // a device node of our own, as /dev/full
        QTest::newRow("device") << "device"
                                << "不是普通文件";
#endif
    QTest::newRow("data.dat") << "data.dat"
                              << "是本程序自己的";
    // Windows' names are the same file in any case; on Linux it is another file.
#ifdef Q_OS_WIN
    QTest::newRow("data.dat in capitals") << "DATA.DAT"
                                          << "是本程序自己的";
#else
    QTest::newRow("data.dat in capitals") << "DATA.DAT"
                                          << "";
#endif
    QTest::newRow("data.dat through a linked folder") << "linked data.dat"
                                                      << "是本程序自己的";
    QTest::newRow("bell.ini") << "bell.ini"
                              << "是本程序自己的";
}

// Afterwards the other plan file, bell.ini, the store's bytes and the plan's single point must all
// be unchanged, whether the export was written or refused.
void TestQhpFile::exportReplacesOnlyARegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    SKIP_ROWS_ON_WINDOWS(
        QStringList({"link to a file", "pipe", "data.dat through a linked folder"}),
        "Windows has no FIFOs, and QFile::link makes a shortcut there: an "
        "ordinary file the system does not follow");
    Folder f;
    QVERIFY(f.store->addPlan("p"));
    QVERIFY(f.store->addPoint(inPlan("p", point("7:00:00", "bell1", "", 50, "0111110"))));
    const QString ini = f.file("bell.ini", "[cs]\r\nhangfire=3\r\n");
    const QString other = f.file("other.QHP", "another plan file");
    QString path = f.dir.filePath("out.QHP");
    if (kind == "file")
        f.file("out.QHP", "an earlier export");
    else if (kind == "link")
        QVERIFY(QFile::link(other, path));
    else if (kind == "pipe")
        QVERIFY(makeFifo(path));
    else if (kind == "folder")
        QVERIFY(QDir(f.dir.path()).mkdir("out.QHP"));
#ifndef Q_OS_WIN
    else if (kind == "device")
        QCOMPARE(::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 7)), 0);
#endif
    else if (kind == "data.dat")
        path = f.store->path();
    else if (kind == "DATA.DAT")
        path = f.dir.filePath("DATA.DAT");
    else if (kind == "linked data.dat") {
        // "linked" is a link to the folder itself, so linked/data.dat reaches the store only once
        // the folder link is followed.
        QVERIFY(QFile::link(f.dir.path(), f.dir.filePath("linked")));
        path = f.dir.filePath("linked/data.dat");
    } else if (kind == "bell.ini")
        path = ini;
    // Kept so a refusal can be shown to leave the same kind of thing there: a pipe still a pipe, a
    // folder still a folder.
    const mode_t before = kindAt(path);
    // Snapshot of the store's bytes, compared once the export is done.
    const QByteArray store = contents(f.store->path());

    // bell.ini is named in the list of files the export must not replace.
    const QhpFile::Exported r = QhpFile::exportPlan(*f.store, "p", path, {ini});
    if (refusal.isEmpty()) {
        QVERIFY2(r.ok(), qPrintable(r.error));
        QVERIFY(contents(path).startsWith("QHvododa\r\np\r\n7:00:00"));
    } else {
        QVERIFY2(r.error.contains(refusal), qPrintable(r.error));
        QCOMPARE(kindAt(path), before);
    }
    QCOMPARE(contents(other), QByteArray("another plan file"));
    QCOMPARE(contents(ini), QByteArray("[cs]\r\nhangfire=3\r\n"));
    QCOMPARE(contents(f.store->path()), store);
    QCOMPARE(f.store->planPoints("p").size(), 1);
}

// Exporting from the plan manager's menu to bell.ini or data.dat is refused with the same message
// as exportPlan gives, and the file keeps its bytes. The path is queued before the export action
// is triggered.
void TestQhpFile::planManagerKeepsOffTheProgramsFiles()
{
    test::EditorFixture f(QStringLiteral("p"));
    QVERIFY(f.store->addPlan("p"));
    QVERIFY(f.store->addPoint(test::bell("p", "8:00:00", "bell2")));
    PlanManager *v = f.open();
    QVERIFY(v);
    for (const char *name : {"bell.ini", "data.dat"}) {
        const QString path = f.dir.filePath(QLatin1String(name));
        const QByteArray before = contents(path);
        Dialogs::queuePath(path);
        v->findChild<QAction *>("jihuaout")->trigger();
        QVERIFY2(f.shownTexts().last().contains("是本程序自己的"), name);
        QCOMPARE(contents(path), before);
    }
}

// A null array means no file is written, while an empty but non-null array makes a file of zero
// bytes; planListWritesNothing tells the two apart with isNull.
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
        // Replacing the query drops its hold on the connection before the connection is closed.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase("made");
    QFile made(path);
    QVERIFY(made.open(QIODevice::ReadOnly));
    // The file's bytes become the row's data, so the temporary folder may be removed when this
    // function returns.
    QTest::newRow("plans table only") << made.readAll() << QStringLiteral("早操\t-\n");
}

// Listing the plans reads the store and never writes it: no file is made, no table added.
void TestQhpFile::planListWritesNothing()
{
    // Listing must leave the folder as it was: a file exists afterwards only if one was written,
    // and its bytes are unchanged.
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
    // The store is made in another folder and copied, so the lock is taken on a complete store
    // another process holds.
    QTemporaryDir home;
    Folder made;
    QVERIFY(made.store->addPlan("早操"));
    QVERIFY(QFile::copy(made.dir.filePath("data.dat"), home.filePath("data.dat")));
    test::StoreLock lock(home.filePath("data.dat"), test::StoreLock::Exclusive,
                         test::StoreLock::OtherProcess);
    QString out, err;
    QTextStream o(&out), e(&err);
    // The lock must be reported as the store being in use, never as damage or a reason to replace
    // the file.
    QCOMPARE(PlanCommands::run({"--plans"}, home.path(), o, e), 3); // a query unanswered
    QVERIFY(out.isEmpty());
    QVERIFY2(err.contains(QStringLiteral("正被其他程序使用")), qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("损坏")) && !err.contains(QStringLiteral("替换")),
             qPrintable(err));
    lock.release();
    // out was left empty by the refused run, so it now holds only this second listing.
    QCOMPARE(PlanCommands::run({"--plans"}, home.path(), o, e), 0);
    QCOMPARE(out, QStringLiteral("早操\t-\n"));
}

// The sample must be the exporter's own form, GBK and CR LF with times as stored, because import
// then export must give back every byte; for example an hour written as "07" would come back as
// "7".
void TestQhpFile::shippedSamplePlan()
{
    // The plan `make run` imports: whole, in GBK, every target a quick bell or the music folder.
    QFile file(QStringLiteral(VODODA_SOURCE_DIR "/assets/sample-plan.qhp"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString asUtf8 = utf8.decode(bytes);
    // A decoding error proves the bytes are not UTF-8.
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
    QVERIFY(QhpFile::exportPlan(*f.store, r.plan.name, out).ok());
    QFile again(out);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), bytes);
}

// QTEST_MAIN creates an application object able to show widgets, which the plan manager test
// opens.
QTEST_MAIN(TestQhpFile)
#include "test_qhpfile.moc"
