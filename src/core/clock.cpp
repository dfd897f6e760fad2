#include "core/clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace vododa {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 SystemClock::monotonicMs() const
{
    // CLOCK_MONOTONIC, the clock Qt's timers wait on: it stands still while the machine sleeps.
    static const QElapsedTimer start = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return start.elapsed();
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
