/*
 * Records the stereo float stream of a PulseAudio source through a threaded mainloop, mixes it to
 * mono and keeps the timing of the samples so that tests can measure what was played. start()
 * connects the context and the record stream while it holds the mainloop lock, then waits for the
 * first samples. onRead runs on the mainloop thread: it averages the two channels of each fragment
 * and passes them to append with their arrival time and latency. Under mutex_, append files the
 * samples into stretches, each anchored to a steady-clock origin; a new stretch starts after a
 * resume or an unreported gap. Every measurement copies a time range through slice under the
 * mutex, with the gaps filled as silence, and analyses the copy without holding the lock.
 */
#include "support/audiocapture.h"

#include <QFile>

#include <pulse/error.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

namespace vododa::test {

namespace {
// The stream is requested as stereo, and onRead averages each pair of channels into one mono
// sample.
constexpr int Channels = 2;
constexpr int FragmentFrames = 441; // about 10 ms per read at 44.1 kHz
// Samples that arrive this much later than the stretch before them would put them follow a
// gap (the monitor also tells when it sleeps; this catches a gap it did not tell).
constexpr double GapSeconds = 0.05;
} // namespace

AudioCapture::AudioCapture(Mode mode, const QString &source, int sampleRate)
    : mode_(mode), source_(source), rate_(sampleRate)
{
}

// stop() disconnects the stream, so no callback holding this as its userdata runs after the object
// is gone.
AudioCapture::~AudioCapture() { stop(); }

bool AudioCapture::start(QString *error)
{
    // Releases any earlier connection before building a new one, then clears the old recording
    // under the mutex.
    stop();
    {
        std::lock_guard lock(mutex_);
        data_.clear();
        stretches_.clear();
        resumed_ = false;
    }
    // Stores the reason and tears down whatever was created so far; stop() skips each handle that
    // is still null.
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        stop();
        return false;
    };

    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "vododa-test-capture");
    // Each state change signals the mainloop, which wakes the pa_threaded_mainloop_wait calls in
    // the loops below.
    pa_context_set_state_callback(
        context_, [](pa_context *, void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); },
        loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0
        || pa_threaded_mainloop_start(loop_) < 0)
        return fail(QStringLiteral("cannot reach the sound server: %1").arg(QString::fromUtf8(pa_strerror(pa_context_errno(context_)))));

    // The lock is held while the context state is read; pa_threaded_mainloop_wait releases it
    // while blocked, so the state callback can run in the meantime.
    pa_threaded_mainloop_lock(loop_);
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            // The lock must be released before fail(), because stop() calls
            // pa_threaded_mainloop_stop, which must not run with the lock held.
            pa_threaded_mainloop_unlock(loop_);
            return fail(QStringLiteral("cannot reach the sound server: %1").arg(QString::fromUtf8(pa_strerror(pa_context_errno(context_)))));
        }
        pa_threaded_mainloop_wait(loop_);
    }

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = static_cast<uint32_t>(rate_);
    spec.channels = Channels;
    stream_ = pa_stream_new(context_, "capture", &spec, nullptr);
    pa_stream_set_state_callback(
        stream_, [](pa_stream *, void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); },
        loop_);
    // Both callbacks receive this as their userdata, so the object has to outlive the stream.
    pa_stream_set_read_callback(stream_, &AudioCapture::onRead, this);
    pa_stream_set_suspended_callback(stream_, &AudioCapture::onSuspended, this);
    pa_buffer_attr attr{};
    // The value (uint32_t)-1 leaves that field to the server. fragsize is 441 frames × 2 channels
    // × 4 bytes = 3528 bytes per read.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = FragmentFrames * Channels * sizeof(float);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    // ADJUST_LATENCY makes the server follow the small fragsize, and AUTO_TIMING_UPDATE keeps the
    // latency figures that onRead reads current.
    int flags = PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE;
    if (mode_ == Mode::LetsSinkSuspend)
        flags |= PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND;
    const QByteArray device = source_.toUtf8();
    bool ready = pa_stream_connect_record(stream_, device.constData(), &attr, pa_stream_flags_t(flags)) == 0;
    while (ready) {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state))
            ready = false;
        else
            pa_threaded_mainloop_wait(loop_);
    }
    // onSuspended fires only on a change, so the starting state has to be read here.
    if (ready)
        suspended_ = pa_stream_is_suspended(stream_) > 0;
    // The error text is taken while the lock is held and the context is still alive; it is used
    // only when the stream failed.
    const QString why = QString::fromUtf8(pa_strerror(pa_context_errno(context_)));
    pa_threaded_mainloop_unlock(loop_);
    if (!ready)
        return fail(QStringLiteral("cannot record %1: %2").arg(source_, why));
    running_ = true;

    // Wait until the first samples arrived, so that everything played after start() is kept;
    // a sleeping sink sends none, and nothing it could play is missed meanwhile.
    for (int i = 0; i < 500; ++i) {
        if (mode_ == Mode::LetsSinkSuspend && suspended_)
            return true;
        {
            std::lock_guard lock(mutex_);
            if (!stretches_.isEmpty())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return fail(QStringLiteral("no samples arrive from %1").arg(source_));
}

// Stops the loop thread first, so no callback runs while the stream and the context are released.
// Each handle is nulled after release, so a second call only resets the flags.
void AudioCapture::stop()
{
    if (loop_)
        pa_threaded_mainloop_stop(loop_);
    if (stream_) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    if (loop_) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
    running_ = false;
    // Any timing update still in flight died with the stream, so the flag must not block the next
    // recording.
    timingPending_ = false;
}

void AudioCapture::onSuspended(pa_stream *stream, void *self)
{
    auto *capture = static_cast<AudioCapture *>(self);
    const bool suspended = pa_stream_is_suspended(stream) > 0;
    std::lock_guard lock(capture->mutex_);
    // Sets resumed_ only on a change from suspended to awake, so the next append opens a new
    // stretch instead of judging the silence as a gap.
    if (suspended != capture->suspended_ && !suspended)
        capture->resumed_ = true;
    capture->suspended_ = suspended;
}

void AudioCapture::onRead(pa_stream *stream, size_t, void *self)
{
    auto *capture = static_cast<AudioCapture *>(self);
    std::vector<float> mono;
    // Drains everything readable in one callback, one peeked fragment at a time.
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        // For example, 3528 bytes / (2 × 4) = 441 frames.
        const size_t frames = bytes / (Channels * sizeof(float));
        mono.assign(frames, 0.0f);
        if (data) { // else a hole: silence
            const auto *in = static_cast<const float *>(data);
            for (size_t i = 0; i < frames; ++i)
                mono[i] = 0.5f * (in[i * Channels] + in[i * Channels + 1]);
        }
        // The peeked pointer is no longer valid after the drop, which is why the mix is copied
        // first.
        pa_stream_drop(stream);
        const auto arrived = std::chrono::steady_clock::now();
        pa_usec_t latency = 0;
        int negative = 0;
        // A failed or negative latency reading counts as zero, which places the samples later;
        // append keeps the earliest estimate anyway.
        if (pa_stream_get_latency(stream, &latency, &negative) < 0 || negative)
            latency = 0;
        capture->append(mono.data(), qsizetype(frames), arrived, qint64(latency));
    }
    // Fresh timing for the next samples: after the sink woke, the last figures are stale.
    if (!capture->timingPending_) {
        // Only one timing update is in flight at a time. Its completion callback runs on the same
        // thread and clears the flag.
        if (pa_operation *op = pa_stream_update_timing_info(
                stream, [](pa_stream *, int, void *self) { static_cast<AudioCapture *>(self)->timingPending_ = false; },
                capture)) {
            capture->timingPending_ = true;
            pa_operation_unref(op);
        }
    }
}

