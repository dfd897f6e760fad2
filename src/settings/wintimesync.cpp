// Windows: the state of its time service (w32time) is not read; it is unknown.
#include "settings/timesync.h"

#include <QObject>
#include <QTimer>

namespace vododa {

void askTimeSynchronized(QObject *context, SynchronizedAnswer answered, int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    QTimer::singleShot(0, context, [answered = std::move(answered)] { answered(std::nullopt); });
}

std::optional<bool> timeSynchronizedNow(int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    return std::nullopt;
}

} // namespace vododa
