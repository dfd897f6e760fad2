// A message bus of a test's own standing in for the system bus, and a login manager on it
// that answers power requests as the test says. Nothing here can reach this machine's own
// login manager: the bus is a private dbus-daemon, and a test checks that the program's
// system bus is that one before it lets the program ask.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace vododa::test {

class PrivateBus {
public:
    // Starts dbus-daemon on a socket in a folder of its own; address() is empty (and
    // problem() says why) when it could not.
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    const QString &address() const { return address_; }
    const QString &problem() const { return problem_; }
    // Whether `connection` is connected to this daemon (it reports this daemon's id).
    bool serves(const QDBusConnection &connection) const;

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString problem_;
};

class StandInLogind final : public QDBusVirtualObject {
public:
    // What CanPowerOff / CanReboot answer; empty: no answer at all.
    QString can = QStringLiteral("yes");
    // How PowerOff / Reboot end: empty: accepted; "silent": no answer; else the name of the
    // error returned (with errorMessage).
    QString act;
    QString errorMessage;
    // The calls received, in order: "CanPowerOff", "PowerOff false", "Inhibit sleep:idle
    // 青禾vododa <why> block", …
    QStringList calls;
    // How Inhibit ends: empty: a lock is given (the write end of a pipe); else the name of the
    // error returned (with errorMessage).
    QString inhibitError;

    ~StandInLogind() override;
    // How many locks were given, and whether the one given as number i (from 0) is still
    // held: its far end, kept here, has not seen the program close it.
    int locksGiven() const { return int(lockEnds_.size()); }
    bool lockHeld(int i) const;
    // The locks still held.
    int locksHeld() const;
    // The same for the locks of one mode ("block", "delay").
    int locksGiven(const QString &mode) const { return int(lockModes_.count(mode)); }
    int locksHeld(const QString &mode) const;
    // Says on the bus that the computer is about to sleep (true) or woke (false), as logind
    // does.
    void prepareForSleep(bool start);

    // Takes the login manager's name and path on the bus at `address` (again after stop());
    // false when it could not.
    bool start(const QString &address);
    // Gives the name up again (the bus then has no login manager).
    void stop();

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;
    QString introspect(const QString &path) const override;

private:
    const QString connectionName = QStringLiteral("stand-in login manager");
    bool objectRegistered_ = false;
    bool serviceOwned_ = false;
    QList<int> lockEnds_;
    QStringList lockModes_; // the mode each lock was asked with
};

} // namespace vododa::test
