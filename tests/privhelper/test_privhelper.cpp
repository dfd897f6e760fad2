// The privileged helper's logic against a temporary root folder: a real-time clock whose
// wakealarm is a plain file (or a pipe, to see each write), /etc/adjtime and a zone file,
// the display managers' configuration; every refusal leaves the root folder as it was. The
// built programs themselves are run, as an ordinary account, with arguments they must refuse.
#include "privhelper/privhelper.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vododa::privhelper;

namespace {

const uid_t bellUid = 1000;
// A clock whose reading cannot be had.
const qint64 noRtc = std::numeric_limits<qint64>::min();

// Returns "<missing>" when the file cannot be opened, so a missing file differs from an empty one;
// gdm_data uses the same marker for a row without a file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first, so a test can place a file anywhere below the root. It
// truncates an existing file, and a failed open or short write is recorded as a failure.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Every file and link below `root` with its content (a link: its target).
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    // System is included so that pipes and broken links are listed too. A pipe or link that a
    // refused run adds or removes then changes the snapshot.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(root).relativeFilePath(info.filePath());
        // A link is recorded by its target and never read through, so pointing it elsewhere shows
        // as a change.
        if (info.isSymLink())
            files[name] = "-> " + info.symLinkTarget().toUtf8();
        else if (info.isFile())
            files[name] = readAll(info.filePath());
        else
            files[name] = "<folder>";
    }
    return files;
}

// Seconds since the epoch for a UTC date, at noon unless an hour is given.
qint64 utc(int y, int m, int d, int h = 12)
{
    return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::UTC).toSecsSinceEpoch();
}

// A root folder with a real-time clock and an ordinary caller.
struct Root {
    // The temporary folder stands for "/", and it is removed when the Root is destroyed.
    QTemporaryDir dir;
    Context context;
    QString accountOverride; // the name the account database gives for the caller
    // Set to false, the caller's id has no name at all.
    bool hasAccount = true;
    std::optional<uid_t> idOverride; // the id the account database gives for the name

    // Starts as a run by root on behalf of bellUid, with the time at noon UTC on 2026-12-16. The
    // wake alarm holds "untouched\n" so that any write shows, and /etc/adjtime says the clock
    // keeps UTC.
    Root()
    {
        context.root = dir.path().toStdString();
        context.realUid = 0;
        context.pkexecUid = std::to_string(bellUid);
        context.now = utc(2026, 12, 16);
        // Only bellUid has a name. Any other id, such as 4321 in refusals, gets none, which is how
        // a caller without an account is made.
        context.accountName = [this](uid_t uid) -> std::optional<std::string> {
            if (uid != bellUid || !hasAccount)
                return std::nullopt;
            return accountOverride.isNull() ? std::string("bell") : accountOverride.toStdString();
        };
        // The name leads back to the caller, unless a test says which id it has.
        context.accountId = [this](const std::string &) -> std::optional<uid_t> {
            return idOverride ? idOverride : std::optional<uid_t>(bellUid);
        };
        writeFile(path("sys/class/rtc/rtc0/wakealarm"), "untouched\n");
        writeFile(path("etc/adjtime"), "0.000000 1797000000 0.000000\n1797000000\nUTC\n");
    }
    QString path(const QString &relative) const { return dir.filePath(relative); }
    // Puts an empty program file in usr/sbin and its folder in etc. onlyInstalledDisplayManagers
    // shows that a display manager counts only with both.
    void install(const char *program, const char *configFolder)
    {
        writeFile(path(QStringLiteral("usr/sbin/") + QLatin1String(program)), "");
        QDir().mkpath(path(QStringLiteral("etc/") + QLatin1String(configFolder)));
    }
    Outcome run(const QStringList &args) const
    {
        std::vector<std::string> list;
        for (const QString &a : args)
            list.push_back(a.toStdString());
        // The helper whose command it is; an unknown one goes to the wake helper.
        Context c = context;
        // For example, "wake-set" and "WAKE-CLEAR" go to the wake helper, while "autologon-off"
        // goes to the logon helper.
        c.power = !args.isEmpty() && args.first().startsWith(QLatin1String("autologon"))
            ? Power::Logon
            : Power::Wake;
        return vododa::privhelper::run(c, list);
    }
};

// GDM's configuration with the automatic-logon keys only in comments. The gdm rows expect the real
// keys to be put right after "[daemon]" and every comment line to be kept.
const char gdmDebian[] = "# GDM configuration storage\n"
                         "#\n"
                         "[daemon]\n"
                         "# Uncomment the line below to force the login screen to use Xorg\n"
                         "#WaylandEnable=false\n"
                         "\n"
                         "# Enabling automatic login\n"
                         "#  AutomaticLoginEnable = true\n"
                         "#  AutomaticLogin = user1\n"
                         "\n"
                         "[security]\n"
                         "\n"
                         "[debug]\n"
                         "#Enable=true\n";

} // namespace

class TestPrivHelper : public QObject {
    Q_OBJECT

private slots:
    void wakeSet_data();
    void wakeSet();
    void wakeClearedBeforeWritten();
    void refusals_data();
    void refusals();
    void loginNames_data();
    void loginNames();
    void lightdm();
    void lightdmRefusesLinks();
    void gdm_data();
    void gdm();
    void gdmKeepsModeAndOwner();
    void onlyInstalledDisplayManagers();
    void eachHelperItsOwnCommands_data();
    void eachHelperItsOwnCommands();
    void nameLeadsBackToTheCaller_data();
    void nameLeadsBackToTheCaller();
    void systemFilesOfOtherKinds_data();
    void systemFilesOfOtherKinds();
    void secondWriteFailsFirstPutBack_data();
    void secondWriteFailsFirstPutBack();
    void binaryRefuses_data();
    void binaryRefuses();
};

