/*
 * Each setter keeps its value and appends one line to calls, so a test can check both what the
 * player holds and the order it was asked.
 */
#include "support/fakeplayer.h"

namespace vododa::test {

void FakePlayer::setAutoStart(bool on)
{
    autoStart = on;
    calls << QStringLiteral("autostart %1").arg(on ? 1 : 0);
}

void FakePlayer::setSource(const QString &source)
{
    source_ = source;
    calls << QStringLiteral("source ") + source;
    // Only auto start with a non-empty source plays; anything else stops.
    state_ = (autoStart && !source.isEmpty()) ? Playing : Stopped;
}

void FakePlayer::setRepeatCount(int count)
{
    repeatCount = count;
    calls << QStringLiteral("repeat %1").arg(count);
}

void FakePlayer::setVolume(int centibels)
{
    volume_ = centibels;
    calls << QStringLiteral("volume %1").arg(centibels);
}

void FakePlayer::stop()
{
    state_ = Stopped;
    calls << QStringLiteral("stop");
}

} // namespace vododa::test
