// The commands a configuration tool runs on many bell PCs: a plan replaced from its file, a
// plan deleted, options set, and the first word of every changing command ("changed" or
// "unchanged"), each run twice to see that the second run changes nothing.
#include "editor/calendarhome.h"
#include "editor/qhpfile.h"

using namespace vododa;
using namespace vododa::test;

namespace {

// A file that cannot be read gives a fixed marker rather than empty bytes, so it never matches an
// empty file.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// The text before the first space, or all of it when there is none; here "changed" or "unchanged".
QString firstWord(const QString &out)
{
    return out.section(u' ', 0, 0);
}

// Builds a plan-file point: days are read one character per day, Sunday first, '1' giving 是 and
// anything else 否; an empty end sets endtimeNull. No plan or zones are set.
BellRow point(const QString &time, const QString &target, const QString &end, int volume,
              const QString &days /* Sunday first, 1 for a day it rings */)
{
    BellRow p;
    p.playtime = time;
    p.playname = target;
    p.endtime = end;
    p.endtimeNull = end.isEmpty();
    p.volu = volume;
    for (int i = 0; i < 7; ++i)
        p.xq[i] = days.at(i) == u'1' ? u"是"_s : u"否"_s;
    return p;
}

// The plan file's points: the exam plan's own 9:00 bell and one more.
QList<BellRow> filePoints()
{
    // Given out of time order, 14:30 first and 9:00 second; replacePlan expects them stored 9:00
    // first.
    return {point(u"14:30:00"_s, u"下课.wav"_s, u"14:35:00"_s, 60, u"0111110"_s),
            point(u"9:00:00"_s, u"考试.wav"_s, QString(), 0, u"1111111"_s)};
}

// Writes name.qhp into the Home folder and returns its path, or an empty path when the file cannot
// be opened.
QString writePlanFile(const Home &home, const QString &name, const QList<BellRow> &points)
{
    QFile file(home.path(name + u".qhp"_s));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QhpFile::write(name, points));
    return file.fileName();
}

QString activePlan(const Home &home)
{
    // A fresh read of bell.ini on each call, so it sees what the last command wrote.
    AppSettings settings(home.dir.path());
    return settings.ini().peek(u"当前计划"_s, u"name"_s);
}

QList<BellRow> pointsOf(const Home &home, const QString &plan)
{
    Store store(home.path(u"data.dat"_s));
    // Opened read-only; a plan that does not exist gives an empty list, which deletePlan checks
    // for.
    store.prepare(nullptr, Store::Access::ReadOnly);
    return store.planPoints(plan);
}

// rowid lists are compared across runs to see whether rows stayed in place.
QList<qint64> rowids(const QList<BellRow> &points)
{
    QList<qint64> ids;
    for (const BellRow &p : points)
        ids << p.rowid;
    return ids;
}

} // namespace

class TestFleetCommands : public QObject {
    Q_OBJECT
private slots:
    void replacePlan_data();
    void replacePlan();
    void replaceRefusedLeavesThePlan();
    void deletePlan_data();
    void deletePlan();
    void setOption_data();
    void setOption();
    void emptyServerListWhereTheKeyIsMissing();
    void changingCommandsSayWhetherTheyChanged();
};

// Three targets: a new name, the 考试 plan with its one point, and the active 作息 with its eight;
// each ends with the file's two points.
void TestFleetCommands::replacePlan_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("plansAfter");
    QTest::addColumn<QString>("firstLine"); // what the first run says after its first word

    QTest::newRow("new plan") << u"新计划"_s << u"作息\t使用中\n考试\t-\n新计划\t-\n"_s
                              << u"已导入计划“新计划”，共2个铃点。"_s;
    QTest::newRow("existing plan") << u"考试"_s << u"作息\t使用中\n考试\t-\n"_s
                                   << u"已替换计划“考试”的铃点，原有1个，现有2个。"_s;
    QTest::newRow("active plan") << u"作息"_s << u"作息\t使用中\n考试\t-\n"_s
                                 << u"已替换计划“作息”的铃点，原有8个，现有2个。"_s;
}

