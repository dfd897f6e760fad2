// The bell player on libVLC: files (wav, mp3, wma/asf, mid/midi), playlists (m3u, asx/wax)
// and http:// streams, played into the desktop's sound server (PulseAudio, or PipeWire's
// PulseAudio service).
//
// Every source plays through a libVLC media list player, so a playlist's entries follow one
// another; the repeat count is a list of that many copies of the source (a copy ends without
// waiting for its sound to be played out, so the next one opens while the last plays, and the
// copies follow one another without a pause). libVLC decodes; the
// decoded samples go to a PulseAudio stream of our own, with the bell's gain applied to every
// sample. So a bell is at its own level from its first sample, and audio is never dropped to
// keep a clock in step when the machine is busy (libVLC's own PulseAudio output does both:
// it may start a stream late and flush what it considers too late, leaving a bell chopped or
// silent). libVLC reports on its own threads; every report is carried to the thread of this
// object and handled there, never inside libVLC's callback.
//
// Nothing the program's thread calls waits for the sound server or for libVLC's threads: the
// stream uses PulseAudio's asynchronous API, and every wait on it (connecting, room in the
// queue, the end of an item) is bounded and gives up as soon as its session is closed. A
// session is closed by marking it (it is silent and reports nothing from then on) and letting
// libVLC go of it on a thread of its own. An output that takes no sound for a few seconds (a
// suspended sink, a sound server that hangs) is reported as the player's error.
//
// A bell can be cued a few seconds before it rings (cue()): a second session opens the file
// and decodes its first part at once (for MIDI that is the load of the soundfont, most of a
// second), opens the sound stream and feeds it silence, so a sound server that suspends an
// idle output has it awake again. The decoded sound is held back and libVLC is paused as soon
// as a little of it is in. When setSource() then gives the same file, the held sound goes out
// first, from the file's first sample, at the volume set by then; libVLC carries on behind it.
// Nothing is heard while a cue waits, and what plays meanwhile plays on undisturbed. A cue for
// one file is dropped when another source is given, and when nothing comes for it in time.
#pragma once

#include "playback/mediaplayer.h"

#include <QString>
#include <QTimer>

#include <memory>

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_media_list_player_t;
struct libvlc_media_list_t;
struct libvlc_media_t;
struct libvlc_event_t;

namespace vododa {

struct VlcSessionContext;
struct VlcSession;

class VlcPlayer final : public MediaPlayer {
    Q_OBJECT
public:
    explicit VlcPlayer(QObject *parent = nullptr);
    ~VlcPlayer() override;

    // False when libVLC could not be started (then nothing plays and every source errors).
    bool isReady() const { return vlc_ != nullptr; }

    void setAutoStart(bool on) override;
    bool autoStart() const { return autoStart_; }
    // Empty stops. With auto start on, a source starts at once (replacing what plays).
    void setSource(const QString &source) override;
    QString source() const override { return source_; }
    // Takes effect with the next source given.
    void setRepeatCount(int count) override;
    int repeatCount() const { return repeat_; }
    void setVolume(int centibels) override;
    int volume() const override { return volume_; }
    int playState() const override;
    void stop() override;
    double duration() const override;
    // Gets this file ready to ring (see above). A stream address is not cued.
    void cue(const QString &source) override;
    // The file a cue waits for, empty when none.
    QString cuedSource() const;
    // How long a cue waits for its source at most (default 15 s: the longest lead time and
    // some seconds more).
    void setCueTimeout(int ms);
    // Starts the current source from its beginning (what auto start does by itself).
    void play();

    // The amplitude factor for a level in hundredths of a decibel: 10^(cb / 2000), at most 1.
    static float gainOf(int centibels);

    // A factor applied on top of the volume of every source from now on (evening out the
    // loudness of bells), asked when a source starts or its cue is taken, on this object's
    // thread. The bell's level is set with its first sample, so its onset is unchanged.
    void setLevelling(Levelling levelling) override { levelling_ = std::move(levelling); }

    // A libVLC instance set up as the player's own (the same decoders and soundfont), for
    // decoding a file elsewhere; null when libVLC cannot be started. The caller releases it.
    static libvlc_instance_t *newInstance();

    // Sessions are let go by libVLC on threads of their own (stop and a new source return at
    // once). Waits up to ms for every player's closed sessions to be gone; false if some remain.
    static bool waitForClosedSessions(int ms);

    // Called on libVLC's threads.
    static void onVlcEvent(const libvlc_event_t *event, void *self);

private:
    friend struct VlcSessionContext;
    // A report from libVLC's threads (or the sound output's), handed to this object's thread.
    struct Event;
    void handleEvent(const Event &event);
    // A new session playing `copies` copies of the source; held: its sound waits for release.
    std::unique_ptr<VlcSession> openSession(const QString &source, int copies, bool held);
    static void closeSession(std::unique_ptr<VlcSession> &session);
    // Makes the waiting cue the playing session; false when there is none for the source or
    // it failed (it is then dropped).
    bool takeCue();
    void dropCue();
    // Stops and releases what plays the current source; its later reports are dropped.
    void teardown();
    bool hasEntries(libvlc_media_t *media) const;
    float levelFor(const QString &source) const;

    libvlc_instance_t *vlc_ = nullptr;
    // The session: what plays the current source.
    std::unique_ptr<VlcSession> now_;
    // A session opened by cue(), waiting for its source.
    std::unique_ptr<VlcSession> cue_;
    QTimer cueTimer_;

    QString source_;
    bool autoStart_ = false;
    int repeat_ = 1;
    int volume_ = 0;
    bool active_ = false; // a session is playing (or about to)
    Levelling levelling_;

    // Reports carry the session they came from; reports of an ended session are dropped.
    quint64 sessionCounter_ = 0;
};

} // namespace vododa
