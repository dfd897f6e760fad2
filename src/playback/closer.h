// Sessions being let go by libVLC, one after another on a thread of their own that lives as
// long as the program: stop() and a new source only hand the session over. (Creating a
// thread there would not do: a new thread waits for any library libVLC is loading at that
// moment, a MIDI file's plugins for one, which took up to half a second on a busy machine.)
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

struct libvlc_instance_t;

namespace vododa {

struct VlcSession;

class Closer {
public:
    static Closer &instance();

    void close(VlcSession *session) { push({session, nullptr}); }
    // libVLC's instance goes after the sessions handed over before it (its last release
    // unloads libVLC's modules, which takes a while).
    void release(libvlc_instance_t *vlc) { push({nullptr, vlc}); }

    // Waits up to ms until every job handed over is done; false if some remain.
    bool waitUntilIdle(int ms);

private:
    struct Job {
        VlcSession *session = nullptr;
        libvlc_instance_t *vlc = nullptr;
    };

    void push(Job job);
    Closer();
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable settled_;
    std::deque<Job> pending_;
    int running_ = 0;
};

} // namespace vododa
