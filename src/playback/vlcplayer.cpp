#include "playback/vlcplayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSet>

#include <pulse/pulseaudio.h>
#include <vlc/vlc.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vododa {

Q_LOGGING_CATEGORY(lcPlayer, "vododa.player", QtWarningMsg)

namespace {

// The soundfont for MIDI files. TimGM6mb (Debian's timgm6mb-soundfont, 6 MB) first: libVLC's
// MIDI decoder loads the soundfont anew for every file, and FluidR3 (fluid-soundfont-gm,
// 148 MB) cost that much memory at each bell (some 257 MB resident while one played) and most
// of a second of CPU (several seconds on a busy machine). FluidR3 when it is the only one.
const char *const SoundFonts[] = {
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",
};

const libvlc_event_e PlayerEvents[] = {
    libvlc_MediaPlayerMediaChanged,
    libvlc_MediaPlayerESAdded,
    libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError,
};

// Our own reports: the sound output could not be opened or written; a cued session holds
// enough sound (or all of it) for libVLC to be paused.
constexpr int OutputFailedEvent = -1;
constexpr int PrimedEvent = -2;

// How much sound a cue gathers before libVLC is paused: more than libVLC needs to carry on
// once it is let go again, also on a busy machine (more than the stream's queue, which it
// fills at once).
constexpr double CuePrimeSeconds = 0.5;
constexpr int DefaultCueTimeoutMs = 15000;
// How long the player waits, as it is destroyed, for the sessions it closed.
constexpr int ClosingWaitMs = 30;

// How much sound the output keeps queued in the sound server, and how much it gathers before
// it starts: enough to ride out a busy moment (with 100 ms the stream ran dry, and a bell was
// heard chopped, with the machine's two cores busy), little enough for a volume change (the
// fade-out at a stop time) to be heard within a quarter of a second. A stop is at once.
constexpr pa_usec_t OutputQueueUsec = 250000;
constexpr pa_usec_t OutputPrebufferUsec = 50000;

// An address with a scheme (http://, file://...) is a location; anything else a path.
bool hasScheme(const QString &source)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+://"));
    return scheme.match(source).hasMatch();
}

libvlc_media_t *newMedia(libvlc_instance_t *vlc, const QString &source)
{
    if (hasScheme(source))
        return libvlc_media_new_location(vlc, source.toUtf8().constData());
    const QString path = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    return libvlc_media_new_path(vlc, QFile::encodeName(path).constData());
}

// libVLC's MIDI decoder (fluidsynth) is unloaded after each file and loaded again for the
// next. libfluidsynth's companion libinstpatch cannot be initialised twice in one process
// (its GLib types stay registered), so the second MIDI file would crash the program. Keeping
// libfluidsynth loaded for the life of the process keeps libinstpatch initialised once.
// Its messages (a warning for every MIDI channel before the soundfont is in) go to our
// logging category instead of the terminal.
void keepFluidsynthLoaded()
{
    static const bool loaded = [] {
        QLibrary library(QStringLiteral("fluidsynth"), 3);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load())
            return false;
        using LogFunction = void (*)(int level, const char *message, void *data);
        using SetLogFunction = LogFunction (*)(int level, LogFunction function, void *data);
        if (auto setLog =
                reinterpret_cast<SetLogFunction>(library.resolve("fluid_set_log_function"))) {
            const LogFunction toCategory = [](int level, const char *message, void *) {
                if (level <= 1) // panic, error
                    qCWarning(lcPlayer, "fluidsynth: %s", message);
                else
                    qCDebug(lcPlayer, "fluidsynth: %s", message);
            };
            for (int level = 0; level <= 4; ++level)
                setLog(level, toCategory, nullptr);
        }
        return true;
    }();
    Q_UNUSED(loaded);
}

