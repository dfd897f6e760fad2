// The status for monitoring: today's bells counted from a day file, `vododa --status` on a
// prepared program folder (its JSON and its exit status), and the Prometheus text read back
// by the parser of prometheus_client.
#include "app/singleinstance.h"
#include "app/status.h"
#include "core/dayfiles.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/timetext.h"
#include "support/consoletext.h"
#include "support/windowsskips.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace Qt::StringLiterals;

namespace {

// The built program, located through its path at build time.
const QString exe = QStringLiteral(VODODA_PROGRAM);
// A Python script that reads the Prometheus text and prints JSON with "samples" and "families"
// objects, as read back in prometheusText.
const QString promsamples = QStringLiteral(VODODA_SOURCE_DIR "/tests/app/promsamples.py");

using Verdict = HeardCheck::Verdict;

// status stays -1 when the program did not finish within the minute, and becomes -2 when it ended
// abnormally; otherwise it holds the exit code.
struct Run {
    int status = -1;
    QByteArray out;
    QString err;
};

// Runs the built program on the given folder with no display variables, so the status commands
// answer as they would over a console login.
Run runProgram(const QString &home, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"VODODA_HOME"_s, home);
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.remove(u"QT_QPA_PLATFORM"_s);
    // Not this machine's bus: what its time service says is unknown.
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path=/nonexistent/vododa-test-bus"_s);
    p.setProcessEnvironment(env);
    p.start(exe, args);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.out = p.readAllStandardOutput();
    r.err = consoleText(p.readAllStandardError());
    // -2 keeps a crash apart from any exit code the program could choose.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    return r;
}

// A bell row in the given plan at the given time, with volume 80 and every xq entry set to 是.
BellRow everyDay(const QString &plan, const QTime &at, const QString &target)
{
    BellRow p;
    p.plan = plan;
    p.playtime = timetext(at);
    p.playname = target;
    p.volu = 80;
    p.xq.fill(u"是"_s);
    return p;
}

// Builds an entry as the day file holds it: the time, a full-width colon, then the message, so
// 8:00:04 gives "8:00:04：" followed by the message. The "played" entries written below use an
// ASCII colon instead.
QString line(const QTime &written, const QString &message)
{
    return timetext(written) + u"："_s + message;
}

// Seconds precision and no zone, in the same form the status output uses for next_bell and
// last_bell.
QString stamp(const QDateTime &at)
{
    return at.toString(u"yyyy-MM-ddTHH:mm:ss"_s);
}

// The running state a copy of the program keeps in log/running.json, written as that copy
// would: its plan, a normal today, its next bell (none: null) and its mode.
bool writeRunningState(const QString &home, const QString &plan, const QDateTime &written,
                       const QDateTime &next, const QString &target, const QString &mode,
                       const QJsonValue &clock = QJsonValue(QJsonValue::Undefined))
{
    // The weekday field is dayOfWeek() % 7 + 1: Qt counts Monday 1 through Sunday 7, so Sunday
    // becomes 1, Monday 2 and Saturday 7.
    const QDate today = QDate::currentDate();
    QJsonObject o{{u"plan"_s, plan},
                  {u"today"_s,
                   QJsonObject{{u"date"_s, today.toString(Qt::ISODate)},
                               {u"kind"_s, u"normal"_s},
                               {u"weekday"_s, today.dayOfWeek() % 7 + 1}}},
                  {u"next_bell"_s,
                   next.isValid()
                       ? QJsonValue(QJsonObject{{u"at"_s, stamp(next)}, {u"target"_s, target}})
                       : QJsonValue()},
                  {u"mode"_s, mode},
                  {u"written"_s, stamp(written)}};
    // The Undefined default leaves the clock key out entirely, which is not the same as a null
    // clock; the "a copy that keeps no clock" row relies on this.
    if (!clock.isUndefined())
        o.insert(u"clock"_s, clock);
    QDir(home).mkpath(u"log"_s);
    QFile f(home + u"/log/running.json"_s);
    // True only if the file opened and at least one byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(o).toJson()) > 0;
}

} // namespace

class TestStatus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A desktop of this test's own: copies are told apart per account and desktop, and
        // other tests running at the same time under this account hold copies of their own.
        qputenv("WAYLAND_DISPLAY",
                "vododa-test-" + QByteArray::number(QCoreApplication::applicationPid()));
    }
    void tally_data();
    void tally();
    void statusOfAFolder_data();
    void statusOfAFolder();
    void runningCopysOwnState_data();
    void runningCopysOwnState();
    void prometheusText_data();
    void prometheusText();
    void clockOfTheRunningCopy_data();
    void clockOfTheRunningCopy();
};

