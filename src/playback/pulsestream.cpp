/*
 * Plays raw samples to the PulseAudio server through one playback stream driven by a threaded main
 * loop. The loop's thread runs callbacks that only call wake or count underflows; wake bumps a
 * counter and signals a condition variable. The calling thread waits in waitUntil, which checks a
 * condition under the loop lock each time it is woken or a slice passes, and gives up on a
 * deadline or on the caller's cancel flag. write and drain expect a stream set up by open, while
 * flush, silence and close check what exists. close releases whatever open made, also after a
 * failed open.
 */
#include "playback/pulsestream.h"

#include <algorithm>
#include <chrono>

namespace vododa {

struct PulseStream::Deadline {
    using Clock = std::chrono::steady_clock;
    explicit Deadline(int ms)
        : end(Clock::now() + std::chrono::milliseconds(ms))
    {
    }
    // Unlike the mixer's deadline, this one can be moved forward, which write uses to bound the
    // time spent without progress.
    bool expired() const { return Clock::now() >= end; }
    void extend(int ms) { end = Clock::now() + std::chrono::milliseconds(ms); }
    Clock::time_point end;
};

int PulseStream::open(const pa_sample_spec &spec, const pa_buffer_attr &attr,
                      const std::atomic<bool> &cancel)
{
    spec_ = spec;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return PA_ERR_INTERNAL;
    // The loop lock is held while the context is set up and the loop thread is started, so
    // callbacks cannot run until it is released.
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "vododa");
    if (!context_) {
        pa_threaded_mainloop_unlock(loop_);
        return PA_ERR_INTERNAL;
    }
    // State changes only wake the waiter; the state itself is read later under the lock.
    pa_context_set_state_callback(
        context_, [](pa_context *, void *self) { static_cast<PulseStream *>(self)->wake(); }, this);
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

    // One deadline covers both connecting the context and getting the stream ready.
    Deadline deadline(ConnectTimeoutMs);
    int error = 0;
    const bool connected = waitUntil(deadline, cancel, [this, &error] {
        // A failed or terminated context ends the wait with its errno, or with a refusal when
        // errno is 0.
        const pa_context_state_t state = pa_context_get_state(context_);
        if (!PA_CONTEXT_IS_GOOD(state))
            error =
                pa_context_errno(context_) ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED;
        return state == PA_CONTEXT_READY || error != 0;
    });
    if (!connected)
        return cancel ? PA_ERR_KILLED : PA_ERR_TIMEOUT;
    if (error)
        return error;

    pa_threaded_mainloop_lock(loop_);
    pa_proplist *props = pa_proplist_new();
    // The media role tells the server that this stream is an event sound.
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
        stream_, [](pa_stream *, size_t, void *self) { static_cast<PulseStream *>(self)->wake(); },
        this);
    // Running dry while sound is still to come is a gap heard in the bell.
    pa_stream_set_underflow_callback(
        stream_, [](pa_stream *, void *self) { ++static_cast<PulseStream *>(self)->underflows_; },
        this);
    // PA_STREAM_AUTO_TIMING_UPDATE and PA_STREAM_INTERPOLATE_TIMING keep timing figures current.
    // PA_STREAM_ADJUST_LATENCY makes the server size its buffering to the latency asked for in
    // attr.
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY |
                                         PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        error = pa_context_errno(context_);
        pa_threaded_mainloop_unlock(loop_);
        return error ? error : PA_ERR_INTERNAL;
    }
    pa_threaded_mainloop_unlock(loop_);
    // The deadline from the context wait is reused, so the stream gets only what is left of
    // ConnectTimeoutMs.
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

