// The desktop's client of the privileged helper: the wake alarm and the automatic logon. A
// stand-in for pkexec (a small script that writes down its arguments and answers with a given
// status) shows what would be run; under VODODA_POWER=dry-run nothing is run at all, and the
// wake alarm is one line on standard error.
#include "settings/linuxintegration.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace vododa;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    if (executable)
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// What the calls made write to standard error.
class StderrCapture {
public:
    StderrCapture()
    {
        file_.open();
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(file_.handle(), 2);
    }
    QByteArray finish()
    {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
        return readAll(file_.fileName());
    }
    ~StderrCapture()
    {
        if (saved_ >= 0)
            finish();
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

// VODODA_POWER unset for a while: the calls are run (against stand-ins only).
struct Live {
    QByteArray was = qgetenv("VODODA_POWER");
    Live() { qunsetenv("VODODA_POWER"); }
    ~Live() { qputenv("VODODA_POWER", was); }
};

// A folder with a real-time clock's alarm file, a helper, a display manager's program and a
// stand-in for pkexec that writes its arguments to `args`, waits for `go` when asked to, and
// exits with the status in `status`.
struct Desk {
    QTemporaryDir dir;
    LinuxIntegration::Places places;

    Desk()
    {
        places.wakeAlarm = path("wakealarm");
        places.wakeHelper = path("vododa-wake-helper");
        places.logonHelper = path("vododa-logon-helper");
        places.lightdmDropIn = path("50-vododa-autologon.conf");
        places.gdmConf = path("daemon.conf");
        places.pkexec = path("pkexec");
        places.lightdmFiles = {path("lightdm")};
        writeFile(places.wakeAlarm, "");
        // Never run: pkexec runs them.
        writeFile(places.wakeHelper, "#!/bin/sh\nexit 99\n", true);
        writeFile(places.logonHelper, "#!/bin/sh\nexit 99\n", true);
        writeFile(places.lightdmFiles.first(), "", true);
        const QByteArray d = QFile::encodeName(dir.path());
        writeFile(places.pkexec,
                  "#!/bin/sh\n"
                  "printf '%s\\n' \"$@\" > '" +
                      d + "/args.part' && mv '" + d + "/args.part' '" + d +
                      "/args'\n"
                      "if [ -e '" +
                      d +
                      "/wait' ]; then\n"
                      "  i=0\n"
                      "  while [ ! -e '" +
                      d +
                      "/go' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                      "fi\n"
                      "exit $(cat '" +
                      d + "/status')\n",
                  true);
        answer(0);
    }
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    void answer(int status) { writeFile(path("status"), QByteArray::number(status)); }
    QStringList args() const
    {
        const QByteArray a = readAll(path("args"));
        return a.isEmpty() ? QStringList() : QString::fromUtf8(a).split(u'\n', Qt::SkipEmptyParts);
    }
};

const QString refusedLogon = QStringLiteral("注册表操作失败 ！");
const QString noUser = QStringLiteral("无法获取当前登陆用户名！！");

} // namespace

class TestWakeClient : public QObject {
    Q_OBJECT

private slots:
    void dryRunLine_data();
    void dryRunLine();
    void unavailable_data();
    void unavailable();
    void wakeThroughPkexec_data();
    void wakeThroughPkexec();
    void wakeIsBounded();
    void autologon_data();
    void autologon();
    void autologonWaitKeepsTimers();
    void autologonOff_data();
    void autologonOff();
};

void TestWakeClient::dryRunLine_data()
{
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("a time") << QDateTime(QDate(2026, 12, 17), QTime(6, 50))
                            << QByteArray("vododa: VODODA_POWER=dry-run: wake alarm "
                                          "2026-12-17T06:50:00 not set\n");
    QTest::newRow("a time given in UTC is shown in local time")
        << QDateTime(QDate(2026, 12, 17), QTime(6, 50, 5)).toUTC()
        << QByteArray("vododa: VODODA_POWER=dry-run: wake alarm 2026-12-17T06:50:05 not set\n");
    QTest::newRow("no time: cleared")
        << QDateTime() << QByteArray("vododa: VODODA_POWER=dry-run: wake alarm clear not done\n");
}

void TestWakeClient::dryRunLine()
{
    QFETCH(QDateTime, at);
    QFETCH(QByteArray, line);
    QCOMPARE(qgetenv("VODODA_POWER"), QByteArray("dry-run"));
    Desk desk;
    LinuxIntegration li(nullptr, desk.places);
    StderrCapture capture;
    const QString result = li.setwakealarm(at);
    QCOMPARE(capture.finish(), line);
    QCOMPARE(result, QString());
    QVERIFY(!QFile::exists(desk.path("args"))); // nothing run
}

void TestWakeClient::unavailable_data()
{
    QTest::addColumn<QString>("missing"); // the file taken away
    QTest::addColumn<QString>("reason");  // part of the reason
    QTest::newRow("everything there") << QString() << QString();
    QTest::newRow("no real-time clock")
        << "wakealarm" << QStringLiteral("没有可定时开机的实时时钟");
    QTest::newRow("no helper") << "vododa-wake-helper"
                               << QStringLiteral("未安装定时开机所需的辅助程序");
    QTest::newRow("no pkexec") << "pkexec" << QStringLiteral("pkexec");
}

void TestWakeClient::unavailable()
{
    QFETCH(QString, missing);
    QFETCH(QString, reason);
    Desk desk;
    if (!missing.isEmpty())
        QVERIFY(QFile::remove(desk.dir.filePath(missing)));
    LinuxIntegration li(nullptr, desk.places);
    const QString said = li.wakeAlarmUnavailable();
    QCOMPARE(said.isEmpty(), reason.isEmpty());
    QVERIFY2(said.contains(reason), qPrintable(said));
    if (missing.isEmpty())
        return;
    // Nothing is tried where it cannot be done; the reason is the answer.
    Live live;
    QCOMPARE(li.setwakealarm(QDateTime::currentDateTime().addSecs(3600)), said);
    QVERIFY(!QFile::exists(desk.path("args")));
    // The automatic logon has a helper of its own: only pkexec missing stops it too.
    QCOMPARE(li.canAutoLogon(), missing != QLatin1String("pkexec"));
}

void TestWakeClient::wakeThroughPkexec_data()
{
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("reason"); // part of it; empty: success
    const QDateTime at = QDateTime(QDate(2026, 12, 17), QTime(6, 50));
    const QStringList set{QStringLiteral("wake-set"), QString::number(at.toSecsSinceEpoch())};
    QTest::newRow("set") << at << 0 << set << QString();
    QTest::newRow("cleared") << QDateTime() << 0 << QStringList{QStringLiteral("wake-clear")}
                             << QString();
    QTest::newRow("time refused") << at << 4 << set << QStringLiteral("今后8天之内");
    QTest::newRow("not authorized") << at << 126 << set << QStringLiteral("polkit");
    QTest::newRow("helper failed") << at << 1 << set << QStringLiteral("设置定时开机失败");
}

void TestWakeClient::wakeThroughPkexec()
{
    QFETCH(QDateTime, at);
    QFETCH(int, status);
    QFETCH(QStringList, command);
    QFETCH(QString, reason);
    Desk desk;
    desk.answer(status);
    LinuxIntegration li(nullptr, desk.places);
    Live live;
    const QString said = li.setwakealarm(at);
    QCOMPARE(said.isEmpty(), reason.isEmpty());
    QVERIFY2(said.contains(reason), qPrintable(said));
    // pkexec gets the helper's fixed path and the command; no prompt on a terminal.
    QCOMPARE(desk.args(),
             QStringList({QStringLiteral("--disable-internal-agent"), desk.places.wakeHelper}) +
                 command);
}

void TestWakeClient::wakeIsBounded()
{
    // A pkexec that does not answer: the call gives up after a few seconds.
    Desk desk;
    writeFile(desk.path("wait"), "");
    LinuxIntegration li(nullptr, desk.places);
    QElapsedTimer took;
    took.start();
    QString said;
    {
        Live live;
        said = li.setwakealarm(QDateTime::currentDateTime().addSecs(3600));
    }
    writeFile(desk.path("go"), ""); // let the stand-in end
    QVERIFY2(said.contains(QStringLiteral("无应答")), qPrintable(said));
    QVERIFY2(took.elapsed() < 20000, QByteArray::number(took.elapsed()));
}

void TestWakeClient::autologon_data()
{
    QTest::addColumn<bool>("displayManager");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("run");
    QTest::newRow("set") << true << 0 << QString() << true;
    QTest::newRow("the helper refuses the caller") << true << 3 << noUser << true;
    QTest::newRow("no password given") << true << 126 << refusedLogon << true;
    QTest::newRow("the helper fails") << true << 1 << refusedLogon << true;
    QTest::newRow("no display manager") << false << 0 << refusedLogon << false;
}

void TestWakeClient::autologon()
{
    QFETCH(bool, displayManager);
    QFETCH(int, status);
    QFETCH(QString, result);
    QFETCH(bool, run);
    Desk desk;
    desk.answer(status);
    if (!displayManager)
        desk.places.lightdmFiles = {desk.path("no-such-program")};
    LinuxIntegration li(nullptr, desk.places);
    QCOMPARE(li.canAutoLogon(), displayManager);
    {
        Live live;
        QCOMPARE(li.setautologon(QStringLiteral("secret")), result);
    }
    // The account is polkit's to tell the helper; the password goes nowhere.
    QCOMPARE(desk.args(),
             run ? QStringList({QStringLiteral("--disable-internal-agent"), desk.places.logonHelper,
                                QStringLiteral("autologon-on")})
                 : QStringList());

    // Under dry-run nothing is run.
    QFile::remove(desk.path("args"));
    StderrCapture capture;
    QCOMPARE(li.setautologon(QString()), displayManager ? QString() : refusedLogon);
    const QByteArray said = capture.finish();
    QCOMPARE(said.contains("automatic logon"), displayManager);
    QVERIFY(!QFile::exists(desk.path("args")));
}

void TestWakeClient::autologonWaitKeepsTimers()
{
    // While the password is asked for, the bells' timers fire: here a timer lets the
    // stand-in answer, which it could not if the wait blocked the thread.
    Desk desk;
    writeFile(desk.path("wait"), "");
    LinuxIntegration li(nullptr, desk.places);
    bool fired = false;
    QTimer::singleShot(0, [&] {
        fired = true;
        writeFile(desk.path("go"), "");
    });
    QString said = QStringLiteral("not called");
    {
        Live live;
        said = li.setautologon(QString());
    }
    QVERIFY(fired);
    QCOMPARE(said, QString());
}

void TestWakeClient::autologonOff_data()
{
    QTest::addColumn<QByteArray>("dropIn"); // LightDM's drop-in of ours; empty: none
    QTest::addColumn<QByteArray>("gdm");    // GDM's daemon.conf; empty: none
    QTest::addColumn<bool>("on");           // the automatic logon is this user's
    QTest::addColumn<int>("status");        // what pkexec answers to autologon-off
    QTest::addColumn<QString>("result");
    const QByteArray me = LinuxIntegration(nullptr, {}).getloginuser().toUtf8();
    const QByteArray mine = "[Seat:*]\nautologin-user=" + me + "\nautologin-user-timeout=0\n";
    const QByteArray gdmMine =
        "[daemon]\nAutomaticLoginEnable = true\nAutomaticLogin = " + me + "\n";
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << false << 0 << QString();
    QTest::newRow("LightDM, this user") << mine << QByteArray() << true << 0 << QString();
    QTest::newRow("LightDM, another user") << QByteArray("[Seat:*]\nautologin-user=teacher\n")
                                           << QByteArray() << false << 0 << QString();
    QTest::newRow("GDM, this user") << QByteArray() << gdmMine << true << 0 << QString();
    QTest::newRow("GDM, switched off")
        << QByteArray() << "[daemon]\nAutomaticLoginEnable=false\nAutomaticLogin=" + me + "\n"
        << false << 0 << QString();
    QTest::newRow("no administrator's password")
        << mine << QByteArray() << true << 126
        << QStringLiteral("系统未允许取消自动登陆（需要管理员密码）");
    QTest::newRow("the helper fails")
        << mine << QByteArray() << true << 1 << QStringLiteral("取消自动登陆失败！");
}

void TestWakeClient::autologonOff()
{
    QFETCH(QByteArray, dropIn);
    QFETCH(QByteArray, gdm);
    QFETCH(bool, on);
    QFETCH(int, status);
    QFETCH(QString, result);
    Desk desk;
    desk.answer(status);
    if (!dropIn.isEmpty())
        writeFile(desk.places.lightdmDropIn, dropIn);
    if (!gdm.isEmpty())
        writeFile(desk.places.gdmConf, gdm);
    LinuxIntegration li(nullptr, desk.places);
    QVERIFY(!li.getloginuser().isEmpty());
    QCOMPARE(li.autologonIsOn(), on);
    // Reading the state changes neither file.
    if (!dropIn.isEmpty())
        QCOMPARE(readAll(desk.places.lightdmDropIn), dropIn);
    if (!gdm.isEmpty())
        QCOMPARE(readAll(desk.places.gdmConf), gdm);
    {
        Live live;
        QCOMPARE(li.clearautologon(), result);
    }
    // The logon helper is asked, never the wake helper; the account is polkit's to tell.
    QCOMPARE(desk.args(),
             QStringList({QStringLiteral("--disable-internal-agent"), desk.places.logonHelper,
                          QStringLiteral("autologon-off")}));
}

QTEST_GUILESS_MAIN(TestWakeClient)
#include "test_wakeclient.moc"