// Each row runs wake-set at now + ahead and expects the alarm to hold that time plus `offset`. For
// example, with a local clock in Shanghai the clock reads now + 8 h, so the written value is the
// wake time + 28800.
void TestPrivHelper::wakeSet_data()
{
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("ahead");       // the wake time, seconds after now
    QTest::addColumn<QByteArray>("adjtime"); // empty: no /etc/adjtime
    QTest::addColumn<QString>("zone");       // the zone file copied to /etc/localtime
    QTest::addColumn<qint64>("rtcAhead");    // what the clock reads, less now; noRtc: unreadable
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("offset"); // the value written is the wake time plus this

    // Winter and summer dates, so that Berlin's offset is 1 h in one and 2 h in the other.
    const qint64 winter = utc(2026, 12, 16), summer = utc(2026, 7, 1);
    // /etc/adjtime's third line says whether the clock keeps UTC or local time.
    const QByteArray utcClock = "0.0 0 0.0\n0\nUTC\n", localClock = "0.0 0 0.0\n0\nLOCAL\n";
    const QString shanghai = QStringLiteral("Asia/Shanghai"),
                  berlin = QStringLiteral("Europe/Berlin");
    const qint64 hour = 3600;
    QTest::newRow("UTC clock, in an hour")
        << winter << hour << utcClock << berlin << 0LL << 0 << 0LL;
    // A UTC clock is written the wake time as it is, even when its reading is 2 h off.
    QTest::newRow("UTC clock, what it reads does not count")
        << winter << hour << utcClock << berlin << 2 * hour << 0 << 0LL;
    QTest::newRow("no adjtime: UTC")
        << winter << hour << QByteArray() << berlin << hour << 0 << 0LL;
    QTest::newRow("local clock in Shanghai")
        << winter << hour << localClock << shanghai << 8 * hour << 0 << 8 * hour;
    QTest::newRow("local clock in Berlin, winter")
        << winter << hour << localClock << berlin << hour << 0 << hour;
    QTest::newRow("local clock in Berlin, summer")
        << summer << hour << localClock << berlin << 2 * hour << 0 << 2 * hour;
    // 2027-03-28 01:00 UTC Berlin moves to summer time while the PC is off: the clock still
    // keeps winter time when the alarm comes, and counts the alarm in it.
    QTest::newRow("local clock, summer time begins before the alarm")
        << utc(2027, 3, 27) << 86400LL << localClock << berlin << hour << 0 << hour;
    // A clock a few minutes off still gets the zone's whole offset of 1 h, not the drift it shows.
    QTest::newRow("local clock drifted four minutes")
        << winter << hour << localClock << berlin << hour + 240 << 0 << hour;
    QTest::newRow("local clock drifted four minutes slow")
        << winter << hour << localClock << berlin << hour - 240 << 0 << hour;
    QTest::newRow("local clock west of UTC")
        << winter << hour << localClock << QString() << -5 * hour << 0 << -5 * hour;
    // With no zone file, the offset is taken from the clock's reading, here 5 h 45 min, even when
    // it is not a whole number of hours.
    QTest::newRow("local clock a quarter of an hour off the hour")
        << winter << hour << localClock << QString() << 5 * hour + 45 * 60 << 0
        << 5 * hour + 45 * 60;
    QTest::newRow("local clock unreadable: the zone's offset now")
        << utc(2027, 3, 27) << 86400LL << localClock << berlin << noRtc << 0 << hour;
    // A reading far from now is not used; Shanghai's offset of 8 h is written instead.
    QTest::newRow("local clock reading nonsense: the zone's offset now")
        << winter << hour << localClock << shanghai << -winter + 946684800 << 0 << 8 * hour;
    // A local clock with neither a zone nor a reading is given no offset.
    QTest::newRow("local clock, no zone file, unreadable")
        << winter << hour << localClock << QString() << noRtc << 0 << 0LL;
    QTest::newRow("a second ahead") << winter << 1LL << utcClock << QString() << 0LL << 0 << 0LL;
    // The allowed range is more than 0 and at most 8 days ahead: 8 × 86400 is accepted, one second
    // more is refused.
    QTest::newRow("8 days ahead") << winter << 8 * 86400LL << utcClock << QString() << 0LL << 0
                                  << 0LL;
    QTest::newRow("8 days and a second ahead")
        << winter << 8 * 86400LL + 1 << utcClock << QString() << 0LL << int(TimeRefused) << 0LL;
    QTest::newRow("9 days ahead") << winter << 9 * 86400LL << utcClock << QString() << 0LL
                                  << int(TimeRefused) << 0LL;
    // The present moment, the past and a time near the epoch are all refused, and the alarm is
    // left untouched.
    QTest::newRow("now") << winter << 0LL << utcClock << QString() << 0LL << int(TimeRefused)
                         << 0LL;
    QTest::newRow("past") << winter << -3600LL << utcClock << QString() << 0LL << int(TimeRefused)
                          << 0LL;
    QTest::newRow("1970") << winter << -winter + 5 << utcClock << QString() << 0LL
                          << int(TimeRefused) << 0LL;
}

