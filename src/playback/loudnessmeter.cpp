/*
 * Decodes a file with libVLC's transcoder into a scratch WAV file and measures that file with
 * libebur128. measure checks the instance and the file and makes the scratch directory once per
 * meter. It then calls decode, which blocks until libVLC reports the end or an error, a stop is
 * requested or the time limit passes. Afterwards readWavLayout parses the header and the samples
 * are fed to the meter in blocks. Decoding events arrive on libVLC's threads and reach the waiting
 * thread through a Run.
 */
#include "playback/loudnessmeter.h"

#include "playback/vlcplayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <vlc/vlc.h>

#include <ebur128.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace vododa {

namespace {

// The longest a file may take to decode before it counts as failed (a decoder that hangs).
constexpr auto DecodeLimit = std::chrono::minutes(5);

// What libVLC's reports tell the thread that waits for the end of the file.
struct Run {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    bool failed = false;
};

// Runs on a libVLC thread for both attached events: either one ends the wait, only the error event
// marks it failed, and failed stays set so a later end does not clear it.
void onEvent(const libvlc_event_t *event, void *opaque)
{
    auto *run = static_cast<Run *>(opaque);
    std::lock_guard lock(run->mutex);
    run->ended = true;
    run->failed = run->failed || event->type == libvlc_MediaPlayerEncounteredError;
    run->changed.notify_all();
}

// The 16-bit PCM of a WAV file libVLC wrote: channels, rate and where the samples lie.
struct WavLayout {
    unsigned channels = 0;
    unsigned rate = 0;
    qint64 dataStart = 0;
    qint64 dataBytes = 0;
};

std::optional<WavLayout> readWavLayout(QFile &file)
{
    // A RIFF header is 12 bytes: "RIFF", a 32-bit size not used here, and "WAVE".
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return std::nullopt;
    WavLayout w;
    bool haveFormat = false;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            return std::nullopt;
        // Each chunk header is a four-letter id and a little-endian 32-bit body size; bodies are
        // padded to an even length, which the reads and seeks below skip.
        const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (chunk.startsWith("fmt ")) {
            const QByteArray fmt = file.read(size);
            if (fmt.size() < 16)
                return std::nullopt;
            const quint16 tag = qFromLittleEndian<quint16>(fmt.constData());
            w.channels = qFromLittleEndian<quint16>(fmt.constData() + 2);
            w.rate = qFromLittleEndian<quint32>(fmt.constData() + 4);
            // Byte 14 of the fmt body is bits per sample; the sample reader in measure handles
            // only 16-bit samples.
            const quint16 bits = qFromLittleEndian<quint16>(fmt.constData() + 14);
            // PCM, or the extensible form that names PCM (used for more than two channels).
            if ((tag != 1 && tag != 0xFFFE) || bits != 16 || w.channels == 0 || w.rate == 0)
                return std::nullopt;
            haveFormat = true;
            if (size % 2)
                file.read(1);
        } else if (chunk.startsWith("data")) {
            if (!haveFormat)
                return std::nullopt;
            w.dataStart = file.pos();
            // A header not finished (size 0 or beyond the file): everything up to the end.
            const qint64 rest = file.size() - w.dataStart;
            // For example, a data size of 0 with data starting at byte 44 of a 1044-byte file
            // yields 1000 bytes.
            w.dataBytes = (size == 0 || qint64(size) > rest) ? rest : qint64(size);
            return w;
        } else if (!file.seek(file.pos() + size + (size % 2))) {
            return std::nullopt;
        }
    }
    // The chunks ran out before a data chunk came.
    return std::nullopt;
}

} // namespace

LoudnessMeter::LoudnessMeter()
    : vlc_(VlcPlayer::newInstance())
{
}

LoudnessMeter::~LoudnessMeter()
{
    if (vlc_)
        libvlc_release(vlc_);
}

QString LoudnessMeter::unavailableReason()
{
    return QString();
}

LoudnessMeter::Outcome LoudnessMeter::decode(const QString &path, const QString &wav,
                                             const std::atomic<bool> *stop)
{
    // libVLC is given an absolute, cleaned path in the local file-name encoding.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    libvlc_media_t *media = libvlc_media_new_path(vlc_, QFile::encodeName(absolute).constData());
    if (!media)
        return Outcome::Failed;
    // libVLC's own decoders (for MIDI its synthesizer with the player's soundfont) write the
    // sound as it comes out of them, without resampling and without a clock: as fast as they
    // go. Only the first audio track, as the player plays it.
    const QByteArray chain = QByteArray(":sout=#transcode{acodec=s16l,vcodec=none,scodec=none}"
                                        ":std{access=file,mux=wav,dst='") +
        QFile::encodeName(wav) + "'}";
    libvlc_media_add_option(media, chain.constData());
    libvlc_media_add_option(media, ":no-sout-all");
    libvlc_media_add_option(media, ":no-sout-video");
    libvlc_media_add_option(media, ":no-sout-spu");
    // Stops decoding after longest_ seconds; with format 'f' and no decimals, 300.0 becomes
    // ":stop-time=300".
    libvlc_media_add_option(
        media, QByteArray(":stop-time=" + QByteArray::number(longest_, 'f', 0)).constData());
    libvlc_media_player_t *player = libvlc_media_player_new_from_media(media);
    // The player holds its own reference to the media, so the local one is released at once.
    libvlc_media_release(media);
    if (!player)
        return Outcome::Failed;

    Run run;
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(player);
    libvlc_event_attach(events, libvlc_MediaPlayerEndReached, &onEvent, &run);
    libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, &onEvent, &run);
    bool stopped = false;
    // A play call that does not return 0 counts as failed and skips the wait.
    bool failed = libvlc_media_player_play(player) != 0;
    if (!failed) {
        const auto deadline = std::chrono::steady_clock::now() + DecodeLimit;
        std::unique_lock lock(run.mutex);
        while (!run.ended) {
            if (stop && stop->load()) {
                stopped = true;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                failed = true;
                break;
            }
            // The wait wakes at least every 20 ms, so the stop flag and the deadline are checked
            // even when libVLC sends no event.
            run.changed.wait_for(lock, std::chrono::milliseconds(20));
        }
        failed = failed || run.failed;
    }
    // Detached before the player stops, so later events are not handed run, which lives only in
    // this call.
    libvlc_event_detach(events, libvlc_MediaPlayerEndReached, &onEvent, &run);
    libvlc_event_detach(events, libvlc_MediaPlayerEncounteredError, &onEvent, &run);
    // Waits for libVLC's threads: the file is complete afterwards.
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    // A stop request wins over a failure reported at the same time.
    if (stopped)
        return Outcome::Stopped;
    return failed ? Outcome::Failed : Outcome::Measured;
}

