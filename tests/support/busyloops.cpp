#include "support/busyloops.h"

#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

namespace vododa::test {

BusyLoops::BusyLoops(int n)
{
    for (int i = 0; i < n; ++i) {
        auto *p = new QProcess;
        // They go with the test, also when it crashes or is killed.
        p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        p->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        p->waitForStarted(5000);
        loops_ << p;
    }
}

BusyLoops::~BusyLoops()
{
    for (QProcess *p : loops_) {
        p->kill();
        p->waitForFinished(5000);
        delete p;
    }
}

bool BusyLoops::running() const
{
    for (const QProcess *p : loops_)
        if (p->state() != QProcess::Running)
            return false;
    return !loops_.isEmpty();
}

long long processorTicks(long long pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the name (which may hold spaces): state is the 3rd field, utime the 14th.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

} // namespace vododa::test
