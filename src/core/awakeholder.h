// Keeping the computer awake while bells are due: the system's "don't sleep" locks (logind's
// inhibitor and the desktop's own on Linux, a power request on Windows), taken and given back
// by the program. The backends live in src/settings/; a test may stand in its own.
#pragma once

#include <QObject>
#include <QString>

namespace vododa {

class AwakeHolder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AwakeHolder() override = default;

    // Takes the locks, with the reason the system shows for them ("今天还有 3 个铃声，最后一个在
    // 16:30:00"); with another reason while held, takes them anew with it. Never waits: the
    // system answers later.
    virtual void hold(const QString &why) = 0;
    // Gives the locks back (nothing happens when none is held).
    virtual void release() = 0;
    // "held", "released" or "unavailable: <why, in Chinese>" (the lock could not be had).
    virtual QString state() const = 0;
    // What was to be done before the computer sleeps is done (see aboutToSleep): it may sleep.
    virtual void sleepReady() {}

signals:
    // The state changed (an answer came, or the locks were given back).
    void stateChanged(const QString &state);
    // A lock could not be had: the reason, for the log (said once for each reason).
    void problem(const QString &text);
    // Someone puts the computer to sleep while the locks are held (by hand, the lid, a command
    // that overrides the locks): a short moment to say so and set the wake alarm, until
    // sleepReady() is called.
    void aboutToSleep();
    // The computer woke from a sleep.
    void resumed();
};

} // namespace vododa