void TestFleetCommands::replacePlan()
{
    QFETCH(QString, plan);
    QFETCH(QString, plansAfter);
    QFETCH(QString, firstLine);
    Home home;
    {
        // The exam bell was given zones on this machine; a plan file carries none.
        Store store(home.path(u"data.dat"_s));
        QVERIFY(store.prepare());
        // value(0) takes the plan's first point; updatePoint finds it by its stored time and
        // target and gives it zones.
        BellRow exam = store.planPoints(u"考试"_s).value(0);
        exam.playqu = u"10100000"_s;
        exam.playquNull = false;
        QVERIFY(store.updatePoint(u"考试"_s, exam.playtime, exam.playname, exam));
    }
    // The file carries the plan's name, so the import targets that plan.
    const QString file = writePlanFile(home, plan, filePoints());

    // --replace comes after the file here and before it in the second run: the option may stand on
    // either side.
    Run r = home.run({u"--import-plan"_s, file, u"--replace"_s});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(r.out, u"changed "_s + firstLine + u'\n');
    QCOMPARE(home.run({u"--plans"_s}).out, plansAfter);

    const QList<BellRow> after = pointsOf(home, plan);
    QCOMPARE(after.size(), 2);
    // Stored order is by time, 9:00:00 before 14:30:00, though as text "14" would sort before "9".
    const QList<BellRow> wanted = {filePoints().at(1), filePoints().at(0)}; // by time
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(after.at(i).playtime, wanted.at(i).playtime);
        QCOMPARE(after.at(i).playname, wanted.at(i).playname);
        QCOMPARE(after.at(i).endtime, wanted.at(i).endtime);
        QCOMPARE(after.at(i).volu, wanted.at(i).volu);
        QCOMPARE(after.at(i).xq, wanted.at(i).xq);
    }
    // A point that kept its time and target keeps its zones.
    QCOMPARE(after.at(0).playqu, plan == u"考试"_s ? u"10100000"_s : QString());
    QCOMPARE(after.at(1).playqu, QString());

    // The second run writes nothing: every row stays as it is.
    r = home.run({u"--import-plan"_s, u"--replace"_s, file});
    QCOMPARE(r.status, 0);
    QCOMPARE(firstWord(r.out), u"unchanged"_s);
    QCOMPARE(r.out.count(u'\n'), 1);
    // The same rowids show the second run left every row where it was.
    QCOMPARE(rowids(pointsOf(home, plan)), rowids(after));
    QCOMPARE(home.run({u"--plans"_s}).out, plansAfter);
}

void TestFleetCommands::replaceRefusedLeavesThePlan()
{
    Home home;
    const QList<BellRow> before = pointsOf(home, u"作息"_s);
    QByteArray bytes = QhpFile::write(u"作息"_s, filePoints());
    // Replaces the text 14:30:00 in the written bytes, so the file holds a 25:30:00 bell.
    bytes.replace("14:30:00", "25:30:00"); // a time that is no time
    QFile file(home.path(u"bad.qhp"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // Refused with 1, the bad value named on standard error, nothing printed, and 作息's rows
    // unchanged by rowid.
    Run r = home.run({u"--import-plan"_s, file.fileName(), u"--replace"_s});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(u"25:30:00"_s), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    QCOMPARE(rowids(pointsOf(home, u"作息"_s)), rowids(before));

    // A file that holds exactly what is stored changes nothing, not even at its first run.
    const QList<BellRow> exam = pointsOf(home, u"考试"_s);
    // Writing the stored points back as a file gives one that matches exactly, so even the first
    // import reports unchanged.
    r = home.run({u"--import-plan"_s, writePlanFile(home, u"考试"_s, exam), u"--replace"_s});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, u"unchanged 计划“考试”与文件相同，共1个铃点。\n"_s);
    QCOMPARE(rowids(pointsOf(home, u"考试"_s)), rowids(exam));
}

// Cases: another plan; the active plan refused, then forced, which leaves no active plan; --force
// before the name; a name that does not exist, which is not an error but unchanged; and --force
// with no name, which is wrong use.
void TestFleetCommands::deletePlan_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("word"); // the first word of the first run; empty when refused
    QTest::addColumn<QString>("plansAfter");
    QTest::addColumn<QString>("activeAfter");

    QTest::newRow("another plan") << QStringList{u"--delete-plan"_s, u"考试"_s} << 0 << u"changed"_s
                                  << u"作息\t使用中\n"_s << u"作息"_s;
    QTest::newRow("active plan, not forced")
        << QStringList{u"--delete-plan"_s, u"作息"_s} << 1 << QString()
        << u"作息\t使用中\n考试\t-\n"_s << u"作息"_s;
    QTest::newRow("active plan, forced") << QStringList{u"--delete-plan"_s, u"作息"_s, u"--force"_s}
                                         << 0 << u"changed"_s << u"考试\t-\n"_s << QString();
    QTest::newRow("forced before the name")
        << QStringList{u"--delete-plan"_s, u"--force"_s, u"考试"_s} << 0 << u"changed"_s
        << u"作息\t使用中\n"_s << u"作息"_s;
    QTest::newRow("no such plan") << QStringList{u"--delete-plan"_s, u"没有"_s} << 0
                                  << u"unchanged"_s << u"作息\t使用中\n考试\t-\n"_s << u"作息"_s;
    QTest::newRow("no name") << QStringList{u"--delete-plan"_s, u"--force"_s} << 2 << QString()
                             << u"作息\t使用中\n考试\t-\n"_s << u"作息"_s;
}

