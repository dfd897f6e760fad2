#include "core/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <time.h>
#endif

namespace vododa {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

namespace {

#ifndef Q_OS_WIN
qint64 readMs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
#endif

// The time the machine has slept since it started, in milliseconds.
qint64 sleptSinceBoot()
{
#ifdef Q_OS_WIN
    // Both count from the start of the system; the tick count goes on during sleep and
    // hibernation, the unbiased interrupt time does not.
    ULONGLONG awake = 0;
    QueryUnbiasedInterruptTime(&awake);
    return qint64(GetTickCount64()) - qint64(awake / 10000);
#else
    // CLOCK_BOOTTIME goes on while the machine is suspended; CLOCK_MONOTONIC does not.
    return readMs(CLOCK_BOOTTIME) - readMs(CLOCK_MONOTONIC);
#endif
}

} // namespace

qint64 SystemClock::monotonicMs() const
{
#ifdef Q_OS_WIN
    // The interrupt time without the time slept, as CLOCK_MONOTONIC is on Linux.
    static const ULONGLONG start = [] {
        ULONGLONG t = 0;
        QueryUnbiasedInterruptTime(&t);
        return t;
    }();
    ULONGLONG t = 0;
    QueryUnbiasedInterruptTime(&t);
    return qint64((t - start) / 10000);
#else
    // CLOCK_MONOTONIC, the clock Qt's timers wait on: it stands still while the machine sleeps.
    static const QElapsedTimer start = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return start.elapsed();
#endif
}

qint64 SystemClock::bootMs() const
{
    static const qint64 sleptAtStart = sleptSinceBoot();
    // Read back to back, the difference of the two clocks moves only by a sleep; a jitter of a
    // few milliseconds (a tick on Windows) stays far below what is acted on.
    return monotonicMs() + (sleptSinceBoot() - sleptAtStart);
}

namespace {

class QtBellTimer final : public BellTimer {
public:
    explicit QtBellTimer(QObject *parent)
        : BellTimer(parent)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, &BellTimer::tick);
    }

    void setInterval(int ms) override
    {
        interval_ = ms < 0 ? 0 : ms;
        apply();
    }
    int interval() const override { return interval_; }
    void setEnabled(bool on) override
    {
        if (on == enabled_)
            return;
        enabled_ = on;
        apply();
    }
    bool isEnabled() const override { return enabled_; }

private:
    void apply()
    {
        if (enabled_ && interval_ > 0)
            timer_.start(interval_);
        else
            timer_.stop();
    }

    QTimer timer_;
    int interval_ = 0;
    bool enabled_ = false;
};

} // namespace

std::unique_ptr<BellTimer> QtTimerFactory::createTimer(QObject *parent)
{
    return std::make_unique<QtBellTimer>(parent);
}

Clock &systemClock()
{
    static SystemClock clock;
    return clock;
}

TimerFactory &systemTimers()
{
    static QtTimerFactory factory;
    return factory;
}

} // namespace vododa
