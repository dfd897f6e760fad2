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

} // namespace vododa
