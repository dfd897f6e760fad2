// Keeping a Linux desktop awake: logind's inhibitor lock ("sleep:idle", mode block), held by
// keeping the file descriptor it gives open, and the desktop's own inhibition, since desktops
// decide their idle sleep before logind sees it: the XDG desktop portal where one runs, else
// GNOME's session manager, else the freedesktop power management service (KDE, Xfce, MATE).
// The screen may still blank and lock: only sleep is held off. While the locks are held a
// "delay" lock is held too, so that a sleep that comes anyway (by hand, the lid, a command
// that overrides the locks) waits the moment it takes to say so and set the wake alarm.
#pragma once

#include "core/awakeholder.h"

#include <QDBusUnixFileDescriptor>
#include <QSet>
#include <QString>

namespace vododa {

class LinuxAwake final : public AwakeHolder {
    Q_OBJECT
public:
    // The name the system shows for the locks.
    static QString who() { return QStringLiteral("青禾vododa"); }

    explicit LinuxAwake(QObject *parent = nullptr);
    ~LinuxAwake() override;

    void hold(const QString &why) override;
    void release() override;
    QString state() const override { return state_; }
    void sleepReady() override;

    // Which locks are held now (for tests and --status): logind's, and the desktop's
    // ("portal", "gnome", "freedesktop"; empty: none).
    bool systemLockHeld() const { return logindFd_.isValid(); }
    const QString &desktopLock() const { return desktopKind_; }

private slots:
    void prepareForSleep(bool start);

private:
    void askLogind(const QString &why);
    void askDelay();
    void askDesktop(const QString &why, int step);
    void dropDesktop();
    void settle();
    void say(const QString &text);

    quint64 generation_ = 0; // one per hold(): answers to an older one are given back
    bool wanted_ = false;
    int waiting_ = 0;        // answers still to come for the present hold()
    QDBusUnixFileDescriptor logindFd_;
    QDBusUnixFileDescriptor delayFd_; // the moment before a sleep
    bool delayAsked_ = false;
    QString logindProblem_;  // why logind's lock could not be had
    QString desktopKind_;
    QString portalHandle_;
    quint32 cookie_ = 0;
    QSet<QString> said_;
    QString state_ = QStringLiteral("released");
};

} // namespace vododa
