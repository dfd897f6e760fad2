// Virtual time for tests: the clock stands still until the test advances it; due timers
// then fire in time order, each seeing the clock at its own due moment. Timers wait on the
// monotonic reading; step() moves the wall clock alone, as time synchronisation, a change by
// hand or a sleep does.
#pragma once

#include "core/clock.h"

#include <QList>
#include <QPointer>
#include <QTimeZone>

namespace vododa::test {

class VirtualClock final : public Clock, public TimerFactory {
public:
    explicit VirtualClock(const QDateTime &start);
    ~VirtualClock() override;

    QDateTime now() const override;
    qint64 monotonicMs() const override { return mono_; }
    qint64 bootMs() const override { return mono_ + slept_; }
    std::unique_ptr<BellTimer> createTimer(QObject *parent = nullptr) override;

    // Moves the clock forward by ms, firing every timer that falls due on the way.
    void advance(qint64 ms);
    // Moves the clock forward to the given moment (no-op when it is not later).
    void advanceTo(const QDateTime &when);
    // Sets the wall clock without firing anything (for set-up before timers exist).
    void setNow(const QDateTime &when);
    // Steps the wall clock by ms (either way) while the monotonic clock stands: no timer
    // fires and none is moved.
    void step(qint64 ms) { offset_ += ms; }
    // The machine sleeps for ms: on waking the wall and boot clocks are ms later and the
    // monotonic clock is where it was; no timer fires and none is moved.
    void sleep(qint64 ms);

    // Implementation detail shared with the virtual timers.
    struct Entry;
    void registerTimer(Entry *entry);
    void unregisterTimer(Entry *entry);
    qint64 nowMs() const { return mono_; }

private:
    void fireDue(qint64 target);

    QTimeZone zone_;
    qint64 mono_ = 0;   // the monotonic reading
    qint64 offset_ = 0; // wall clock = monotonic + offset, in ms since the epoch
    qint64 slept_ = 0;  // boot clock = monotonic + slept
    QList<Entry *> timers_;
    quint64 sequence_ = 0;
    friend class VirtualTimer;
};

} // namespace vododa::test