// A bell's large buffers (a soundfont's samples, decoded sound) come and go with each bell,
// on libVLC's threads. By default the allocator raises its mmap threshold each time such a
// buffer is freed, so the next ones come from its per-thread arenas, whose free tops it then
// keeps (tens of MB each): resident memory grew with every bell. Fixed thresholds hand large
// buffers straight back to the system and keep an arena's free top small.
void keepAllocatorLean()
{
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace

class PulseStream;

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

// The time left for one wait on the sound server.
struct Deadline {
    using Clock = std::chrono::steady_clock;
    explicit Deadline(int ms)
        : end(Clock::now() + std::chrono::milliseconds(ms))
    {
    }
    bool expired() const { return Clock::now() >= end; }
    void extend(int ms) { end = Clock::now() + std::chrono::milliseconds(ms); }
    Clock::time_point end;
};

// One PulseAudio playback stream on the asynchronous API, with a connection and a main loop
// thread of its own. Every call returns within a bound, whatever the sound server does: a
// server that does not answer, a suspended or stalled output, a closing session (`cancel`).
class PulseStream {
public:
    PulseStream() = default;
    PulseStream(const PulseStream &) = delete;
    PulseStream &operator=(const PulseStream &) = delete;
    ~PulseStream() { close(); }

    // Connects and opens the stream; 0 or a PulseAudio error code.
    int open(const pa_sample_spec &spec, const pa_buffer_attr &attr,
             const std::atomic<bool> &cancel)
    {
        spec_ = spec;
        loop_ = pa_threaded_mainloop_new();
        if (!loop_)
            return PA_ERR_INTERNAL;
        pa_threaded_mainloop_lock(loop_);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "vododa");
        if (!context_) {
            pa_threaded_mainloop_unlock(loop_);
            return PA_ERR_INTERNAL;
        }
        pa_context_set_state_callback(
            context_, [](pa_context *, void *self) { static_cast<PulseStream *>(self)->wake(); },
            this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            const int error = pa_context_errno(context_);
            pa_threaded_mainloop_unlock(loop_);
            return error ? error : PA_ERR_CONNECTIONREFUSED;
        }
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_unlock(loop_);
            return PA_ERR_INTERNAL;
        }
        pa_threaded_mainloop_unlock(loop_);

        Deadline deadline(ConnectTimeoutMs);
        int error = 0;
        const bool connected = waitUntil(deadline, cancel, [this, &error] {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (!PA_CONTEXT_IS_GOOD(state))
                error = pa_context_errno(context_) ? pa_context_errno(context_)
                                                   : PA_ERR_CONNECTIONREFUSED;
            return state == PA_CONTEXT_READY || error != 0;
        });
        if (!connected)
            return cancel ? PA_ERR_KILLED : PA_ERR_TIMEOUT;
        if (error)
            return error;

        pa_threaded_mainloop_lock(loop_);
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
        stream_ = pa_stream_new_with_proplist(context_, "bell", &spec, nullptr, props);
        pa_proplist_free(props);
        if (!stream_) {
            error = pa_context_errno(context_);
            pa_threaded_mainloop_unlock(loop_);
            return error ? error : PA_ERR_INTERNAL;
        }
        const auto wakeStream = [](pa_stream *, void *self) {
            static_cast<PulseStream *>(self)->wake();
        };
        pa_stream_set_state_callback(stream_, wakeStream, this);
        pa_stream_set_write_callback(
            stream_,
            [](pa_stream *, size_t, void *self) { static_cast<PulseStream *>(self)->wake(); },
            this);
        // Running dry while sound is still to come is a gap heard in the bell.
        pa_stream_set_underflow_callback(
            stream_,
            [](pa_stream *, void *self) { ++static_cast<PulseStream *>(self)->underflows_; }, this);
        const auto flags = pa_stream_flags_t(
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
            error = pa_context_errno(context_);
            pa_threaded_mainloop_unlock(loop_);
            return error ? error : PA_ERR_INTERNAL;
        }
        pa_threaded_mainloop_unlock(loop_);
        const bool ready = waitUntil(deadline, cancel, [this, &error] {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (!PA_STREAM_IS_GOOD(state))
                error = pa_context_errno(context_) ? pa_context_errno(context_) : PA_ERR_BADSTATE;
            return state == PA_STREAM_READY || error != 0;
        });
        if (!ready)
            return cancel ? PA_ERR_KILLED : PA_ERR_TIMEOUT;
        return error;
    }

    // Queues the bytes, waiting while the stream's queue is full. A queue that frees no room
    // for StallTimeoutMs means the output does not play: PA_ERR_TIMEOUT.
    int write(const void *data, size_t bytes, const std::atomic<bool> &cancel)
    {
        const auto *from = static_cast<const uint8_t *>(data);
        Deadline stalled(StallTimeoutMs);
        while (bytes > 0) {
            int error = 0;
            size_t room = 0;
            const bool writable = waitUntil(stalled, cancel, [this, &error, &room] {
                error = streamError();
                if (error)
                    return true;
                room = pa_stream_writable_size(stream_);
                if (room == size_t(-1)) {
                    error = PA_ERR_BADSTATE;
                    return true;
                }
                return room > 0;
            });
            if (!writable)
                return cancel ? PA_ERR_KILLED : PA_ERR_TIMEOUT;
            if (error)
                return error;
            const size_t n = std::min(room, bytes);
            pa_threaded_mainloop_lock(loop_);
            const int written = pa_stream_write(stream_, from, n, nullptr, 0, PA_SEEK_RELATIVE);
            pa_threaded_mainloop_unlock(loop_);
            if (written < 0)
                return PA_ERR_IO;
            from += n;
            bytes -= n;
            stalled.extend(StallTimeoutMs);
        }
        return 0;
    }

    // Waits until everything queued has been played: at most the queue's length and
    // StallTimeoutMs more.
    int drain(const std::atomic<bool> &cancel, int queueMs)
    {
        pa_threaded_mainloop_lock(loop_);
        int error = streamError();
        pa_operation *op = error ? nullptr : pa_stream_drain(stream_, nullptr, nullptr);
        pa_threaded_mainloop_unlock(loop_);
        if (error)
            return error;
        if (!op)
            return PA_ERR_BADSTATE;
        Deadline deadline(queueMs + StallTimeoutMs);
        pa_operation_set_state_callback(
            op, [](pa_operation *, void *self) { static_cast<PulseStream *>(self)->wake(); }, this);
        const bool done = waitUntil(deadline, cancel, [this, op, &error] {
            error = streamError();
            return error != 0 || pa_operation_get_state(op) != PA_OPERATION_RUNNING;
        });
        pa_threaded_mainloop_lock(loop_);
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(op);
        pa_operation_set_state_callback(op, nullptr, nullptr);
        pa_operation_unref(op);
        pa_threaded_mainloop_unlock(loop_);
        if (!done)
            return cancel ? PA_ERR_KILLED : PA_ERR_TIMEOUT;
        return error;
    }

    const pa_sample_spec &sampleSpec() const { return spec_; }
    // How often the stream ran dry since the last call.
    int takeUnderflows() { return underflows_.exchange(0); }

    // Whether the stream is open and playing (not failed, not silenced for good).
    bool usable()
    {
        if (!stream_ || corked_)
            return false;
        pa_threaded_mainloop_lock(loop_);
        const bool ok = streamError() == 0;
        pa_threaded_mainloop_unlock(loop_);
        return ok;
    }

    // Drops what is queued and not yet played. Does not wait.
    void flush()
    {
        if (!stream_)
            return;
        pa_threaded_mainloop_lock(loop_);
        if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
            if (pa_operation *op = pa_stream_flush(stream_, nullptr, nullptr))
                pa_operation_unref(op);
        }
        pa_threaded_mainloop_unlock(loop_);
    }

    // Silences the stream at once (paused and emptied): called from the thread that closes
    // the session, while the output's own thread may still be busy. Does not wait.
    void silence()
    {
        if (!stream_)
            return;
        pa_threaded_mainloop_lock(loop_);
        if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
            if (pa_operation *op = pa_stream_cork(stream_, 1, nullptr, nullptr))
                pa_operation_unref(op);
            corked_ = true;
            if (pa_operation *op = pa_stream_flush(stream_, nullptr, nullptr))
                pa_operation_unref(op);
        }
        pa_threaded_mainloop_unlock(loop_);
        wake();
    }

    void close()
    {
        if (!loop_)
            return;
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_unlock(loop_);
        // The loop's thread only polls: it ends at once, also when the server is gone.
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    // Wakes whoever waits in this stream (also used when the session is closing).
    void wake()
    {
        {
            std::lock_guard lock(wakeMutex_);
            ++wakes_;
        }
        woken_.notify_all();
    }

private:
    // How long a connection and a stream may take to be ready, and how long a playing stream
    // may go without taking any sound before its output counts as stalled.
    static constexpr int ConnectTimeoutMs = 3000;
    static constexpr int StallTimeoutMs = 2500;
    // A wait looks at the cancel flag at least this often.
    static constexpr int SliceMs = 10;

    // Called with the loop locked.
    int streamError() const
    {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
            return pa_context_errno(context_) ? pa_context_errno(context_)
                                              : PA_ERR_CONNECTIONTERMINATED;
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
            return pa_context_errno(context_) ? pa_context_errno(context_) : PA_ERR_BADSTATE;
        return 0;
    }

    // Checks `done` with the loop locked until it holds (true), or the deadline passes or the
    // session is closing (false). The main loop's callbacks wake the waiter.
    template <typename Done>
    bool waitUntil(const Deadline &deadline, const std::atomic<bool> &cancel, Done done)
    {
        for (;;) {
            uint64_t seen;
            {
                std::lock_guard lock(wakeMutex_);
                seen = wakes_;
            }
            pa_threaded_mainloop_lock(loop_);
            const bool ok = done();
            pa_threaded_mainloop_unlock(loop_);
            if (ok)
                return true;
            if (cancel || deadline.expired())
                return false;
            std::unique_lock lock(wakeMutex_);
            woken_.wait_for(lock, std::chrono::milliseconds(SliceMs),
                            [this, seen] { return wakes_ != seen; });
        }
    }

    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    pa_sample_spec spec_{};
    std::atomic<bool> corked_{false};
    std::atomic<int> underflows_{0};
    std::mutex wakeMutex_;
    std::condition_variable woken_;
    uint64_t wakes_ = 0;
};

