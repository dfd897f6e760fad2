#include "settings/linuxintegration.h"
#include "settings/dbusanswer.h"
#include "settings/linuxawake.h"

#include "core/inifile.h"
#include "core/logbook.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTimer>
#include <cstdio>
#include <pwd.h>
#include <unistd.h>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace vododa {

LinuxIntegration::Places LinuxIntegration::Places::system()
{
    Places p;
    p.program = QCoreApplication::applicationFilePath();
    p.defaultFolder = defaultProgramFolder(QCoreApplication::applicationDirPath());
    p.loginUidFile = QStringLiteral("/proc/self/loginuid");
    p.lightdmFiles = {QStringLiteral("/usr/sbin/lightdm")};
    p.gdmFiles = {QStringLiteral("/usr/sbin/gdm3")};
    p.lightdmDropIn = QStringLiteral("/etc/lightdm/lightdm.conf.d/50-vododa-autologon.conf");
    p.gdmConf = QStringLiteral("/etc/gdm3/daemon.conf");
    p.wakeHelper = QStringLiteral(VODODA_WAKE_HELPER);
    p.logonHelper = QStringLiteral(VODODA_LOGON_HELPER);
    return p;
}

LinuxIntegration::~LinuxIntegration() = default;

AwakeHolder *LinuxIntegration::awake()
{
    if (!awake_)
        awake_ = std::make_unique<LinuxAwake>();
    return awake_.get();
}

LinuxIntegration::LinuxIntegration(LogBook *log)
    : LinuxIntegration(log, Places::system())
{
}

LinuxIntegration::LinuxIntegration(LogBook *log, Places places)
    : log_(log)
    , places_(std::move(places))
{
}

bool LinuxIntegration::powerDryRun()
{
    return qgetenv("VODODA_POWER") == "dry-run";
}

namespace {

QString actionName(PowerAction action)
{
    return action == PowerAction::PowerOff ? QStringLiteral("关闭计算机")
                                           : QStringLiteral("重新启动计算机");
}

PowerAnswer refused(const QString &reason)
{
    return {PowerAnswer::Refused, reason};
}

// Why logind's answer to CanPowerOff / CanReboot forbids going on.
QString notAllowed(const QString &can)
{
    if (can == QLatin1String("no"))
        return QStringLiteral("系统不允许本用户执行此操作（no）");
    if (can == QLatin1String("na"))
        return QStringLiteral("此计算机不支持此操作（na）");
    if (can == QLatin1String("challenge"))
        return QStringLiteral("此操作需要管理员授权（challenge），无人值守时无法完成");
    return QStringLiteral("系统答复“%1”，不是允许").arg(can);
}

QString failed(const QDBusError &error, std::chrono::milliseconds timeout)
{
    if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout)
        return QStringLiteral("系统在%1秒内没有答复").arg(timeout.count() / 1000.0);
    if (error.type() == QDBusError::ServiceUnknown)
        return QStringLiteral("系统没有登录管理服务（%1）").arg(error.message());
    return QStringLiteral("系统拒绝了请求（%1：%2）").arg(error.name(), error.message());
}

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(1, deadline.remainingTime()));
}

QDBusMessage logindCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                          QStringLiteral("/org/freedesktop/login1"),
                                          QStringLiteral("org.freedesktop.login1.Manager"), method);
}

} // namespace

void LinuxIntegration::requestPower(PowerAction action, PowerAnswered answered)
{
    const bool off = action == PowerAction::PowerOff;
    powerRequests_ << (off ? QStringLiteral("poweroff") : QStringLiteral("restart"));
    if (powerDryRun()) {
        std::fprintf(stderr, "vododa: VODODA_POWER=dry-run: %s not done\n",
                     off ? "poweroff" : "restart");
        std::fflush(stderr);
        if (log_)
            log_->note(QStringLiteral("演练模式（VODODA_POWER=dry-run）：%1，未执行")
                           .arg(actionName(action)));
        answered({PowerAnswer::WrittenDown, QString()});
        return;
    }
    askLogind(action, std::move(answered));
}

