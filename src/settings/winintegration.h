// The Windows backends of SystemIntegration: the registry's Run entry "bell", the event-sound
// scheme, Winlogon's automatic logon, the account name, and ExitWindowsEx with the shutdown
// privilege. There is no wake alarm: a PC switched off wakes only by its firmware's own timer.
// Registry texts are REG_SZ in the system's ANSI code page, their NUL counted.
#pragma once

#include <memory>

#include "core/systemintegration.h"

#include <QStringList>

#include <functional>

namespace vododa {

class WinAwake;

class LogBook;

class WinIntegration final : public SystemIntegration {
public:
    // log receives the dry-run lines (may be null).
    explicit WinIntegration(LogBook *log = nullptr);
    ~WinIntegration() override;

    void setautorun() override;
    QString clearautorun() override;
    void setsilentsounds() override;
    bool canSilenceSounds() const override { return true; }
    bool canAutoLogon() const override { return true; }
    QString setautologon(const QString &password) override;
    bool autologonIsOn() const override;
    QString autologonPasswordNote() const override;
    bool canKeepPasswordSecret() const override;
    QString clearautologon() override;
    QString getloginuser() const override;
    void requestPower(PowerAction action, PowerAnswered answered) override;
    AwakeHolder *awake() override;
    QString wakeAlarmUnavailable() const override;

    // What asks Windows to switch off or restart: 0 when it accepted, else the system's error
    // code. By default the shutdown privilege is enabled and ExitWindowsEx is called; a test
    // puts its own in, so that nothing is switched off.
    using Shutdown = std::function<unsigned long(PowerAction action)>;
    void setShutdown(Shutdown shutdown) { shutdown_ = std::move(shutdown); }
    // The operator's reason for a refusal with this system error code.
    static QString refusalReason(unsigned long error);

    // The start entry's text: the program folder, "\" and the executable's name with ".EXE".
    static QString autorunCommand(const QString &folder, const QString &exeBaseName);
    // The 28 event keys under AppEvents\Schemes\Apps\.Default, in the order they are silenced.
    static const QStringList &eventKeys();
    // The notification events of Windows 10 and 11 there, silenced after them.
    static const QStringList &notificationKeys();
    // How the password went: into the LSA secret "DefaultPassword" (true), or, where the
    // system refuses that (no administrator rights), into the Winlogon value as text (false).
    bool passwordInLsa() const { return passwordInLsa_; }
    // The power actions asked for, in order ("poweroff", "restart").
    const QStringList &powerRequests() const { return powerRequests_; }

private:
    std::unique_ptr<WinAwake> awake_;
    LogBook *log_;
    Shutdown shutdown_;
    bool passwordInLsa_ = false;
    QStringList powerRequests_;
};

} // namespace vododa
