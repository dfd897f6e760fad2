// The Windows build does not listen to its output yet (that would be a loopback capture of the
// default output): every bell is counted in the day's figures and reported as not judged, so
// no bell is ever called silent there. The program does not switch the check on for Windows.
#include "playback/heardcheck.h"

#include "core/clock.h"
#include "core/logbook.h"
#include "core/timetext.h"

#include <QFileInfo>

namespace vododa {

struct HeardCheck::Listening { };

HeardCheck::HeardCheck(LogBook &log, const Clock &clock, QString server, QObject *parent)
    : QObject(parent)
    , log_(log)
    , clock_(clock)
    , server_(std::move(server))
    , day_(clock.now().date())
{
    window_.setSingleShot(true);
}

HeardCheck::~HeardCheck() = default;

bool HeardCheck::judgeable(const QString &source)
{
    Q_UNUSED(source);
    return false;
}

void HeardCheck::bellStarted(const QString &target, const QString &source)
{
    Q_UNUSED(source);
    const QDateTime now = clock_.now();
    if (now.date() != day_)
        dateChanged();
    ++played_;
    target_ = target;
    bellTime_ = timetext(now.time());
    bellAt_ =
        QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    // The day file holds every bell, as where the check runs and passes over a stream.
    log_.dayFileNote(verdictText(Verdict::NotJudged, bellTime_, target_));
    emit judged(Verdict::NotJudged, Reason::None, QString());
}

void HeardCheck::onWindowEnd()
{
}

void HeardCheck::settleNow(Verdict verdict, Reason reason)
{
    emit judged(verdict, reason, QString());
}

void HeardCheck::finish(quint64 id)
{
    Q_UNUSED(id);
}

void HeardCheck::stopListening()
{
}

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