void TestFleetCommands::deletePlan()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, word);
    QFETCH(QString, plansAfter);
    QFETCH(QString, activeAfter);
    Home home;
    const QList<BellRow> exam = pointsOf(home, u"考试"_s);

    // Each case runs twice: a deleting run reports unchanged the second time, and a refusal is
    // given the same way again with the plans and active plan untouched.
    for (int round = 1; round <= 2; ++round) {
        const Run r = home.run(args);
        QCOMPARE(r.status, status);
        if (status == 0) {
            // The second run finds nothing left to delete.
            QCOMPARE(firstWord(r.out), round == 1 ? word : u"unchanged"_s);
            QCOMPARE(r.out.count(u'\n'), 1);
        } else {
            QCOMPARE(r.out, QString());
            QVERIFY(!r.err.isEmpty());
        }
        QCOMPARE(home.run({u"--plans"_s}).out, plansAfter);
        QCOMPARE(activePlan(home), activeAfter);
    }
    // A third run of the refused case checks that the reason names --force.
    if (status == 1)
        QVERIFY2(home.run(args).err.contains(u"--force"_s), "the refusal says how to force it");
    // The points of a deleted plan are gone with it; those of the others stay.
    if (!plansAfter.contains(u"考试"_s))
        QVERIFY(pointsOf(home, u"考试"_s).isEmpty());
    else
        QCOMPARE(rowids(pointsOf(home, u"考试"_s)), rowids(exam));
}

