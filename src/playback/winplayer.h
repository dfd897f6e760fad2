// The bell player on Windows: files through Media Foundation's player (wav, mp3, wma/asf and
// the other formats the system decodes), MIDI files through the Windows MIDI synthesizer (the
// MCI sequencer of winmm), and playlists (m3u, asx/wax) read here, their entries played one
// after another. A source given the repeat count 200 plays its whole list that many times.
// Everything happens on the UI thread: Media Foundation's player reports through a hidden
// window of that thread, and the MIDI sequencer is asked for its state by a timer. Nothing
// the UI thread calls waits for a file: every file is opened asynchronously.
//
// A bell's file can be cued a few seconds before it rings (cue()): a second Media Foundation
// player opens it and takes it as its item, without playing it. When setSource() then gives
// the same file, that player becomes the current one and plays at once, at the volume set by
// then: no file is opened on the bell's second. Nothing is heard while a cue waits, and what
// plays meanwhile plays on. A cue is dropped when another source is given, when its file
// cannot be opened, and when nothing comes for it in time. MIDI files, playlists and streams
// are not cued.
//
// The volume is kept in hundredths of a decibel and given to the player as the amplitude
// 10^(centibels / 2000); MIDI sets the MIDI output's volume with the same amplitude.
#pragma once

#include "playback/mediaplayer.h"

#include <QElapsedTimer>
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
    void cue(const QString &source) override;
    // The file a cue holds, empty when none.
    QString cuedSource() const { return cue_.source; }
    // The cued file is open and set in its player: playing it starts at once.
    bool cueReady() const { return cue_.ready; }
    // How long a cue waits for its source at most (default 15 s: the longest lead time and
    // some seconds more).
    void setCueTimeout(int ms);
    // How many files have been opened through Media Foundation so far.
    int filesOpened() const { return filesOpened_; }
    // Milliseconds from the last setSource() to its player reporting that it plays; -1 until
    // then.
    qint64 startDelay() const { return startDelay_; }

    // The files a source plays: a playlist's entries (relative ones beside the playlist,
    // comments and blank lines left out), or the source itself.
    static QStringList entriesOf(const QString &source);
    // The amplitude (0 … 1) of a volume in hundredths of a decibel.
    static float amplitude(int centibels);

private:
    struct Callback;
    friend struct Callback;
    // A Media Foundation player of its own with the one file it opens; its callback reports
    // with the session's number, so reports of a closed session are told apart.
    struct Session {
        IMFPMediaPlayer *player = nullptr;
        Callback *callback = nullptr;
        quint64 id = 0;
        QString source;      // for a cue: the source it waits for
        bool ready = false;  // its item is set
        bool failed = false; // its file could not be opened or set
    };

    void start();
    bool takeCue();
    void dropCue();
    void playEntry();
    // The entry just begun could not be opened: it ends as failed once this call has returned.
    void failLater();
    void entryEnded(bool failed);
    void closeCurrent();
    bool open(Session &session, const QString &path);
    static void close(Session &session);
    bool startMediaFoundation();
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
    // Counts the entries closed: an entry's failure queued before another source was given
    // (or the player stopped) is stale and ends nothing.
    quint64 closed_ = 0;

    Session now_;
    Session cue_;
    QTimer cueTimer_;
    quint64 sessions_ = 0;
    int filesOpened_ = 0;
    QElapsedTimer sinceSource_;
    qint64 startDelay_ = -1;
    bool mfStarted_ = false;
    bool midiOpen_ = false;
    QTimer midiPoll_;
};

} // namespace vododa