namespace {

// The sound output of one item libVLC decodes: a PulseAudio stream of its own. libVLC calls
// these functions on its audio thread, one at a time; play() waits while the stream's queue
// is full, which paces the decoder to real time. No call waits without a bound: an output
// that stalls is reported as failed (OutputFailedEvent) and the rest of the item is dropped.
//
// The first item of a cued session relays instead: play() only queues the decoded sound, and
// a thread of ours feeds the stream, silence while the bell is held back (so the output is
// awake and the stream running), then the queued sound from its first sample, then whatever
// libVLC hands over after it, until it has caught up. From then on play() writes itself.
struct SoundOutput {
    VlcSessionContext *session = nullptr;
    std::shared_ptr<PulseStream> stream; // the session's
    unsigned channels = 2;
    unsigned rate = 44100;
    float appliedGain = 1.0f;
    std::atomic<bool> failed{false};
    std::vector<float> buffer;
    std::vector<float> converted;
    // The item ended with its sound still queued, because another copy of the same file
    // follows on the same stream: the flush libVLC makes as it lets go of the item must not
    // drop that sound.
    bool keepQueued = false;

    // Relaying, all guarded by session->gateMutex except `relaying` (the audio thread's own
    // note that it may still have to go through the queue).
    bool relaying = false;
    bool relay = false;   // the writer feeds the stream
    bool closing = false; // the output is being closed
    bool primed = false;  // PrimedEvent sent
    std::vector<float> queue;
    size_t queueRead = 0;
    std::thread writer;

