#include "playback/vlcplayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QRegularExpression>

#include <pulse/error.h>
#include <pulse/simple.h>
#include <vlc/vlc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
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

// Our own report: the sound output could not be opened or written.
constexpr int OutputFailedEvent = -1;

// How much sound the output keeps queued in the sound server, and how much it gathers before
// it starts: enough to ride out a busy moment, little enough for a prompt volume change.
constexpr pa_usec_t OutputQueueUsec = 100000;
constexpr pa_usec_t OutputPrebufferUsec = 40000;

libvlc_media_t *newMedia(libvlc_instance_t *vlc, const QString &source)
{
    // An address with a scheme (http://, file://...) is a location; anything else a path.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+://"));
    if (scheme.match(source).hasMatch())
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

namespace {

// One PulseAudio playback stream, opened for each item libVLC decodes. libVLC calls these
// functions on its audio thread, one at a time; play() blocks while the stream's queue is
// full, which paces the decoder to real time.
struct SoundOutput {
    VlcSessionContext *session = nullptr;
    pa_simple *stream = nullptr;
    unsigned channels = 2;
    float appliedGain = 1.0f;
    bool failed = false;
    std::vector<float> buffer;

    void fail(const char *what, int error)
    {
        if (failed)
            return;
        failed = true;
        // libVLC tries again and again to open its output; report the first failure only.
        if (session->outputFailed.exchange(true))
            return;
        qCWarning(lcPlayer, "sound output: %s: %s", what, pa_strerror(error));
        session->post(OutputFailedEvent);
    }

    static int setup(void **opaque, char *format, unsigned *rate, unsigned *channels)
    {
        auto *session = static_cast<VlcSessionContext *>(*opaque);
        // libVLC's audio callbacks deliver 16-bit samples; the gain is applied in floating
        // point and the stream carries floats, so a soft bell keeps its full resolution.
        std::memcpy(format, "S16N", 4);
        *channels = std::clamp(*channels, 1u, 2u);
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = *rate;
        spec.channels = uint8_t(*channels);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(OutputQueueUsec, &spec));
        attr.prebuf = uint32_t(pa_usec_to_bytes(OutputPrebufferUsec, &spec));
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);

        auto *out = new SoundOutput;
        out->session = session;
        out->channels = *channels;
        out->appliedGain = session->gain.load();
        int error = 0;
        out->stream = pa_simple_new(nullptr, "vododa", PA_STREAM_PLAYBACK, nullptr, "bell", &spec, nullptr,
                                    &attr, &error);
        if (!out->stream) {
            out->fail("cannot open a stream", error);
            delete out;
            return -1;
        }
        *opaque = out;
        return 0;
    }

    static void cleanup(void *opaque)
    {
        auto *out = static_cast<SoundOutput *>(opaque);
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
        out->buffer.resize(n);
        const auto *in = static_cast<const int16_t *>(samples);
        constexpr float Scale = 1.0f / 32768.0f;
        // A new gain is reached over this block, so a change never clicks.
        const float from = out->appliedGain;
        const float to = out->session->gain.load();
        for (unsigned frame = 0; frame < count; ++frame) {
            const float g = from == to ? to : from + (to - from) * float(frame + 1) / float(count);
            for (unsigned c = 0; c < out->channels; ++c) {
                const size_t i = size_t(frame) * out->channels + c;
                out->buffer[i] = float(in[i]) * Scale * g;
            }
        }
        out->appliedGain = to;
        int error = 0;
        if (pa_simple_write(out->stream, out->buffer.data(), n * sizeof(float), &error) < 0)
            out->fail("cannot write", error);
    }

    static void flush(void *opaque, int64_t)
    {
        auto *out = static_cast<SoundOutput *>(opaque);
        int error = 0;
        if (!out->failed)
            pa_simple_flush(out->stream, &error);
    }

    // The end of an item: returns once the sound server has played everything.
    static void drain(void *opaque)
    {
        auto *out = static_cast<SoundOutput *>(opaque);
        int error = 0;
        if (!out->failed)
            pa_simple_drain(out->stream, &error);
    }
};

} // namespace

float VlcPlayer::gainOf(int centibels)
{
    return float(std::min(1.0, std::pow(10.0, centibels / 2000.0)));
}

VlcPlayer::VlcPlayer(QObject *parent) : MediaPlayer(parent)
{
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
}

void VlcPlayer::setRepeatCount(int count) { repeat_ = std::max(1, count); }

void VlcPlayer::setVolume(int centibels)
{
    volume_ = centibels;
    if (context_)
        context_->gain.store(gainOf(centibels));
}

int VlcPlayer::playState() const { return active_ ? Playing : Stopped; }

void VlcPlayer::stop() { teardown(); }

double VlcPlayer::duration() const
{
    if (!player_)
        return 0;
    const libvlc_time_t ms = libvlc_media_player_get_length(player_);
    return ms > 0 ? ms / 1000.0 : 0.0;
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
    startSession();
}

