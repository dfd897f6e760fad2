#include "playback/vlcplayer.h"

#include "playback/closer.h"
#include "playback/soundoutput.h"
#include "playback/vlcsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QRegularExpression>

#include <vlc/vlc.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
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

// How long a cue waits for its source unless told otherwise.
constexpr int DefaultCueTimeoutMs = 15000;
// How long the player waits, as it is destroyed, for the sessions it closed.
constexpr int ClosingWaitMs = 30;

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

    waitForClosedSessions(0); // starts the closer's thread now, not at the first stop
    vlc_ = newInstance();
    if (!vlc_) {
        qCWarning(lcPlayer, "libVLC could not be started: %s", libvlc_errmsg());
        return;
    }
}

libvlc_instance_t *VlcPlayer::newInstance()
{
    keepFluidsynthLoaded();
    keepAllocatorLean();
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
    libvlc_instance_t *vlc = libvlc_new(int(argv.size()), argv.data());
    if (!vlc)
        return nullptr;
    libvlc_set_user_agent(vlc, "vododa", "vododa");
    // libVLC's messages go to the "vododa.player" logging category, at debug level.
    libvlc_log_set(
        vlc,
        [](void *, int level, const libvlc_log_t *, const char *format, va_list args) {
            if (!lcPlayer().isDebugEnabled())
                return;
            char text[1024];
            std::vsnprintf(text, sizeof text, format, args);
            qCDebug(lcPlayer, "libVLC%s: %s", level >= LIBVLC_WARNING ? " warning" : "", text);
        },
        nullptr);
    return vlc;
}

float VlcPlayer::levelFor(const QString &source) const
{
    return levelling_ ? levelling_(source) : 1.0f;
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
        now_->context->gain.store(gainOf(centibels) * now_->level);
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
    session->level = levelFor(source);
    auto context = std::make_unique<VlcSessionContext>();
    context->owner = this;
    context->id = ++sessionCounter_;
    context->gain.store(gainOf(volume_) * session->level);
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
    // The level is asked again: the file may have been measured since it was cued.
    now_->level = levelFor(source_);
    VlcSessionContext &context = *now_->context;
    context.gain.store(gainOf(volume_) * now_->level);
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