    void fail(const char *what, int error)
    {
        if (failed.exchange(true))
            return;
        if (error == PA_ERR_KILLED)
            return; // the session is being closed: nothing to report
        // libVLC tries again and again to open its output; report the first failure only.
        if (session->outputFailed.exchange(true))
            return;
        qCWarning(lcPlayer, "sound output: %s: %s", what,
                  error == PA_ERR_TIMEOUT ? "the sound server does not play (timed out)"
                                          : pa_strerror(error));
        session->post(OutputFailedEvent);
    }

    // Writes sound at the session's gain. Called by one thread at a time: the writer while
    // relaying, the audio thread otherwise.
    void emitSound(const float *in, size_t frames)
    {
        if (failed)
            return;
        const size_t n = frames * channels;
        buffer.resize(n);
        // A new gain is reached over this block, so a change never clicks.
        const float from = appliedGain;
        const float to = session->gain.load();
        for (size_t frame = 0; frame < frames; ++frame) {
            const float g = from == to ? to : from + (to - from) * float(frame + 1) / float(frames);
            for (unsigned c = 0; c < channels; ++c) {
                const size_t i = frame * channels + c;
                buffer[i] = in[i] * g;
            }
        }
        appliedGain = to;
        if (const int error = stream->write(buffer.data(), n * sizeof(float), session->closing))
            fail("cannot write", error);
    }

    void writeSilence(size_t frames)
    {
        if (failed)
            return;
        const std::vector<float> zeros(frames * channels, 0.0f);
        if (const int error =
                stream->write(zeros.data(), zeros.size() * sizeof(float), session->closing))
            fail("cannot write", error);
    }

    // The writer thread of a cued output.
    void relayLoop()
    {
        using Clock = std::chrono::steady_clock;
        const size_t step = std::max(1u, rate / 100); // 10 ms
        std::unique_lock lock(session->gateMutex);
        // Held back: silence, a little ahead of the clock, so the stream keeps running.
        const auto started = Clock::now();
        const int64_t lead = int64_t(OutputPrebufferUsec) * rate / 1000000;
        int64_t silent = 0;
        while (session->held && !session->stopping && !closing) {
            lock.unlock();
            const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
            const int64_t due = lead + int64_t(elapsed * rate);
            while (silent < due && !failed) {
                const size_t n = size_t(std::min<int64_t>(due - silent, int64_t(step)));
                writeSilence(n);
                silent += int64_t(n);
            }
            lock.lock();
            session->gateChanged.wait_for(lock, std::chrono::milliseconds(5));
        }
        // Released: the silence still queued is dropped, and the bell follows at once.
        if (!session->stopping && !closing) {
            qCDebug(lcPlayer, "cue released with %.3f s of sound held",
                    double(queue.size() - queueRead) / channels / rate);
            lock.unlock();
            if (!failed)
                stream->flush();
            lock.lock();
        }
        // The bell's own level from its first sample: no ramp from the level of the cue.
        appliedGain = session->gain.load();
        std::vector<float> chunk;
        while (!session->stopping && !closing) {
            if (queueRead >= queue.size()) {
                // Caught up: libVLC's audio thread writes from now on.
                relay = false;
                queue.clear();
                queueRead = 0;
                session->gateChanged.notify_all();
                return;
            }
            const size_t n = std::min(queue.size() - queueRead, 2 * step * channels);
            chunk.assign(queue.begin() + qsizetype(queueRead),
                         queue.begin() + qsizetype(queueRead + n));
            queueRead += n;
            if (queueRead >= 65536) {
                queue.erase(queue.begin(), queue.begin() + qsizetype(queueRead));
                queueRead = 0;
            }
            lock.unlock();
            emitSound(chunk.data(), n / channels);
            lock.lock();
        }
    }

    pa_sample_spec spec() const
    {
        pa_sample_spec s{};
        s.format = PA_SAMPLE_FLOAT32NE;
        s.rate = rate;
        s.channels = uint8_t(channels);
        return s;
    }

