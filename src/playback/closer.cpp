#include "playback/closer.h"

#include "playback/vlcsession.h"

#include <chrono>
#include <thread>

namespace vododa {

Closer &Closer::instance()
{
    static auto *const closer = new Closer; // never destroyed: its thread may outlive main()
    return *closer;
}

bool Closer::waitUntilIdle(int ms)
{
    std::unique_lock lock(mutex_);
    return settled_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return running_ == 0; });
}

void Closer::push(Job job)
{
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(job);
        ++running_;
    }
    wake_.notify_all();
}

Closer::Closer()
{
    std::thread([this] { run(); }).detach();
}

void Closer::run()
{
    std::deque<Job> mine;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this, &mine] { return !pending_.empty() || !mine.empty(); });
            // Every session handed over is silenced first, so that one slow to be let go
            // does not keep the next one sounding.
            while (!pending_.empty()) {
                const Job job = pending_.front();
                pending_.pop_front();
                lock.unlock();
                if (job.session)
                    job.session->context->silence();
                lock.lock();
                mine.push_back(job);
            }
        }
        const Job job = mine.front();
        mine.pop_front();
        if (job.session) {
            releaseSession(job.session);
        } else {
            libvlc_log_unset(job.vlc);
            libvlc_release(job.vlc);
        }
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        settled_.notify_all();
    }
}

} // namespace vododa
