/*
 * Decides when a time-server check may start. A timer calls look() every lookMs; look() asks
 * due(), which needs the checker enabled and the next bell far enough ahead, then either no check
 * yet, an hour gone on the steady clock, or a wall clock jump beyond stepMs. A due look records
 * the steady time and the wall lead and emits checkNow(); forget() makes the next look count as
 * the first.
 */
#include "engine/clockchecktimes.h"

#include "engine/bellengine.h"

namespace vododa {

ClockCheckTimes::ClockCheckTimes(const BellEngine &engine, const Clock &clock, TimerFactory &timers,
                                 QObject *parent)
    : QObject(parent)
    , engine_(engine)
    , clock_(clock)
    , timer_(timers.createTimer(this))
{
    timer_->setInterval(lookMs);
    connect(timer_.get(), &BellTimer::tick, this, &ClockCheckTimes::look);
}

ClockCheckTimes::~ClockCheckTimes() = default;

void ClockCheckTimes::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    timer_->setEnabled(on);
    // Enabling looks at once, so a due check need not wait ten seconds.
    if (on)
        look();
}

qint64 ClockCheckTimes::wallLead() const
{
    return clock_.now().toMSecsSinceEpoch() - clock_.monotonicMs();
}

bool ClockCheckTimes::clearOfBells() const
{
    if (engine_.requestPending())
        return false; // a bell in its lead time
    const std::optional<int> ahead = engine_.secondsToNextBell();
    // With longestCheckMs_ 3000 the bell must be more than 63 s ahead: 64 s gives 64000 > 63000
    // and is clear, 63 s is not.
    return !ahead || qint64(*ahead) * 1000 > quietBeforeBellSeconds * 1000 + longestCheckMs_;
}

bool ClockCheckTimes::due() const
{
    if (!enabled_ || !clearOfBells())
        return false;
    if (!checkedOnce_)
        return true;
    // A lead that moved from 500 to 3000 ms differs by 2500 > 2000 and calls for a check before
    // the hour is up.
    return clock_.monotonicMs() - lastMono_ >= intervalMs || qAbs(wallLead() - lastLead_) > stepMs;
}

void ClockCheckTimes::look()
{
    if (!due())
        return;
    // Counted as checked when signalled, so a check that then fails is not repeated until the next
    // hour or jump.
    checkedOnce_ = true;
    lastMono_ = clock_.monotonicMs();
    lastLead_ = wallLead();
    emit checkNow();
}

void ClockCheckTimes::forget()
{
    checkedOnce_ = false;
}

} // namespace vododa