LoudnessMeter::Outcome LoudnessMeter::measure(const QString &path, LoudnessReading *reading,
                                              const std::atomic<bool> *stop)
{
    // Reset first so a failed or stopped measurement reports 0 seconds.
    lastSeconds_ = 0;
    if (!vlc_ || !QFileInfo(path).isFile())
        return Outcome::Failed;
    // The scratch directory is made once per meter and reused; one that cannot be made is dropped
    // so the next call tries again.
    if (!scratch_) {
        scratch_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                   QStringLiteral("/vododa-loudness-XXXXXX"));
        if (!scratch_->isValid()) {
            scratch_.reset();
            return Outcome::Failed;
        }
    }
    const QString wav = scratch_->filePath(QStringLiteral("decoded.wav"));
    // A WAV left from an earlier decode is removed so a decode that writes nothing is not read as
    // sound.
    QFile::remove(wav);
    const Outcome decoded = decode(path, wav, stop);
    if (decoded != Outcome::Measured) {
        QFile::remove(wav);
        return decoded;
    }

    QFile file(wav);
    std::optional<WavLayout> layout;
    if (file.open(QIODevice::ReadOnly))
        layout = readWavLayout(file);
    // A file that gave no sound could not be read (as the player judges it).
    if (!layout || layout->dataBytes < qint64(2 * layout->channels)) {
        file.close();
        QFile::remove(wav);
        return Outcome::Failed;
    }
    ebur128_state *state =
        ebur128_init(layout->channels, layout->rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (!state) {
        QFile::remove(wav);
        return Outcome::Failed;
    }
    // One channel reaches both loudspeakers of the output: it counts twice.
    if (layout->channels == 1)
        ebur128_set_channel(state, 0, EBUR128_DUAL_MONO);

    const qint64 frameBytes = 2 * qint64(layout->channels);
    // The data is cut to whole frames: 10 bytes of stereo data leaves 8, two frames.
    qint64 left = layout->dataBytes - layout->dataBytes % frameBytes;
    unsigned long long frames = 0;
    std::vector<qint16> block;
    while (left > 0) {
        if (stop && stop->load()) {
            ebur128_destroy(&state);
            QFile::remove(wav);
            return Outcome::Stopped;
        }
        // Reads at most 8192 frames at a time; for stereo that is 32768 bytes.
        const qint64 want = std::min<qint64>(left, frameBytes * 8192);
        block.resize(size_t(want / 2));
        const qint64 got = file.read(reinterpret_cast<char *>(block.data()), want);
        // A read shorter than one frame ends the loop, so a file shorter than its header says is
        // measured over what was read.
        if (got < frameBytes)
            break;
        const size_t n = size_t(got / frameBytes);
        // WAV samples are little-endian; this puts them in host order, which changes nothing on a
        // little-endian host.
        for (qint16 &s : block)
            s = qFromLittleEndian(s);
        ebur128_add_frames_short(state, reinterpret_cast<const short *>(block.data()), n);
        frames += n;
        left -= got;
    }
    file.close();
    QFile::remove(wav);

    LoudnessReading r;
    // For example, 441000 frames at 44100 Hz are 10 seconds.
    lastSeconds_ = double(frames) / layout->rate;
    double lufs = 0;
    // Silence gives an integrated loudness that is not finite, so lufs stays empty and the file
    // still counts as Measured.
    if (ebur128_loudness_global(state, &lufs) == EBUR128_SUCCESS && std::isfinite(lufs))
        r.lufs = lufs;
    double peak = 0;
    for (unsigned c = 0; c < layout->channels; ++c) {
        double p = 0;
        if (ebur128_true_peak(state, c, &p) == EBUR128_SUCCESS)
            peak = std::max(peak, p);
    }
    // The largest linear true peak over all channels becomes decibels: a peak of 0.5 gives about
    // -6.02; a peak of 0 leaves truePeak at the reading's default.
    if (peak > 0)
        r.truePeak = 20.0 * std::log10(peak);
    ebur128_destroy(&state);
    if (reading)
        *reading = r;
    return Outcome::Measured;
}

} // namespace vododa