void AudioCapture::append(const float *frames, qsizetype count, TimePoint arrived, qint64 latencyUsec)
{
    if (count <= 0)
        return;
    std::lock_guard lock(mutex_);
    // The newest sample was rendered `latency` before now, the first of these count - 1
    // samples before it. Scheduling delays and stale timing only make this later, so within a
    // stretch the earliest estimate seen is the best one.
    const auto samplesSpan = [this](qsizetype n) {
        return std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(double(n) / rate_));
    };
    // Example: with 441 samples at 44100 Hz and a latency of 20000 µs, start = arrived − 0.020 s −
    // 440/44100 s, about 0.030 s before arrival.
    const TimePoint start = arrived - std::chrono::microseconds(latencyUsec) - samplesSpan(count - 1);
    bool newStretch = stretches_.isEmpty() || resumed_;
    if (!newStretch) {
        Stretch &last = stretches_.last();
        // offset is the number of samples already in the last stretch, and expected is where this
        // batch's first sample should fall if the stretch runs on.
        const qsizetype offset = data_.size() - last.first;
        const TimePoint expected = last.origin + samplesSpan(offset);
        // A batch more than 50 ms later than expected opens a new stretch; otherwise it stays in
        // the last stretch and may pull that stretch's origin earlier.
        if (std::chrono::duration<double>(start - expected).count() > GapSeconds)
            newStretch = true;
        else
            last.origin = std::min(last.origin, start - samplesSpan(offset));
    }
    if (newStretch)
        stretches_.append({data_.size(), start});
    // A resume is consumed by the first batch after it.
    resumed_ = false;
    const qsizetype at = data_.size();
    data_.resize(at + count);
    std::copy(frames, frames + count, data_.begin() + at);
}

