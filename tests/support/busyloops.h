// Keeps the machine's processors busy, as other programs on a school's PC or a shared CI
// machine do: n processes that spin at normal priority until this goes.
#pragma once

#include <QList>

class QProcess;

namespace vododa::test {

class BusyLoops {
public:
    explicit BusyLoops(int n);
    ~BusyLoops();
    BusyLoops(const BusyLoops &) = delete;
    BusyLoops &operator=(const BusyLoops &) = delete;

    // Whether all n are running.
    bool running() const;

private:
    QList<QProcess *> loops_;
};

// Processor time (user and system) a process has had so far, in clock ticks; -1 when it is gone.
long long processorTicks(long long pid);

} // namespace vododa::test
