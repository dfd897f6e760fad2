// For the bell clock in virtual time: a player that plays what it is given until stopped and
// notes when it was stopped, and a ringer that rings as the real one does (the player starts,
// the entry is marked played, the stop watch armed) and notes when.
#pragma once

#include "core/clock.h"
#include "engine/bellengine.h"
#include "playback/mediaplayer.h"

#include <QStringList>

namespace vododa::test {

class ClockPlayer final : public MediaPlayer {
public:
    // format: how the moments are written (QDateTime::toString), e.g. "H:mm:ss".
    ClockPlayer(const Clock &c, QString format) : clock(c), format_(std::move(format)) {}
    void setAutoStart(bool) override {}
    void setSource(const QString &s) override
    {
        source_ = s;
        state_ = s.isEmpty() ? Stopped : Playing;
    }
    QString source() const override { return source_; }
    void setRepeatCount(int) override {}
    void setVolume(int cb) override { volume_ = cb; }
    int volume() const override { return volume_; }
    int playState() const override { return state_; }
    void stop() override
    {
        if (state_ == Playing)
            stops << clock.now().toString(format_) + QLatin1Char(' ') + source_;
        state_ = Stopped;
    }
    double duration() const override { return 0; }

    const Clock &clock;
    QStringList stops; // "moment source" of each playing source stopped

private:
    QString format_;
    QString source_;
    int volume_ = -20;
    int state_ = Stopped;
};

struct ClockRinger final : BellSounder {
    ClockRinger(const Clock &c, ClockPlayer &p, QString format)
        : clock(c), player(p), format_(std::move(format)) {}
    void ringbell(const QString &target, const QString &stoptime, int index, int) override
    {
        rung << clock.now().toString(format_) + QLatin1Char(' ') + target;
        player.setSource(target);
        if (engine) {
            engine->markPlayed(index);
            engine->armStopWatch(stoptime);
        }
    }
    const Clock &clock;
    ClockPlayer &player;
    BellEngine *engine = nullptr;
    QStringList rung; // "moment target"

private:
    QString format_;
};

} // namespace vododa::test
