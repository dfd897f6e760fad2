// What the check of heard bells does the same wherever it runs, listening or not: the day's
// figures closed into the day file at the date change, and the texts of its verdicts.
#include "playback/heardcheck.h"

#include "core/clock.h"
#include "core/logbook.h"

namespace vododa {

void HeardCheck::closeDay()
{
    log_.dayFileNote(day_, summaryText(played_, silent_));
    played_ = 0;
    silent_ = 0;
    day_ = clock_.now().date();
}

void HeardCheck::dateChanged()
{
    if (clock_.now().date() != day_)
        closeDay();
}

QString HeardCheck::reasonText(Reason reason, int percent)
{
    switch (reason) {
    case Reason::Muted:
        return QStringLiteral("输出已静音");
    case Reason::LowVolume:
        return QStringLiteral("输出音量为 %1%").arg(percent);
    case Reason::NoSound:
        return QStringLiteral("没有声音到达输出");
    case Reason::NoDevice:
        return QStringLiteral("没有输出设备");
    case Reason::None:
        break;
    }
    return QString();
}

QString HeardCheck::verdictText(Verdict verdict, const QString &bellTime, const QString &target)
{
    return (verdict == Verdict::Heard ? QStringLiteral("%1 的铃声已听到（%2）")
                                      : QStringLiteral("%1 的铃声未作判断（%2）"))
        .arg(bellTime, target);
}

QString HeardCheck::summaryText(int played, int silent)
{
    return QStringLiteral("%1 个铃声已播出，%2 个无声").arg(played).arg(silent);
}

} // namespace vododa