int AudioCapture::stretchCount() const
{
    std::lock_guard lock(mutex_);
    return int(stretches_.size());
}

// Moves only the reference point; stored samples keep their steady-clock origins, so all later
// results shift with the new mark.
AudioCapture::TimePoint AudioCapture::mark()
{
    mark_ = std::chrono::steady_clock::now();
    return mark_;
}

double AudioCapture::elapsed() const { return secondsAt(std::chrono::steady_clock::now()); }

double AudioCapture::secondsAt(TimePoint t) const
{
    return std::chrono::duration<double>(t - mark_).count();
}

double AudioCapture::recordedUntil() const
{
    std::lock_guard lock(mutex_);
    return recordedUntilLocked();
}

double AudioCapture::recordedUntilLocked() const
{
    // When nothing is recorded, the result of -1e9 makes slice return nothing. While suspended and
    // running, the end extends to now, so the sleeping sink's silence counts as recorded.
    double until = -1e9;
    if (!stretches_.isEmpty()) {
        const Stretch &last = stretches_.last();
        until = secondsAt(last.origin) + double(data_.size() - last.first) / rate_;
    }
    if (suspended_ && running_)
        until = std::max(until, elapsed());
    return until;
}

QVector<float> AudioCapture::slice(double from, double to, double *origin) const
{
    // Caller holds the mutex.
    *origin = from;
    if (stretches_.isEmpty())
        return {};
    // Begin is clamped to the first stretch and end to what is recorded. For example, 1.0 to 1.5 s
    // at 44100 Hz gives 22050 samples, starting as zeros.
    const double begin = std::max(from, secondsAt(stretches_.first().origin));
    const double end = std::min(to, recordedUntilLocked());
    *origin = begin;
    if (end <= begin)
        return {};
    const qsizetype count = qsizetype(std::llround((end - begin) * rate_));
    QVector<float> out(count, 0.0f);
    for (qsizetype s = 0; s < stretches_.size(); ++s) {
        const qsizetype first = stretches_[s].first;
        const qsizetype length = (s + 1 < stretches_.size() ? stretches_[s + 1].first : data_.size()) - first;
        // Index in `out` of the stretch's first sample; a later stretch wins where they meet.
        const qsizetype at = qsizetype(std::llround((secondsAt(stretches_[s].origin) - begin) * rate_));
        // When the stretch started before begin, at is negative and j0 skips the samples before
        // it; j1 cuts the stretch at the end of out.
        const qsizetype j0 = std::max<qsizetype>(0, -at);
        const qsizetype j1 = std::min(length, count - at);
        for (qsizetype j = j0; j < j1; ++j)
            out[at + j] = data_[first + j];
    }
    return out;
}

double AudioCapture::windowRmsDb(const float *data, qsizetype count) const
{
    if (count <= 0)
        return SilenceDb;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(data[i]) * data[i];
    const double rms = std::sqrt(sum / count);
    if (rms <= 0)
        return SilenceDb;
    // The result is clamped at SilenceDb: an RMS of 1e-7 would read −140 dB but returns −120.
    return std::max(SilenceDb, 20.0 * std::log10(rms));
}

