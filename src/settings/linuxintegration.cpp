#include "settings/linuxintegration.h"

#include "core/logbook.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <cstdio>

namespace vododa {

LinuxIntegration::LinuxIntegration(LogBook *log) : log_(log) {}

bool LinuxIntegration::powerDryRun()
{
    return qgetenv("VODODA_POWER") == "dry-run";
}

void LinuxIntegration::power(const QString &action, const char *logindMethod,
                             const QString &dryRunLine)
{
    powerRequests_ << action;
    if (powerDryRun()) {
        std::fprintf(stderr, "vododa: VODODA_POWER=dry-run: %s not done\n", qPrintable(action));
        std::fflush(stderr);
        if (log_)
            log_->note(dryRunLine);
        return;
    }
    // logind decides whether this user may; interactive=false so that nothing waits for an
    // answer. The call is sent without waiting: the UI thread never blocks on the bus.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QLatin1String(logindMethod));
    call << false;
    if (!QDBusConnection::systemBus().send(call))
        qWarning("vododa: %s through logind could not be sent", qPrintable(action));
}

void LinuxIntegration::poweroff()
{
    power(QStringLiteral("poweroff"), "PowerOff",
          QStringLiteral("演练模式（VODODA_POWER=dry-run）：关闭计算机，未执行"));
}

void LinuxIntegration::restartnow()
{
    power(QStringLiteral("restart"), "Reboot",
          QStringLiteral("演练模式（VODODA_POWER=dry-run）：重新启动计算机，未执行"));
}

// Autostart, event sounds and automatic logon are filled in with the settings dialog.
void LinuxIntegration::setautorun() {}
void LinuxIntegration::clearautorun() {}
void LinuxIntegration::setsilentsounds() {}
bool LinuxIntegration::canSilenceSounds() const { return false; }
bool LinuxIntegration::canAutoLogon() const { return false; }
QString LinuxIntegration::setautologon(const QString &) { return QStringLiteral("注册表操作失败 ！"); }
QString LinuxIntegration::getloginuser() const { return QString(); }

} // namespace vododa