    static int setup(void **opaque, char *format, unsigned *rate, unsigned *channels)
    {
        auto *session = static_cast<VlcSessionContext *>(*opaque);
        // libVLC's audio callbacks deliver 16-bit samples; the gain is applied in floating
        // point and the stream carries floats, so a soft bell keeps its full resolution.
        std::memcpy(format, "S16N", 4);
        *channels = std::clamp(*channels, 1u, 2u);

        auto *out = new SoundOutput;
        out->session = session;
        out->channels = *channels;
        out->rate = *rate;
        out->appliedGain = session->gain.load();
        const pa_sample_spec spec = out->spec();
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(OutputQueueUsec, &spec));
        attr.prebuf = uint32_t(pa_usec_to_bytes(OutputPrebufferUsec, &spec));
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        // The stream of the item before is kept when it plays this format too.
        std::shared_ptr<PulseStream> kept;
        {
            std::lock_guard lock(session->gateMutex);
            kept = std::move(session->output);
        }
        if (kept && kept->usable() && kept->sampleSpec().rate == spec.rate &&
            kept->sampleSpec().channels == spec.channels)
            out->stream = std::move(kept);
        kept.reset(); // another format: closed here
        if (!out->stream) {
            out->stream = std::make_shared<PulseStream>();
            if (const int error = out->stream->open(spec, attr, session->closing)) {
                out->fail("cannot open a stream", error);
                delete out;
                return -1;
            }
        }
        {
            std::lock_guard lock(session->gateMutex);
            if (session->stopping) {
                delete out;
                return -1;
            }
            session->output = out->stream;
            if (session->held) {
                out->relaying = out->relay = true;
                out->writer = std::thread([out] { out->relayLoop(); });
            }
        }
        *opaque = out;
        return 0;
    }

    static void cleanup(void *opaque)
    {
        auto *out = static_cast<SoundOutput *>(opaque);
        {
            std::lock_guard lock(out->session->gateMutex);
            out->closing = true;
            out->session->gateChanged.notify_all();
        }
        if (out->writer.joinable())
            out->writer.join();
        delete out;
    }

    static void play(void *opaque, const void *samples, unsigned count, int64_t)
    {
        auto *out = static_cast<SoundOutput *>(opaque);
        if (out->failed)
            return;
        const size_t n = size_t(count) * out->channels;
        const auto *in = static_cast<const int16_t *>(samples);
        constexpr float Scale = 1.0f / 32768.0f;
        if (out->relaying) {
            std::lock_guard lock(out->session->gateMutex);
            if (out->relay) {
                const size_t from = out->queue.size();
                out->queue.resize(from + n);
                for (size_t i = 0; i < n; ++i)
                    out->queue[from + i] = float(in[i]) * Scale;
                const size_t queued = (out->queue.size() - out->queueRead) / out->channels;
                if (out->session->held && !out->primed &&
                    queued >= size_t(CuePrimeSeconds * out->rate)) {
                    out->primed = true;
                    out->session->post(PrimedEvent);
                }
                out->session->gateChanged.notify_all();
                return;
            }
            out->relaying = false;
        }
        std::vector<float> &converted = out->converted;
        converted.resize(n);
        for (size_t i = 0; i < n; ++i)
            converted[i] = float(in[i]) * Scale;
        out->emitSound(converted.data(), count);
    }

    static void flush(void *opaque, int64_t)
    {
        auto *out = static_cast<SoundOutput *>(opaque);
        if (out->keepQueued)
            return;
        if (out->relaying) {
            std::lock_guard lock(out->session->gateMutex);
            if (out->relay) {
                out->queue.clear();
                out->queueRead = 0;
                return;
            }
            out->relaying = false;
        }
        if (!out->failed)
            out->stream->flush();
    }

    // The end of an item: returns once the sound server has played everything (or the
    // output has failed, or the session is closing).
    static void drain(void *opaque)
    {
        auto *out = static_cast<SoundOutput *>(opaque);
        if (out->relaying) {
            std::unique_lock lock(out->session->gateMutex);
            // A file shorter than what a cue gathers is all in now.
            if (out->relay && out->session->held && !out->primed) {
                out->primed = true;
                out->session->post(PrimedEvent);
            }
            out->session->gateChanged.wait(
                lock, [out] { return !out->relay || out->session->stopping || out->closing; });
            if (out->relay)
                return; // closed while held or relaying: nothing more is to be played
            out->relaying = false;
        }
        if (out->failed)
            return;
        // A stream runs dry at the end of each item; only the times before count.
        if (const int dry = out->stream->takeUnderflows())
            qCWarning(lcPlayer,
                      "sound output ran dry %d times in an item (the machine too busy to feed it)",
                      dry);
        // A repetition follows on this same stream: what is queued plays on while libVLC
        // opens the next copy, so the copies follow one another without a pause.
        if (out->session->anotherCopyFollows()) {
            out->keepQueued = true;
            return;
        }
        if (const int error =
                out->stream->drain(out->session->closing, int(OutputQueueUsec / 1000)))
            out->fail("cannot play to the end", error);
        out->stream->takeUnderflows();
    }
};

} // namespace

