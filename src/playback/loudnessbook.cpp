#include "playback/loudnessbook.h"

#include "core/musicfiles.h"
#include "core/settings.h"
#include "core/store.h"
#include "playback/loudnessmeter.h"
#include "playback/targets.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace vododa {

Q_LOGGING_CATEGORY(lcLoudness, "vododa.loudness", QtWarningMsg)

namespace {

bool isPlaylistName(const QString &path)
{
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".m3u")) || lower.endsWith(QLatin1String(".asx")) ||
        lower.endsWith(QLatin1String(".wax"));
}

bool hasScheme(const QString &source)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+://"));
    return scheme.match(source).hasMatch();
}

} // namespace

// How long the program waits, as it closes, for a measurement under way to give up. On a
// machine with no processor to spare a thread of idle priority may take much longer; it is then
// left to end by itself (it reports to nothing any more).
constexpr unsigned long ShutdownWaitMs = 2000;

// The measuring thread and the line of files it works through. Shared by the book and the
// thread, so that a thread left to end by itself still has it.
class LoudnessBook::Worker : public std::enable_shared_from_this<LoudnessBook::Worker> {
public:
    Worker(LoudnessBook *book, QString storePath)
        : book_(book)
        , storePath_(std::move(storePath))
    {
    }

    // Called as the book goes: nothing more is reported to it.
    void shutdown()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            stop_ = true;
            book_ = nullptr;
            changed_.notify_all();
        }
        if (!thread_.joinable())
            return;
        if (finished_.wait_for(std::chrono::milliseconds(ShutdownWaitMs)) ==
            std::future_status::ready)
            thread_.join();
        else
            thread_.detach(); // ends by itself and frees what it holds
    }

    void start()
    {
        if (thread_.joinable())
            return;
        auto finished = std::make_shared<std::promise<void>>();
        finished_ = finished->get_future();
        thread_ = std::thread([self = shared_from_this(), finished] {
            self->loop();
            finished->set_value();
        });
    }

    // Hands a report to the book's thread, unless the book is gone.
    void report(std::function<void(LoudnessBook *)> what)
    {
        std::lock_guard lock(mutex_);
        if (!book_)
            return;
        LoudnessBook *book = book_;
        QMetaObject::invokeMethod(
            book, [book, what = std::move(what)] { what(book); }, Qt::QueuedConnection);
    }

    void enqueue(const QString &path)
    {
        std::lock_guard lock(mutex_);
        line_.push_back(path);
        changed_.notify_all();
    }

    void hold(int ms)
    {
        std::lock_guard lock(mutex_);
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        if (until > holdUntil_)
            holdUntil_ = until;
        if (measuring_)
            stop_ = true; // the measurement under way gives up, and is made again later
        changed_.notify_all();
    }

    bool idle()
    {
        std::lock_guard lock(mutex_);
        return line_.empty() && !measuring_ && loaded_;
    }

private:
    using Clock = std::chrono::steady_clock;

    void loop()
    {
        // Idle priority: the thread, and libVLC's decoding threads it starts, get a processor
        // only when nothing else wants it; below every other thread of the program also where
        // SCHED_IDLE is not available.
#ifdef Q_OS_WIN
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
#else
        pthread_setname_np(pthread_self(), "loudness");
        const sched_param idle{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
        setpriority(PRIO_PROCESS, pid_t(gettid()), 19);
#endif

        std::unique_ptr<Store> store;
        if (!storePath_.isEmpty() && QFileInfo(storePath_).isFile()) {
            store = std::make_unique<Store>(storePath_);
            store->setBusyWait(2000); // this thread may wait; it holds nothing meanwhile
            if (!store->prepare())
                store.reset();
        }
        const QList<LoudnessRecord> records =
            store ? store->loudnessRecords() : QList<LoudnessRecord>();
        report([records](LoudnessBook *book) { book->takeAll(records); });
        {
            std::lock_guard lock(mutex_);
            loaded_ = true;
        }

        LoudnessMeter meter;
        for (;;) {
            QString path;
            {
                std::unique_lock lock(mutex_);
                for (;;) {
                    if (quit_)
                        return;
                    const auto now = Clock::now();
                    if (now < holdUntil_) {
                        changed_.wait_until(lock, holdUntil_);
                        continue;
                    }
                    if (!line_.empty())
                        break;
                    changed_.wait(lock);
                }
                path = line_.front();
                line_.pop_front();
                measuring_ = true;
                stop_ = false;
            }
            measureOne(meter, store.get(), path);
            std::lock_guard lock(mutex_);
            measuring_ = false;
        }
    }

    void measureOne(LoudnessMeter &meter, Store *store, const QString &path)
    {
        const std::optional<LoudnessRecord> before = fileIdentity(path);
        LoudnessRecord record = before.value_or(LoudnessRecord{path, -1, 0, {}});
        LoudnessMeter::Outcome outcome = LoudnessMeter::Outcome::Failed;
        if (before && meter.isReady())
            outcome = meter.measure(path, &record.reading, &stop_);
        if (outcome == LoudnessMeter::Outcome::Stopped) {
            std::lock_guard lock(mutex_);
            if (!quit_)
                line_.push_front(path);
            return;
        }
        const std::optional<LoudnessRecord> after = fileIdentity(path);
        if (outcome == LoudnessMeter::Outcome::Measured && after && sameFile(*after, record)) {
            qCDebug(lcLoudness) << "measured" << path << record.reading.lufs.value_or(-1000)
                                << record.reading.truePeak << meter.lastSeconds() << "s";
            if (store)
                holdStoreWrite(), store->saveLoudness(record);
            report([record](LoudnessBook *book) { book->take(record); });
            return;
        }
        if (outcome == LoudnessMeter::Outcome::Measured && after) {
            enqueue(path); // changed while measured: once more
            return;
        }
        qCDebug(lcLoudness) << "cannot measure" << path;
        report([record](LoudnessBook *book) {
            book->failed_.insert(record.path, record);
            book->dropPending(record.path);
        });
    }

    // A result is written only while no bell holds measurements off.
    void holdStoreWrite()
    {
        std::unique_lock lock(mutex_);
        while (!quit_ && Clock::now() < holdUntil_)
            changed_.wait_until(lock, holdUntil_);
    }

    LoudnessBook *book_;
    QString storePath_;
    std::thread thread_;
    std::future<void> finished_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QString> line_;
    bool quit_ = false;
    bool measuring_ = false;
    bool loaded_ = false;
    Clock::time_point holdUntil_{};
    std::atomic<bool> stop_{false};
};