void TestPrivHelper::wakeSet()
{
    QFETCH(qint64, now);
    QFETCH(qint64, ahead);
    QFETCH(QByteArray, adjtime);
    QFETCH(QString, zone);
    QFETCH(qint64, rtcAhead);
    QFETCH(int, status);
    QFETCH(qint64, offset);
    Root r;
    r.context.now = now;
    // An empty adjtime column means the file is removed, which the rows expect to be read as a UTC
    // clock.
    if (adjtime.isEmpty())
        QVERIFY(QFile::remove(r.path("etc/adjtime")));
    else
        writeFile(r.path("etc/adjtime"), adjtime);
    // The zone is copied from the system's zoneinfo folder, so that folder must be present where
    // the test runs.
    if (!zone.isEmpty())
        QVERIFY(
            QFile::copy(QStringLiteral("/usr/share/zoneinfo/") + zone, r.path("etc/localtime")));
    // The clock's reading is written only when the row has one; otherwise since_epoch does not
    // exist.
    if (rtcAhead != noRtc)
        writeFile(r.path("sys/class/rtc/rtc0/since_epoch"),
                  QByteArray::number(now + rtcAhead) + '\n');
    // The helper may change TZ while it computes a zone's offset, and it must put it back.
    const QByteArray tzBefore = qgetenv("TZ");

    const qint64 at = now + ahead;
    const Outcome o = r.run({QStringLiteral("wake-set"), QString::number(at)});
    QCOMPARE(o.status, status);
    // A refused run leaves "untouched\n"; a run that succeeds writes exactly one number and a line
    // end.
    QCOMPARE(readAll(r.path("sys/class/rtc/rtc0/wakealarm")),
             status == Done ? QByteArray::number(at + offset) + '\n' : QByteArray("untouched\n"));
    // A message is expected exactly when the run does not succeed.
    QCOMPARE(o.message.empty(), status == Done);
    QCOMPARE(qgetenv("TZ"), tzBefore); // the process's zone as it was
}

// wake-set and then wake-clear through a pipe, to see the order of the values written.
void TestPrivHelper::wakeClearedBeforeWritten()
{
    // The alarm file is a pipe: each write shows, in order.
    Root r;
    const QString alarm = r.path("sys/class/rtc/rtc0/wakealarm");
    QVERIFY(QFile::remove(alarm));
    QCOMPARE(::mkfifo(QFile::encodeName(alarm).constData(), 0600), 0);
    // The reading end is opened without blocking first. Opening the pipe for writing then finds a
    // reader and does not wait.
    const int reader = ::open(QFile::encodeName(alarm).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    // A writer of our own keeps the pipe open between the helper's writes.
    const int keeper = ::open(QFile::encodeName(alarm).constData(), O_WRONLY);
    QVERIFY(keeper >= 0);

    const qint64 at = r.context.now + 7200;
    QCOMPARE(r.run({QStringLiteral("wake-set"), QString::number(at)}).status, int(Done));
    QCOMPARE(r.run({QStringLiteral("wake-clear")}).status, int(Done));
    ::close(keeper);
    // Both runs are over, so one read collects everything they wrote.
    QByteArray seen(256, '\0');
    const ssize_t n = ::read(reader, seen.data(), seen.size());
    ::close(reader);
    QVERIFY(n > 0);
    seen.truncate(n);
    // wake-set writes 0 before its time, and wake-clear writes 0 again. The alarm is cleared
    // before each new time.
    QCOMPARE(seen, "0\n" + QByteArray::number(at) + "\n0\n");
}

// Each row runs with every display manager installed and must be refused, either as bad arguments
// or as a caller that is not allowed.
void TestPrivHelper::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("realUid");
    QTest::addColumn<QByteArray>("pkexecUid"); // null: not set
    QTest::addColumn<QString>("account");      // null: the caller's usual name
    QTest::addColumn<int>("status");

    const QByteArray bell = QByteArray::number(bellUid);
    const QString wakeSet = QStringLiteral("wake-set"), on = QStringLiteral("autologon-on");
    const QString soon = QString::number(utc(2026, 12, 17));
    const int bad = BadArguments, caller = CallerRefused;
    // The defaults are a run by root for bellUid under the usual name, so each row changes only
    // what makes it a refusal.
    auto row = [&](const char *name, const QStringList &args, int status, int realUid = 0,
                   const QByteArray &pkexec = QByteArray::number(bellUid),
                   const QString &account = QString()) {
        QTest::newRow(name) << args << realUid << pkexec << account << status;
    };
    row("no command", {}, bad);
    row("unknown command", {QStringLiteral("wake")}, bad);
    row("command in capitals", {QStringLiteral("WAKE-CLEAR")}, bad);
    row("command with a blank", {QStringLiteral("wake-clear ")}, bad);
    row("a user named", {on, QStringLiteral("root")}, bad);
    row("a user option", {QStringLiteral("autologon-off"), QStringLiteral("--user=alice")}, bad);
    row("a path after wake-clear", {QStringLiteral("wake-clear"), QStringLiteral("/etc/shadow")},
        bad);
    row("a path as the time", {wakeSet, QStringLiteral("/sys/class/rtc/rtc0/wakealarm")}, bad);
    row("no time", {wakeSet}, bad);
    // wake-set takes exactly one time; autologon-on, autologon-off and wake-clear take none.
    row("an extra argument after the time", {wakeSet, soon, QStringLiteral("1")}, bad);
    row("empty time", {wakeSet, QString()}, bad);
    // The time must be plain decimal digits only: no sign, blank, line end or hexadecimal, and at
    // most 12 digits.
    row("time with a sign", {wakeSet, QLatin1Char('+') + soon}, bad);
    row("negative time", {wakeSet, QStringLiteral("-5")}, bad);
    row("time with a blank", {wakeSet, soon + QLatin1Char(' ')}, bad);
    row("time in hexadecimal", {wakeSet, QStringLiteral("0x6a000000")}, bad);
    row("time with a line end", {wakeSet, soon + QLatin1Char('\n')}, bad);
    row("time of 13 digits", {wakeSet, QStringLiteral("1797000000000")}, bad);
    // realUid is the caller's own id rather than root's.
    row("not root", {QStringLiteral("wake-clear")}, caller, int(bellUid));
    row("PKEXEC_UID missing", {wakeSet, soon}, caller, 0, QByteArray());
    row("PKEXEC_UID empty", {QStringLiteral("wake-clear")}, caller, 0, QByteArray(""));
    // PKEXEC_UID must be plain decimal digits naming an id other than root's.
    row("PKEXEC_UID a name", {on}, caller, 0, "bell");
    row("PKEXEC_UID negative", {on}, caller, 0, "-1");
    row("PKEXEC_UID with a blank", {on}, caller, 0, bell + ' ');
    row("PKEXEC_UID beyond any id", {on}, caller, 0, "4294967295");
    // Root may neither switch the automatic logon on nor off for itself.
    row("logon as root", {on}, caller, 0, "0");
    row("switched off for root", {QStringLiteral("autologon-off")}, caller, 0, "0");
    row("caller without an account", {on}, caller, 0, "4321");
    // The caller's account name must itself be a plain login name, or the run is refused.
    row("account name with a line end", {on}, caller, 0, bell, QStringLiteral("bell\nroot"));
    row("account name with a path", {on}, caller, 0, bell, QStringLiteral("../../etc/x"));
    row("account name with a blank", {on}, caller, 0, bell, QStringLiteral("bell x"));
}

