// Saving a bell point: the nine checks in their order, the weekday clash, adding and editing
// against a real data.dat.
#include "core/settings.h"
#include "core/store.h"
#include "editor/pointsaver.h"
#include "support/storelock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;

namespace {

// A throwaway install for each test: a temporary folder with default settings and bell names, one
// small file at music/a.wav, and a prepared store holding an empty plan "p" that every test saves
// into. The settings come first because the store's path is taken from them.
struct Folder {
    Folder()
    {
        settings = std::make_unique<AppSettings>(dir.path());
        settings->ensureDefaultIni();
        settings->loadbells();
        QDir(dir.path()).mkpath(QStringLiteral("music"));
        touch(QStringLiteral("music/a.wav"));
        store = std::make_unique<Store>(settings->storePath());
        QVERIFY(store->prepare());
        QVERIFY(store->addPlan(QStringLiteral("p")));
    }
    // Creates or empties a file by a path relative to the temporary folder, so that a target
    // naming it passes the saver's existence check.
    void touch(const QString &rel)
    {
        QFile f(dir.filePath(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }
    QTemporaryDir dir;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Store> store;
};

// A field set that passes every check: 8:00:00, quick bell 1, Monday to Friday, all relays.
PointFields good()
{
    PointFields f;
    f.hour = "8";
    f.minute = "00";
    f.second = "00";
    f.stopHour = f.stopMinute = f.stopSecond = "00";
    f.target = QStringLiteral("上课");
    f.customVolume = "100";
    f.volume = 100;
    // The field days run Monday to Sunday, unlike BellRow::xq, which runs Sunday to Saturday, so
    // days[6] is Sunday and lines up with xq[0].
    f.days = {true, true, true, true, true, false, false};
    // All eight relays are ticked, which an edit stores as playqu "11111111".
    f.relays.fill(true);
    return f;
}

// Builds a row as the store holds it, its target already stored as bell2. The weekdays string
// needs seven characters, Sunday first, and each '1' becomes 是 and any other character 否, so
// "0000001" is Saturday only.
BellRow existing(const QString &time, const QString &weekdays /* Sun..Sat */)
{
    BellRow r;
    r.plan = QStringLiteral("p");
    r.playtime = time;
    r.playname = QStringLiteral("bell2");
    r.volu = 80;
    for (int i = 0; i < 7; ++i)
        r.xq[i] = weekdays.at(i) == QLatin1Char('1') ? QStringLiteral("是") : QStringLiteral("否");
    return r;
}

} // namespace

// Drives PointSaver::add and edit against a real store and compares the outcome's message.
// Successful saves are checked with ok(), printing the message when they fail.
class TestPointSaver : public QObject {
    Q_OBJECT
private slots:
    void checksInOrder_data();
    void checksInOrder();
    void targetLengthAndQuickBells();
    void programWithSwitchesIsTestedWithout();
    void weekdayClash();
    void addWritesTheRowAndLimitsTo88();
    void editRewritesAndNeverClashesWithItself();
    void editOfVanishedPointIs121();
    void storeInUseSavesNothingAndSaysSo();
};

// Each row lists comma-separated key=value changes to good() and the one message expected. The
// first row breaks volume, hour and target together, so only the check that comes first can
// answer, and that is the volume check.
void TestPointSaver::checksInOrder_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::newRow("volume first, all else wrong too") << "vol=101,hour=,target="
                                                      << "音量范围为0-100！";
    QTest::newRow("empty volume box") << "vol="
                                      << "音量范围为0-100！";
    QTest::newRow("empty second") << "second="
                                  << "数据有空";
    QTest::newRow("empty target") << "target="
                                  << "数据有空";
    QTest::newRow("hour 24") << "hour=24"
                             << "播放时间不正确!";
    QTest::newRow("pasted letters") << "minute=ab"
                                    << "播放时间不正确!";
    QTest::newRow("stop 25 ticked") << "stop=25"
                                    << "停止时间不正确!";
    QTest::newRow("stop empty ticked") << "stop="
                                       << "停止时间不正确!";
    // The ticked stop time 8:00:00 equals the play time, so an equal stop time is refused, not
    // only an earlier one.
    QTest::newRow("stop equal to play") << "stop=8"
                                        << "结束时间应该晚于播放时间!";
    QTest::newRow("missing file") << "target=music/none.wav"
                                  << "你指定的文件或文件夹:music/none.wav不存在，请重新指定！";
    QTest::newRow("no relay") << "relays=0"
                              << "您至少需要选中一只继电器！";
}

void TestPointSaver::checksInOrder()
{
    QFETCH(QString, change);
    QFETCH(QString, message);
    Folder f;
    PointFields p = good();
    // "vol" changes only the typed box customVolume, not volume. "stop" ticks the stop box and
    // sets only its hour, leaving minute and second at "00". "relays" clears all eight, whatever
    // its value.
    for (const QString &c : change.split(QLatin1Char(','))) {
        // section('=', 1) keeps everything after the first '=', so "hour=" gives an empty value.
        const QString key = c.section('=', 0, 0), value = c.section('=', 1);
        if (key == "vol")
            p.customVolume = value;
        if (key == "hour")
            p.hour = value;
        if (key == "minute")
            p.minute = value;
        if (key == "second")
            p.second = value;
        if (key == "target")
            p.target = value;
        if (key == "relays")
            p.relays.fill(false);
        if (key == "stop") {
            p.stopTicked = p.stopOn = true;
            p.stopHour = value;
        }
    }
    PointSaver saver(*f.store, *f.settings);
    // The count of points already in the plan is 0, far from the limit, so only a field check can
    // refuse.
    const SaveOutcome o = saver.add(p, QStringLiteral("p"), 0);
    QCOMPARE(o.message, message);
    // A refused save writes nothing, so the plan stays empty.
    QVERIFY(f.store->planPoints(QStringLiteral("p")).isEmpty());
}

void TestPointSaver::targetLengthAndQuickBells()
{
    Folder f;
    PointSaver saver(*f.store, *f.settings);
    // A path of exactly 88 characters is accepted, one of 89 refused.
    const QString base = f.dir.path() + QStringLiteral("/music/");
    // The limit counts the whole absolute path: base is the temporary folder plus "/music/", and
    // the x's fill the rest up to len minus the four characters of ".wav".
    for (int len : {88, 89}) {
        const QString path = base + QString(len - base.size() - 4, QLatin1Char('x')) + ".wav";
        QCOMPARE(path.size(), len);
        // The part after the temporary folder and its slash is created, so the file exists and
        // only the length can refuse it.
        f.touch(path.mid(f.dir.path().size() + 1));
        PointFields p = good();
        p.target = path;
        p.minute = QString::number(len - 80); // distinct times
        const SaveOutcome o = saver.add(p, "p", 0);
        QCOMPARE(o.message,
                 len == 88
                     ? QString()
                     : QStringLiteral(
                           "对不起，您指定的文件路径太长了，请将文件复制到相对简单的路径再试。"));
    }
    // A quick bell's name is stored as its key and never looked up, even when its file is gone.
    PointFields p = good();
    // Spaces around the name are dropped before matching quick bells: 预备 is stored as bell3, just
    // as good()'s 上课 becomes bell1.
    p.target = QStringLiteral("  预备 ");
    const SaveOutcome o = saver.add(p, "p", 0);
    QVERIFY2(o.ok(), qPrintable(o.message));
    QCOMPARE(o.row.playname, QStringLiteral("bell3"));
}

void TestPointSaver::programWithSwitchesIsTestedWithout()
{
    Folder f;
#ifdef Q_OS_WIN
    // Windows knows a program by its name.
    const QString prog = f.dir.filePath("ring.bat");
#else
    // Elsewhere a shell script, marked executable for its owner below, serves as the program.
    const QString prog = f.dir.filePath("ring.sh");
#endif
    QFile s(prog);
    QVERIFY(s.open(QIODevice::WriteOnly));
    s.write("#!/bin/sh\n");
    s.close();
    s.setPermissions(s.permissions() | QFileDevice::ExeOwner);
    PointSaver saver(*f.store, *f.settings);
    PointFields p = good();
    // The target is the program followed by a switch. It passes the existence check, and the row
    // keeps the whole text, switch included.
    p.target = prog + " /s";
    p.volume = 0; // a program target has no volume option chosen
    const SaveOutcome o = saver.add(p, "p", 0);
    QVERIFY2(o.ok(), qPrintable(o.message));
    const auto rows = f.store->planPoints("p");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].playname, prog + " /s");
    QCOMPARE(rows[0].volu, 0);
    // With the stop box unticked, the end time is stored as null.
    QVERIFY(rows[0].endtimeNull);
}