void TestStatus::tally_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("started");
    QTest::addColumn<int>("heard");
    QTest::addColumn<int>("silent");
    QTest::addColumn<QString>("last"); // H:MM:SS, empty when none
    QTest::addColumn<int>("lastVerdict");
    QTest::addColumn<int>("missed");

    // The verdict is built with HeardCheck::verdictText so the test follows the program's own
    // wording.
    const QString heard8 =
        line(QTime(8, 0, 4), HeardCheck::verdictText(Verdict::Heard, u"8:00:00"_s, u"bell1"_s));
    const QString silent9 =
        line(QTime(9, 0, 4), u"9:00:00 的铃声无声：输出已静音（music/a.wav）"_s);
    // A stream target is not judged, yet in its row it still counts toward started, though toward
    // neither heard nor silent.
    const QString stream10 =
        line(QTime(10, 0, 0),
             HeardCheck::verdictText(Verdict::NotJudged, u"10:00:00"_s, u"http://radio/x"_s));
    // None of these entries is a verdict, not even the ASCII-colon "played" line, so on their own
    // they give zero: started is counted from verdict entries.
    const QString others = u"7:00:00：青禾vododa 启动，版本:3.7.0\r\n"
                           "8:00:00:铃声播放成功！\r\n"
                           "12:00:00：2 个铃声已播出，1 个无声\r\n"_s;

    // A null string means no file is written at all, which tally() tells apart from empty text
    // through isNull.
    QTest::newRow("no file") << QString() << 0 << 0 << 0 << QString() << 0 << 0;
    QTest::newRow("only other entries") << others << 0 << 0 << 0 << QString() << 0 << 0;
    // The last bell's time is the bell's own 9:00:00 inside the verdict, not the 9:00:04 at which
    // the entry was written.
    QTest::newRow("heard, then silent") << others + heard8 + u"\r\n"_s + silent9 + u"\r\n"_s << 2
                                        << 1 << 1 << u"9:00:00"_s << int(Verdict::Silent) << 0;
    QTest::newRow("silent, then a stream not judged") << silent9 + u"\r\n"_s + stream10 +
            u"\r\n"_s << 2 << 0 << 1 << u"10:00:00"_s << int(Verdict::NotJudged) << 0;
    QTest::newRow("lines ended by LF alone") << heard8 + u"\n"_s + silent9 + u"\n"_s << 2 << 1 << 1
                                             << u"9:00:00"_s << int(Verdict::Silent) << 0;
    // Written just after midnight for the last bell of the day before.
    QTest::newRow("yesterday's bell judged after midnight")
        << line(QTime(0, 0, 3),
                HeardCheck::verdictText(Verdict::Heard, u"23:59:59"_s, u"bell1"_s)) +
            u"\r\n"_s + heard8
        << 1 << 1 << 0 << u"8:00:00"_s << int(Verdict::Heard) << 0;
    // A bell's text quoted inside another entry is no verdict.
    QTest::newRow("verdict text inside another entry")
        << line(QTime(8, 1, 0), u"x 执行成功！"_s + heard8) << 0 << 0 << 0 << QString() << 0 << 0;
    // Bells that never rang: one slept through, one jumped over by a clock step, each counted
    // once; CR LF or LF; the same words quoted inside another entry are not counted.
    const QString sleptOver = line(
        QTime(9, 40, 3), u"电脑 8:05:10 至 9:40:02 处于睡眠状态，8:30:00 的铃声（上课）未能播放"_s);
    const QString steppedOver = line(
        QTime(10, 5, 1), u"系统时间由 10:01:00 变为 10:05:00，10:02:00 的铃声（bell1）已跳过"_s);
    // Both the slept-through and the stepped-over entry add to missed, whether the line ends in CR
    // LF or in LF alone, while the heard bell alone makes started 1.
    QTest::newRow("slept through, jumped over")
        << heard8 + u"\r\n"_s + sleptOver + u"\r\n"_s + steppedOver + u"\n"_s << 1 << 1 << 0
        << u"8:00:00"_s << int(Verdict::Heard) << 2;
    // The sleep text sits after other words inside one entry, so it is not counted.
    QTest::newRow("missed text inside another entry")
        << line(QTime(9, 41, 0), u"x 执行成功！"_s + sleptOver) << 0 << 0 << 0 << QString() << 0
        << 0;
}

