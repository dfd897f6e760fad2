// The Linux desktop backends of SystemIntegration: XDG autostart, GSettings event sounds,
// the account name, logind for power-off and restart, and through vododa's privileged helper
// (run by polkit's pkexec) the display manager's automatic logon and the RTC wake alarm.
#pragma once

#include <memory>

#include "core/systemintegration.h"

#include <QObject>
#include <QStringList>

#include <chrono>

namespace vododa {

class LinuxAwake;

class LogBook;

class LinuxIntegration final : public SystemIntegration {
public:
    // Where the backends read and write; the defaults are the places of this desktop.
    struct Places {
        QString program;       // the executable the start entry runs
        QString programFolder; // the folder the program runs with (empty: the default)
        QString defaultFolder; // the folder it finds by itself, without VODODA_HOME
        QString loginUidFile;  // the kernel's record of who logged on (/proc/self/loginuid)
        // Files that show a display manager the helper can set up is installed (its program).
        QStringList lightdmFiles;
        QStringList gdmFiles;
        // Where the logon helper writes a display manager's automatic logon: LightDM's
        // drop-in of ours and GDM's configuration, read to tell whether it is on.
        QString lightdmDropIn;
        QString gdmConf;
        // The real-time clock's wake alarm, the privileged helpers and polkit's pkexec.
        QString wakeAlarm = QStringLiteral("/sys/class/rtc/rtc0/wakealarm");
        QString wakeHelper;
        QString logonHelper;
        QString pkexec = QStringLiteral("/usr/bin/pkexec");
        static Places system();
    };

    // log receives the dry-run lines (may be null).
    explicit LinuxIntegration(LogBook *log = nullptr);
    ~LinuxIntegration() override;
    LinuxIntegration(LogBook *log, Places places);

    void setautorun() override;
    QString clearautorun() override;
    void setsilentsounds() override;
    bool canSilenceSounds() const override;
    bool canAutoLogon() const override;
    QString setautologon(const QString &password) override;
    bool autologonIsOn() const override;
    QString clearautologon() override;
    QString getloginuser() const override;
    void requestPower(PowerAction action, PowerAnswered answered) override;

    // How long logind may take to answer both questions of a power request, all told;
    // no answer in time counts as a refusal.
    void setPowerAnswerTimeout(std::chrono::milliseconds timeout) { answerTimeout_ = timeout; }
    QString wakeAlarmUnavailable() const override;
    QString setwakealarm(const QDateTime &at) override;
    AwakeHolder *awake() override;

    // $XDG_CONFIG_HOME/autostart/bell.desktop (~/.config when XDG_CONFIG_HOME is not set).
    static QString autostartFile();
    // The start entry for a program: a desktop entry whose Exec runs it, quoted; with a
    // folder, the program is started with VODODA_HOME set to it.
    static QByteArray desktopEntry(const QString &program, const QString &folder = QString());
    // The folder the start entry names: programFolder, or empty when it is the default one
    // (the same folder, however it is written).
    static QString startFolder(const QString &programFolder, const QString &defaultFolder);
    // The GSettings keys that switch event sounds off, as "schema key" pairs.
    static const QList<std::pair<const char *, const char *>> &silentSoundKeys();

    // True when VODODA_POWER=dry-run: power-off and restart are written down, never done.
    static bool powerDryRun();
    // The power actions asked for so far ("poweroff", "restart"), asked or written down.
    const QStringList &powerRequests() const { return powerRequests_; }

private:
    std::unique_ptr<LinuxAwake> awake_;
    void askLogind(PowerAction action, PowerAnswered answered);
    // Runs the helper through pkexec with `args`, waiting at most `timeoutMs` in a local event
    // loop (timers keep firing; the operator's input waits). Its exit status, or -1 when it
    // could not be run, crashed or did not finish in time.
    int runHelper(const QString &helper, const QStringList &args, int timeoutMs);
    QString wakeOnce(const QDateTime &at);

    LogBook *log_;
    Places places_;
    QStringList powerRequests_;
    bool helperBusy_ = false;
    bool wakePending_ = false;
    QDateTime pendingWake_;
    std::chrono::milliseconds answerTimeout_ = std::chrono::seconds(25);
    // The pending questions to logind belong to this; they end with the backend.
    QObject calls_;
};

} // namespace vododa