double AudioCapture::rmsDb(double from, double to) const
{
    double origin = 0;
    QVector<float> data;
    {
        std::lock_guard lock(mutex_);
        data = slice(from, to, &origin);
    }
    return windowRmsDb(data.constData(), data.size());
}

double AudioCapture::peakWindowDb(double from, double to, double windowSec) const
{
    double origin = 0;
    QVector<float> data;
    {
        std::lock_guard lock(mutex_);
        data = slice(from, to, &origin);
    }
    const qsizetype b = data.size();
    // At the default 0.02 s and 44100 Hz, w is 882 and the step is 442, so the windows overlap by
    // about half; the last windows are cut short at the end.
    const qsizetype w = std::max<qsizetype>(1, qsizetype(windowSec * rate_));
    double best = SilenceDb;
    for (qsizetype i = 0; i < b; i += w / 2 + 1)
        best = std::max(best, windowRmsDb(data.constData() + i, std::min(w, b - i)));
    return best;
}

std::optional<double> AudioCapture::onset(double thresholdDb, double after, double windowSec) const
{
    double origin = 0;
    QVector<float> data;
    {
        std::lock_guard lock(mutex_);
        data = slice(after, 1e9, &origin);
    }
    const qsizetype b = data.size();
    const qsizetype w = std::max<qsizetype>(1, qsizetype(windowSec * rate_));
    // Only whole windows, laid end to end, are tested.
    for (qsizetype i = 0; i + w <= b; i += w) {
        if (windowRmsDb(data.constData() + i, w) > thresholdDb) {
            // Within the window, the first sample whose magnitude reaches the threshold
            // (as a peak level) marks the start.
            const float limit = float(std::pow(10.0, thresholdDb / 20.0));
            qsizetype k = i;
            while (k < i + w && std::fabs(data[k]) < limit)
                ++k;
            // origin is the clamped start of the slice, so the index converts to a time on the
            // mark's time line.
            return origin + double(k) / rate_;
        }
    }
    return std::nullopt;
}

std::optional<double> AudioCapture::lastSound(double thresholdDb, double after, double windowSec) const
{
    double origin = 0;
    QVector<float> data;
    {
        std::lock_guard lock(mutex_);
        data = slice(after, 1e9, &origin);
    }
    const qsizetype b = data.size();
    const qsizetype w = std::max<qsizetype>(1, qsizetype(windowSec * rate_));
    std::optional<double> last;
    // A tail shorter than one window is ignored, so the reported end is always the end of a whole
    // window.
    for (qsizetype i = 0; i + w <= b; i += w) {
        if (windowRmsDb(data.constData() + i, w) > thresholdDb)
            last = origin + double(i + w) / rate_;
    }
    return last;
}

bool AudioCapture::silentBetween(double from, double to, double thresholdDb) const
{
    double origin = 0;
    QVector<float> data;
    {
        std::lock_guard lock(mutex_);
        data = slice(from, to, &origin);
    }
    const qsizetype b = data.size();
    // 5 ms is 220 samples at 44100 Hz. The last window may be shorter, and an empty slice counts
    // as silent.
    const qsizetype w = std::max<qsizetype>(1, qsizetype(0.005 * rate_));
    for (qsizetype i = 0; i < b; i += w) {
        if (windowRmsDb(data.constData() + i, std::min(w, b - i)) > thresholdDb)
            return false;
    }
    return true;
}

double AudioCapture::longestSilence(double from, double to, double thresholdDb, double *at) const
{
    double origin = 0;
    QVector<float> data;
    {
        std::lock_guard lock(mutex_);
        data = slice(from, to, &origin);
    }
    const qsizetype b = data.size();
    const qsizetype w = std::max<qsizetype>(1, qsizetype(0.005 * rate_));
    qsizetype run = 0, longest = 0, runStart = 0, longestStart = 0;
    for (qsizetype i = 0; i < b; i += w) {
        const qsizetype n = std::min(w, b - i);
        // A quiet window extends the current run by its length and a loud one resets it. With
        // nothing recorded, the result is 0 and *at is the start of the slice.
        if (windowRmsDb(data.constData() + i, n) <= thresholdDb) {
            if (run == 0)
                runStart = i;
            run += n;
            if (run > longest) {
                longest = run;
                longestStart = runStart;
            }
        } else {
            run = 0;
        }
    }
    if (at)
        *at = origin + double(longestStart) / rate_;
    return double(longest) / rate_;
}