VlcSessionContext::~VlcSessionContext() = default;

void VlcSessionContext::halt()
{
    {
        std::lock_guard lock(mutex);
        detached = true;
    }
    closing = true;
    std::lock_guard lock(gateMutex);
    stopping = true;
    gateChanged.notify_all();
}

void VlcSessionContext::silence()
{
    std::shared_ptr<PulseStream> stream;
    {
        std::lock_guard lock(gateMutex);
        stream = output;
    }
    if (stream)
        stream->silence();
}

float VlcPlayer::gainOf(int centibels)
{
    return float(std::min(1.0, std::pow(10.0, centibels / 2000.0)));
}

VlcPlayer::VlcPlayer(QObject *parent)
    : MediaPlayer(parent)
{
    cueTimer_.setSingleShot(true);
    cueTimer_.setInterval(DefaultCueTimeoutMs);
    connect(&cueTimer_, &QTimer::timeout, this, &VlcPlayer::dropCue);

    keepFluidsynthLoaded();
    keepAllocatorLean();
    waitForClosedSessions(0); // starts the closer's thread now, not at the first stop
    std::vector<QByteArray> args = {
        "--no-video",
        "--ignore-config",
        "--no-media-library",
        "--no-stats",
        "--no-metadata-network-access",
        "--aout=adummy",
    };
    for (const char *font : SoundFonts) {
        if (QFileInfo::exists(QString::fromLatin1(font))) {
            args.push_back(QByteArray("--soundfont=") + font);
            break;
        }
    }
    std::vector<const char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(a.constData());
    vlc_ = libvlc_new(int(argv.size()), argv.data());
    if (!vlc_) {
        qCWarning(lcPlayer, "libVLC could not be started: %s", libvlc_errmsg());
        return;
    }
    libvlc_set_user_agent(vlc_, "vododa", "vododa");
    // libVLC's messages go to the "vododa.player" logging category, at debug level.
    libvlc_log_set(
        vlc_,
        [](void *, int level, const libvlc_log_t *, const char *format, va_list args) {
            if (!lcPlayer().isDebugEnabled())
                return;
            char text[1024];
            std::vsnprintf(text, sizeof text, format, args);
            qCDebug(lcPlayer, "libVLC%s: %s", level >= LIBVLC_WARNING ? " warning" : "", text);
        },
        nullptr);
}

void VlcPlayer::setAutoStart(bool on)
{
    autoStart_ = on;
}

void VlcPlayer::setSource(const QString &source)
{
    teardown();
    source_ = source;
    if (!source_.isEmpty() && autoStart_)
        play();
    else if (cue_ && cue_->source != source_)
        dropCue();
}

void VlcPlayer::setRepeatCount(int count)
{
    repeat_ = std::max(1, count);
}

void VlcPlayer::setVolume(int centibels)
{
    volume_ = centibels;
    if (now_)
        now_->context->gain.store(gainOf(centibels));
}

int VlcPlayer::playState() const
{
    return active_ ? Playing : Stopped;
}

void VlcPlayer::stop()
{
    teardown();
}

double VlcPlayer::duration() const
{
    if (!now_)
        return 0;
    const libvlc_time_t ms = libvlc_media_player_get_length(now_->player);
    return ms > 0 ? ms / 1000.0 : 0.0;
}

void VlcPlayer::cue(const QString &source)
{
    if (!vlc_ || source.isEmpty() || hasScheme(source))
        return;
    if (cue_ && cue_->source == source) {
        cueTimer_.start(); // asked for again: wait the whole time again
        return;
    }
    dropCue();
    cue_ = openSession(source, 1, true);
    cueTimer_.start();
}

QString VlcPlayer::cuedSource() const
{
    return cue_ ? cue_->source : QString();
}

void VlcPlayer::setCueTimeout(int ms)
{
    cueTimer_.setInterval(std::max(1, ms));
}

void VlcPlayer::play()
{
    teardown();
    if (source_.isEmpty())
        return;
    if (!vlc_) {
        QMetaObject::invokeMethod(this, &MediaPlayer::error, Qt::QueuedConnection);
        return;
    }
    if (takeCue())
        return;
    now_ = openSession(source_, repeat_, false);
    active_ = true;
    // A cue for another file goes only now, so that closing it does not delay this start.
    dropCue();
}