void TestPrivHelper::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, realUid);
    QFETCH(QByteArray, pkexecUid);
    QFETCH(QString, account);
    QFETCH(int, status);
    Root r;
    r.install("lightdm", "lightdm");
    r.install("gdm3", "gdm3");
    // A GDM file that a wrong run would rewrite, so that a refusal leaving everything in place is
    // a real check.
    writeFile(r.path("etc/gdm3/daemon.conf"), gdmDebian);
    r.context.realUid = static_cast<uid_t>(realUid);
    r.context.pkexecUid =
        pkexecUid.isNull() ? std::nullopt : std::optional<std::string>(pkexecUid.toStdString());
    r.accountOverride = account;
    const auto before = snapshot(r.dir.path());

    const Outcome o = r.run(args);
    QCOMPARE(o.status, status);
    // Refusals are told apart from failures by the message's first word.
    QVERIFY(QByteArray::fromStdString(o.message).startsWith("refused:") ||
            QByteArray::fromStdString(o.message).startsWith("usage:"));
    QCOMPARE(snapshot(r.dir.path()), before);
}

// Rows fix plainLoginName's rules: a letter or underscore first, then ASCII letters, digits, dots,
// dashes and underscores, 32 characters at most.
void TestPrivHelper::loginNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("letters") << "bell" << true;
    QTest::newRow("digits, dot, dash, underscore") << "_bell.2-a_b" << true;
    QTest::newRow("32 characters") << QString(32, u'a') << true;
    QTest::newRow("33 characters") << QString(33, u'a') << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("a digit first") << "1bell" << false;
    QTest::newRow("a dash first") << "-bell" << false;
    QTest::newRow("a dot first") << ".bell" << false;
    QTest::newRow("equals sign") << "a=b" << false;
    QTest::newRow("bracket") << "a]" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("not ASCII") << "教务" << false;
    QTest::newRow("carriage return") << "bell\r" << false;
}

void TestPrivHelper::loginNames()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(plainLoginName(name.toStdString()), plain);
}

// Automatic logon through LightDM is set by a drop-in file of its own; the main lightdm.conf must
// never change.
void TestPrivHelper::lightdm()
{
    Root r;
    r.install("lightdm", "lightdm");
    const QByteArray mainConf = "[Seat:*]\n#autologin-user=\ngreeter-session=lightdm-gtk-greeter\n";
    writeFile(r.path("etc/lightdm/lightdm.conf"), mainConf);
    const QString dropIn = r.path("etc/lightdm/lightdm.conf.d/50-vododa-autologon.conf");

    QCOMPARE(r.run({QStringLiteral("autologon-on")}).status, int(Done));
    const QByteArray written = readAll(dropIn);
    // The drop-in's section sets the caller's name with no wait before logging on.
    QVERIFY(written.contains("\n[Seat:*]\nautologin-user=bell\nautologin-user-timeout=0\n"));
    // The drop-in's mode must be 0644.
    QCOMPARE(QFileInfo(dropIn).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                 QFile::ReadGroup | QFile::ReadOther);
    QCOMPARE(readAll(r.path("etc/lightdm/lightdm.conf")), mainConf);
    // No file of the helper's left beside it.
    QCOMPARE(QDir(r.path("etc/lightdm/lightdm.conf.d")).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("50-vododa-autologon.conf")});

    // Another account's automatic logon is not switched off by this one.
    r.accountOverride = QStringLiteral("teacher");
    // The drop-in names bell, so an off from "teacher" succeeds but leaves the file as it was.
    QCOMPARE(r.run({QStringLiteral("autologon-off")}).status, int(Done));
    QCOMPARE(readAll(dropIn), written);
    r.accountOverride = QString();
    QCOMPARE(r.run({QStringLiteral("autologon-off")}).status, int(Done));
    QVERIFY(!QFile::exists(dropIn));
    // Switching off when nothing is on still succeeds.
    QCOMPARE(r.run({QStringLiteral("autologon-off")}).status, int(Done)); // already off
    QCOMPARE(readAll(r.path("etc/lightdm/lightdm.conf")), mainConf);
}