void TestPointSaver::weekdayClash()
{
    Folder f;
    QVERIFY(f.store->addPoint(existing("8:00:00", "0000001"))); // Saturday only
    PointSaver saver(*f.store, *f.settings);
    // The new Monday-to-Friday point at 8:00:00 shares the time but no weekday with the Saturday
    // row, so it is saved.
    SaveOutcome o = saver.add(good(), "p", 1); // Monday to Friday
    QVERIFY2(o.ok(), qPrintable(o.message));
    QVERIFY(f.store->addPoint(existing("9:00:00", "0000010"))); // Friday
    PointFields p = good();
    p.hour = "9";
    // Friday is common to both 9:00:00 points, so the save is refused with a warning title and
    // nothing is written.
    o = saver.add(p, "p", 3);
    QCOMPARE(o.message, QStringLiteral("这个时间已经有铃声了，请改时！！"));
    QCOMPARE(o.title, QStringLiteral("警告！"));
    // Sunday is compared with xq1.
    QVERIFY(f.store->addPoint(existing("10:00:00", "1000000")));
    p.hour = "10";
    p.days = {false, false, false, false, false, false, true};
    // clashes is asked directly, without saving: Sunday (days[6]) meets xq[0] of "1000000", while
    // Saturday (days[5]) does not.
    QVERIFY(saver.clashes("p", "10:00:00", p.days));
    p.days = {false, false, false, false, false, true, false};
    QVERIFY(!saver.clashes("p", "10:00:00", p.days));
    // Four rows: Saturday 8:00, Monday-to-Friday 8:00, Friday 9:00 and Sunday 10:00. The refused
    // 9:00 point was never added.
    QCOMPARE(f.store->planPoints("p").size(), 4);
}

