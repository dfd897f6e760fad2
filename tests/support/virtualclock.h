// Virtual time for tests: the clock stands still until the test advances it; due timers
// then fire in time order, each seeing the clock at its own due moment.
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

    QDateTime now() const override { return now_; }
    std::unique_ptr<BellTimer> createTimer(QObject *parent = nullptr) override;

    // Moves the clock forward by ms, firing every timer that falls due on the way.
    void advance(qint64 ms);
    // Moves the clock forward to the given moment (no-op when it is not later).
    void advanceTo(const QDateTime &when);
    // Sets the clock without firing anything (for set-up before timers exist).
    void setNow(const QDateTime &when) { now_ = when; }

    // Implementation detail shared with the virtual timers.
    struct Entry;
    void registerTimer(Entry *entry);
    void unregisterTimer(Entry *entry);
    qint64 nowMs() const { return now_.toMSecsSinceEpoch(); }

private:
    QDateTime now_;
    QList<Entry *> timers_;
    quint64 sequence_ = 0;
    friend class VirtualTimer;
};

} // namespace vododa::test
