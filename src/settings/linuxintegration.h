// The Linux desktop backends of SystemIntegration: XDG autostart, GSettings event sounds,
// the display manager's autologin, the account name, and logind for power-off and restart.
#pragma once

#include "core/systemintegration.h"

#include <QStringList>

namespace vododa {

class LogBook;

class LinuxIntegration final : public SystemIntegration {
public:
    // Where the backends read and write; the defaults are the places of this desktop.
    struct Places {
        QString program;          // the executable the start entry runs
        QStringList lightdmFiles; // LightDM configuration files ([Seat:*] autologin-user)
        QStringList gdmFiles;     // GDM configuration files ([daemon] AutomaticLogin)
        static Places system();
    };

    // log receives the dry-run lines (may be null).
    explicit LinuxIntegration(LogBook *log = nullptr);
    LinuxIntegration(LogBook *log, Places places);

    void setautorun() override;
    void clearautorun() override;
    void setsilentsounds() override;
    bool canSilenceSounds() const override;
    bool canAutoLogon() const override;
    QString setautologon(const QString &password) override;
    QString getloginuser() const override;
    void poweroff() override;
    bool restartnow() override;

    // $XDG_CONFIG_HOME/autostart/bell.desktop (~/.config when XDG_CONFIG_HOME is not set).
    static QString autostartFile();
    // The start entry for a program: a desktop entry whose Exec runs it, quoted.
    static QByteArray desktopEntry(const QString &program);
    // The GSettings keys that switch event sounds off, as "schema key" pairs.
    static const QList<std::pair<const char *, const char *>> &silentSoundKeys();

    // True when VODODA_POWER=dry-run: power-off and restart are written down, never done.
    static bool powerDryRun();
    // The power actions asked for so far ("poweroff", "restart"), done or written down.
    const QStringList &powerRequests() const { return powerRequests_; }

private:
    bool power(const QString &action, const char *logindMethod, const QString &dryRunLine);
    QStringList writableAutologinFiles() const;

    LogBook *log_;
    Places places_;
    QStringList powerRequests_;
};

} // namespace vododa
