/*
 * Measures thread time without the time a thread spent waiting for a processor. threadCpuMs()
 * reads the calling thread's CPU clock (Windows thread times or the POSIX per-thread clock).
 * runQueueWaitNs() reads the second schedstat field. ThreadStopwatch subtracts how much that wait
 * has grown since its start from the elapsed clock time.
 */
#include "support/threadtime.h"

#include <QFile>
#include <QList>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <ctime>
#endif

namespace vododa::test {

qint64 threadCpuMs()
{
#ifdef Q_OS_WIN
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0;
    const auto ticks = [](const FILETIME &t) {
        return (qint64(t.dwHighDateTime) << 32) | qint64(t.dwLowDateTime);
    };
    // FILETIME counts 100 ns ticks, so there are 10000 ticks to a millisecond: 2500000 ticks is
    // 250 ms.
    return (ticks(kernel) + ticks(user)) / 10000; // 100 ns ticks
#else
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#endif
}

qint64 runQueueWaitNs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // For "12345 67890 12", fields[1] gives 67890 ns; a missing or unreadable field gives 0.
    const QList<QByteArray> fields = f.read(256).simplified().split(' ');
    bool ok = false;
    const qint64 waited = fields.size() >= 2 ? fields.at(1).toLongLong(&ok) : 0;
    return ok ? waited : 0;
}

qint64 ThreadStopwatch::restart()
{
    const qint64 ms = clock_.isValid() ? elapsedMs() : 0;
    clock_.start();
    queuedAtStart_ = runQueueWaitNs();
    return ms;
}

qint64 ThreadStopwatch::waitedForProcessorMs() const
{
    return (runQueueWaitNs() - queuedAtStart_) / 1000000;
}

qint64 ThreadStopwatch::elapsedMs() const
{
    // Clamped at 0, so a difference in how the two clocks were read cannot give a negative time.
    return std::max<qint64>(0, clock_.elapsed() - waitedForProcessorMs());
}

} // namespace vododa::test
