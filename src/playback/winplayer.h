// The bell player on Windows: files through Media Foundation's player (wav, mp3, wma/asf and
// the other formats the system decodes), MIDI files through the Windows MIDI synthesizer (the
// MCI sequencer of winmm), and playlists (m3u, asx/wax) read here, their entries played one
// after another. A source given the repeat count 200 plays its whole list that many times.
// Everything happens on the UI thread: Media Foundation's player reports through a hidden
// window of that thread, and the MIDI sequencer is asked for its state by a timer.
//
// The volume is kept in hundredths of a decibel and given to the player as the amplitude
// 10^(centibels / 2000); MIDI sets the MIDI output's volume with the same amplitude.
#pragma once

#include "playback/mediaplayer.h"

#include <QStringList>
#include <QTimer>

struct IMFPMediaPlayer;

namespace vododa {

class WinPlayer final : public MediaPlayer {
    Q_OBJECT
public:
    explicit WinPlayer(QObject *parent = nullptr);
    ~WinPlayer() override;

    void setAutoStart(bool on) override { autoStart_ = on; }
    void setSource(const QString &source) override;
    QString source() const override { return source_; }
    void setRepeatCount(int count) override { repeatCount_ = count < 1 ? 1 : count; }
    void setVolume(int centibels) override;
    int volume() const override { return volume_; }
    int playState() const override { return playing_ ? Playing : Stopped; }
    void stop() override;
    double duration() const override;

    // The files a source plays: a playlist's entries (relative ones beside the playlist,
    // comments and blank lines left out), or the source itself.
    static QStringList entriesOf(const QString &source);
    // The amplitude (0 … 1) of a volume in hundredths of a decibel.
    static float amplitude(int centibels);

private:
    struct Callback;
    friend struct Callback;

    void start();
    void playEntry();
    void entryEnded(bool failed);
    void closeCurrent();
    bool ensurePlayer();
    void pollMidi();

    bool autoStart_ = false;
    QString source_;
    int repeatCount_ = 1;
    int volume_ = 0;
    bool playing_ = false;

    QStringList entries_;
    int entry_ = 0;
    int playsLeft_ = 0;
    int failedInRow_ = 0;

    IMFPMediaPlayer *player_ = nullptr;
    Callback *callback_ = nullptr;
    bool comStarted_ = false;
    bool midiOpen_ = false;
    QTimer midiPoll_;
};

} // namespace vododa
