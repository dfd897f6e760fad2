// The Linux desktop backends of SystemIntegration: XDG autostart, GSettings event sounds,
// the display manager's autologin, the account name, and logind for power-off and restart.
#pragma once

#include "core/systemintegration.h"

#include <QStringList>

namespace vododa {

class LogBook;

class LinuxIntegration final : public SystemIntegration {
public:
    // log receives the dry-run lines (may be null).
    explicit LinuxIntegration(LogBook *log = nullptr);

    void setautorun() override;
    void clearautorun() override;
    void setsilentsounds() override;
    bool canSilenceSounds() const override;
    bool canAutoLogon() const override;
    QString setautologon(const QString &password) override;
    QString getloginuser() const override;
    void poweroff() override;
    void restartnow() override;

    // True when VODODA_POWER=dry-run: power-off and restart are written down, never done.
    static bool powerDryRun();
    // The power actions asked for so far ("poweroff", "restart"), done or written down.
    const QStringList &powerRequests() const { return powerRequests_; }

private:
    void power(const QString &action, const char *logindMethod, const QString &dryRunLine);

    LogBook *log_;
    QStringList powerRequests_;
};

} // namespace vododa
