/*
 * Turns the engine's state into holding or releasing the awake locks. reason() counts the waiting
 * bells from the next one on, and update() compares that text with the one last held, calling the
 * holder only on a change. finish() releases the locks for good, after which updates do nothing.
 */
#include "engine/awakekeeper.h"

#include "core/timetext.h"
#include "engine/bellengine.h"

namespace vododa {

AwakeKeeper::AwakeKeeper(BellEngine &engine, AwakeHolder &holder, std::function<bool()> sounding,
                         QObject *parent)
    : QObject(parent)
    , engine_(engine)
    , holder_(holder)
    , sounding_(std::move(sounding))
{
    connect(&engine_, &BellEngine::clockChanged, this, &AwakeKeeper::update);
    // Told as a table starts loading: decided once the load is over.
    connect(&engine_, &BellEngine::dayLoaded, this, &AwakeKeeper::update, Qt::QueuedConnection);
    // Queued, so update runs after the engine's end-of-day work has returned.
    connect(&engine_, &BellEngine::dayEnded, this, &AwakeKeeper::update, Qt::QueuedConnection);
}

AwakeKeeper::~AwakeKeeper()
{
    finish();
}

void AwakeKeeper::setEnabled(bool on)
{
    enabled_ = on;
    update();
}

QString AwakeKeeper::reason() const
{
    const QList<DayEntry> &table = engine_.daytable();
    const NextBell &next = engine_.nextbell();
    int left = 0;
    QString last;
    if (!next.playtime.isEmpty()) {
        // Scanning starts at the next bell's row, at least row 1. With the next bell at row 3 of 5
        // and rows 3 and 5 waiting, this gives 2 bells, the last at row 5's time.
        for (int i = qMax(1, next.position); i <= table.size(); ++i) {
            const DayEntry &e = table.at(i - 1);
            if (e.state == Waiting) {
                ++left;
                const std::optional<QTime> t = parseTimeText(e.playtime);
                last = t ? BellEngine::clocktext(*t) : e.playtime;
            }
        }
    }
    if (left > 0)
        return QStringLiteral("今天还有 %1 个铃声，最后一个在 %2").arg(left).arg(last);
    // The last bell is on its way (its lead time) or sounds until its stop time.
    if (engine_.requestPending() || engine_.stopWatch().isRunning() ||
        (sounding_ && sounding_()))
        return QStringLiteral("今天的最后一个铃声正在播放");
    return QString();
}

void AwakeKeeper::update()
{
    if (finished_)
        return;
    const QString why = enabled_ ? reason() : QString();
    // An unchanged reason makes no holder call. Turning the option off gives an empty reason and
    // so a release.
    if (why == held_)
        return;
    held_ = why;
    if (why.isEmpty())
        holder_.release();
    else
        holder_.hold(why);
}

void AwakeKeeper::finish()
{
    if (finished_)
        return;
    finished_ = true;
    if (!held_.isEmpty()) {
        held_.clear();
        holder_.release();
    }
}

} // namespace vododa
