/*
 * Turns a clock offset in milliseconds into a Chinese sentence that names its direction and only
 * its nonzero units.
 */
#include "core/offsettext.h"

#include <QStringList>

namespace vododa {

QString clockOffsetText(qint64 offsetMs)
{
    // The magnitude is rounded half up to whole seconds: 1499 ms gives 1 s, and 499 ms gives 0.
    const qint64 seconds = (qAbs(offsetMs) + 500) / 1000;
    if (seconds == 0)
        return QStringLiteral("系统时间与标准时间一致");
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds / 3600 % 24;
    const qint64 minutes = seconds / 60 % 60;
    const qint64 rest = seconds % 60;
    QStringList parts;
    if (days > 0)
        parts << QStringLiteral("%1 天").arg(days);
    if (hours > 0)
        parts << QStringLiteral("%1 小时").arg(hours);
    if (minutes > 0)
        parts << QStringLiteral("%1 分").arg(minutes);
    if (rest > 0)
        parts << QStringLiteral("%1 秒").arg(rest);
    // A whole number of minutes reads "3 分钟", not "3 分".
    if (rest == 0 && minutes > 0)
        parts.last() += QStringLiteral("钟");
    // A positive offset reads as slow and a negative one as fast.
    return QStringLiteral("系统时间比标准时间%1 %2")
        .arg(offsetMs > 0 ? QStringLiteral("慢") : QStringLiteral("快"),
             parts.join(QLatin1Char(' ')));
}

} // namespace vododa