double AudioCapture::toneDb(double freqHz, double from, double to) const
{
    double origin = 0;
    QVector<float> data;
    {
        std::lock_guard lock(mutex_);
        data = slice(from, to, &origin);
    }
    const qsizetype n = data.size();
    if (n <= 0)
        return SilenceDb;
    // Goertzel with a Hann window; the result is scaled so that a sine of RMS r reads r.
    const double omega = 2.0 * std::numbers::pi * freqHz / rate_;
    const double coeff = 2.0 * std::cos(omega);
    double s1 = 0, s2 = 0, windowSum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // Dividing by the larger of 1 and n − 1 avoids a division by zero for a single sample.
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / std::max<qsizetype>(1, n - 1));
        windowSum += hann;
        const double s = data[i] * hann + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The squared magnitude of the Goertzel filter at the target frequency after the last sample.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // Dividing by the window sum, about n/2, makes the result independent of length. For example,
    // a full-scale sine gives an amplitude of about 1, an RMS of 0.707 and about −3 dB.
    const double amplitude = 2.0 * std::sqrt(std::max(0.0, power)) / windowSum;
    const double rms = amplitude / std::numbers::sqrt2;
    if (rms <= 0)
        return SilenceDb;
    return std::max(SilenceDb, 20.0 * std::log10(rms));
}

double AudioCapture::zeroCrossingFrequency(double from, double to) const
{
    double origin = 0;
    QVector<float> data;
    {
        std::lock_guard lock(mutex_);
        data = slice(from, to, &origin);
    }
    const qsizetype b = data.size();
    if (b < 2)
        return 0;
    int crossings = 0;
    qsizetype first = -1, last = -1;
    for (qsizetype i = 1; i < b; ++i) {
        // Zero counts as non-negative, so only a change of sign is counted.
        if ((data[i - 1] < 0) != (data[i] < 0)) {
            ++crossings;
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (crossings < 2)
        return 0;
    // The span from the first to the last crossing holds crossings − 1 half periods. For example,
    // 21 crossings over 10 ms give 20 / 2 / 0.01 = 1000 Hz.
    return (crossings - 1) / 2.0 / (double(last - first) / rate_);
}

QVector<float> AudioCapture::samples(double from, double to) const
{
    double origin = 0;
    std::lock_guard lock(mutex_);
    return slice(from, to, &origin);
}

bool AudioCapture::saveWav(const QString &path) const
{
    QVector<float> copy;
    {
        double origin = 0;
        std::lock_guard lock(mutex_);
        // The bounds ±1e9 take the whole recording, with the gaps between stretches as silence.
        copy = slice(-1e9, 1e9, &origin);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    auto le32 = [](quint32 v) {
        const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
        return QByteArray(b, 4);
    };
    auto le16 = [](quint16 v) {
        const char b[2] = {char(v & 0xff), char(v >> 8)};
        return QByteArray(b, 2);
    };
    // The data bytes are 2 per mono sample. The 44-byte header is followed by PCM format 1, one
    // channel, a byte rate of rate × 2, a block align of 2 and 16 bits.
    const quint32 bytes = quint32(copy.size() * 2);
    QByteArray out = "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) + le16(1) + le16(1)
                     + le32(quint32(rate_)) + le32(quint32(rate_ * 2)) + le16(2) + le16(16) + "data"
                     + le32(bytes);
    out.reserve(out.size() + bytes);
    for (float f : copy) {
        // Samples are clamped to ±1 before scaling, so they stay inside the int16 range. For
        // example, 0.5 × 32767 = 16383.5, which rounds to 16384.
        const auto v = qint16(std::lround(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
        out += le16(quint16(v));
    }
    // Returns true only when every byte was written.
    return file.write(out) == out.size();
}

} // namespace vododa::test
