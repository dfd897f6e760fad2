// The counting of the shutdown countdown, one call a second, without a window: it waits until
// the day's last bell has had time to start, then fixes how many seconds to count down from
// what plays, and counts them down to the power-off.
#pragma once

#include <QString>
#include <functional>

namespace vododa {

class Clock;

// What the countdown reads when it fixes its length.
struct ShutdownSources {
    std::function<bool()> playing;         // the player reports that it plays
    std::function<double()> duration;      // seconds of the current media (0 when unknown)
    std::function<QString()> lastStopTime; // the last day-table entry's stop time, "" if none
};

class ShutdownTicker {
public:
    enum class Step { Wait, Shown, PowerOff };

    ShutdownTicker(int hangfire, const Clock &clock, ShutdownSources sources);

    // One tick of the one-second timer.
    Step tick();

    // The seconds label: "   秒" until the count is fixed, then the number shown last and "秒".
    const QString &label() const { return label_; }
    int ticks() const { return ticks_; }
    bool fixed() const { return fixed_; }
    // The count still to show (N).
    int secondsLeft() const { return left_; }

private:
    int fixCount() const;

    int hangfire_;
    const Clock &clock_;
    ShutdownSources sources_;
    int ticks_ = 0;
    int left_ = 0;
    bool fixed_ = false;
    QString label_ = QStringLiteral("   秒");
};

} // namespace vododa
