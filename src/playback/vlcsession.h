// A session: what plays one source, with libVLC's media list of the source's copies (one for
// each time it is to be heard), and the context its callbacks share with the player.
#pragma once

#include "playback/vlcplayer.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QSet>
#include <QString>

#include <vlc/vlc.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace vododa {

// The player's messages, libVLC's among them.
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)

class PulseStream;

// The reports of a session's media player the player listens to.
inline constexpr libvlc_event_e PlayerEvents[] = {
    libvlc_MediaPlayerMediaChanged,
    libvlc_MediaPlayerESAdded,
    libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError,
};

// Our own reports: the sound output could not be opened or written; a cued session holds
// enough sound (or all of it) for libVLC to be paused.
inline constexpr int OutputFailedEvent = -1;
inline constexpr int PrimedEvent = -2;

// What one report says, as carried to the player's thread.
struct VlcPlayer::Event {
    quint64 session = 0;
    int type = 0;
    libvlc_media_t *item = nullptr; // the item the media player held when the report came
    int trackType = -1;
};

// Shared by the player and the callbacks of one session; it outlives every callback of it.
struct VlcSessionContext {
    VlcPlayer *owner = nullptr;
    quint64 id = 0;
    std::atomic<float> gain{1.0f};
    std::atomic<bool> outputFailed{false};
    // Set once the session is being closed: every wait in its sound output gives up.
    std::atomic<bool> closing{false};
    std::mutex mutex;
    libvlc_media_t *item = nullptr;
    // The top-level items (the source, repeat times) and the last of them: an item before
    // it is followed by another copy of the same file (both guarded by mutex).
    QSet<libvlc_media_t *> copies;
    libvlc_media_t *lastCopy = nullptr;
    bool detached = false; // closed: reports go nowhere (guarded by mutex)

    // A cued session holds its sound back until it is released. Guarded by gateMutex, and
    // every change is announced through gateChanged.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool held = false;     // nothing may be heard yet
    bool stopping = false; // the session is being closed: nothing more is to be written
    // The session's sound stream, opened for its first item and kept for the next ones (the
    // same format), so that one item follows another without a new connection. Replaced only
    // on libVLC's audio thread; read by halt().
    std::shared_ptr<PulseStream> output;

    ~VlcSessionContext();

    void release()
    {
        std::lock_guard lock(gateMutex);
        held = false;
        gateChanged.notify_all();
    }
    // The session has played everything: its stream is closed (once no item holds it), so
    // that the sound server may let the output sleep.
    void letOutputGo()
    {
        std::shared_ptr<PulseStream> gone;
        std::lock_guard lock(gateMutex);
        gone = std::move(output);
    }
    // Called on the player's thread when the session is closed: from here on none of its
    // reports reaches the player, nothing more is written, and every wait in its sound output
    // gives up, even before libVLC has let go of it. Takes no lock that waits for a moment.
    void halt();
    // Silences the session's stream at once (what the sound server still holds of it).
    void silence();

    // On libVLC's audio thread, at the end of an item: whether the item is a copy of the
    // source that is not the last one.
    bool anotherCopyFollows()
    {
        std::lock_guard lock(mutex);
        return item && item != lastCopy && copies.contains(item);
    }
    bool isCopy(libvlc_media_t *media)
    {
        std::lock_guard lock(mutex);
        return copies.contains(media);
    }
    void addCopy(libvlc_media_t *media)
    {
        std::lock_guard lock(mutex);
        copies.insert(media);
        lastCopy = media;
    }

    // Hands a report to the player's thread.
    void post(int type, int trackType = -1)
    {
        VlcPlayer::Event e;
        e.session = id;
        e.type = type;
        e.trackType = trackType;
        std::lock_guard lock(mutex);
        if (detached)
            return;
        e.item = item;
        VlcPlayer *player = owner;
        QMetaObject::invokeMethod(
            player, [player, e] { player->handleEvent(e); }, Qt::QueuedConnection);
    }
};

// What plays one source: libVLC's players and list, and the session's shared context.
struct VlcSession {
    quint64 id = 0;
    QString source;
    float level = 1.0f; // the levelling factor on top of the volume
    libvlc_media_player_t *player = nullptr;
    libvlc_media_list_player_t *listPlayer = nullptr;
    libvlc_media_list_t *list = nullptr;
    std::unique_ptr<VlcSessionContext> context;

    // Progress, as reported.
    libvlc_media_t *currentItem = nullptr;
    bool itemHasAudio = false;
    bool passHasAudio = false;
    int passes = 0;
    bool paused = false; // a cue: libVLC paused while its sound is held back
};

// Lets libVLC go of the session and deletes it. Waits for libVLC's threads: called on the
// closer's thread, never on the player's.
void releaseSession(VlcSession *session);

} // namespace vododa