void TestPointSaver::addWritesTheRowAndLimitsTo88()
{
    Folder f;
    PointSaver saver(*f.store, *f.settings);
    PointFields p = good();
    p.hour = "07";
    p.minute = "05";
    p.stopTicked = p.stopOn = true;
    p.stopHour = "7";
    p.stopMinute = "05";
    p.stopSecond = "01"; // one second later is enough
    p.relays = {true, false, true, false, false, false, false, false};
    p.customVolume = "70";
    p.volume = 70;
    // The plan name "  p " is trimmed to the existing plan, and 87 points already counted is still
    // under the limit.
    SaveOutcome o = saver.add(p, "  p ", 87);
    QVERIFY2(o.ok(), qPrintable(o.message));
    const auto rows = f.store->planPoints("p");
    QCOMPARE(rows.size(), 1);
    const BellRow &r = rows[0];
    // The hour's leading zero is dropped in the stored time, while minutes and seconds keep two
    // digits.
    QCOMPARE(r.playtime, QStringLiteral("7:05:00"));
    QCOMPARE(r.endtime, QStringLiteral("7:05:01"));
    QCOMPARE(r.playname, QStringLiteral("bell1"));
    QCOMPARE(r.volu, 70);
    // Each of the eight relay ticks becomes one character, '1' for ticked, in relay order.
    QCOMPARE(r.playqu, QStringLiteral("10100000"));
    QCOMPARE(r.xq[0], QStringLiteral("否"));
    QCOMPARE(r.xq[1], QStringLiteral("是"));
    QCOMPARE(r.xq[6], QStringLiteral("否"));
    // 88 shown: refused after the field checks passed.
    p.hour = "9";
    p.stopTicked = p.stopOn = false;
    // Every field is valid and the hour is new, yet 88 points already counted is refused.
    o = saver.add(p, "p", 88);
    QCOMPARE(o.message, QStringLiteral("记录数不能超过88个"));
    p.customVolume = "200";
    // With both a bad volume and the limit reached, the volume message comes, so the volume is
    // checked before the count.
    QCOMPARE(saver.add(p, "p", 88).message, QStringLiteral("音量范围为0-100！"));
    // Unticked stop box: its 25 is neither tested nor stored.
    p = good();
    p.hour = "11";
    p.stopHour = "25";
    o = saver.add(p, "p", 1);
    QVERIFY2(o.ok(), qPrintable(o.message));
    QVERIFY(f.store->pointsAtTime("p", "11:00:00").at(0).endtimeNull);
}

