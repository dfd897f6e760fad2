// The real-time clock's wake alarm, which switches the PC on again after a power-off: set
// before the first bell of the next day that has bells, by the lead of the wake option. It is
// set anew whenever the day's bells are loaded, at the day's end and before a power-off, and
// only while the option is on.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace vododa {

class AppSettings;
class Clock;
class LogBook;
class Store;
class SystemIntegration;

class WakeAlarm {
public:
    // The alarm is at most this many days ahead; with no bell day within it, it is cleared.
    static constexpr int maxDays = 8;

    WakeAlarm(AppSettings &settings, Store &store, LogBook &log, const Clock &clock,
              SystemIntegration &integration);

    // Works the alarm out and hands it to the system when it differs from the one this
    // program set last; sure: always (just before a power-off). The log says when the PC
    // will switch on, that the alarm was cleared, or why it could not be set. With the option
    // off nothing is asked of the system, except to clear an alarm this program set.
    void arm(bool sure = false);

    // The computer is about to sleep with bells still due today: the alarm is set for the next
    // bell, by the option's lead (at least a minute from now), so that the PC wakes for it.
    // Nothing happens with the option off. The usual alarm is set again by the next arm().
    void armForSleep();

    // When the PC switches on for the bells after today: invalid when no day within maxDays
    // has bells; nothing when the store could not be read.
    std::optional<QDateTime> wakeTime(int leadMinutes);

private:
    void note(const QString &message, bool sure);

    AppSettings &settings_;
    Store &store_;
    LogBook &log_;
    const Clock &clock_;
    SystemIntegration &integration_;
    std::optional<QDateTime> set_; // what the system last accepted (invalid: cleared)
    QString lastNote_;
};

} // namespace vododa