// A link to etc/shadow in place of the drop-in, and then a link in place of its folder, must make
// the run fail with both targets unchanged.
void TestPrivHelper::lightdmRefusesLinks()
{
    // A link where the drop-in or its folder should be is never written through.
    Root r;
    r.install("lightdm", "lightdm");
    writeFile(r.path("etc/shadow"), "root:x:1::::::\n");
    const QString conf = r.path("etc/lightdm/lightdm.conf.d");
    QDir().mkpath(conf);
    QVERIFY(QFile::link(r.path("etc/shadow"), conf + "/50-vododa-autologon.conf"));
    QCOMPARE(r.run({QStringLiteral("autologon-on")}).status, int(Failed));
    QCOMPARE(readAll(r.path("etc/shadow")), QByteArray("root:x:1::::::\n"));

    QVERIFY(QDir(conf).removeRecursively());
    QDir().mkpath(r.path("elsewhere"));
    QVERIFY(QFile::link(r.path("elsewhere"), conf));
    QCOMPARE(r.run({QStringLiteral("autologon-on")}).status, int(Failed));
    QVERIFY(QDir(r.path("elsewhere")).isEmpty());
}

// Each row gives daemon.conf before, after autologon-on and after autologon-off. Both keys are
// written in the [daemon] section only, and AutomaticLogin is removed when switching off.
void TestPrivHelper::gdm_data()
{
    QTest::addColumn<QByteArray>("before"); // "<missing>": no daemon.conf
    QTest::addColumn<QByteArray>("on");
    QTest::addColumn<QByteArray>("off"); // after switching it off again

    const QByteArray debian = gdmDebian;
    QByteArray debianOn = debian, debianOff = debian;
    debianOn.replace("[daemon]\n", "[daemon]\nAutomaticLoginEnable=true\nAutomaticLogin=bell\n");
    debianOff.replace("[daemon]\n", "[daemon]\nAutomaticLoginEnable=false\n");
    QTest::newRow("Debian's file, keys commented") << debian << debianOn << debianOff;
    // Blanks around '=' disappear from the keys that are rewritten, CR LF line ends are kept, and
    // the same key in another section is left alone.
    QTest::newRow("keys for another account, CR LF")
        << QByteArray("[daemon]\r\nAutomaticLoginEnable = false\r\nTimedLoginEnable=false\r\n"
                      "AutomaticLogin = teacher\r\n[security]\r\nAutomaticLogin=x\r\n")
        << QByteArray("[daemon]\r\nAutomaticLoginEnable=true\r\nTimedLoginEnable=false\r\n"
                      "AutomaticLogin=bell\r\n[security]\r\nAutomaticLogin=x\r\n")
        << QByteArray("[daemon]\r\nAutomaticLoginEnable=false\r\nTimedLoginEnable=false\r\n"
                      "[security]\r\nAutomaticLogin=x\r\n");
    // A file without a last line end gets one before the appended [daemon] section.
    QTest::newRow("no daemon section, no last line end")
        << QByteArray("[security]\nDisallowTCP=true")
        << QByteArray("[security]\nDisallowTCP=true\n[daemon]\nAutomaticLoginEnable=true\n"
                      "AutomaticLogin=bell\n")
        << QByteArray("[security]\nDisallowTCP=true\n[daemon]\nAutomaticLoginEnable=false\n");
    // The enable key is put right after the section header, and the existing AutomaticLogin line
    // is kept where it was.
    QTest::newRow("only one of the keys")
        << QByteArray("[daemon]\nAutomaticLogin=bell\nWaylandEnable=false\n")
        << QByteArray("[daemon]\nAutomaticLoginEnable=true\nAutomaticLogin=bell\n"
                      "WaylandEnable=false\n")
        << QByteArray("[daemon]\nAutomaticLoginEnable=false\nWaylandEnable=false\n");
    // Without a file, one is made holding just the [daemon] section.
    QTest::newRow("no file") << QByteArray("<missing>")
                             << QByteArray("[daemon]\nAutomaticLoginEnable=true\n"
                                           "AutomaticLogin=bell\n")
                             << QByteArray("[daemon]\nAutomaticLoginEnable=false\n");
}

// On twice gives the same file, an off from another account changes nothing, and an off from the
// caller gives the row's result.
void TestPrivHelper::gdm()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, on);
    QFETCH(QByteArray, off);
    Root r;
    r.install("gdm3", "gdm3");
    const QString conf = r.path("etc/gdm3/daemon.conf");
    if (before != "<missing>")
        writeFile(conf, before);

    QCOMPARE(r.run({QStringLiteral("autologon-on")}).status, int(Done));
    QCOMPARE(readAll(conf), on);
    QCOMPARE(r.run({QStringLiteral("autologon-on")}).status, int(Done)); // twice: the same
    QCOMPARE(readAll(conf), on);
    // Another account cannot switch this one's automatic logon off.
    r.accountOverride = QStringLiteral("teacher");
    QCOMPARE(r.run({QStringLiteral("autologon-off")}).status, int(Done));
    QCOMPARE(readAll(conf), on);
    r.accountOverride = QString();
    QCOMPARE(r.run({QStringLiteral("autologon-off")}).status, int(Done));
    QCOMPARE(readAll(conf), off);
    // Only daemon.conf is left in the folder, with no copy of the helper's beside it.
    QCOMPARE(QDir(r.path("etc/gdm3")).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("daemon.conf")});
}