void VlcPlayer::startSession()
{
    auto context = std::make_unique<VlcSessionContext>();
    context->owner = this;
    context->id = ++sessionCounter_;
    context->gain.store(gainOf(volume_));
    session_ = context->id;

    list_ = libvlc_media_list_new(vlc_);
    for (int i = 0; i < repeat_; ++i) {
        libvlc_media_t *media = newMedia(vlc_, source_);
        if (!media)
            break;
        libvlc_media_list_add_media(list_, media);
        copies_.insert(media); // the list holds it
        libvlc_media_release(media);
    }

    player_ = libvlc_media_player_new(vlc_);
    libvlc_audio_set_callbacks(player_, &SoundOutput::play, nullptr, nullptr, &SoundOutput::flush,
                               &SoundOutput::drain, context.get());
    libvlc_audio_set_format_callbacks(player_, &SoundOutput::setup, &SoundOutput::cleanup);
    // Our handlers are attached before the list player's own, so the end of an item is
    // reported to us before the list player moves on to the next one.
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(player_);
    for (libvlc_event_e type : PlayerEvents)
        libvlc_event_attach(events, type, &VlcPlayer::onVlcEvent, context.get());

    listPlayer_ = libvlc_media_list_player_new(vlc_);
    libvlc_media_list_player_set_media_player(listPlayer_, player_);
    libvlc_media_list_player_set_media_list(listPlayer_, list_);
    libvlc_event_attach(libvlc_media_list_player_event_manager(listPlayer_), libvlc_MediaListPlayerPlayed,
                        &VlcPlayer::onVlcEvent, context.get());

    context_ = std::move(context);
    currentItem_ = nullptr;
    itemHasAudio_ = passHasAudio_ = false;
    passes_ = 0;
    active_ = true;
    libvlc_media_list_player_play(listPlayer_);
}

void VlcPlayer::teardown()
{
    active_ = false;
    session_ = 0;
    if (listPlayer_) {
        libvlc_media_list_player_stop(listPlayer_);
        // Releasing the list player ends its thread, which might still be starting the next
        // item; only after that is the media player surely left alone.
        libvlc_media_list_player_release(listPlayer_);
        listPlayer_ = nullptr;
    }
    if (player_) {
        libvlc_media_player_stop(player_);
        libvlc_event_manager_t *events = libvlc_media_player_event_manager(player_);
        for (libvlc_event_e type : PlayerEvents)
            libvlc_event_detach(events, type, &VlcPlayer::onVlcEvent, context_.get());
        libvlc_media_player_release(player_);
        player_ = nullptr;
    }
    if (list_) {
        libvlc_media_list_release(list_);
        list_ = nullptr;
    }
    copies_.clear();
    currentItem_ = nullptr;
    context_.reset();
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
    if (e.session != session_ || !active_)
        return; // a report of an earlier source
    qCDebug(lcPlayer) << "report" << e.type << "item" << e.item << "track" << e.trackType << "source item"
                      << copies_.contains(e.item);
    switch (e.type) {
    case libvlc_MediaPlayerMediaChanged:
        currentItem_ = e.item;
        itemHasAudio_ = false;
        if (copies_.contains(e.item)) {
            // The source starts over. If a whole pass through it brought no sound (every entry
            // of a playlist failed), repeating it would only fail again.
            if (passes_ > 0 && !passHasAudio_) {
                teardown();
                return;
            }
            ++passes_;
            passHasAudio_ = false;
        }
        break;
    case libvlc_MediaPlayerESAdded:
        if (e.trackType == libvlc_track_audio)
            itemHasAudio_ = passHasAudio_ = true;
        break;
    case libvlc_MediaPlayerEndReached:
        // An item that ended without any sound and is not a playlist could not be read
        // (libVLC ends such a file quietly instead of reporting an error).
        if (e.item && e.item == currentItem_ && !itemHasAudio_ && !hasEntries(e.item)) {
            if (copies_.contains(e.item))
                teardown(); // the source itself is unplayable; its copies would be too
            emit error();
        }
        break;
    case libvlc_MediaPlayerEncounteredError:
        if (!e.item || copies_.contains(e.item)) {
            teardown();
        } else {
            // An entry of a playlist failed: go on with the next entry (libVLC's list player
            // would stop there).
            libvlc_media_t *now = libvlc_media_player_get_media(player_);
            const bool stillThere = now == e.item;
            if (now)
                libvlc_media_release(now);
            if (stillThere && libvlc_media_list_player_next(listPlayer_) != 0)
                active_ = false; // it was the last entry
        }
        emit error(); // last: a receiver may give a new source at once
        break;
    case OutputFailedEvent:
        teardown();
        emit error();
        break;
    case libvlc_MediaListPlayerPlayed:
        active_ = false; // every copy has been played
        break;
    default:
        break;
    }
}

} // namespace vododa
