// One PulseAudio playback stream on the asynchronous API, with a connection and a main loop
// thread of its own. Every call returns within a bound, whatever the sound server does: a
// server that does not answer, a suspended or stalled output, a closing session (`cancel`).
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vododa {

class PulseStream {
public:
    PulseStream() = default;
    PulseStream(const PulseStream &) = delete;
    PulseStream &operator=(const PulseStream &) = delete;
    ~PulseStream() { close(); }

    // Connects and opens the stream; 0 or a PulseAudio error code.
    int open(const pa_sample_spec &spec, const pa_buffer_attr &attr,
             const std::atomic<bool> &cancel);

    // Queues the bytes, waiting while the stream's queue is full. A queue that frees no room
    // for StallTimeoutMs means the output does not play: PA_ERR_TIMEOUT.
    int write(const void *data, size_t bytes, const std::atomic<bool> &cancel);

    // Waits until everything queued has been played: at most the queue's length and
    // StallTimeoutMs more.
    int drain(const std::atomic<bool> &cancel, int queueMs);

    const pa_sample_spec &sampleSpec() const { return spec_; }
    // How often the stream ran dry since the last call.
    int takeUnderflows() { return underflows_.exchange(0); }

    // Whether the stream is open and playing (not failed, not silenced for good).
    bool usable();

    // Drops what is queued and not yet played. Does not wait.
    void flush();

    // Silences the stream at once (paused and emptied): called from the thread that closes
    // the session, while the output's own thread may still be busy. Does not wait.
    void silence();

    void close();

    // Wakes whoever waits in this stream (also used when the session is closing).
    void wake();

private:
    // The time left for one wait on the sound server.
    struct Deadline;

    // How long a connection and a stream may take to be ready, and how long a playing stream
    // may go without taking any sound before its output counts as stalled.
    static constexpr int ConnectTimeoutMs = 3000;
    static constexpr int StallTimeoutMs = 2500;
    // A wait looks at the cancel flag at least this often.
    static constexpr int SliceMs = 10;

    // Called with the loop locked.
    int streamError() const;

    // Checks `done` with the loop locked until it holds (true), or the deadline passes or the
    // session is closing (false). The main loop's callbacks wake the waiter.
    template <typename Done>
    bool waitUntil(const Deadline &deadline, const std::atomic<bool> &cancel, Done done);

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

} // namespace vododa
