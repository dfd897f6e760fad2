// Whether the system's own time service says the clock is synchronised. On Linux that is
// NTPSynchronized of org.freedesktop.timedate1 on the system bus, which systemd-timesyncd,
// chrony and ntpd all feed (the kernel's "synchronised" state); unknown (nullopt) without a bus
// or the service, and on Windows. Backends: linuxtimesync.cpp, wintimesync.cpp.
#pragma once

#include <functional>
#include <optional>

class QObject;

namespace vododa {

using SynchronizedAnswer = std::function<void(std::optional<bool>)>;

// Asks without waiting: `answered` is called once from the event loop, within timeoutMs,
// unless context is gone by then.
void askTimeSynchronized(QObject *context, SynchronizedAnswer answered, int timeoutMs = 2000);

// Asks and waits at most timeoutMs, for the command line (never on the windows' thread).
std::optional<bool> timeSynchronizedNow(int timeoutMs = 1000);

} // namespace vododa