// daemon.conf is replaced by a new file with the same mode 0640, the same owner and the same
// group.
void TestPrivHelper::gdmKeepsModeAndOwner()
{
    Root r;
    r.install("gdm3", "gdm3");
    const QString conf = r.path("etc/gdm3/daemon.conf");
    writeFile(conf, gdmDebian);
    const QByteArray name = QFile::encodeName(conf);
    QCOMPARE(::chmod(name.constData(), 0640), 0);
    // Only root can hand the file to another owner first, so as an ordinary account the owner
    // check compares the account's own ids.
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
    struct stat before;
    QCOMPARE(::stat(name.constData(), &before), 0);

    QCOMPARE(r.run({QStringLiteral("autologon-on")}).status, int(Done));
    struct stat after;
    QCOMPARE(::stat(name.constData(), &after), 0);
    QVERIFY(after.st_ino != before.st_ino); // replaced, not written in place
    QCOMPARE(after.st_mode & 07777, 0640u);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    if (!root)
        QSKIP("the owner of another account is kept only where the test runs as root");
}

// A leftover configuration folder without its program is never written to. With no display manager
// installed, the run fails and changes nothing.
void TestPrivHelper::onlyInstalledDisplayManagers()
{
    // GDM installed; LightDM's folder is what its removed package left behind.
    Root r;
    r.install("gdm3", "gdm3");
    QDir().mkpath(r.path("etc/lightdm"));
    QCOMPARE(r.run({QStringLiteral("autologon-on")}).status, int(Done));
    QVERIFY(QDir(r.path("etc/lightdm")).isEmpty());
    QVERIFY(readAll(r.path("etc/gdm3/daemon.conf")).contains("AutomaticLogin=bell\n"));

    Root none;
    QDir().mkpath(none.path("etc/lightdm"));
    // gdm3's program is present but not its folder in etc, so it does not count as installed.
    writeFile(none.path("usr/sbin/gdm3"), ""); // the program without its configuration
    const auto before = snapshot(none.dir.path());
    const Outcome o = none.run({QStringLiteral("autologon-on")});
    QCOMPARE(o.status, int(NoDisplayManager));
    QVERIFY(!o.message.empty());
    QCOMPARE(snapshot(none.dir.path()), before);
}

// Each helper refuses the other's commands, even with a valid caller and both display managers
// installed.
void TestPrivHelper::eachHelperItsOwnCommands_data()
{
    QTest::addColumn<bool>("wakeHelper");
    QTest::addColumn<QStringList>("args");
    const QString soon = QString::number(utc(2026, 12, 17));
    QTest::newRow("wake helper, autologon-on")
        << true << QStringList{QStringLiteral("autologon-on")};
    QTest::newRow("wake helper, autologon-off")
        << true << QStringList{QStringLiteral("autologon-off")};
    QTest::newRow("logon helper, wake-set")
        << false << QStringList{QStringLiteral("wake-set"), soon};
    QTest::newRow("logon helper, wake-clear") << false << QStringList{QStringLiteral("wake-clear")};
}

void TestPrivHelper::eachHelperItsOwnCommands()
{
    QFETCH(bool, wakeHelper);
    QFETCH(QStringList, args);
    Root r;
    r.install("lightdm", "lightdm");
    r.install("gdm3", "gdm3");
    const auto before = snapshot(r.dir.path());
    Context c = r.context;
    // The power is set here directly, because Root::run always picks the helper that matches the
    // command.
    c.power = wakeHelper ? Power::Wake : Power::Logon;
    std::vector<std::string> list;
    for (const QString &a : args)
        list.push_back(a.toStdString());
    const Outcome o = run(c, list);
    QCOMPARE(o.status, int(BadArguments));
    QVERIFY2(o.message.find("is not this helper's") != std::string::npos, o.message.c_str());
    QCOMPARE(snapshot(r.dir.path()), before);
}

// The caller's name must lead back, through the account database, to the caller's own id. Any
// other id, or none, is refused.
void TestPrivHelper::nameLeadsBackToTheCaller_data()
{
    QTest::addColumn<QString>("name");    // what the caller's id is called
    QTest::addColumn<int>("idOfTheName"); // the id the name leads to; -1: none
    QTest::addColumn<int>("status");
    QTest::newRow("the caller's own") << "bell" << int(bellUid) << int(Done);
    // An administrator's second entry named root, or one from a directory service.
    QTest::newRow("another entry named root") << "root" << 0 << int(CallerRefused);
    QTest::newRow("a name another account has") << "teacher" << 1001 << int(CallerRefused);
    QTest::newRow("a name that leads nowhere") << "bell" << -1 << int(CallerRefused);
}

void TestPrivHelper::nameLeadsBackToTheCaller()
{
    QFETCH(QString, name);
    QFETCH(int, idOfTheName);
    QFETCH(int, status);
    Root r;
    r.install("lightdm", "lightdm");
    r.accountOverride = name;
    // Answers only for the name the row gives; -1 gives no id at all.
    r.context.accountId = [&](const std::string &asked) -> std::optional<uid_t> {
        if (asked != name.toStdString() || idOfTheName < 0)
            return std::nullopt;
        return static_cast<uid_t>(idOfTheName);
    };
    const auto before = snapshot(r.dir.path());
    const Outcome o = r.run({QStringLiteral("autologon-on")});
    QCOMPARE(o.status, status);
    // A refused run must leave the root folder as it was and say "refused:" first.
    if (status == Done) {
        QVERIFY(readAll(r.path("etc/lightdm/lightdm.conf.d/50-vododa-autologon.conf"))
                    .contains("autologin-user=bell\n"));
    } else {
        QVERIFY2(o.message.find("refused:") == 0, o.message.c_str());
        QCOMPARE(snapshot(r.dir.path()), before);
    }
}

