// A recording stand-in for the media player, for engine logic tests: every call is written
// to a list in order ("stop", "repeat 200", "volume -20", "source /x.wav", "autostart 1",
// "cue /x.wav").
// Giving a non-empty source while auto start is on makes it "play"; a test can end the
// play, or raise the player's error, at will.
#pragma once

#include "playback/mediaplayer.h"

#include <QStringList>

namespace vododa::test {

class FakePlayer final : public MediaPlayer {
    Q_OBJECT
public:
    using MediaPlayer::MediaPlayer;

    void setAutoStart(bool on) override;
    void setSource(const QString &source) override;
    QString source() const override { return source_; }
    void setRepeatCount(int count) override;
    void setVolume(int centibels) override;
    int volume() const override { return volume_; }
    int playState() const override { return state_; }
    void stop() override;
    double duration() const override { return duration_; }
    void cue(const QString &source) override { calls << QStringLiteral("cue ") + source; }

    // Test controls.
    void setPlayState(int state) { state_ = state; }
    void setDuration(double seconds) { duration_ = seconds; }
    void raiseError() { emit error(); }

    QStringList calls;
    int repeatCount = 0;
    bool autoStart = true;

private:
    QString source_;
    int volume_ = 0;
    int state_ = Stopped;
    double duration_ = 0;
};

} // namespace vododa::test
