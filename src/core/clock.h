// Time seam: engine code reads the time and arms timers only through these interfaces,
// so a whole school day can run in virtual time in a test.
#pragma once

#include <QDateTime>
#include <QObject>
#include <memory>

namespace vododa {

class Clock {
public:
    virtual ~Clock() = default;
    // The wall clock: what the desktop's clock shows. It can be stepped (time synchronisation,
    // a change by hand) and jumps forward over a sleep.
    virtual QDateTime now() const = 0;
    // A clock that only runs forward at a steady rate, in milliseconds from an arbitrary start;
    // the timers wait on it. Comparing the two shows a step of the wall clock. A clock without
    // such a reading gives the wall clock, so it never shows a step.
    virtual qint64 monotonicMs() const { return now().toMSecsSinceEpoch(); }
    // A clock that runs like the monotonic one but goes on while the machine sleeps (suspend,
    // hibernation), in milliseconds. Its lead over the monotonic clock grows by the time slept,
    // which tells a sleep from a step of the wall clock. A clock without such a reading never
    // sleeps.
    virtual qint64 bootMs() const { return monotonicMs(); }
};

// A timer with the semantics of the bell clock's timers: it ticks repeatedly at its
// interval while it is enabled and the interval is above 0; giving it a new interval
// starts a new wait of that length.
class BellTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BellTimer() override = default;

    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;
    // Enabled with an interval above 0.
    bool isRunning() const { return isEnabled() && interval() > 0; }

signals:
    void tick();
};

class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<BellTimer> createTimer(QObject *parent = nullptr) = 0;
};

// The real clock and timers.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    qint64 bootMs() const override;
};

class QtTimerFactory final : public TimerFactory {
public:
    std::unique_ptr<BellTimer> createTimer(QObject *parent = nullptr) override;
};

// The process-wide real clock and timer factory.
Clock &systemClock();
TimerFactory &systemTimers();

} // namespace vododa