// Rows put a link, a pipe or a link to a pipe where a system file is read. Only /etc/adjtime may
// be a link, and it is followed; a pipe always fails.
void TestPrivHelper::systemFilesOfOtherKinds_data()
{
    QTest::addColumn<QString>("file"); // below the root folder
    QTest::addColumn<QString>("kind"); // "link" to a file, "fifo", "link to a fifo"
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    const QStringList on{QStringLiteral("autologon-on")};
    const QStringList wake{QStringLiteral("wake-set"), QString::number(utc(2026, 12, 16) + 3600)};
    // /etc/adjtime may be a link the system made: /etc is root's, so it is followed.
    QTest::newRow("adjtime a link") << "etc/adjtime"
                                    << "link" << wake << int(Done);
    QTest::newRow("adjtime a pipe") << "etc/adjtime"
                                    << "fifo" << wake << int(Failed);
    QTest::newRow("adjtime a link to a pipe") << "etc/adjtime"
                                              << "link to a fifo" << wake << int(Failed);
    QTest::newRow("daemon.conf a link") << "etc/gdm3/daemon.conf"
                                        << "link" << on << int(Failed);
    QTest::newRow("daemon.conf a pipe") << "etc/gdm3/daemon.conf"
                                        << "fifo" << on << int(Failed);
}

void TestPrivHelper::systemFilesOfOtherKinds()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    Root r;
    r.install("lightdm", "lightdm");
    r.install("gdm3", "gdm3");
    QDir().mkpath(r.path("etc/lightdm/lightdm.conf.d"));
    // What a link points at: a clock kept in local time, Shanghai's zone.
    writeFile(r.path("elsewhere/adjtime"), "0.0 0 0.0\n0\nLOCAL\n");
    writeFile(r.path("elsewhere/daemon.conf"), gdmDebian);
    QVERIFY(
        QFile::copy(QStringLiteral("/usr/share/zoneinfo/Asia/Shanghai"), r.path("etc/localtime")));
    // The clock reads 8 h ahead, which matches the local clock in the linked adjtime.
    writeFile(r.path("sys/class/rtc/rtc0/since_epoch"),
              QByteArray::number(r.context.now + 8 * 3600) + '\n');
    const QByteArray fifo = QFile::encodeName(r.path("elsewhere/fifo"));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // A link points at the file of the same name under "elsewhere", such as elsewhere/adjtime.
    const QString target = r.path(QStringLiteral("elsewhere/") + QFileInfo(file).fileName());
    // The file Root or install made is removed first, so a link or pipe can take its name.
    QFile::remove(r.path(file));
    if (kind == u"link")
        QVERIFY(QFile::link(target, r.path(file)));
    else if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(r.path(file)).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(r.path("elsewhere/fifo"), r.path(file)));
    const auto before = snapshot(r.dir.path());

    const Outcome o = r.run(args);
    QCOMPARE(o.status, status);
    const auto after = snapshot(r.dir.path());
    if (status != Done) {
        QCOMPARE(after, before); // nothing written, nothing written through
        return;
    }
    // The link followed: the clock keeps local time, 8 hours ahead of UTC.
    QCOMPARE(after.value(QStringLiteral("sys/class/rtc/rtc0/wakealarm")),
             QByteArray::number(utc(2026, 12, 16) + 3600 + 8 * 3600) + '\n');
    // Following the link only reads its target; the target itself is not changed.
    QCOMPARE(after.value(QStringLiteral("elsewhere/adjtime")),
             before.value(QStringLiteral("elsewhere/adjtime")));
}

// The LightDM drop-in is small enough to be written under the size limit, while GDM's new copy is
// not. The run must fail and put the drop-in back as it was: absent, another account's, or bell's.
void TestPrivHelper::secondWriteFailsFirstPutBack_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("dropIn"); // the LightDM drop-in before; empty: none
    QTest::newRow("switched on, no drop-in before") << "autologon-on" << QByteArray();
    QTest::newRow("switched on, another account's drop-in before")
        << "autologon-on" << QByteArray("[Seat:*]\nautologin-user=teacher\n");
    QTest::newRow("switched off")
        << "autologon-off"
        << QByteArray("[Seat:*]\nautologin-user=bell\nautologin-user-timeout=0\n");
}

void TestPrivHelper::secondWriteFailsFirstPutBack()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, dropIn);
    Root r;
    r.install("lightdm", "lightdm");
    r.install("gdm3", "gdm3");
    QDir().mkpath(r.path("etc/lightdm/lightdm.conf.d"));
    const QString dropInPath = r.path("etc/lightdm/lightdm.conf.d/50-vododa-autologon.conf");
    if (!dropIn.isEmpty())
        writeFile(dropInPath, dropIn);
    // GDM's file larger than the process may write: its new copy cannot be written.
    QByteArray gdm = gdmDebian;
    if (command == u"autologon-off")
        gdm.replace("[daemon]\n", "[daemon]\nAutomaticLoginEnable=true\nAutomaticLogin=bell\n");
    // 400 × 10 bytes of padding makes GDM's file about 4000 bytes, well over the 1024-byte limit
    // set below.
    gdm += QByteArray("# padding\n").repeated(400);
    writeFile(r.path("etc/gdm3/daemon.conf"), gdm);
    const auto before = snapshot(r.dir.path());

    // In a child process with a file size limit, as a caller may set one.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child sets the limit only for itself. It ignores SIGXFSZ, so a write past the limit
    // fails with an error instead of killing the process.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit {
            1024, 1024
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const Outcome o = r.run({command});
        // _exit ends the child without destructors, so its copy of Root does not remove the
        // temporary folder that the parent still compares.
        std::fprintf(stderr, "%s\n", o.message.c_str());
        ::_exit(o.status == Failed && o.message.find("is as it was") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0); // failed, and said that the first file is as it was
    QCOMPARE(snapshot(r.dir.path()), before);
}

