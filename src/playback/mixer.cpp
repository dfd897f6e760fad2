/*
 * Drives a private PulseAudio main loop on the calling thread to read and set the default sink's
 * volume. Each public call makes its own Deadline from timeoutMs_ and passes it down, so
 * connecting, reconnecting and every wait on the server share one time budget. open connects and
 * marks the mixer usable. Later calls go through defaultSink, which reconnects through
 * ensureConnected when the connection has gone bad, and through waitOperation, which drops the
 * connection when the server answers late. The loop and the context are always created and freed
 * together.
 */
#include "playback/mixer.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace vododa {

// The time left for one call. Every wait on the server is bounded by it.
struct PulseMixer::Deadline {
    using Clock = std::chrono::steady_clock;
    explicit Deadline(int ms)
        : end(Clock::now() + std::chrono::milliseconds(ms))
    {
    }
    qint64 remainingUs() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now());
        // Clamped at zero, so an end already passed reads as no time left and never as a negative
        // timeout.
        return std::max<qint64>(0, left.count());
    }
    bool expired() const { return remainingUs() <= 0; }
    Clock::time_point end;
};

// What the server said about its default sink.
struct PulseMixer::SinkReply {
    bool found = false;
    uint32_t index = PA_INVALID_INDEX;
    pa_cvolume volume{};
};

PulseMixer::PulseMixer(QString server, int timeoutMs)
    : server_(std::move(server))
    , timeoutMs_(timeoutMs)
{
}

PulseMixer::~PulseMixer()
{
    // Frees the context and the loop; does nothing when no connection is held.
    disconnectContext();
}

template <typename Done>
bool PulseMixer::iterateUntil(const Deadline &deadline, Done done)
{
    // The condition is checked before each round, so a condition already met returns true without
    // touching the loop.
    while (!done()) {
        const qint64 us = deadline.remainingUs();
        if (us <= 0)
            return false;
        // The prepare timeout is in microseconds. Capping it at INT_MAX keeps a long remainder
        // from overflowing the int parameter, and each round waits at most the time left.
        if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<qint64>(us, INT_MAX))) < 0)
            return false;
        if (pa_mainloop_poll(loop_) < 0)
            return false;
        if (pa_mainloop_dispatch(loop_) < 0)
            return false;
    }
    return true;
}