// The written column is how bell.ini must hold the values afterwards: keys lowered, leading zeros
// dropped, time servers lowered and joined by single spaces. Refused cases give 1 for a bad value
// and 2 for a malformed pair, and a good pair next to a bad one is refused whole.
void TestFleetCommands::setOption_data()
{
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("written"); // key=value as bell.ini holds them afterwards

    QTest::newRow("lead time") << QStringList{u"hangfire=5"_s} << 0 << QStringList{u"hangfire=5"_s};
    QTest::newRow("two at once, key in capitals")
        << QStringList{u"AUTO=1"_s, u"colsej=1"_s} << 0 << QStringList{u"auto=1"_s, u"colsej=1"_s};
    QTest::newRow("highest locked volume")
        << QStringList{u"volume=32"_s} << 0 << QStringList{u"volume=32"_s};
    QTest::newRow("leading zero: stored plain")
        << QStringList{u"hangfire=03"_s, u"volume=007"_s} << 0
        << QStringList{u"hangfire=3"_s, u"volume=7"_s};
    QTest::newRow("lowest lead time")
        << QStringList{u"hangfire=1"_s} << 0 << QStringList{u"hangfire=1"_s};
    QTest::newRow("wake before the first bell")
        << QStringList{u"wakeup=1"_s, u"wakelead=30"_s} << 0
        << QStringList{u"wakeup=1"_s, u"wakelead=30"_s};

    // Commas and runs of blanks both separate servers; an address with a port and a bracketed IPv6
    // address with a port are kept as written, the host name lowered.
    QTest::newRow("time servers, blanks and commas as written")
        << QStringList{u"timeservers=NTP.aliyun.com, 127.0.0.1:12345  [::1]:1123"_s} << 0
        << QStringList{u"timeservers=ntp.aliyun.com 127.0.0.1:12345 [::1]:1123"_s};
    QTest::newRow("time servers off")
        << QStringList{u"timeservers="_s} << 0 << QStringList{u"timeservers="_s};

    const QStringList untouched;
    // A port of 123456 and text that is not a host name are refused.
    QTest::newRow("time server with a wrong port")
        << QStringList{u"timeservers=ntp.aliyun.com:123456"_s} << 1 << untouched;
    QTest::newRow("time server not a name")
        << QStringList{u"timeservers=ntp aliyun!com"_s} << 1 << untouched;
    QTest::newRow("unknown key") << QStringList{u"shutdown=1"_s} << 1 << untouched;
    // name belongs to another section of bell.ini, so --set refuses it.
    QTest::newRow("a section's other key") << QStringList{u"name=作息"_s} << 1 << untouched;
    // What the rows accept and refuse: hangfire takes 1, 3 and 5 but not 0, 11, 2.5 or empty;
    // volume 32 but not 33; wakelead 30 but not 0 or 121; flags 1 but not 2 or yes.
    QTest::newRow("lead time 0") << QStringList{u"hangfire=0"_s} << 1 << untouched;
    QTest::newRow("lead time 11") << QStringList{u"hangfire=11"_s} << 1 << untouched;
    QTest::newRow("lead time not whole") << QStringList{u"hangfire=2.5"_s} << 1 << untouched;
    QTest::newRow("lead time empty") << QStringList{u"hangfire="_s} << 1 << untouched;
    QTest::newRow("flag 2") << QStringList{u"auto=2"_s} << 1 << untouched;
    QTest::newRow("flag as a word") << QStringList{u"min=yes"_s} << 1 << untouched;
    QTest::newRow("volume above range") << QStringList{u"volume=33"_s} << 1 << untouched;
    QTest::newRow("wake lead above range") << QStringList{u"wakelead=121"_s} << 1 << untouched;
    QTest::newRow("wake lead 0") << QStringList{u"wakelead=0"_s} << 1 << untouched;
    QTest::newRow("good one, then a bad one")
        << QStringList{u"hangfire=5"_s, u"zdir=on"_s} << 1 << untouched;
    QTest::newRow("no value") << QStringList{u"hangfire"_s} << 2 << untouched;
    QTest::newRow("no key") << QStringList{u"=5"_s} << 2 << untouched;
    QTest::newRow("nothing") << QStringList{} << 2 << untouched;
}

void TestFleetCommands::setOption()
{
    QFETCH(QStringList, pairs);
    QFETCH(int, status);
    QFETCH(QStringList, written);
    Home home;
    const QString ini = home.path(u"bell.ini"_s);
    const QByteArray before = contents(ini);

    const Run r = home.run(QStringList{u"--set"_s} + pairs);
    QCOMPARE(r.status, status);
    // Any failure leaves bell.ini byte for byte as it was and prints nothing on standard output.
    if (status != 0) {
        QCOMPARE(contents(ini), before);
        QCOMPARE(r.out, QString());
        QVERIFY(!r.err.isEmpty());
        return;
    }
    QCOMPARE(firstWord(r.out), u"changed"_s);
    AppSettings settings(home.dir.path());
    // Each written key is read back from the cs section with the value expected after
    // normalisation.
    for (const QString &kv : written)
        QCOMPARE(settings.ini().peek(u"cs"_s, kv.section(u'=', 0, 0)), kv.section(u'=', 1));
    // Only the lines of the keys set changed, and the second run leaves the file alone.
    const QByteArray once = contents(ini);
    // Same line count, and each line that differs must equal one of the written key=value pairs
    // after trimming, so no other line was touched.
    const QList<QByteArray> linesBefore = before.split('\n'), linesOnce = once.split('\n');
    QCOMPARE(linesOnce.size(), linesBefore.size());
    for (qsizetype i = 0; i < linesOnce.size(); ++i) {
        if (linesOnce.at(i) == linesBefore.at(i))
            continue;
        const QString line = QString::fromUtf8(linesOnce.at(i)).trimmed();
        QVERIFY2(written.contains(line), qPrintable(line));
    }
    // Run again, the command reports unchanged and the file keeps its bytes.
    const Run again = home.run(QStringList{u"--set"_s} + pairs);
    QCOMPARE(again.status, 0);
    QCOMPARE(firstWord(again.out), u"unchanged"_s);
    QCOMPARE(contents(ini), once);
}