void TestPointSaver::editRewritesAndNeverClashesWithItself()
{
    Folder f;
    // Both 8:00:00 rows carry bell2, so the old time and stored target given to edit match each of
    // them.
    QVERIFY(f.store->addPoint(existing("8:00:00", "0111110"))); // edited
    QVERIFY(f.store->addPoint(existing("8:00:00", "0000001"))); // Saturday, other
    BellRow other = existing("9:00:00", "0000010");
    other.playname = "bell4";
    QVERIFY(f.store->addPoint(other));
    PointSaver saver(*f.store, *f.settings);
    // Same time, Saturday added: no clash check at all.
    PointFields p = good();
    // 下课 is stored as bell2, so the rewritten row keeps bell2 and later edits still find it by
    // that target.
    p.target = QStringLiteral("下课");
    // Monday to Saturday at the unchanged 8:00:00 shares Saturday with the other row, yet this
    // save must pass.
    p.days = {true, true, true, true, true, true, false};
    // The edited point is found by its old time and its target as stored.
    SaveOutcome o = saver.edit(p, "p", "8:00:00 ", QStringLiteral("bell2"));
    QVERIFY2(o.ok(), qPrintable(o.message));
    // A new time clashes with the other point there (Friday), not with itself.
    p.hour = "9";
    // The move to 9:00:00 is refused because Friday is ticked and bell4 rings there on Friday. The
    // row stays at 8:00:00, so the next edit still finds it by that time.
    o = saver.edit(p, "p", "8:00:00", QStringLiteral("bell2"));
    QCOMPARE(o.message, QStringLiteral("这个时间已经有铃声了，请改时！！"));
    // Monday alone shares no day with bell4's Friday, so the same move now goes through.
    p.days = {true, false, false, false, false, false, false};
    p.stopTicked = p.stopOn = false;
    o = saver.edit(p, "p", "8:00:00", QStringLiteral("bell2"));
    QVERIFY2(o.ok(), qPrintable(o.message));
    const auto at9 = f.store->pointsAtTime("p", "9:00:00");
    QCOMPARE(at9.size(), 2);
    QCOMPARE(at9[0].playname, QStringLiteral("bell2")); // the edited row, rewritten in place
    QCOMPARE(at9[0].xq[1], QStringLiteral("是"));
    QCOMPARE(at9[0].playqu, QStringLiteral("11111111"));
    QCOMPARE(at9[1].playname, QStringLiteral("bell4"));
}

void TestPointSaver::editOfVanishedPointIs121()
{
    Folder f;
    PointSaver saver(*f.store, *f.settings);
    // The empty plan has no row at 8:00:00 with bell1, so edit reports code 121 and adds nothing
    // in its place.
    const SaveOutcome o = saver.edit(good(), "p", "8:00:00", QStringLiteral("bell1"));
    QCOMPARE(o.message, QStringLiteral("出现未知错误，请与作者联系。错误代码：121"));
    QVERIFY(f.store->planPoints("p").isEmpty());
}

// Another program holds data.dat: the point is not saved, and the message says the file is in
// use (not an unknown error), promptly; once the file is free the same save goes through.
void TestPointSaver::storeInUseSavesNothingAndSaysSo()
{
    Folder f;
    QVERIFY(f.store->addPoint(existing("9:00:00", "0111110")));
    const QString stored = QStringLiteral("bell2"); // the row's stored target
    PointSaver saver(*f.store, *f.settings);
    {
        // The exclusive lock on data.dat is held until this block ends, so both the add and the
        // edit meet it.
        test::StoreLock lock(f.store->path(), test::StoreLock::Exclusive);
        SaveOutcome added, edited;
        const qint64 ms = test::msTaken([&] {
            added = saver.add(good(), "p", 1);
            edited = saver.edit(good(), "p", "9:00:00", stored);
        });
        // Both saves together must give up in under a second rather than wait on the lock.
        QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
        for (const SaveOutcome &o : {added, edited}) {
            QVERIFY(!o.ok());
            QVERIFY2(o.message.contains(QStringLiteral("铃点没有保存")), qPrintable(o.message));
            QVERIFY2(o.message.contains(QStringLiteral("正被其他程序使用")), qPrintable(o.message));
        }
    }
    // The refused edit left the existing row at 9:00:00.
    QCOMPARE(f.store->planPoints("p").at(0).playtime, QStringLiteral("9:00:00"));
    // With the lock released, the same edit moves the row to 8:00:00 and the add at 10:00:00
    // succeeds, leaving exactly those two rows.
    QVERIFY(saver.edit(good(), "p", "9:00:00", stored).ok());
    PointFields later = good();
    later.hour = "10";
    QVERIFY(saver.add(later, "p", 1).ok());
    const QList<BellRow> rows = f.store->planPoints("p");
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).playtime, QStringLiteral("8:00:00"));
    QCOMPARE(rows.at(1).playtime, QStringLiteral("10:00:00"));
}

// The tests run under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPointSaver)
#include "test_pointsaver.moc"