void LinuxIntegration::askLogind(PowerAction action, PowerAnswered answered)
{
    // First whether this user may (a refusal then costs nothing), then the request itself with
    // interactive=false: nobody is there to type a password. Both answers come through the
    // event loop; the UI thread never waits on the bus.
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        answered(refused(QStringLiteral("无法连接系统总线（%1）").arg(bus.lastError().message())));
        return;
    }
    const bool off = action == PowerAction::PowerOff;
    const auto timeout = answerTimeout_;
    const QDeadlineTimer deadline(timeout.count());
    const QDBusMessage question =
        logindCall(off ? QStringLiteral("CanPowerOff") : QStringLiteral("CanReboot"));
    whenAnswered(bus.asyncCall(question, remainingMs(deadline)), &calls_,
                 [this, bus, off, timeout, deadline, answered](const QDBusPendingCall &asked) {
                     const QDBusPendingReply<QString> may = asked;
                     if (may.isError()) {
                         answered(refused(failed(may.error(), timeout)));
                         return;
                     }
                     if (may.value() != QLatin1String("yes")) {
                         answered(refused(notAllowed(may.value())));
                         return;
                     }
                     QDBusMessage request =
                         logindCall(off ? QStringLiteral("PowerOff") : QStringLiteral("Reboot"));
                     request << false; // not interactive
                     whenAnswered(bus.asyncCall(request, remainingMs(deadline)), &calls_,
                                  [timeout, answered](const QDBusPendingCall &done) {
                                      if (done.isError())
                                          answered(refused(failed(done.error(), timeout)));
                                      else
                                          answered({PowerAnswer::Accepted, QString()});
                                  });
                 });
}

// ---- start with the desktop -----------------------------------------------------------

QString LinuxIntegration::autostartFile()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/bell.desktop");
}

namespace {

// One argument of an Exec line: always in double quotes, with ", `, $ and \ escaped by a
// backslash; then the escapes of a desktop-entry string (\ doubled, a line end as \n) and
// %% for a literal per cent sign, which would otherwise be a field code.
QString execArgument(const QString &arg)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    QString out;
    for (const QChar c : quoted) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'%')
            out += QStringLiteral("%%");
        else
            out += c;
    }
    return out;
}

} // namespace

QString LinuxIntegration::startFolder(const QString &programFolder, const QString &defaultFolder)
{
    if (programFolder.isEmpty())
        return QString();
    const auto same = [](const QString &a, const QString &b) {
        const QFileInfo fa(a), fb(b);
        const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
        if (!ca.isEmpty() && !cb.isEmpty())
            return ca == cb;
        return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
    };
    return !defaultFolder.isEmpty() && same(programFolder, defaultFolder)
        ? QString()
        : QDir::cleanPath(QFileInfo(programFolder).absoluteFilePath());
}

QByteArray LinuxIntegration::desktopEntry(const QString &program, const QString &folder)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Version=1.0\n");
    text += QStringLiteral("Name=青禾vododa\n");
    text += QStringLiteral("Comment=学校作息铃声\n");
    // A folder of its own is handed on as the program reads it at start; env keeps the
    // Exec line one plain command.
    QString exec;
    if (!folder.isEmpty())
        exec =
            QStringLiteral("env ") + execArgument(QStringLiteral("VODODA_HOME=") + folder) + u' ';
    text += QStringLiteral("Exec=") + exec + execArgument(program) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

void LinuxIntegration::setautorun()
{
    const QString file = autostartFile();
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(
        desktopEntry(places_.program, startFolder(places_.programFolder, places_.defaultFolder)));
    out.commit();
}

QString LinuxIntegration::clearautorun()
{
    const QString file = autostartFile();
    if (QFile::remove(file) || !QFileInfo::exists(file))
        return QString();
    return QStringLiteral("无法删除开机自动运行项 %1").arg(file);
}

// ---- silent event sounds ---------------------------------------------------------------

const QList<std::pair<const char *, const char *>> &LinuxIntegration::silentSoundKeys()
{
    // GNOME (and the desktops built on its settings) and MATE; each is set only where this
    // machine has the schema.
    static const QList<std::pair<const char *, const char *>> keys = {
        {"org.gnome.desktop.sound", "event-sounds"},
        {"org.gnome.desktop.sound", "input-feedback-sounds"},
        {"org.mate.sound", "event-sounds"},
        {"org.mate.sound", "input-feedback-sounds"},
    };
    return keys;
}

void LinuxIntegration::setsilentsounds()
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return;
    for (const auto &[schemaId, key] : silentSoundKeys()) {
        // A schema or key this machine does not have is skipped (asking GSettings for it
        // would end the process).
        GSettingsSchema *schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
        if (!schema)
            continue;
        const bool has = g_settings_schema_has_key(schema, key);
        g_settings_schema_unref(schema);
        if (!has)
            continue;
        GSettings *settings = g_settings_new(schemaId);
        g_settings_set_boolean(settings, key, FALSE);
        g_object_unref(settings);
    }
    g_settings_sync();
}

