#include "playback/vlcplayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSet>

#include <pulse/error.h>
#include <pulse/simple.h>
#include <vlc/vlc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace vododa {

Q_LOGGING_CATEGORY(lcPlayer, "vododa.player", QtWarningMsg)

namespace {

// The soundfont for MIDI files (Debian's fluid-soundfont-gm).
const char *const SoundFonts[] = {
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
// once it is let go again.
constexpr double CuePrimeSeconds = 0.25;
constexpr int DefaultCueTimeoutMs = 15000;

// How much sound the output keeps queued in the sound server, and how much it gathers before
// it starts: enough to ride out a busy moment, little enough for a prompt volume change.
constexpr pa_usec_t OutputQueueUsec = 100000;
constexpr pa_usec_t OutputPrebufferUsec = 40000;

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
        if (auto setLog = reinterpret_cast<SetLogFunction>(library.resolve("fluid_set_log_function"))) {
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

} // namespace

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
    std::mutex mutex;
    libvlc_media_t *item = nullptr;

    // A cued session holds its sound back until it is released. Guarded by gateMutex, and
    // every change is announced through gateChanged.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool held = false;     // nothing may be heard yet
    bool stopping = false; // the session is being closed: nothing more is to be written

    void release()
    {
        std::lock_guard lock(gateMutex);
        held = false;
        gateChanged.notify_all();
    }
    void halt()
    {
        std::lock_guard lock(gateMutex);
        stopping = true;
        gateChanged.notify_all();
    }

    // Hands a report to the player's thread.
    void post(int type, int trackType = -1)
    {
        VlcPlayer::Event e;
        e.session = id;
        e.type = type;
        e.trackType = trackType;
        {
            std::lock_guard lock(mutex);
            e.item = item;
        }
        VlcPlayer *player = owner;
        QMetaObject::invokeMethod(player, [player, e] { player->handleEvent(e); }, Qt::QueuedConnection);
    }
};

// What plays one source: libVLC's players and list, and the session's shared context.
struct VlcSession {
    quint64 id = 0;
    QString source;
    libvlc_media_player_t *player = nullptr;
    libvlc_media_list_player_t *listPlayer = nullptr;
    libvlc_media_list_t *list = nullptr;
    QSet<libvlc_media_t *> copies; // the top-level items (the source, repeat times)
    std::unique_ptr<VlcSessionContext> context;

    // Progress, as reported.
    libvlc_media_t *currentItem = nullptr;
    bool itemHasAudio = false;
    bool passHasAudio = false;
    int passes = 0;
    bool paused = false; // a cue: libVLC paused while its sound is held back
};

namespace {

// One PulseAudio playback stream, opened for each item libVLC decodes. libVLC calls these
// functions on its audio thread, one at a time; play() blocks while the stream's queue is
// full, which paces the decoder to real time.
//
// The first item of a cued session relays instead: play() only queues the decoded sound, and
// a thread of ours feeds the stream, silence while the bell is held back (so the output is
// awake and the stream running), then the queued sound from its first sample, then whatever
// libVLC hands over after it, until it has caught up. From then on play() writes itself.
struct SoundOutput {
    VlcSessionContext *session = nullptr;
    pa_simple *stream = nullptr;
    unsigned channels = 2;
    unsigned rate = 44100;
    float appliedGain = 1.0f;
    std::atomic<bool> failed{false};
    std::vector<float> buffer;

    // Relaying, all guarded by session->gateMutex except `relaying` (the audio thread's own
    // note that it may still have to go through the queue).
    bool relaying = false;
    bool relay = false;      // the writer feeds the stream
    bool closing = false;    // the output is being closed
    bool primed = false;     // PrimedEvent sent
    std::vector<float> queue;
    size_t queueRead = 0;
    std::thread writer;

    void fail(const char *what, int error)
    {
        if (failed.exchange(true))
            return;
        // libVLC tries again and again to open its output; report the first failure only.
        if (session->outputFailed.exchange(true))
            return;
        qCWarning(lcPlayer, "sound output: %s: %s", what, pa_strerror(error));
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
        int error = 0;
        if (pa_simple_write(stream, buffer.data(), n * sizeof(float), &error) < 0)
            fail("cannot write", error);
    }