std::unique_ptr<VlcSession> VlcPlayer::openSession(const QString &source, int copies, bool held)
{
    auto session = std::make_unique<VlcSession>();
    session->source = source;
    auto context = std::make_unique<VlcSessionContext>();
    context->owner = this;
    context->id = ++sessionCounter_;
    context->gain.store(gainOf(volume_));
    context->held = held;
    session->id = context->id;

    session->list = libvlc_media_list_new(vlc_);
    for (int i = 0; i < copies; ++i) {
        libvlc_media_t *media = newMedia(vlc_, source);
        if (!media)
            break;
        libvlc_media_list_add_media(session->list, media);
        context->addCopy(media); // the list holds it
        libvlc_media_release(media);
    }

    session->player = libvlc_media_player_new(vlc_);
    libvlc_audio_set_callbacks(session->player, &SoundOutput::play, nullptr, nullptr,
                               &SoundOutput::flush, &SoundOutput::drain, context.get());
    libvlc_audio_set_format_callbacks(session->player, &SoundOutput::setup, &SoundOutput::cleanup);
    // Our handlers are attached before the list player's own, so the end of an item is
    // reported to us before the list player moves on to the next one.
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(session->player);
    for (libvlc_event_e type : PlayerEvents)
        libvlc_event_attach(events, type, &VlcPlayer::onVlcEvent, context.get());

    session->listPlayer = libvlc_media_list_player_new(vlc_);
    libvlc_media_list_player_set_media_player(session->listPlayer, session->player);
    libvlc_media_list_player_set_media_list(session->listPlayer, session->list);
    libvlc_event_attach(libvlc_media_list_player_event_manager(session->listPlayer),
                        libvlc_MediaListPlayerPlayed, &VlcPlayer::onVlcEvent, context.get());

    session->context = std::move(context);
    libvlc_media_list_player_play(session->listPlayer);
    return session;
}

namespace {

void releaseSession(VlcSession *session)
{
    // The list player goes first, without a stop of its own: its thread may be moving on to
    // the next item right now, and a stop of the list player at that moment aborted the
    // program (libVLC 3.0.24, when an item ended as a session was closed). Releasing it ends
    // that thread once any change of item is complete; then the media player is ours alone.
    if (session->listPlayer)
        libvlc_media_list_player_release(session->listPlayer);
    if (session->player) {
        libvlc_media_player_stop(session->player);
        libvlc_event_manager_t *events = libvlc_media_player_event_manager(session->player);
        for (libvlc_event_e type : PlayerEvents)
            libvlc_event_detach(events, type, &VlcPlayer::onVlcEvent, session->context.get());
        libvlc_media_player_release(session->player);
    }
    if (session->list)
        libvlc_media_list_release(session->list);
    delete session;
}

// Sessions being let go by libVLC, one after another on a thread of their own that lives as
// long as the program: stop() and a new source only hand the session over. (Creating a
// thread there would not do: a new thread waits for any library libVLC is loading at that
// moment, a MIDI file's plugins for one, which took up to half a second on a busy machine.)
class Closer {
public:
    static Closer &instance()
    {
        static auto *const closer = new Closer; // never destroyed: its thread may outlive main()
        return *closer;
    }

    void close(VlcSession *session) { push({session, nullptr}); }
    // libVLC's instance goes after the sessions handed over before it (its last release
    // unloads libVLC's modules, which takes a while).
    void release(libvlc_instance_t *vlc) { push({nullptr, vlc}); }

    bool waitUntilIdle(int ms)
    {
        std::unique_lock lock(mutex_);
        return settled_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return running_ == 0; });
    }

private:
    struct Job {
        VlcSession *session = nullptr;
        libvlc_instance_t *vlc = nullptr;
    };

    void push(Job job)
    {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(job);
            ++running_;
        }
        wake_.notify_all();
    }

    Closer()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::deque<Job> mine;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this, &mine] { return !pending_.empty() || !mine.empty(); });
                // Every session handed over is silenced first, so that one slow to be let go
                // does not keep the next one sounding.
                while (!pending_.empty()) {
                    const Job job = pending_.front();
                    pending_.pop_front();
                    lock.unlock();
                    if (job.session)
                        job.session->context->silence();
                    lock.lock();
                    mine.push_back(job);
                }
            }
            const Job job = mine.front();
            mine.pop_front();
            if (job.session) {
                releaseSession(job.session);
            } else {
                libvlc_log_unset(job.vlc);
                libvlc_release(job.vlc);
            }
            {
                std::lock_guard lock(mutex_);
                --running_;
            }
            settled_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable settled_;
    std::deque<Job> pending_;
    int running_ = 0;
};

} // namespace

void VlcPlayer::closeSession(std::unique_ptr<VlcSession> &session)
{
    if (!session)
        return;
    // Silent and detached from the player at once; whatever waits in the sound output (a held
    // bell, a full queue, the end of an item) gives up.
    session->context->halt();
    // libVLC's stop waits for its threads, and a decoder may be busy for a while (loading a
    // soundfont, opening a stream): that wait happens on the closer's thread, never here.
    Closer::instance().close(session.release());
}

bool VlcPlayer::waitForClosedSessions(int ms)
{
    return Closer::instance().waitUntilIdle(ms);
}

VlcPlayer::~VlcPlayer()
{
    teardown();
    dropCue();
    if (vlc_)
        Closer::instance().release(vlc_);
    // A short wait lets the usual case end here; one that takes longer ends on the closer's
    // thread.
    waitForClosedSessions(ClosingWaitMs);
}

