// Time a thread held itself up, as against time that passed: on a busy machine a thread that is
// ready to run may wait a long while for a processor, and that wait says nothing about the code
// under test. The kernel counts it per thread (/proc/thread-self/schedstat, second field), so a
// bound on "a call never waits" or "the thread's timer keeps firing" subtracts it from the time
// on the clock: what remains is the time the thread ran or was blocked (on a lock, a reply, a
// sleep), which is what such a bound is about.
#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace vododa::test {

// Nanoseconds the calling thread has spent ready to run but waiting for a processor; 0 where
// the kernel does not count it (then the measures below are plain clock time).
qint64 runQueueWaitNs();

// Milliseconds of processor time the calling thread has used (user and system): what a bound
// on how much work a call does measures, whatever else the machine runs.
qint64 threadCpuMs();

// A stopwatch for the calling thread that leaves out its waits for a processor.
class ThreadStopwatch {
public:
    ThreadStopwatch() { restart(); }
    // Milliseconds since the start (or the last restart) less the time spent waiting for a
    // processor in between; restarts the watch.
    qint64 restart();
    qint64 elapsedMs() const;
    // Of the time since the start, how much went to waiting for a processor.
    qint64 waitedForProcessorMs() const;

private:
    QElapsedTimer clock_;
    qint64 queuedAtStart_ = 0;
};

} // namespace vododa::test
