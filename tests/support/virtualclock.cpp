/*
 * Runs test timers on a virtual monotonic reading. Each VirtualTimer registers an Entry with its
 * clock and arms it from the current reading. advance() repeatedly picks the earliest armed entry
 * up to the target, moves the reading to its due time, re-arms it one interval later and emits its
 * tick. Wall time is the reading plus an offset, so setNow, step and sleep move it without
 * touching timers. On destruction the clock detaches surviving timers so their destructors skip
 * unregistering.
 */
#include "support/virtualclock.h"

#include <limits>

namespace vododa::test {

struct VirtualClock::Entry {
    BellTimer *timer = nullptr;
    qint64 due = 0;       // ms since epoch; valid while armed
    bool armed = false;
    quint64 order = 0;    // arming order, to break ties deterministically
};

class VirtualTimer final : public BellTimer {
public:
    VirtualTimer(VirtualClock *clock, QObject *parent)
        : BellTimer(parent)
        , clock_(clock)
    {
        entry_.timer = this;
        clock_->registerTimer(&entry_);
    }
    ~VirtualTimer() override
    {
        if (clock_)
            clock_->unregisterTimer(&entry_);
    }

    void setInterval(int ms) override
    {
        interval_ = ms < 0 ? 0 : ms;
        rearm();
    }
    int interval() const override { return interval_; }
    void setEnabled(bool on) override
    {
        // Returning early keeps an already running wait from restarting.
        if (on == enabled_)
            return;
        enabled_ = on;
        rearm();
    }
    bool isEnabled() const override { return enabled_; }

    void rearm()
    {
        // A zero interval stays disarmed; armed, its due time would never pass the target in
        // fireDue.
        entry_.armed = enabled_ && interval_ > 0;
        if (entry_.armed) {
            entry_.due = clock_->nowMs() + interval_;
            entry_.order = ++clock_->sequence_;
        }
    }
    void detach() { clock_ = nullptr; }

private:
    VirtualClock *clock_;
    VirtualClock::Entry entry_;
    int interval_ = 0;
    bool enabled_ = false;
};

VirtualClock::VirtualClock(const QDateTime &start)
    : zone_(start.timeZone())
    , mono_(1000000)
{
    setNow(start);
}

QDateTime VirtualClock::now() const
{
    return QDateTime::fromMSecsSinceEpoch(mono_ + offset_, zone_);
}

void VirtualClock::setNow(const QDateTime &when)
{
    zone_ = when.timeZone();
    // For example, a reading of 1000000 and a wall time of 5000000 ms give an offset of 4000000.
    offset_ = when.toMSecsSinceEpoch() - mono_;
}

void VirtualClock::sleep(qint64 ms)
{
    // The monotonic clock the timers wait on stands still while the machine sleeps: each
    // timer goes on with what was left of its wait.
    step(ms);
    slept_ += ms;
}

VirtualClock::~VirtualClock()
{
    for (Entry *e : timers_)
        static_cast<VirtualTimer *>(e->timer)->detach();
}

std::unique_ptr<BellTimer> VirtualClock::createTimer(QObject *parent)
{
    return std::make_unique<VirtualTimer>(this, parent);
}

void VirtualClock::registerTimer(Entry *entry)
{
    timers_.append(entry);
}

void VirtualClock::unregisterTimer(Entry *entry)
{
    timers_.removeAll(entry);
}

void VirtualClock::advance(qint64 ms)
{
    fireDue(mono_ + ms);
}

void VirtualClock::fireDue(qint64 target)
{
    for (;;) {
        Entry *next = nullptr;
        for (Entry *e : timers_) {
            if (!e->armed || e->due > target)
                continue;
            // Equal due times fire in arming order.
            if (!next || e->due < next->due || (e->due == next->due && e->order < next->order))
                next = e;
        }
        if (!next)
            break;
        // Each tick sees the clock at its own due moment.
        mono_ = next->due;
        // A repeating timer waits its interval again from this tick.
        next->due = next->due + static_cast<VirtualTimer *>(next->timer)->interval();
        next->order = ++sequence_;
        emit next->timer->tick();
    }
    // The clock ends at the target even when nothing fired.
    mono_ = target;
}

void VirtualClock::advanceTo(const QDateTime &when)
{
    // The distance is measured on the wall clock, so an earlier step changes how far the monotonic
    // reading moves.
    const qint64 delta = when.toMSecsSinceEpoch() - now().toMSecsSinceEpoch();
    if (delta > 0)
        advance(delta);
}

} // namespace vododa::test
