#include "support/threadtime.h"

#include <QFile>
#include <QList>

#include <algorithm>

namespace vododa::test {

qint64 runQueueWaitNs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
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
    return std::max<qint64>(0, clock_.elapsed() - waitedForProcessorMs());
}

} // namespace vododa::test