bool VlcPlayer::takeCue()
{
    if (!cue_ || cue_->source != source_)
        return false;
    cueTimer_.stop();
    now_ = std::move(cue_);
    active_ = true;
    VlcSessionContext &context = *now_->context;
    context.gain.store(gainOf(volume_));
    context.release();
    if (now_->paused)
        libvlc_media_list_player_set_pause(now_->listPlayer, 0);
    // The repetitions follow the first copy, which is playing already.
    libvlc_media_list_lock(now_->list);
    for (int i = 1; i < repeat_; ++i) {
        libvlc_media_t *media = newMedia(vlc_, source_);
        if (!media)
            break;
        libvlc_media_list_add_media(now_->list, media);
        now_->context->addCopy(media);
        libvlc_media_release(media);
    }
    libvlc_media_list_unlock(now_->list);
    return true;
}

void VlcPlayer::dropCue()
{
    cueTimer_.stop();
    closeSession(cue_);
}

void VlcPlayer::teardown()
{
    active_ = false;
    closeSession(now_);
}

void VlcPlayer::onVlcEvent(const libvlc_event_t *event, void *opaque)
{
    // Runs on a libVLC thread: only note what happened and hand it over.
    auto *context = static_cast<VlcSessionContext *>(opaque);
    if (event->type == libvlc_MediaPlayerMediaChanged) {
        std::lock_guard lock(context->mutex);
        context->item = event->u.media_player_media_changed.new_media;
    }
    context->post(event->type,
                  event->type == libvlc_MediaPlayerESAdded ? event->u.media_player_es_changed.i_type
                                                           : -1);
}

bool VlcPlayer::hasEntries(libvlc_media_t *media) const
{
    libvlc_media_list_t *entries = libvlc_media_subitems(media);
    if (!entries)
        return false;
    libvlc_media_list_lock(entries);
    const int count = libvlc_media_list_count(entries);
    libvlc_media_list_unlock(entries);
    libvlc_media_list_release(entries);
    return count > 0;
}

void VlcPlayer::handleEvent(const Event &e)
{
    VlcSession *s = nullptr;
    if (now_ && active_ && e.session == now_->id)
        s = now_.get();
    else if (cue_ && e.session == cue_->id)
        s = cue_.get();
    if (!s)
        return; // a report of an earlier source
    // A cue that runs into any trouble is dropped; its source is then started afresh when it
    // is given, and the trouble reported the usual way.
    const bool cued = s == cue_.get();
    qCDebug(lcPlayer) << (cued ? "cue report" : "report") << e.type << "item" << e.item << "track"
                      << e.trackType << "source item" << s->context->isCopy(e.item);
    switch (e.type) {
    case libvlc_MediaPlayerMediaChanged:
        s->currentItem = e.item;
        s->itemHasAudio = false;
        if (s->context->isCopy(e.item)) {
            // The source starts over. If a whole pass through it brought no sound (every entry
            // of a playlist failed), repeating it would only fail again.
            if (s->passes > 0 && !s->passHasAudio) {
                if (cued)
                    dropCue();
                else
                    teardown();
                return;
            }
            ++s->passes;
            s->passHasAudio = false;
        }
        break;
    case libvlc_MediaPlayerESAdded:
        if (e.trackType == libvlc_track_audio)
            s->itemHasAudio = s->passHasAudio = true;
        break;
    case libvlc_MediaPlayerEndReached:
        // An item that ended without any sound and is not a playlist could not be read
        // (libVLC ends such a file quietly instead of reporting an error).
        if (e.item && e.item == s->currentItem && !s->itemHasAudio && !hasEntries(e.item)) {
            if (cued) {
                dropCue();
                return;
            }
            if (s->context->isCopy(e.item))
                teardown(); // the source itself is unplayable; its copies would be too
            emit error();
        }
        break;
    case libvlc_MediaPlayerEncounteredError:
        if (cued) {
            dropCue();
            return;
        }
        if (!e.item || s->context->isCopy(e.item)) {
            teardown();
        } else {
            // An entry of a playlist failed: go on with the next entry (libVLC's list player
            // would stop there).
            libvlc_media_t *now = libvlc_media_player_get_media(s->player);
            const bool stillThere = now == e.item;
            if (now)
                libvlc_media_release(now);
            if (stillThere && libvlc_media_list_player_next(s->listPlayer) != 0)
                active_ = false; // it was the last entry
        }
        emit error(); // last: a receiver may give a new source at once
        break;
    case OutputFailedEvent:
        if (cued) {
            dropCue();
            return;
        }
        teardown();
        emit error();
        break;
    case PrimedEvent:
        // Enough of a cued bell is in: libVLC waits until the bell is let go.
        if (cued && !s->paused) {
            libvlc_media_list_player_set_pause(s->listPlayer, 1);
            s->paused = true;
        }
        break;
    case libvlc_MediaListPlayerPlayed:
        if (cued) {
            dropCue();
        } else {
            active_ = false; // every copy has been played
            s->context->letOutputGo();
        }
        break;
    default:
        break;
    }
}

} // namespace vododa
