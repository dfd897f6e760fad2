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
        if (on == enabled_)
            return;
        enabled_ = on;
        rearm();
    }
    bool isEnabled() const override { return enabled_; }

    void rearm()
    {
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
    : now_(start)
{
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
    const qint64 target = nowMs() + ms;
    for (;;) {
        Entry *next = nullptr;
        for (Entry *e : timers_) {
            if (!e->armed || e->due > target)
                continue;
            if (!next || e->due < next->due || (e->due == next->due && e->order < next->order))
                next = e;
        }
        if (!next)
            break;
        now_ = QDateTime::fromMSecsSinceEpoch(next->due, now_.timeZone());
        // A repeating timer waits its interval again from this tick.
        next->due = next->due + static_cast<VirtualTimer *>(next->timer)->interval();
        next->order = ++sequence_;
        emit next->timer->tick();
    }
    now_ = QDateTime::fromMSecsSinceEpoch(target, now_.timeZone());
}

void VirtualClock::advanceTo(const QDateTime &when)
{
    const qint64 delta = when.toMSecsSinceEpoch() - nowMs();
    if (delta > 0)
        advance(delta);
}

} // namespace vododa::test
