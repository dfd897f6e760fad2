/*
 * Counts the shutdown countdown one timer tick at a time. For the first hangfire + 2 ticks it only
 * waits. On the last of them it fixes the length of the count from what is playing, then each
 * later tick shows the count and lowers it until the power-off. With hangfire 3 and a count of 10,
 * ticks 1 to 5 wait, ticks 6 to 15 show 10 down to 1, and tick 16 shows "0秒" and returns PowerOff.
 */
#include "shell/shutdownticker.h"

#include "core/clock.h"
#include "core/timetext.h"

#include <cmath>

namespace vododa {

ShutdownTicker::ShutdownTicker(int hangfire, const Clock &clock, ShutdownSources sources)
    : hangfire_(hangfire)
    , clock_(clock)
    , sources_(std::move(sources))
{
}

// Returns 58 when no player is reported or it is silent. Otherwise it is the seconds until the
// last entry's stop time plus 10: stop 16:30:20 at 16:30:00 gives 30. A stop time already passed
// gives fewer than 10 and can go below zero. With no stop time it is the media length rounded plus
// 10: 12.6 s gives 23.
int ShutdownTicker::fixCount() const
{
    if (!sources_.playing || !sources_.playing())
        return 58;
    const QString stop = sources_.lastStopTime ? sources_.lastStopTime() : QString();
    const int stopSecond = stop.isEmpty() ? -1 : secondsOfDay(stop);
    if (stopSecond >= 0) {
        const int now = clock_.now().time().msecsSinceStartOfDay() / 1000;
        return stopSecond - now + 10;
    }
    const double d = sources_.duration ? sources_.duration() : 0.0;
    return static_cast<int>(std::lround(d)) + 10;
}

ShutdownTicker::Step ShutdownTicker::tick()
{
    ++ticks_;
    if (ticks_ == hangfire_ + 2) {
        // By now the last bell, triggered a lead time before its second, has started.
        left_ = fixCount();
        fixed_ = true;
    }
    if (ticks_ <= hangfire_ + 2)
        return Step::Wait;
    label_ = QString::number(left_) + QStringLiteral("秒");
    --left_;
    return left_ >= 0 ? Step::Shown : Step::PowerOff;
}

} // namespace vododa