    void writeSilence(size_t frames)
    {
        if (failed)
            return;
        const std::vector<float> zeros(frames * channels, 0.0f);
        int error = 0;
        if (pa_simple_write(stream, zeros.data(), zeros.size() * sizeof(float), &error) < 0)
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
            int error = 0;
            if (!failed)
                pa_simple_flush(stream, &error);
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
            chunk.assign(queue.begin() + qsizetype(queueRead), queue.begin() + qsizetype(queueRead + n));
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
        int error = 0;
        out->stream = pa_simple_new(nullptr, "vododa", PA_STREAM_PLAYBACK, nullptr, "bell", &spec, nullptr,
                                    &attr, &error);
        if (!out->stream) {
            out->fail("cannot open a stream", error);
            delete out;
            return -1;
        }
        {
            std::lock_guard lock(session->gateMutex);
            if (session->held && !session->stopping) {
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
        if (out->writer.joinable()) {
            {
                std::lock_guard lock(out->session->gateMutex);
                out->closing = true;
                out->session->gateChanged.notify_all();
            }
            out->writer.join();
        }
        if (out->stream)
            pa_simple_free(out->stream);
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
                if (out->session->held && !out->primed && queued >= size_t(CuePrimeSeconds * out->rate)) {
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
        if (out->relaying) {
            std::lock_guard lock(out->session->gateMutex);
            if (out->relay) {
                out->queue.clear();
                out->queueRead = 0;
                return;
            }
            out->relaying = false;
        }
        int error = 0;
        if (!out->failed)
            pa_simple_flush(out->stream, &error);
    }

    // The end of an item: returns once the sound server has played everything.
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
        int error = 0;
        if (!out->failed)
            pa_simple_drain(out->stream, &error);
    }

    std::vector<float> converted;
};

} // namespace

float VlcPlayer::gainOf(int centibels)
{
    return float(std::min(1.0, std::pow(10.0, centibels / 2000.0)));
}

VlcPlayer::VlcPlayer(QObject *parent) : MediaPlayer(parent)
{
    cueTimer_.setSingleShot(true);
    cueTimer_.setInterval(DefaultCueTimeoutMs);
    connect(&cueTimer_, &QTimer::timeout, this, &VlcPlayer::dropCue);

    keepFluidsynthLoaded();
    std::vector<QByteArray> args = {
        "--no-video", "--ignore-config", "--no-media-library", "--no-stats", "--no-metadata-network-access",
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

VlcPlayer::~VlcPlayer()
{
    teardown();
    dropCue();
    if (vlc_) {
        libvlc_log_unset(vlc_);
        libvlc_release(vlc_);
    }
}

void VlcPlayer::setAutoStart(bool on) { autoStart_ = on; }

void VlcPlayer::setSource(const QString &source)
{
    teardown();
    source_ = source;
    if (!source_.isEmpty() && autoStart_)
        play();
    else if (cue_ && cue_->source != source_)
        dropCue();
}

void VlcPlayer::setRepeatCount(int count) { repeat_ = std::max(1, count); }

void VlcPlayer::setVolume(int centibels)
{
    volume_ = centibels;
    if (now_)
        now_->context->gain.store(gainOf(centibels));
}

int VlcPlayer::playState() const { return active_ ? Playing : Stopped; }

void VlcPlayer::stop() { teardown(); }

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

QString VlcPlayer::cuedSource() const { return cue_ ? cue_->source : QString(); }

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
        session->copies.insert(media); // the list holds it
        libvlc_media_release(media);
    }

    session->player = libvlc_media_player_new(vlc_);
    libvlc_audio_set_callbacks(session->player, &SoundOutput::play, nullptr, nullptr, &SoundOutput::flush,
                               &SoundOutput::drain, context.get());
    libvlc_audio_set_format_callbacks(session->player, &SoundOutput::setup, &SoundOutput::cleanup);
    // Our handlers are attached before the list player's own, so the end of an item is
    // reported to us before the list player moves on to the next one.
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(session->player);
    for (libvlc_event_e type : PlayerEvents)
        libvlc_event_attach(events, type, &VlcPlayer::onVlcEvent, context.get());

    session->listPlayer = libvlc_media_list_player_new(vlc_);
    libvlc_media_list_player_set_media_player(session->listPlayer, session->player);
    libvlc_media_list_player_set_media_list(session->listPlayer, session->list);
    libvlc_event_attach(libvlc_media_list_player_event_manager(session->listPlayer), libvlc_MediaListPlayerPlayed,
                        &VlcPlayer::onVlcEvent, context.get());

    session->context = std::move(context);
    libvlc_media_list_player_play(session->listPlayer);
    return session;
}

void VlcPlayer::closeSession(std::unique_ptr<VlcSession> &session)
{
    if (!session)
        return;
    // Whatever waits in the sound output (a held bell, the end of an item) gives up first.
    session->context->halt();
    if (session->listPlayer) {
        libvlc_media_list_player_stop(session->listPlayer);
        // Releasing the list player ends its thread, which might still be starting the next
        // item; only after that is the media player surely left alone.
        libvlc_media_list_player_release(session->listPlayer);
    }
    if (session->player) {
        libvlc_media_player_stop(session->player);
        libvlc_event_manager_t *events = libvlc_media_player_event_manager(session->player);
        for (libvlc_event_e type : PlayerEvents)
            libvlc_event_detach(events, type, &VlcPlayer::onVlcEvent, session->context.get());
        libvlc_media_player_release(session->player);
    }
    if (session->list)
        libvlc_media_list_release(session->list);
    session.reset();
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
        now_->copies.insert(media);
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
                  event->type == libvlc_MediaPlayerESAdded ? event->u.media_player_es_changed.i_type : -1);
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
                      << e.trackType << "source item" << s->copies.contains(e.item);
    switch (e.type) {
    case libvlc_MediaPlayerMediaChanged:
        s->currentItem = e.item;
        s->itemHasAudio = false;
        if (s->copies.contains(e.item)) {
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
            if (s->copies.contains(e.item))
                teardown(); // the source itself is unplayable; its copies would be too
            emit error();
        }
        break;
    case libvlc_MediaPlayerEncounteredError:
        if (cued) {
            dropCue();
            return;
        }
        if (!e.item || s->copies.contains(e.item)) {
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
        if (cued)
            dropCue();
        else
            active_ = false; // every copy has been played
        break;
    default:
        break;
    }
}

} // namespace vododa
