/*
 * Appends log lines to per-day files on a detached writer thread. append and removeOlderThan only
 * push a job onto the shared queue under the mutex and wake the thread. The thread takes the whole
 * queue at once and runs its jobs in order with the lock released. It signals idle once the queue
 * has run empty, and flush waits on that signal. The state lives in a shared_ptr held by both the
 * object and the thread, so the destructor can mark it stopped and return while a write is still
 * in progress.
 */
#include "core/dayfiles.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QRegularExpression>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

namespace vododa {

namespace {

struct Line {
    QDate date;
    QByteArray bytes; // UTF-8 with CR LF
};

struct Cleanup {
    QDate today;
    int keepDays;
};

using Job = std::variant<Line, Cleanup>;

} // namespace

// State shared by the object and its writer thread. The thread keeps it alive, so the object
// may go while a write still hangs on a dead disk.
struct DayFiles::Shared {
    QString folder;
    std::mutex mutex;
    std::condition_variable wake; // a job was queued, or stop
    std::condition_variable idle; // the queue ran empty
    std::deque<Job> queue;
    bool busy = false;
    bool stop = false;
    DayFiles *owner = nullptr; // null once the object is gone; read and written under mutex

    // Writer thread only (made there, so that it belongs to that thread).
    std::unique_ptr<QFile> file;
    // The date of the open file. A line for any other date closes it and opens that date's file.
    QDate fileDate;
    // True from a failed write until the next successful one, so writeFailed is raised once per
    // run of failures.
    bool failing = false;

    void run();
    bool write(const Line &line);
    void cleanup(const Cleanup &c);
    void reportFailure();
};

void DayFiles::Shared::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stop || !queue.empty(); });
        // Stop is honoured only once the queue is drained, so lines queued before destruction are
        // still written.
        if (queue.empty() && stop)
            break;
        std::deque<Job> jobs;
        // The swap takes the whole batch under the lock, so append can keep queueing while the
        // disk is slow.
        jobs.swap(queue);
        // busy covers the time when the queue is already empty but its jobs are still being done;
        // flush waits for both to clear.
        busy = true;
        lock.unlock();
        for (const Job &job : jobs) {
            if (const auto *line = std::get_if<Line>(&job)) {
                const bool ok = write(*line);
                if (!ok && !failing) {
                    failing = true;
                    reportFailure();
                } else if (ok) {
                    failing = false;
                }
            } else {
                cleanup(std::get<Cleanup>(job));
            }
        }
        // The file stays open for later lines of the same date.
        if (file && file->isOpen())
            file->flush();
        lock.lock();
        busy = false;
        // Only when nothing arrived meanwhile; otherwise the loop takes the new jobs before anyone
        // is told the queue is idle.
        if (queue.empty())
            idle.notify_all();
    }
    // The file is closed on the writer thread, where it was made.
    file.reset();
    busy = false;
    idle.notify_all();
}

bool DayFiles::Shared::write(const Line &line)
{
    // A missing or dropped file is reopened at the next line, so writing resumes by itself once
    // the disk or folder works again.
    if (!file || fileDate != line.date) {
        file.reset();
        if (!QDir().mkpath(folder))
            return false;
        auto f = std::make_unique<QFile>(QDir(folder).filePath(DayFiles::fileName(line.date)));
        if (!f->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        file = std::move(f);
        fileDate = line.date;
    }
    if (file->write(line.bytes) != line.bytes.size()) {
        file.reset(); // opened afresh for the next line
        return false;
    }
    return true;
}

void DayFiles::Shared::cleanup(const Cleanup &c)
{
    static const QRegularExpression name(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})\.log$)"));
    QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.log")}, QDir::Files);
    // Files dated before today minus keepDays are removed. With keepDays 30, the file of the day
    // 30 days back stays and the one of the day before it goes.
    const QDate limit = c.today.addDays(-c.keepDays);
    for (const QString &f : files) {
        const auto m = name.match(f);
        if (!m.hasMatch())
            continue;
        // A name that fits the pattern but is no real date, such as month 13, gives an invalid
        // QDate and is left alone.
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (d.isValid() && d < limit)
            dir.remove(f);
    }
}

void DayFiles::Shared::reportFailure()
{
    // owner is read under the mutex, so the destructor cannot clear it between the check and the
    // post.
    std::lock_guard guard(mutex);
    if (!owner)
        return;
    DayFiles *o = owner;
    const QString f = folder;
    // Delivered on the owner's thread; dropped if the owner is gone by then.
    QMetaObject::invokeMethod(
        o, [o, f] { emit o->writeFailed(f); }, Qt::QueuedConnection);
}

DayFiles::DayFiles(const QString &folder, QObject *parent)
    : QObject(parent)
    , folder_(folder)
    , shared_(std::make_shared<Shared>())
{
    shared_->folder = folder;
    shared_->owner = this;
    // Detached: the thread holds its own copy of the shared_ptr and ends by itself after stop.
    std::thread([s = shared_] { s->run(); }).detach();
}

DayFiles::~DayFiles()
{
    // Waits at most 2 s; whatever is still in progress after that goes on on the detached thread.
    flush(2000);
    std::lock_guard guard(shared_->mutex);
    // Cleared under the mutex, so a later reportFailure posts nothing to a destroyed object.
    shared_->owner = nullptr;
    shared_->stop = true;
    shared_->wake.notify_all();
}

QString DayFiles::fileName(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

void DayFiles::append(const QDate &date, const QString &line)
{
    QByteArray bytes = line.toUtf8();
    bytes += "\r\n";
    std::lock_guard guard(shared_->mutex);
    shared_->queue.push_back(Line{date, std::move(bytes)});
    shared_->wake.notify_one();
}

void DayFiles::removeOlderThan(const QDate &today, int keepDays)
{
    std::lock_guard guard(shared_->mutex);
    shared_->queue.push_back(Cleanup{today, keepDays});
    shared_->wake.notify_one();
}

bool DayFiles::flush(int timeoutMs)
{
    std::unique_lock lock(shared_->mutex);
    // The predicate is checked before any wait, so with nothing queued or running it returns true
    // at once, even with a timeout of 0.
    return shared_->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return shared_->queue.empty() && !shared_->busy; });
}

} // namespace vododa