bool LinuxIntegration::canSilenceSounds() const
{
    // This desktop has the GSettings schema of GNOME's event sounds.
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return false;
    GSettingsSchema *schema =
        g_settings_schema_source_lookup(source, "org.gnome.desktop.sound", TRUE);
    if (!schema)
        return false;
    const bool has = g_settings_schema_has_key(schema, "event-sounds");
    g_settings_schema_unref(schema);
    return has;
}

// ---- the privileged helper: automatic logon and the wake alarm --------------------------

namespace {

// The helper's exit statuses (src/privhelper/privhelper.h) and pkexec's own.
enum HelperStatus {
    helperDone = 0,
    helperCallerRefused = 3,
    helperTimeRefused = 4,
    pkexecNotAuthorized = 126,
    pkexecFailed = 127,
};

// The wake call asks nobody: it is over in a moment, or something is wrong.
constexpr int wakeTimeoutMs = 5000;
// The automatic logon waits for an administrator to type a password.
constexpr int autologonTimeoutMs = 5 * 60 * 1000;

bool isProgram(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString wakeText(const QDateTime &at)
{
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

} // namespace

int LinuxIntegration::runHelper(const QString &helper, const QStringList &args, int timeoutMs)
{
    // On the heap: a helper still running when the wait ends is left to finish on its own
    // (it may run as root, past our signals) instead of being waited for here.
    auto *process = new QProcess;
    process->setProgram(places_.pkexec);
    // No prompt on a terminal: only the desktop's polkit agent may ask for a password.
    process->setArguments(QStringList{QStringLiteral("--disable-internal-agent"), helper} + args);
    process->setStandardInputFile(QProcess::nullDevice());
    QEventLoop loop;
    bool over = false;
    QObject::connect(process, &QProcess::finished, &loop, [&] {
        over = true;
        loop.quit();
    });
    QObject::connect(process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            over = true;
            loop.quit();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    process->start();
    deadline.start(timeoutMs);
    if (!over && process->state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (process->state() != QProcess::NotRunning) {
        qWarning("vododa: %s %s did not finish in %d ms", qPrintable(helper),
                 qPrintable(args.value(0)), timeoutMs);
        process->disconnect(&loop);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->kill();
        return -1;
    }
    const QByteArray said = process->readAllStandardError().trimmed();
    if (!said.isEmpty())
        qWarning("vododa: %s", said.left(1000).constData());
    const int status =
        process->exitStatus() == QProcess::NormalExit && process->error() != QProcess::FailedToStart
        ? process->exitCode()
        : -1;
    delete process;
    return status;
}

bool LinuxIntegration::canAutoLogon() const
{
    if (!isProgram(places_.pkexec) || !isProgram(places_.logonHelper))
        return false;
    for (const QString &f : places_.lightdmFiles + places_.gdmFiles)
        if (QFileInfo::exists(f))
            return true;
    return false;
}

QString LinuxIntegration::setautologon(const QString &password)
{
    // The display managers log on without a password: it is neither needed nor kept.
    Q_UNUSED(password);
    const QString failed = QStringLiteral("注册表操作失败 ！");
    const QString user = getloginuser();
    if (user.isEmpty())
        return QStringLiteral("无法获取当前登陆用户名！！");
    if (!canAutoLogon() || helperBusy_)
        return failed;
    if (powerDryRun()) {
        std::fprintf(stderr, "vododa: VODODA_POWER=dry-run: automatic logon for %s not set\n",
                     qPrintable(user));
        std::fflush(stderr);
        return QString();
    }
    // The helper takes the account from polkit, never from us.
    helperBusy_ = true;
    const int status =
        runHelper(places_.logonHelper, {QStringLiteral("autologon-on")}, autologonTimeoutMs);
    helperBusy_ = false;
    if (status == helperDone)
        return QString();
    return status == helperCallerRefused ? QStringLiteral("无法获取当前登陆用户名！！") : failed;
}

bool LinuxIntegration::autologonIsOn() const
{
    const QString user = getloginuser();
    if (user.isEmpty())
        return false;
    // What the logon helper writes and can take back: our LightDM drop-in, GDM's keys.
    if (!places_.lightdmDropIn.isEmpty() && QFileInfo(places_.lightdmDropIn).isFile() &&
        IniFile(places_.lightdmDropIn)
                .peek(QStringLiteral("Seat:*"), QStringLiteral("autologin-user"))
                .trimmed() == user)
        return true;
    if (places_.gdmConf.isEmpty() || !QFileInfo(places_.gdmConf).isFile())
        return false;
    const IniFile gdm(places_.gdmConf);
    const QString enable =
        gdm.peek(QStringLiteral("daemon"), QStringLiteral("AutomaticLoginEnable")).trimmed();
    return (enable == QStringLiteral("true") || enable == QStringLiteral("1")) &&
        gdm.peek(QStringLiteral("daemon"), QStringLiteral("AutomaticLogin")).trimmed() == user;
}

QString LinuxIntegration::clearautologon()
{
    const QString failed = QStringLiteral("取消自动登陆失败！");
    if (!canAutoLogon() || helperBusy_)
        return failed;
    if (powerDryRun()) {
        std::fprintf(stderr, "vododa: VODODA_POWER=dry-run: automatic logon for %s not cleared\n",
                     qPrintable(getloginuser()));
        std::fflush(stderr);
        return QString();
    }
    helperBusy_ = true;
    const int status =
        runHelper(places_.logonHelper, {QStringLiteral("autologon-off")}, autologonTimeoutMs);
    helperBusy_ = false;
    switch (status) {
    case helperDone:
        return QString();
    case pkexecNotAuthorized:
    case pkexecFailed:
        return QStringLiteral("系统未允许取消自动登陆（需要管理员密码）");
    default:
        return failed;
    }
}

QString LinuxIntegration::wakeAlarmUnavailable() const
{
    if (!QFileInfo::exists(places_.wakeAlarm))
        return QStringLiteral("此计算机没有可定时开机的实时时钟（找不到 %1）")
            .arg(places_.wakeAlarm);
    if (!isProgram(places_.wakeHelper))
        return QStringLiteral("未安装定时开机所需的辅助程序 %1").arg(places_.wakeHelper);
    if (!isProgram(places_.pkexec))
        return QStringLiteral("未安装定时开机所需的 pkexec（polkit）");
    return QString();
}

QString LinuxIntegration::setwakealarm(const QDateTime &at)
{
    if (powerDryRun()) {
        if (at.isValid())
            std::fprintf(stderr, "vododa: VODODA_POWER=dry-run: wake alarm %s not set\n",
                         qPrintable(wakeText(at)));
        else
            std::fprintf(stderr, "vododa: VODODA_POWER=dry-run: wake alarm clear not done\n");
        std::fflush(stderr);
        return QString();
    }
    if (const QString reason = wakeAlarmUnavailable(); !reason.isEmpty())
        return reason;
    if (helperBusy_) {
        // Asked again while the helper runs (a timer fired during the wait): the latest time
        // is set as soon as the running call is over.
        pendingWake_ = at;
        wakePending_ = true;
        return QString();
    }
    helperBusy_ = true;
    QString result = wakeOnce(at);
    while (wakePending_) {
        wakePending_ = false;
        result = wakeOnce(pendingWake_);
    }
    helperBusy_ = false;
    return result;
}

QString LinuxIntegration::wakeOnce(const QDateTime &at)
{
    const QStringList args = at.isValid()
        ? QStringList{QStringLiteral("wake-set"), QString::number(at.toSecsSinceEpoch())}
        : QStringList{QStringLiteral("wake-clear")};
    switch (runHelper(places_.wakeHelper, args, wakeTimeoutMs)) {
    case helperDone:
        return QString();
    case helperTimeRefused:
        return QStringLiteral("定时开机的时间须在今后8天之内：%1").arg(wakeText(at));
    case pkexecNotAuthorized:
    case pkexecFailed:
        return QStringLiteral("系统未允许设置定时开机（polkit 拒绝）");
    case -1:
        return QStringLiteral("设置定时开机未能完成（辅助程序无法运行或无应答）");
    default:
        return QStringLiteral("设置定时开机失败");
    }
}

QString LinuxIntegration::getloginuser() const
{
    // The account of the person at this desktop, not the account the process acts as: the
    // real user (a changed effective user does not change who logged on), and when that is
    // root because the program was started through sudo or pkexec, the account that asked.
    uid_t uid = getuid();
    if (uid == 0) {
        for (const char *asker : {"SUDO_UID", "PKEXEC_UID"}) {
            bool ok = false;
            const uint asked = qEnvironmentVariable(asker).toUInt(&ok);
            if (ok) {
                uid = static_cast<uid_t>(asked);
                break;
            }
        }
    }
    if (uid == 0 && !places_.loginUidFile.isEmpty()) {
        // Root without a word of who asked (su, a root shell): the kernel's record of who
        // logged on to this session, unless that is unset (-1).
        QFile file(places_.loginUidFile);
        if (file.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const uint logged = QString::fromLatin1(file.read(32)).trimmed().toUInt(&ok);
            if (ok && logged != uint(-1))
                uid = static_cast<uid_t>(logged);
        }
    }
    const passwd *pw = getpwuid(uid);
    return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

} // namespace vododa