LoudnessBook::LoudnessBook(const QString &storePath, QObject *parent)
    : QObject(parent)
    , storePath_(storePath)
    , worker_(std::make_shared<Worker>(this, storePath))
{
}

LoudnessBook::~LoudnessBook()
{
    worker_->shutdown(); // nothing is reported to the table once it is gone
}

void LoudnessBook::start()
{
    worker_->start();
}

void LoudnessBook::setEvening(bool on, double target)
{
    on_ = on;
    target_ = target;
}

bool LoudnessBook::measurable(const QString &path)
{
    return !path.isEmpty() && !hasScheme(path) && !isPlaylistName(path) &&
        endsinextension(path, musicextensions());
}

QString LoudnessBook::fileOf(const QString &target, AppSettings &settings)
{
    QString t = targetkey(target.trimmed(), settings);
    if (const int n = AppSettings::quickbellindex(t))
        t = settings.quickbells[n - 1].target;
    if (targetkind(t, settings) != TargetPlayable || !measurable(t))
        return QString();
    return t;
}

std::optional<LoudnessReading> LoudnessBook::readingOfTarget(const QString &target,
                                                             AppSettings &settings)
{
    const QString path = fileOf(target, settings);
    return path.isEmpty() ? std::nullopt : readingOf(path);
}

QString LoudnessBook::captionFor(const QString &target, AppSettings &settings)
{
    const QString path = fileOf(target, settings);
    if (path.isEmpty())
        return QString();
    if (const auto reading = readingOf(path))
        return loudnessText(*reading);
    return failed_.contains(path) ? QStringLiteral("响度无法测量") : QStringLiteral("响度待测");
}

QStringList LoudnessBook::outlierNotes(const QStringList &targets, AppSettings &settings)
{
    QList<std::optional<double>> loudness;
    for (const QString &t : targets) {
        const auto r = readingOfTarget(t, settings);
        loudness << (r ? r->lufs : std::nullopt);
    }
    const QList<std::optional<double>> distances = distancesFromMedian(loudness);
    QStringList notes;
    for (const auto &d : distances) {
        if (d && std::abs(*d) > LoudnessOutlierLu)
            notes << (*d > 0 ? QStringLiteral("偏响 %1 LU") : QStringLiteral("偏轻 %1 LU"))
                         .arg(std::abs(*d), 0, 'f', 1);
        else
            notes << QString();
    }
    return notes;
}

std::optional<LoudnessReading> LoudnessBook::readingOf(const QString &path)
{
    const auto now = fileIdentity(path);
    if (!now)
        return std::nullopt;
    const auto it = records_.constFind(path);
    if (it != records_.constEnd() && sameFile(*it, *now))
        return it->reading;
    measureLater(path);
    return std::nullopt;
}

void LoudnessBook::measureLater(const QString &path)
{
    if (!measurable(path) || pending_.contains(path))
        return;
    if (!loaded_) {
        // The store may know it: decided once its records are in.
        if (!deferred_.contains(path))
            deferred_ << path;
        return;
    }
    const auto now = fileIdentity(path);
    if (!now)
        return;
    if (const auto it = records_.constFind(path); it != records_.constEnd() && sameFile(*it, *now))
        return;
    if (const auto it = failed_.constFind(path); it != failed_.constEnd() && sameFile(*it, *now))
        return;
    pending_.insert(path);
    worker_->enqueue(path);
}

void LoudnessBook::measureLater(const QStringList &paths)
{
    for (const QString &p : paths)
        measureLater(p);
}

float LoudnessBook::levelFor(const QString &source)
{
    holdFor(bellHoldMs_);
    if (!measurable(source))
        return 1.0f;
    const std::optional<LoudnessReading> reading = readingOf(source);
    if (!on_ || !reading)
        return 1.0f;
    return levellingFactor(target_, *reading);
}

void LoudnessBook::holdFor(int ms)
{
    worker_->hold(ms);
}

bool LoudnessBook::waitUntilIdle(int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (loaded_ && worker_->idle() && pending_.isEmpty())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

void LoudnessBook::take(const LoudnessRecord &record)
{
    records_.insert(record.path, record);
    failed_.remove(record.path);
    ++measuredCount_;
    dropPending(record.path);
    emit measured(record.path);
}

void LoudnessBook::takeAll(const QList<LoudnessRecord> &records)
{
    for (const LoudnessRecord &r : records)
        if (!records_.contains(r.path))
            records_.insert(r.path, r);
    loaded_ = true;
    // What was asked for before the store was read may be known now.
    const QStringList asked = std::exchange(deferred_, {});
    measureLater(asked);
    emit loaded();
}

void LoudnessBook::dropPending(const QString &path)
{
    pending_.remove(path);
}

} // namespace vododa
