#include "playback/soundoutput.h"

#include "playback/vlcsession.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace vododa {

namespace {

// How much sound a cue gathers before libVLC is paused: more than libVLC needs to carry on
// once it is let go again, also on a busy machine (more than the stream's queue, which it
// fills at once).
constexpr double CuePrimeSeconds = 0.5;

// How much sound the output keeps queued in the sound server, and how much it gathers before
// it starts: enough to ride out a busy moment (with 100 ms the stream ran dry, and a bell was
// heard chopped, with the machine's two cores busy), little enough for a volume change (the
// fade-out at a stop time) to be heard within a quarter of a second. A stop is at once.
constexpr pa_usec_t OutputQueueUsec = 250000;
constexpr pa_usec_t OutputPrebufferUsec = 50000;

} // namespace

void SoundOutput::fail(const char *what, int error)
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

void SoundOutput::emitSound(const float *in, size_t frames)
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

void SoundOutput::writeSilence(size_t frames)
{
    if (failed)
        return;
    const std::vector<float> zeros(frames * channels, 0.0f);
    if (const int error =
            stream->write(zeros.data(), zeros.size() * sizeof(float), session->closing))
        fail("cannot write", error);
}

void SoundOutput::relayLoop()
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

pa_sample_spec SoundOutput::spec() const
{
    pa_sample_spec s{};
    s.format = PA_SAMPLE_FLOAT32NE;
    s.rate = rate;
    s.channels = uint8_t(channels);
    return s;
}

int SoundOutput::setup(void **opaque, char *format, unsigned *rate, unsigned *channels)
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

void SoundOutput::cleanup(void *opaque)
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

void SoundOutput::play(void *opaque, const void *samples, unsigned count, int64_t)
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

void SoundOutput::flush(void *opaque, int64_t)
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

void SoundOutput::drain(void *opaque)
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
    if (const int error = out->stream->drain(out->session->closing, int(OutputQueueUsec / 1000)))
        out->fail("cannot play to the end", error);
    out->stream->takeUnderflows();
}

} // namespace vododa