// Runs the built helper programs and checks their exit code, their message on stderr and that
// nothing is printed on stdout.
void TestPrivHelper::binaryRefuses_data()
{
    QTest::addColumn<bool>("wakeHelper");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");

    const QStringList none;
    const QString on = QStringLiteral("autologon-on"), clear = QStringLiteral("wake-clear");
    QTest::newRow("wake helper, nothing")
        << true << none << none << int(BadArguments)
        << QByteArray("usage: vododa-wake-helper wake-set SECONDS");
    QTest::newRow("logon helper, nothing")
        << false << none << none << int(BadArguments)
        << QByteArray("usage: vododa-logon-helper autologon-on | autologon-off");
    QTest::newRow("unknown command") << true << QStringList{QStringLiteral("rm")} << none
                                     << int(BadArguments) << QByteArray("unknown command");
    QTest::newRow("a user named") << false << QStringList{on, QStringLiteral("root")} << none
                                  << int(BadArguments) << QByteArray("takes no argument");
    QTest::newRow("the logon asked of the wake helper")
        << true << QStringList{on} << QStringList{QStringLiteral("PKEXEC_UID=1000")}
        << int(BadArguments) << QByteArray("is not this helper's");
    QTest::newRow("the wake alarm asked of the logon helper")
        << false << QStringList{clear} << QStringList{QStringLiteral("PKEXEC_UID=1000")}
        << int(BadArguments) << QByteArray("is not this helper's");
    QTest::newRow("too many arguments")
        << true
        << QStringList{QStringLiteral("wake-set"), QStringLiteral("1"), QStringLiteral("2"),
                       QStringLiteral("3")}
        << none << int(BadArguments) << QByteArray("too many arguments");
    QTest::newRow("a long argument")
        << true << QStringList{QStringLiteral("wake-set"), QString(100, u'1')} << none
        << int(BadArguments) << QByteArray("too long");
    // Not root (the test runs the helpers as an ordinary account), or without pkexec's id:
    // refused before the time is even looked at.
    QTest::newRow("no PKEXEC_UID")
        << true << QStringList{QStringLiteral("wake-set"), QStringLiteral("1")} << none
        << int(CallerRefused) << QByteArray("refused");
    // The helpers run as an ordinary account, so even a correct PKEXEC_UID is refused because the
    // real user is not root.
    QTest::newRow("an ordinary account")
        << true << QStringList{QStringLiteral("wake-set"), QStringLiteral("1")}
        << QStringList{QStringLiteral("PKEXEC_UID=1000")} << int(CallerRefused)
        << QByteArray("the real user is not root");
    QTest::newRow("an ordinary account, logon")
        << false << QStringList{on} << QStringList{QStringLiteral("PKEXEC_UID=1000")}
        << int(CallerRefused) << QByteArray("the real user is not root");
}

void TestPrivHelper::binaryRefuses()
{
    QFETCH(bool, wakeHelper);
    QFETCH(QStringList, args);
    QFETCH(QStringList, environment);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
#if defined(VODODA_WAKE_HELPER_BIN) && defined(VODODA_LOGON_HELPER_BIN)
    // The build supplies the path of each helper program as these macros.
    const QString built = wakeHelper ? QStringLiteral(VODODA_WAKE_HELPER_BIN)
                                     : QStringLiteral(VODODA_LOGON_HELPER_BIN);
    // Run as an ordinary account, so that a fault can never reach this machine's own clock
    // or display manager: a copy every account may run, run by nobody when the test is root.
    QTemporaryDir copies(QDir::tempPath() + QStringLiteral("/vododa-helper-XXXXXX"));
    QVERIFY(copies.isValid());
    const QString helper = copies.filePath(QFileInfo(built).fileName());
    QVERIFY(QFile::copy(built, helper));
    // 0755 on the copy and its folder, so that any account, nobody included, can reach and run it.
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(copies.path(), everyone));
    QVERIFY(QFile::setPermissions(helper, everyone));
    QString program = helper;
    QStringList arguments = args;
    // As root, runuser runs the copy as nobody, so the helpers are never run with root's own
    // rights.
    if (::getuid() == 0) {
        program = QStandardPaths::findExecutable(
            QStringLiteral("runuser"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        QVERIFY2(!program.isEmpty(), "runuser (util-linux) is needed to run the helpers as nobody");
        arguments = QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                QStringLiteral("--"), helper} +
            args;
    }
    QProcess process;
    process.setEnvironment(environment);
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QByteArray err = process.readAllStandardError();
    // On a wrong exit code, the helper's stderr is shown with the failure.
    QVERIFY2(process.exitCode() == status, err.constData());
    const QByteArray name = QFileInfo(built).fileName().toUtf8() + ": ";
    // Every message starts with the program's own name and a colon.
    QVERIFY2(err.startsWith(name) && err.contains(message), err.constData());
    QVERIFY(process.readAllStandardOutput().isEmpty());
#else
    Q_UNUSED(wakeHelper);
    Q_UNUSED(args);
    Q_UNUSED(environment);
    Q_UNUSED(status);
    Q_UNUSED(message);
    QSKIP("the helper programs are built only without the sanitizers and the fuzzer");
#endif
}

QTEST_GUILESS_MAIN(TestPrivHelper)
#include "test_privhelper.moc"