int PulseStream::write(const void *data, size_t bytes, const std::atomic<bool> &cancel)
{
    const auto *from = static_cast<const uint8_t *>(data);
    // The stall deadline bounds each wait for room, not the whole write, because it is moved
    // forward after each chunk.
    Deadline stalled(StallTimeoutMs);
    while (bytes > 0) {
        int error = 0;
        size_t room = 0;
        const bool writable = waitUntil(stalled, cancel, [this, &error, &room] {
            error = streamError();
            if (error)
                return true;
            // size_t(-1) is the library's error value for the writable size.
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
        // Only as much as the server can take now is written, so a long buffer goes out over
        // several rounds.
        const size_t n = std::min(room, bytes);
        pa_threaded_mainloop_lock(loop_);
        // With no free callback the library copies the data, so the caller's buffer may be reused
        // at once.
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

int PulseStream::drain(const std::atomic<bool> &cancel, int queueMs)
{
    pa_threaded_mainloop_lock(loop_);
    int error = streamError();
    // The drain is requested only on a healthy stream; otherwise the stream's error is returned
    // and no operation is made.
    pa_operation *op = error ? nullptr : pa_stream_drain(stream_, nullptr, nullptr);
    pa_threaded_mainloop_unlock(loop_);
    if (error)
        return error;
    if (!op)
        return PA_ERR_BADSTATE;
    // queueMs covers audio still queued, and StallTimeoutMs is added on top. Example: 500 ms
    // queued with a 2000 ms stall timeout allows 2500 ms.
    Deadline deadline(queueMs + StallTimeoutMs);
    // The operation's state change wakes the waiter as soon as the server reports the drain
    // finished.
    pa_operation_set_state_callback(
        op, [](pa_operation *, void *self) { static_cast<PulseStream *>(self)->wake(); }, this);
    const bool done = waitUntil(deadline, cancel, [this, op, &error] {
        error = streamError();
        return error != 0 || pa_operation_get_state(op) != PA_OPERATION_RUNNING;
    });
    pa_threaded_mainloop_lock(loop_);
    // A drain still running after a timeout or cancel is cancelled before it is released.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_operation_cancel(op);
    // The callback is cleared so the loop never calls wake through an operation this object has
    // let go of.
    pa_operation_set_state_callback(op, nullptr, nullptr);
    pa_operation_unref(op);
    pa_threaded_mainloop_unlock(loop_);
    if (!done)
        return cancel ? PA_ERR_KILLED : PA_ERR_TIMEOUT;
    return error;
}

bool PulseStream::usable()
{
    // A stream never opened, or one that is corked, counts as unusable without asking the server.
    if (!stream_ || corked_)
        return false;
    pa_threaded_mainloop_lock(loop_);
    const bool ok = streamError() == 0;
    pa_threaded_mainloop_unlock(loop_);
    return ok;
}

void PulseStream::flush()
{
    if (!stream_)
        return;
    pa_threaded_mainloop_lock(loop_);
    // A flush is issued only on a ready stream, and its operation is released without waiting for
    // the result.
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
        if (pa_operation *op = pa_stream_flush(stream_, nullptr, nullptr))
            pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(loop_);
}

void PulseStream::silence()
{
    if (!stream_)
        return;
    pa_threaded_mainloop_lock(loop_);
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
        // Corking stops playback at once, and the flush that follows drops what was queued.
        if (pa_operation *op = pa_stream_cork(stream_, 1, nullptr, nullptr))
            pa_operation_unref(op);
        corked_ = true;
        if (pa_operation *op = pa_stream_flush(stream_, nullptr, nullptr))
            pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(loop_);
    // A thread waiting in waitUntil rechecks its condition at once instead of after a slice.
    wake();
}

void PulseStream::close()
{
    if (!loop_)
        return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_) {
        // Callbacks are detached first, so the loop thread cannot call into this object while it
        // is torn down.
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
    // The lock must be released before the loop thread is stopped.
    pa_threaded_mainloop_unlock(loop_);
    // The loop's thread only polls: it ends at once, also when the server is gone.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

void PulseStream::wake()
{
    {
        // A counter rather than a flag lets a waiter tell whether any wake came after it took its
        // snapshot.
        std::lock_guard lock(wakeMutex_);
        ++wakes_;
    }
    // Notified after the mutex is released.
    woken_.notify_all();
}

int PulseStream::streamError() const
{
    // Runs under the loop lock. The context is checked first, so a lost server connection is
    // reported as such rather than as a bad stream state.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        return pa_context_errno(context_) ? pa_context_errno(context_)
                                          : PA_ERR_CONNECTIONTERMINATED;
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
        return pa_context_errno(context_) ? pa_context_errno(context_) : PA_ERR_BADSTATE;
    return 0;
}

template <typename Done>
bool PulseStream::waitUntil(const Deadline &deadline, const std::atomic<bool> &cancel, Done done)
{
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard lock(wakeMutex_);
            // The snapshot is taken before the condition is checked, so a wake that lands between
            // the check and the wait ends the wait at once instead of being lost.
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
        // The wait lasts at most SliceMs, so cancel and the deadline are checked again at least
        // that often even when no wake comes.
        woken_.wait_for(lock, std::chrono::milliseconds(SliceMs),
                        [this, seen] { return wakes_ != seen; });
    }
}

} // namespace vododa