void PulseMixer::disconnectContext()
{
    if (context_) {
        // The context is released before the loop it was made on. Both pointers are nulled, so a
        // second call is harmless.
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    if (loop_) {
        pa_mainloop_free(loop_);
        loop_ = nullptr;
    }
}

int PulseMixer::connectContext(const Deadline &deadline)
{
    // Any earlier connection is dropped first, so a reconnect always starts from a fresh loop and
    // context.
    disconnectContext();
    loop_ = pa_mainloop_new();
    if (!loop_)
        return PA_ERR_INTERNAL;
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "vododa");
    if (!context_) {
        disconnectContext();
        return PA_ERR_INTERNAL;
    }
    const QByteArray server = server_.toLocal8Bit();
    // An empty server text passes null, so the client library picks its default.
    // PA_CONTEXT_NOAUTOSPAWN keeps a missing server from being started.
    if (pa_context_connect(context_, server.isEmpty() ? nullptr : server.constData(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0) {
        const int err = pa_context_errno(context_);
        disconnectContext();
        // A zero errno is mapped to a refusal, because 0 from this function means connected.
        return err != 0 ? err : PA_ERR_CONNECTIONREFUSED;
    }
    const bool settled = iterateUntil(deadline, [this] {
        const pa_context_state_t s = pa_context_get_state(context_);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!settled) {
        // Read before disconnecting: a deadline that ran out gives PA_ERR_TIMEOUT, and a failing
        // loop gives PA_ERR_INTERNAL.
        const bool timedOut = deadline.expired();
        disconnectContext();
        return timedOut ? PA_ERR_TIMEOUT : PA_ERR_INTERNAL;
    }
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        const int err = pa_context_errno(context_);
        disconnectContext();
        return err != 0 ? err : PA_ERR_CONNECTIONREFUSED;
    }
    return 0;
}

bool PulseMixer::ensureConnected(const Deadline &deadline)
{
    // Nothing connects before a successful open, so every later call fails until open succeeds.
    if (!opened_)
        return false;
    if (context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        return true;
    return connectContext(deadline) == 0;
}

bool PulseMixer::waitOperation(pa_operation *op, const Deadline &deadline)
{
    const bool finished = iterateUntil(deadline, [op] {
        return pa_operation_get_state(op) != PA_OPERATION_RUNNING;
    });
    // Only PA_OPERATION_DONE counts. An operation that ended cancelled, for example on a lost
    // connection, gives false but keeps the context for the caller to judge.
    const bool done = finished && pa_operation_get_state(op) == PA_OPERATION_DONE;
    if (!finished)
        pa_operation_cancel(op);
    // The reference is released on every path, so callers must not use op after this call.
    pa_operation_unref(op);
    if (!finished) {
        // A server that does not answer in time is treated as gone; the next call
        // connects anew.
        disconnectContext();
    }
    return done;
}

bool PulseMixer::defaultSink(SinkReply *reply, const Deadline &deadline)
{
    // The second round runs only when the connection was found lost during the first.
    for (int round = 0; round < 2; ++round) {
        if (!ensureConnected(deadline))
            return false;
        *reply = SinkReply{};
        // The callback is called with the sink, then once more with eol set at the end of the
        // list, or with eol negative when the name cannot be resolved. Only the call with the sink
        // fills the reply.
        auto callback = [](pa_context *, const pa_sink_info *info, int eol, void *userdata) {
            auto *r = static_cast<SinkReply *>(userdata);
            if (eol == 0 && info) {
                r->found = true;
                r->index = info->index;
                r->volume = info->volume;
            }
        };
        // The server resolves the special name, so each call follows a changed default output.
        pa_operation *op = pa_context_get_sink_info_by_name(context_, "@DEFAULT_SINK@", callback, reply);
        if (op && waitOperation(op, deadline))
            return reply->found; // answered: the sink is there, or the server has none
        if (!context_ || deadline.expired())
            return false; // timed out; the connection was dropped
        // A context that is still good means the server refused the request. A bad one means the
        // connection dropped, and the next round reconnects within what is left of the same
        // deadline.
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
            return false; // refused while the connection is fine
    }
    return false;
}

int PulseMixer::open()
{
    const Deadline deadline(timeoutMs_);
    const int err = connectContext(deadline);
    // Once set, opened_ is not cleared by a later failed reconnect; it only decides whether
    // reconnecting is tried.
    opened_ = err == 0;
    return err;
}

bool PulseMixer::findSpeakerControl(qint32 *minVolume, qint32 *maxVolume)
{
    const Deadline deadline(timeoutMs_);
    SinkReply sink;
    if (!defaultSink(&sink, deadline))
        return false;
    *minVolume = static_cast<qint32>(PA_VOLUME_MUTED);
    *maxVolume = static_cast<qint32>(PA_VOLUME_NORM);
    return true;
}

bool PulseMixer::readVolume(quint32 *value)
{
    const Deadline deadline(timeoutMs_);
    SinkReply sink;
    // A sink volume that is invalid or has no channels is refused rather than averaged.
    if (!defaultSink(&sink, deadline) || !pa_cvolume_valid(&sink.volume))
        return false;
    *value = pa_cvolume_avg(&sink.volume);
    return true;
}

bool PulseMixer::writeVolume(qint64 value)
{
    // PA_VOLUME_MAX is the largest value a pa_volume_t may hold. Anything outside 0..PA_VOLUME_MAX
    // is refused before the server is asked.
    if (value < 0 || value > static_cast<qint64>(PA_VOLUME_MAX))
        return false;
    const Deadline deadline(timeoutMs_);
    SinkReply sink;
    if (!defaultSink(&sink, deadline) || sink.volume.channels == 0)
        return false;
    pa_cvolume volume;
    // Built with the sink's own channel count so that the new volume matches its channels, each
    // channel getting the same value.
    pa_cvolume_set(&volume, sink.volume.channels, static_cast<pa_volume_t>(value));
    bool ok = false;
    // The server's success flag is copied into ok. A finished operation that reports success 0
    // still fails the write.
    auto callback = [](pa_context *, int success, void *userdata) {
        *static_cast<bool *>(userdata) = success != 0;
    };
    pa_operation *op = pa_context_set_sink_volume_by_index(context_, sink.index, &volume, callback, &ok);
    if (!op)
        return false;
    return waitOperation(op, deadline) && ok;
}

} // namespace vododa