void TestStatus::tally()
{
    QFETCH(QString, text);
    QFETCH(int, started);
    QFETCH(int, heard);
    QFETCH(int, silent);
    QFETCH(QString, last);
    QFETCH(int, lastVerdict);
    QFETCH(int, missed);
    const QDate day(2026, 9, 7);

    // Through the file, as the status reads it.
    QTemporaryDir dir;
    if (!text.isNull()) {
        // The day file goes straight into the folder handed to fromFolder; the status test further
        // down puts it under log/ of the program folder.
        QFile f(dir.filePath(DayFiles::fileName(day)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    const BellTally t = BellTally::fromFolder(dir.path(), day);
    QCOMPARE(t.date, day);
    QCOMPARE(t.started, started);
    QCOMPARE(t.heard, heard);
    QCOMPARE(t.silent, silent);
    QCOMPARE(t.missed, missed);
    QCOMPARE(t.hasLast(), !last.isEmpty());
    if (!last.isEmpty()) {
        // lastAt is the tallied day joined with the bell's own time from the verdict.
        QCOMPARE(t.lastAt, QDateTime(day, *parseTimeText(last)));
        QCOMPARE(int(t.lastVerdict), lastVerdict);
    }
    // Another day's file is another day.
    QCOMPARE(BellTally::fromFolder(dir.path(), day.addDays(1)).started, 0);
}

void TestStatus::statusOfAFolder_data()
{
    QTest::addColumn<bool>("hasPlan");
    QTest::addColumn<bool>("laterToday"); // a bell still due today
    QTest::addColumn<int>("second"); // today's second bell: 0 heard, 1 silent, 2 slept through
    // 0 none, 1 held by a running copy, 2 left behind, 3 its number now another program's
    QTest::addColumn<int>("lock");
    QTest::addColumn<int>("status");

    // Status 1 comes from a silent bell, a missed bell, or bells still due with no running copy;
    // without an active plan nothing is due, so status 0 even though nothing runs.
    QTest::newRow("all heard, none left today") << true << false << 0 << 0 << 0;
    QTest::newRow("a silent bell, program running") << true << false << 1 << 1 << 1;
    QTest::newRow("a bell slept through, program running") << true << true << 2 << 1 << 1;
    QTest::newRow("bells due, program not running") << true << true << 0 << 0 << 1;
    QTest::newRow("bells due, program running") << true << true << 0 << 1 << 0;
    QTest::newRow("bells due, lock of an ended copy") << true << true << 0 << 2 << 1;
    QTest::newRow("bells due, lock naming a live other program") << true << true << 0 << 3 << 1;
    QTest::newRow("no active plan") << false << true << 0 << 0 << 0;
}

void TestStatus::statusOfAFolder()
{
    QFETCH(bool, hasPlan);
    QFETCH(bool, laterToday);
    QFETCH(int, second);
    const bool silentBell = second == 1;
    const bool sleptOver = second == 2;
    QFETCH(int, lock);
    QFETCH(int, status);
    QVERIFY2(QFile::exists(exe), "build the vododa target first");

    const QDateTime now = QDateTime::currentDateTime();
    // The bells lie up to three minutes before and three minutes after the current minute, so
    // these margins keep them all on today.
    if (now.time() < QTime(0, 5) || now.time() > QTime(23, 55))
        QSKIP("too close to midnight for bells before and after now on the same day");
    // For a clock at 10:17:42: minute 10:17, earlier 10:15, first 10:14, later 10:20.
    const QTime minute(now.time().hour(), now.time().minute());
    const QTime earlier = minute.addSecs(-2 * 60);
    const QTime first = earlier.addSecs(-60);
    const QTime later = minute.addSecs(3 * 60);

    QTemporaryDir home;
    {
        AppSettings settings(home.path());
        settings.ensureDefaultIni();
        if (hasPlan)
            QVERIFY(settings.ini().writeini(u"当前计划"_s, u"name"_s, u"作息"_s));
        Store store(settings.storePath());
        QVERIFY(store.prepare());
        QVERIFY(store.addPlan(u"作息"_s));
        QVERIFY(store.addPoint(everyDay(u"作息"_s, first, u"bell2"_s)));
        QVERIFY(store.addPoint(everyDay(u"作息"_s, earlier, u"bell1"_s)));
        if (laterToday)
            QVERIFY(store.addPoint(everyDay(u"作息"_s, later, u"music/下课.wav"_s)));
    }
    // Today's day file: the first bell heard, the second heard, silent or slept through.
    QVERIFY(QDir(home.path()).mkpath(u"log"_s));
    {
        QFile f(home.filePath(u"log/"_s + DayFiles::fileName(now.date())));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The first bell is always started and judged heard four seconds later; how the second
        // bell ends depends on the row.
        QString text = line(first, u"青禾vododa 启动，版本:3.7.0"_s) + u"\r\n"_s;
        text += timetext(first) + u":铃声播放成功！\r\n"_s;
        text += line(first.addSecs(4),
                     HeardCheck::verdictText(Verdict::Heard, timetext(first), u"bell2"_s)) +
            u"\r\n"_s;
        // The sleep lasts from first+20 s to earlier+29 s and is written at earlier+30 s; the
        // second bell gets no "played" entry, so started stays 1.
        if (sleptOver) {
            text += line(earlier.addSecs(30),
                         u"电脑 %1 至 %2 处于睡眠状态，%3 的铃声（bell1）未能播放"_s.arg(
                             timetext(first.addSecs(20)), timetext(earlier.addSecs(29)),
                             timetext(earlier))) +
                u"\r\n"_s;
        } else {
            text += timetext(earlier) + u":铃声播放成功！\r\n"_s;
            text += line(earlier.addSecs(4),
                         silentBell ? timetext(earlier) + u" 的铃声无声：输出已静音（bell1）"_s
                                    : HeardCheck::verdictText(Verdict::Heard, timetext(earlier),
                                                              u"bell1"_s)) +
                u"\r\n"_s;
        }
        f.write(text.toUtf8());
    }
    // Holding the lock is how a running copy is shown here; it is taken only when lock is 1 and is
    // given back when copy is destroyed at the end.
    SingleInstance copy(home.path());
    // A running copy says what it runs: here it is paused, so its next bell is tomorrow's
    // first, whatever today's table still holds.
    const QDateTime tomorrowsFirst(now.date().addDays(1), first);
    // The copy's state says paused, with tomorrow's first bell as its next one, so a running
    // copy's answer is told apart from one computed from the folder.
    if (lock == 1) {
        QVERIFY(copy.acquire());
        QVERIFY(writeRunningState(home.path(), u"作息"_s, now, tomorrowsFirst, u"bell2"_s,
                                  u"paused"_s));
    }
    QProcess other;
    // Kills the waiting process on every way out of this function, also on a failed check or a
    // skip.
    const auto stopOther = qScopeGuard([&other] {
        other.kill();
        other.waitForFinished(30000);
    });
    if (lock == 3) {
        // A live process that is not the program, under the number the lock names.
        SKIP_ON_WINDOWS("a process that waits is started the Linux way");
        // A process that waits 60 seconds stays alive for the whole status call; the lock's lines
        // are its pid, vododa and the host name.
        other.start(u"sleep"_s, {u"60"_s});
        QVERIFY(other.waitForStarted(30000));
        QFile f(home.filePath(u".vododa.lock"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(other.processId()) + "\nvododa\n" +
                QSysInfo::machineHostName().toUtf8() + "\n");
    } else if (lock == 2) {
        // The lock file of a copy that has ended (a crash leaves it behind).
        QProcess ended;
#ifdef Q_OS_WIN
        ended.start(u"cmd.exe"_s, {u"/c"_s, u"exit"_s});
        // As Windows' lock files name the machine.
        const QByteArray host = qgetenv("COMPUTERNAME");
#else
        ended.start(u"true"_s);
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
#endif
        // The pid is read while the process lives, and the file is written after it has ended, so
        // the lock names a process that is gone.
        QVERIFY(ended.waitForStarted(30000));
        const qint64 pid = ended.processId();
        QVERIFY(ended.waitForFinished(30000));
        QFile f(home.filePath(u".vododa.lock"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(pid) + "\nvododa\n" + host + "\n");
    }

    const Run r = runProgram(home.path(), {u"--status"_s});
    QCOMPARE(r.status, status);
    // The JSON answer has to be exactly one line.
    QCOMPARE(r.out.count('\n'), 1);
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(r.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, r.out.constData());

    QCOMPARE(o.value(u"plan"_s), hasPlan ? QJsonValue(u"作息"_s) : QJsonValue());
    QCOMPARE(o.value(u"running"_s).toBool(), lock == 1);
    // Today as the calendar's --day gives it.
    const QStringList day =
        consoleText(runProgram(home.path(), {u"--day"_s, now.date().toString(Qt::ISODate)}).out)
            .split(u'\n')
            .first()
            .split(u'\t');
    // The --day output is tab-separated: date in field 0, kind in field 1 and the weekday number
    // in field 3, which today's fields must match.
    const QJsonObject today = o.value(u"today"_s).toObject();
    QCOMPARE(today.value(u"date"_s).toString(), day.value(0));
    QCOMPARE(today.value(u"kind"_s).toString(), day.value(1));
    QCOMPARE(QString::number(today.value(u"weekday"_s).toInt()), day.value(3));

    const QJsonValue next = o.value(u"next_bell"_s);
    QCOMPARE(o.value(u"mode"_s).toString(), lock == 1 ? u"paused"_s : u"normal"_s);
    QVERIFY(o.value(u"warning"_s).isNull());
    // Without a plan there is no next bell. When a bell is still due today and no paused copy
    // answers, the 3-minutes-later bell is next; otherwise it is tomorrow's first.
    if (!hasPlan) {
        QVERIFY(next.isNull());
    } else if (laterToday && lock != 1) {
        QCOMPARE(next.toObject().value(u"at"_s).toString(),
                 QDateTime(now.date(), later).toString(u"yyyy-MM-ddTHH:mm:ss"_s));
        QCOMPARE(next.toObject().value(u"target"_s).toString(), u"music/下课.wav"_s);
    } else {
        QCOMPARE(next.toObject().value(u"at"_s).toString(),
                 QDateTime(now.date().addDays(1), first).toString(u"yyyy-MM-ddTHH:mm:ss"_s));
        QCOMPARE(next.toObject().value(u"target"_s).toString(), u"bell2"_s);
    }

    const QJsonObject bells = o.value(u"bells"_s).toObject();
    // A slept-through bell never started, so started drops to 1 and the last bell is the first
    // one.
    QCOMPARE(bells.value(u"started"_s).toInt(), sleptOver ? 1 : 2);
    QCOMPARE(bells.value(u"heard"_s).toInt(), second == 0 ? 2 : 1);
    QCOMPARE(bells.value(u"silent"_s).toInt(), silentBell ? 1 : 0);
    QCOMPARE(bells.value(u"missed"_s).toInt(), sleptOver ? 1 : 0);
    const QJsonObject last = o.value(u"last_bell"_s).toObject();
    QCOMPARE(last.value(u"at"_s).toString(),
             QDateTime(now.date(), sleptOver ? first : earlier)
                 .toString(u"yyyy-MM-ddTHH:mm:ss"_s));
    QCOMPARE(last.value(u"verdict"_s).toString(), silentBell ? u"silent"_s : u"heard"_s);

    // It only reads: nothing is written to the folder.
    QVERIFY(!QFile::exists(home.filePath(u"log/vododa.prom"_s)));
    // An argument after --status is misuse and gives status 2.
    QCOMPARE(runProgram(home.path(), {u"--status"_s, u"--now"_s}).status, 2);
}

void TestStatus::runningCopysOwnState_data()
{
    QTest::addColumn<QString>("state"); // what log/running.json holds
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("iniAge");    // seconds since bell.ini was last written
    QTest::addColumn<bool>("fromCopy"); // plan and next bell are the copy's
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("status");

    // A running copy's state is used only if it was written recently, today, as valid JSON, and
    // with a plan that matches bell.ini; failing any of these gives a warning and status 1.
    QTest::newRow("paused copy") << u"paused"_s << true << 600 << true << QString() << 0;
    QTest::newRow("no state kept") << u"none"_s << true << 600 << false
                                   << u"没有留下运行状态"_s << 1;
    QTest::newRow("not kept up: a hung copy") << u"stale"_s << true << 600 << false
                                              << u"秒没有更新：程序可能已停止响应"_s << 1;
    QTest::newRow("not a state") << u"garbage"_s << true << 600 << false
                                 << u"无法读取"_s << 1;
    QTest::newRow("written yesterday") << u"yesterday"_s << true << 600 << false
                                       << u"没有更新"_s << 1;
    // With bell.ini written 600 seconds ago, a copy still on 考试 while the file names 作息 is warned
    // about; with an age of 0 the change is taken as still being picked up.
    QTest::newRow("bell.ini change refused") << u"otherPlan"_s << true << 600 << true
                                             << u"按计划“考试”打铃，设置文件中的当前计划是“作息”"_s
                                             << 1;
    QTest::newRow("bell.ini change being taken up") << u"otherPlan"_s << true << 0 << true
                                                    << QString() << 0;
    // Without the lock the copy's file is ignored, and the status is 1 because the 5-minutes-later
    // bell is due while no copy runs.
    QTest::newRow("left by an ended copy") << u"paused"_s << false << 600 << false << QString()
                                           << 1; // bells due and no copy runs
}

void TestStatus::runningCopysOwnState()
{
    QFETCH(QString, state);
    QFETCH(bool, running);
    QFETCH(int, iniAge);
    QFETCH(bool, fromCopy);
    QFETCH(QString, warning);
    QFETCH(int, status);
    const QDateTime now = QDateTime::currentDateTime();
    if (now.time() < QTime(0, 5) || now.time() > QTime(23, 50))
        QSKIP("too close to midnight for a bell later today");
    // The folder's own bell is five minutes after the current minute, which the skip margins keep
    // on today.
    const QTime later = QTime(now.time().hour(), now.time().minute()).addSecs(5 * 60);

    QTemporaryDir home;
    {
        AppSettings settings(home.path());
        settings.ensureDefaultIni();
        QVERIFY(settings.ini().writeini(u"当前计划"_s, u"name"_s, u"作息"_s));
        Store store(settings.storePath());
        QVERIFY(store.prepare());
        QVERIFY(store.addPlan(u"作息"_s));
        QVERIFY(store.addPoint(everyDay(u"作息"_s, later, u"bell1"_s)));
        QFile ini(settings.iniPath());
        QVERIFY(ini.open(QIODevice::ReadWrite));
        // Sets bell.ini's modification time back by iniAge seconds, after all writes to the folder
        // have been made.
        QVERIFY(ini.setFileTime(now.addSecs(-iniAge), QFileDevice::FileModificationTime));
    }
    const QString copysPlan = state == u"otherPlan"_s ? u"考试"_s : u"作息"_s;
    const QDateTime tomorrow(now.date().addDays(1), QTime(7, 0));
    if (state == u"garbage"_s) {
        QDir(home.path()).mkpath(u"log"_s);
        QFile f(home.filePath(u"log/running.json"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // JSON cut off in the middle, which cannot be parsed.
        f.write("{\"plan\": \"作息\", \"today\": ");
    } else if (state != u"none"_s) {
        const QDateTime written = state == u"stale"_s ? now.addSecs(-600)
                                  : state == u"yesterday"_s ? now.addDays(-1)
                                                            : now;
        // Tomorrow 7:00 with bell9 differs from the folder's own bell, so the checks can tell
        // which side's answer was given.
        QVERIFY(writeRunningState(home.path(), copysPlan, written, tomorrow, u"bell9"_s,
                                  state == u"paused"_s ? u"paused"_s : u"normal"_s));
    }
    SingleInstance copy(home.path());
    if (running)
        QVERIFY(copy.acquire());

    const Run r = runProgram(home.path(), {u"--status"_s});
    QCOMPARE(r.status, status);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o.value(u"running"_s).toBool(), running);
    const QJsonObject next = o.value(u"next_bell"_s).toObject();
    if (fromCopy) {
        QCOMPARE(o.value(u"plan"_s).toString(), copysPlan);
        QCOMPARE(next.value(u"at"_s).toString(), stamp(tomorrow));
        QCOMPARE(next.value(u"target"_s).toString(), u"bell9"_s);
    } else {
        QCOMPARE(o.value(u"plan"_s).toString(), u"作息"_s);
        QCOMPARE(next.value(u"at"_s).toString(), stamp(QDateTime(now.date(), later)));
        QCOMPARE(o.value(u"mode"_s).toString(), u"normal"_s);
    }
    if (warning.isEmpty()) {
        QVERIFY2(o.value(u"warning"_s).isNull(), qPrintable(o.value(u"warning"_s).toString()));
        // With no warning, stderr may not mention running at all.
        QVERIFY2(!r.err.contains(u"运行"_s), qPrintable(r.err));
    } else {
        QVERIFY2(o.value(u"warning"_s).toString().contains(warning),
                 qPrintable(o.value(u"warning"_s).toString()));
        // A warning shows up in both places: inside the JSON and on stderr.
        QVERIFY2(r.err.contains(warning), qPrintable(r.err));
    }
}

void TestStatus::prometheusText_data()
{
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("withNext");
    QTest::addColumn<int>("lastVerdict"); // -1: no bell yet
    QTest::addColumn<int>("missed");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("clockChecked");

    QTest::newRow("running, a silent last bell")
        << true << true << int(Verdict::Silent) << 0 << false << true;
    QTest::newRow("running, heard, one slept through")
        << true << true << int(Verdict::Heard) << 1 << false << false;
    QTest::newRow("paused, no bell yet, none coming") << true << false << -1 << 0 << true << false;
    QTest::newRow("ended") << false << true << int(Verdict::NotJudged) << 0 << false << true;
}

void TestStatus::prometheusText()
{
    // (Started from Wine, the Linux parser never ends: its input's end does not reach it.)
    SKIP_ON_WINDOWS("the parser of prometheus_client is a Linux program");
    QFETCH(bool, up);
    QFETCH(bool, withNext);
    QFETCH(int, lastVerdict);
    QFETCH(int, missed);
    QFETCH(bool, paused);
    QFETCH(bool, clockChecked);
    const QDate day(2026, 9, 7);
    StatusReport report;
    if (clockChecked)
        report.clock.offsetMs = -192345; // 3 min 12.345 s fast
    if (paused)
        report.mode = u"paused"_s;
    report.today.date = day;
    report.bells.date = day;
    if (lastVerdict >= 0) {
        // Two bells: 8:00 heard, then 8:45 with the row's verdict, so heard is 2 only when the
        // last one was heard as well.
        report.bells.add(QDateTime(day, QTime(8, 0)), Verdict::Heard);
        report.bells.add(QDateTime(day, QTime(8, 45)), Verdict(lastVerdict));
    }
    report.bells.missed = missed;
    // The next bell at 9:30 comes with its target and an empty DayRun.
    if (withNext)
        report.next = ComingBell{QDateTime(day, QTime(9, 30)), u"bell1"_s, DayRun()};

    QTemporaryDir dir;
    const QString path = dir.filePath(u"log/vododa.prom"_s);
    // The text is produced by prometheus(up) and written to log/vododa.prom through the program's
    // own writer.
    QVERIFY(Status::writeFile(path, report.prometheus(up)));
    // The file as written, handed over on standard input (the parser may not see this
    // system's paths: a Windows build runs it outside Wine).
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QProcess parse;
    parse.start(u"/usr/bin/python3"_s, {promsamples, u"-"_s});
    QVERIFY(parse.waitForStarted(30000));
    parse.write(written.readAll());
    // Closing the write channel gives the parser the end of its input; without it the parser
    // waits.
    parse.closeWriteChannel();
    QVERIFY(parse.waitForFinished(60000));
    QVERIFY2(parse.exitCode() == 0, parse.readAllStandardError().constData());
    const QJsonObject parsed = QJsonDocument::fromJson(parse.readAllStandardOutput()).object();
    const QJsonObject samples = parsed.value(u"samples"_s).toObject();
    const QJsonObject families = parsed.value(u"families"_s).toObject();

    // Each of the seven families must be declared a gauge with help text, even in rows where it
    // has no sample.
    for (const char *name :
         {"vododa_up", "vododa_bells_today", "vododa_next_bell_timestamp_seconds",
          "vododa_last_bell_timestamp_seconds", "vododa_last_bell_silent", "vododa_paused",
          "vododa_clock_offset_seconds"}) {
        const QJsonObject f = families.value(QLatin1String(name)).toObject();
        QVERIFY2(f.value(u"type"_s).toString() == u"gauge"_s, name);
        QVERIFY2(!f.value(u"help"_s).toString().isEmpty(), name);
    }
    QCOMPARE(samples.value(u"vododa_up"_s).toDouble(), up ? 1.0 : 0.0);
    const int started = lastVerdict >= 0 ? 2 : 0;
    QCOMPARE(samples.value(u"vododa_bells_today{state=started}"_s).toDouble(), started);
    QCOMPARE(samples.value(u"vododa_bells_today{state=heard}"_s).toDouble(),
             lastVerdict < 0                          ? 0
                 : lastVerdict == int(Verdict::Heard) ? 2
                                                      : 1);
    QCOMPARE(samples.value(u"vododa_bells_today{state=silent}"_s).toDouble(),
             lastVerdict == int(Verdict::Silent) ? 1 : 0);
    QCOMPARE(samples.value(u"vododa_bells_today{state=missed}"_s).toDouble(), missed);
    QCOMPARE(samples.value(u"vododa_last_bell_silent"_s).toDouble(),
             lastVerdict == int(Verdict::Silent) ? 1 : 0);
    QCOMPARE(samples.value(u"vododa_paused"_s).toDouble(), paused ? 1 : 0);
    // A time that is not known has no sample.
    QCOMPARE(samples.value(u"vododa_next_bell_timestamp_seconds"_s),
             withNext ? QJsonValue(double(QDateTime(day, QTime(9, 30)).toSecsSinceEpoch()))
                      : QJsonValue(QJsonValue::Undefined));
    QCOMPARE(samples.value(u"vododa_last_bell_timestamp_seconds"_s),
             lastVerdict >= 0 ? QJsonValue(double(QDateTime(day, QTime(8, 45)).toSecsSinceEpoch()))
                              : QJsonValue(QJsonValue::Undefined));
    QCOMPARE(samples.value(u"vododa_clock_offset_seconds"_s),
             clockChecked ? QJsonValue(-192.345) : QJsonValue(QJsonValue::Undefined));
    // Seven samples are always there: up, paused, last_bell_silent and the four bells_today
    // states. The first row adds next, last and clock for 10.
    QCOMPARE(samples.size(),
             7 + (withNext ? 1 : 0) + (lastVerdict >= 0 ? 1 : 0) + (clockChecked ? 1 : 0));
}

void TestStatus::clockOfTheRunningCopy_data()
{
    QTest::addColumn<QJsonValue>("clock"); // what the copy's running state holds
    QTest::addColumn<QJsonValue>("offset");
    QTest::addColumn<QJsonValue>("synchronized");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said"); // on standard error

    const QJsonValue none;
    const QString checked = u"2026-09-07T10:00:00"_s;
    // A positive offset means the system clock is behind: 192000 ms is 3 min 12 s slow, which
    // fails the check with status 1.
    QTest::newRow("3 min 12 s slow")
        << QJsonValue(QJsonObject{{u"offset_ms"_s, 192000},
                                  {u"server"_s, u"ntp.aliyun.com"_s},
                                  {u"checked"_s, checked},
                                  {u"synchronized"_s, false}})
        << QJsonValue(192000) << QJsonValue(false) << 1
        << u"系统时间比标准时间慢 3 分 12 秒（按时间服务器 ntp.aliyun.com）"_s;
    // 30 seconds fast stays within what passes, so the status is 0 and stderr stays empty.
    QTest::newRow("30 s fast: within what passes")
        << QJsonValue(QJsonObject{{u"offset_ms"_s, -30000},
                                  {u"server"_s, u"10.0.0.1"_s},
                                  {u"checked"_s, checked},
                                  {u"synchronized"_s, true}})
        << QJsonValue(-30000) << QJsonValue(true) << 0 << QString();
    QTest::newRow("not checked yet, service unknown")
        << QJsonValue(QJsonObject{{u"offset_ms"_s, none},
                                  {u"server"_s, none},
                                  {u"checked"_s, none},
                                  {u"synchronized"_s, none}})
        << none << none << 0 << QString();
    // A running state without a clock key: the output still carries the clock with all four fields
    // null.
    QTest::newRow("a copy that keeps no clock")
        << QJsonValue(QJsonValue::Undefined) << none << none << 0 << QString();
    // An offset that is not a number makes the clock unreadable, which gives status 1.
    QTest::newRow("not a clock") << QJsonValue(QJsonObject{{u"offset_ms"_s, u"slow"_s}}) << none
                                 << none << 1 << u"无法读取"_s;
}

void TestStatus::clockOfTheRunningCopy()
{
    QFETCH(QJsonValue, clock);
    QFETCH(QJsonValue, offset);
    QFETCH(QJsonValue, synchronized);
    QFETCH(int, status);
    QFETCH(QString, said);
    QTemporaryDir home;
    {
        AppSettings settings(home.path());
        settings.ensureDefaultIni();
        Store store(settings.storePath());
        QVERIFY(store.prepare());
    }
    // No plan and an invalid next bell give a state whose only varying part is the clock.
    QVERIFY(writeRunningState(home.path(), QString(), QDateTime::currentDateTime(), QDateTime(),
                              QString(), u"normal"_s, clock));
    SingleInstance copy(home.path());
    QVERIFY(copy.acquire());

    const Run r = runProgram(home.path(), {u"--status"_s});
    QCOMPARE(r.status, status);
    const QJsonObject c = QJsonDocument::fromJson(r.out).object().value(u"clock"_s).toObject();
    // QJsonObject keeps its keys sorted, so the comparison is alphabetical, and all four keys must
    // be present in every row.
    QCOMPARE(c.keys(), (QStringList{u"checked"_s, u"offset_ms"_s, u"server"_s, u"synchronized"_s}));
    QCOMPARE(c.value(u"offset_ms"_s), offset);
    QCOMPARE(c.value(u"synchronized"_s), synchronized);
    // When the offset is null, the server and checked time must be null as well.
    if (offset.isNull()) {
        QVERIFY(c.value(u"server"_s).isNull());
        QVERIFY(c.value(u"checked"_s).isNull());
    } else {
        QCOMPARE(c.value(u"server"_s), clock.toObject().value(u"server"_s));
        QCOMPARE(c.value(u"checked"_s).toString(), u"2026-09-07T10:00:00"_s);
    }
    if (said.isEmpty())
        QCOMPARE(r.err, QString());
    else
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TestStatus)
#include "test_status.moc"
