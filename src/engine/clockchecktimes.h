// When the clock is checked against the time servers: at start, then every hour, and soon
// after the wall clock jumped against the steady clock (the time service set it, someone did
// by hand, the computer slept); never while a bell is less than a minute, plus the check's own
// longest time, ahead: background network work keeps away from the bells.
#pragma once

#include "core/clock.h"

#include <QObject>
#include <memory>

namespace vododa {

class BellEngine;

class ClockCheckTimes : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 intervalMs = 60 * 60 * 1000;
    static constexpr int quietBeforeBellSeconds = 60;
    // How often it looks whether a check is due.
    static constexpr int lookMs = 10 * 1000;
    // A jump of the wall clock against the steady clock larger than this calls for a check.
    static constexpr qint64 stepMs = 2000;

    ClockCheckTimes(const BellEngine &engine, const Clock &clock, TimerFactory &timers,
                    QObject *parent = nullptr);
    ~ClockCheckTimes() override;

    // Looking starts (at once, then every lookMs) or stops; stopped, nothing is ever due.
    void setEnabled(bool on);
    bool isEnabled() const { return enabled_; }
    // The longest a check may take (a second for each server): the bells keep clear of it too.
    void setLongestCheckMs(qint64 ms) { longestCheckMs_ = ms; }

    // Whether a check may start now: one is due, and the next bell is far enough ahead.
    bool due() const;
    // Whether a check that starts now ends more than a minute before the next bell.
    bool clearOfBells() const;
    // Looks now: emits checkNow() when a check is due, and takes it as started.
    void look();
    // The next look counts as the first: the servers changed.
    void forget();

signals:
    void checkNow();

private:
    qint64 wallLead() const; // the wall clock's lead over the steady clock, in ms

    const BellEngine &engine_;
    const Clock &clock_;
    std::unique_ptr<BellTimer> timer_;
    bool enabled_ = false;
    qint64 longestCheckMs_ = 0;
    bool checkedOnce_ = false;
    qint64 lastMono_ = 0; // steady clock at the last check
    qint64 lastLead_ = 0; // wallLead() then
};

} // namespace vododa
