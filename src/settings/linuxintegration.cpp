#include "settings/linuxintegration.h"

#include "core/inifile.h"
#include "core/logbook.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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
    p.lightdmFiles = {QStringLiteral("/etc/lightdm/lightdm.conf")};
    p.gdmFiles = {QStringLiteral("/etc/gdm3/daemon.conf"), QStringLiteral("/etc/gdm3/custom.conf"),
                  QStringLiteral("/etc/gdm/custom.conf")};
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

// ---- automatic logon -------------------------------------------------------------------

QStringList LinuxIntegration::writableAutologinFiles() const
{
    QStringList files;
    for (const QString &f : places_.lightdmFiles + places_.gdmFiles) {
        const QFileInfo info(f);
        if (info.exists() && info.isFile() && info.isWritable())
            files << f;
    }
    return files;
}

bool LinuxIntegration::canAutoLogon() const
{
    return !writableAutologinFiles().isEmpty();
}

QString LinuxIntegration::setautologon(const QString &password)
{
    // The display managers log on without a password: it is neither needed nor kept.
    Q_UNUSED(password);
    const QString user = getloginuser();
    if (user.isEmpty())
        return QStringLiteral("无法获取当前登陆用户名！！");
    const QStringList files = writableAutologinFiles();
    if (files.isEmpty())
        return QStringLiteral("注册表操作失败 ！");
    bool allWritten = true;
    for (const QString &f : files) {
        IniFile ini(f);
        if (places_.lightdmFiles.contains(f)) {
            allWritten &=
                ini.writeini(QStringLiteral("Seat:*"), QStringLiteral("autologin-user"), user);
            allWritten &=
                ini.writeini(QStringLiteral("Seat:*"), QStringLiteral("autologin-user-timeout"),
                             QStringLiteral("0"));
        } else {
            allWritten &=
                ini.writeini(QStringLiteral("daemon"), QStringLiteral("AutomaticLoginEnable"),
                             QStringLiteral("true"));
            allWritten &=
                ini.writeini(QStringLiteral("daemon"), QStringLiteral("AutomaticLogin"), user);
        }
    }
    return allWritten ? QString() : QStringLiteral("注册表操作失败 ！");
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
