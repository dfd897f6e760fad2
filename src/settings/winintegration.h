// The Windows backends of SystemIntegration: the registry's Run entry "bell", the event-sound
// scheme, Winlogon's automatic logon, the account name, and ExitWindowsEx with the shutdown
// privilege. Registry texts are REG_SZ in the system's ANSI code page, their NUL counted.
#pragma once

#include "core/systemintegration.h"

#include <QStringList>

namespace vododa {

class LogBook;

class WinIntegration final : public SystemIntegration {
public:
    // log receives the dry-run lines (may be null).
    explicit WinIntegration(LogBook *log = nullptr);

    void setautorun() override;
    void clearautorun() override;
    void setsilentsounds() override;
    bool canSilenceSounds() const override { return true; }
    bool canAutoLogon() const override { return true; }
    QString setautologon(const QString &password) override;
    QString getloginuser() const override;
    void poweroff() override;
    bool restartnow() override;

    // The start entry's text: the program folder, "\" and the executable's name with ".EXE".
    static QString autorunCommand(const QString &folder, const QString &exeBaseName);
    // The 28 event keys under AppEvents\Schemes\Apps\.Default, in the order they are silenced.
    static const QStringList &eventKeys();
    // How the password went: into the LSA secret "DefaultPassword" (true), or, where the
    // system refuses that (no administrator rights), into the Winlogon value as text (false).
    bool passwordInLsa() const { return passwordInLsa_; }
    // The power actions asked for, in order ("poweroff", "restart").
    const QStringList &powerRequests() const { return powerRequests_; }

private:
    bool power(const QString &action, unsigned flags, unsigned reason, const QString &dryRunLine);

    LogBook *log_;
    bool passwordInLsa_ = false;
    QStringList powerRequests_;
};

} // namespace vododa
