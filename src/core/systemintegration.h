// What the program changes on the desktop it runs on: starting with the desktop, silent event
// sounds, automatic logon, the logged-on user, power-off and restart. The Linux backends live
// in src/settings/; a test may stand in its own.
#pragma once

#include <QDateTime>
#include <QString>

class QObject;

#include <functional>

namespace vododa {

class AwakeHolder;

enum class PowerAction { PowerOff, Restart };

struct PowerAnswer {
    enum Outcome {
        Accepted,    // the system is switching off or restarting
        WrittenDown, // VODODA_POWER=dry-run: nothing was asked
        Refused,     // the computer stays on; reason says why (for the operator)
    };
    Outcome outcome = Refused;
    QString reason;
};

using PowerAnswered = std::function<void(const PowerAnswer &)>;

class SystemIntegration {
public:
    virtual ~SystemIntegration() = default;

    // Start with the desktop: writes the start entry ("bell"); failures are not reported.
    virtual void setautorun() = 0;
    // Removes the start entry. Empty when it is gone, else why it stays (another entry that
    // only an administrator may remove).
    virtual QString clearautorun() = 0;
    // Silences the desktop's event sounds; failures are not reported.
    virtual void setsilentsounds() = 0;
    // Whether this desktop lets the program silence its event sounds / set an automatic logon.
    virtual bool canSilenceSounds() const = 0;
    virtual bool canAutoLogon() const = 0;
    // Sets an automatic logon for the current user. Returns the message for the operator when
    // it cannot be done ("无法获取当前登陆用户名！！", "注册表操作失败 ！"), empty on success.
    virtual QString setautologon(const QString &password) = 0;
    // What becomes of the password typed for the automatic logon, for the operator.
    virtual QString autologonPasswordNote() const
    {
        return QStringLiteral("本机的自动登陆无需密码，输入的密码不会被保存。");
    }
    // Whether a password can be kept where only the system reads it; when not, it would be
    // written where administrators can read it, and the operator is asked first.
    virtual bool canKeepPasswordSecret() const { return true; }
    // Whether the automatic logon this program sets is on for the current user, so that it
    // can be switched off again.
    virtual bool autologonIsOn() const { return false; }
    // Switches that automatic logon off (a stored password goes with it). Empty on success,
    // else the message for the operator.
    virtual QString clearautologon() { return QStringLiteral("此系统不支持取消自动登陆"); }
    // The name of the logged-on user, or empty.
    virtual QString getloginuser() const = 0;
    // Asks the system to switch the computer off or restart it, closing running programs
    // without asking. `answered` is called once with the system's answer: later, from the
    // event loop, while the system decides (the caller never waits); at once when nothing
    // can be asked. With VODODA_POWER=dry-run nothing is asked: one line naming the action
    // is written instead and the answer is WrittenDown.
    virtual void requestPower(PowerAction action, PowerAnswered answered) = 0;

    // The real-time clock's wake alarm, which switches the PC on again after a power-off.
    // Empty when this PC can set it; else the reason, shown to the operator beside the greyed
    // option (no real-time clock, no helper installed).
    virtual QString wakeAlarmUnavailable() const { return QStringLiteral("此计算机不能定时开机"); }
    // Sets the wake alarm to `at` (local time), replacing any earlier one; an invalid `at`
    // clears it. Empty on success, else the reason. With VODODA_POWER=dry-run nothing is set:
    // one line holding the time as YYYY-MM-DDTHH:MM:SS (or "clear") goes to standard error.
    virtual QString setwakealarm(const QDateTime &at)
    {
        Q_UNUSED(at);
        return wakeAlarmUnavailable();
    }

    // The system's "don't sleep" locks, owned by the integration; null where this desktop has
    // none to take.
    virtual AwakeHolder *awake() { return nullptr; }
};

} // namespace vododa