void TestFleetCommands::emptyServerListWhereTheKeyIsMissing()
{
    // A bell.ini from before the time servers: the missing key means the default servers, so
    // an empty list is a change that must be written.
    Home home;
    const QString ini = home.path(u"bell.ini"_s);
    QByteArray text = contents(ini);
    const qsizetype at = text.indexOf("timeservers=");
    QVERIFY(at > 0);
    // Removes the timeservers line through its newline, the +1 covering the newline itself.
    text.remove(at, text.indexOf('\n', at) - at + 1);
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    // With the key gone the settings give three servers, the defaults.
    QCOMPARE(AppSettings(home.dir.path()).readTimeServers().size(), 3);

    const Run r = home.run({u"--set"_s, u"timeservers="_s});
    QCOMPARE(r.status, 0);
    QCOMPARE(firstWord(r.out), u"changed"_s);
    QVERIFY(AppSettings(home.dir.path()).readTimeServers().isEmpty());
    // Now the empty value is stored, so setting it again is unchanged.
    QCOMPARE(firstWord(home.run({u"--set"_s, u"timeservers="_s}).out), u"unchanged"_s);
}

// Runs changing commands in order on one Home, each depending on the one before: every accepted
// command prints exactly one line whose first word says whether it changed anything, and a refused
// one prints nothing.
void TestFleetCommands::changingCommandsSayWhetherTheyChanged()
{
    Home home;
    const QString plan = writePlanFile(home, u"午休"_s, filePoints());
    QFile ics(home.path(u"term.ics"_s));
    QVERIFY(ics.open(QIODevice::WriteOnly));
    // The calendar file holds one seven-day holiday from 10-01.
    ics.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n"
              "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20261001\r\nDURATION:P7D\r\nSUMMARY:"
              "国庆放假\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    ics.close();

    struct Step {
        QStringList args;
        int status;
        QString word; // empty: refused, nothing on standard output
    };
    const QList<Step> steps = {
        {{u"--import-plan"_s, plan}, 0, u"changed"_s},
        // A plain import never replaces: the name is taken.
        {{u"--import-plan"_s, plan}, 1, QString()},
        {{u"--use-plan"_s, u"午休"_s}, 0, u"changed"_s},
        {{u"--use-plan"_s, u"午休"_s}, 0, u"unchanged"_s},
        {{u"--add-day"_s, u"2026-11-11"_s, u"special"_s, u"考试"_s, u"期中考试"_s},
         0,
         u"changed"_s},
        {{u"--add-day"_s, u"2026-11-11"_s, u"special"_s, u"考试"_s, u"期中考试"_s},
         0,
         u"unchanged"_s},
        // Another entry on a stored date is still refused.
        {{u"--add-day"_s, u"2026-11-11"_s, u"off"_s, u"校庆"_s}, 1, QString()},
#ifndef Q_OS_WIN // calendar files are read where libical is, not yet on Windows
        {{u"--import-calendar"_s, ics.fileName()}, 0, u"changed"_s},
        {{u"--import-calendar"_s, ics.fileName()}, 0, u"unchanged"_s},
#endif
        {{u"--remove-day"_s, u"2026-11-11"_s}, 0, u"changed"_s},
    };
    // A status mismatch shows standard error; a refused step must leave standard output empty.
    for (const Step &step : steps) {
        const Run r = home.run(step.args);
        const QByteArray what = step.args.join(u' ').toUtf8();
        QVERIFY2(r.status == step.status, what + ": " + r.err.toUtf8());
        if (step.word.isEmpty()) {
            QVERIFY2(r.out.isEmpty(), what);
            continue;
        }
        QVERIFY2(firstWord(r.out) == step.word, what + ": " + r.out.toUtf8());
        QVERIFY2(r.out.count(u'\n') == 1, what + ": one line");
    }
#ifndef Q_OS_WIN
    // After the removal only the imported holiday is left.
    QCOMPARE(home.run({u"--calendar"_s}).out, u"2026-10-01..2026-10-07\toff\t0\t-\t国庆放假\n"_s);
#else
    // Without the calendar import on Windows, removing 11-11 leaves the calendar empty.
    QCOMPARE(home.run({u"--calendar"_s}).out, QString());
#endif
    // The --use-plan step made 午休 the active plan in bell.ini.
    QCOMPARE(activePlan(home), u"午休"_s);
}

QTEST_GUILESS_MAIN(TestFleetCommands)
#include "test_fleetcommands.moc"
