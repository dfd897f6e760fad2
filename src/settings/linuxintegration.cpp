#include "settings/linuxintegration.h"

#include "core/logbook.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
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
    p.lightdmFiles = {QStringLiteral("/usr/sbin/lightdm")};
    p.gdmFiles = {QStringLiteral("/usr/sbin/gdm3")};
    return p;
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

bool LinuxIntegration::power(const QString &action, const char *logindMethod,
                             const QString &dryRunLine)
{
    powerRequests_ << action;
    if (powerDryRun()) {
        std::fprintf(stderr, "vododa: VODODA_POWER=dry-run: %s not done\n", qPrintable(action));
        std::fflush(stderr);
        if (log_)
            log_->note(dryRunLine);
        return false;
    }
    // logind decides whether this user may; interactive=false so that nothing waits for an
    // answer. The call is sent without waiting: the UI thread never blocks on the bus.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QLatin1String(logindMethod));
    call << false;
    if (!QDBusConnection::systemBus().send(call)) {
        qWarning("vododa: %s through logind could not be sent", qPrintable(action));
        return false;
    }
    return true;
}

void LinuxIntegration::poweroff()
{
    power(QStringLiteral("poweroff"), "PowerOff",
          QStringLiteral("演练模式（VODODA_POWER=dry-run）：关闭计算机，未执行"));
}

bool LinuxIntegration::restartnow()
{
    return power(QStringLiteral("restart"), "Reboot",
                 QStringLiteral("演练模式（VODODA_POWER=dry-run）：重新启动计算机，未执行"));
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

QByteArray LinuxIntegration::desktopEntry(const QString &program)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Version=1.0\n");
    text += QStringLiteral("Name=青禾vododa\n");
    text += QStringLiteral("Comment=学校作息铃声\n");
    text += QStringLiteral("Exec=") + execArgument(program) + u'\n';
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
    out.write(desktopEntry(places_.program));
    out.commit();
}

void LinuxIntegration::clearautorun()
{
    QFile::remove(autostartFile());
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

int LinuxIntegration::runHelper(const QStringList &args, int timeoutMs)
{
    // On the heap: a helper still running when the wait ends is left to finish on its own
    // (it may run as root, past our signals) instead of being waited for here.
    auto *process = new QProcess;
    process->setProgram(places_.pkexec);
    // No prompt on a terminal: only the desktop's polkit agent may ask for a password.
    process->setArguments(QStringList{QStringLiteral("--disable-internal-agent"), places_.helper} +
                          args);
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
        qWarning("vododa: %s %s did not finish in %d ms", qPrintable(places_.helper),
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
    if (!isProgram(places_.pkexec) || !isProgram(places_.helper))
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
    const int status = runHelper({QStringLiteral("autologon-on")}, autologonTimeoutMs);
    helperBusy_ = false;
    if (status == helperDone)
        return QString();
    return status == helperCallerRefused ? QStringLiteral("无法获取当前登陆用户名！！") : failed;
}

QString LinuxIntegration::wakeAlarmUnavailable() const
{
    if (!QFileInfo::exists(places_.wakeAlarm))
        return QStringLiteral("此计算机没有可定时开机的实时时钟（找不到 %1）")
            .arg(places_.wakeAlarm);
    if (!isProgram(places_.helper))
        return QStringLiteral("未安装定时开机所需的辅助程序 %1").arg(places_.helper);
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
    switch (runHelper(args, wakeTimeoutMs)) {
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
    const passwd *pw = getpwuid(uid);
    return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

} // namespace vododa
