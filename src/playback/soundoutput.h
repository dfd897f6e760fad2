// The sound output of one item libVLC decodes: a PulseAudio stream of its own. libVLC calls
// these functions on its audio thread, one at a time; play() waits while the stream's queue
// is full, which paces the decoder to real time. No call waits without a bound: an output
// that stalls is reported as failed (OutputFailedEvent) and the rest of the item is dropped.
//
// The first item of a cued session relays instead: play() only queues the decoded sound, and
// a thread of ours feeds the stream, silence while the bell is held back (so the output is
// awake and the stream running), then the queued sound from its first sample, then whatever
// libVLC hands over after it, until it has caught up. From then on play() writes itself.
#pragma once

#include "playback/pulsestream.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace vododa {

struct VlcSessionContext;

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

    void fail(const char *what, int error);

    // Writes sound at the session's gain. Called by one thread at a time: the writer while
    // relaying, the audio thread otherwise.
    void emitSound(const float *in, size_t frames);

    void writeSilence(size_t frames);

    // The writer thread of a cued output.
    void relayLoop();

    pa_sample_spec spec() const;

    static int setup(void **opaque, char *format, unsigned *rate, unsigned *channels);
    static void cleanup(void *opaque);
    static void play(void *opaque, const void *samples, unsigned count, int64_t);
    static void flush(void *opaque, int64_t);
    // The end of an item: returns once the sound server has played everything (or the
    // output has failed, or the session is closing).
    static void drain(void *opaque);
};

} // namespace vododa
