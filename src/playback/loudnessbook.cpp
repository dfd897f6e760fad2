#include "playback/loudnessbook.h"

#include "core/musicfiles.h"
#include "core/settings.h"
#include "core/store.h"
#include "playback/loudnesschild.h"
#include "playback/targets.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#ifndef Q_OS_WIN
#include <pthread.h>
#endif
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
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

// How long the program waits, as it closes, for the reading of the store to end (a store
// held by another program); it is then left to end by itself.
constexpr unsigned long ShutdownWaitMs = 2000;
// How often a measurement under way asks whether a bell has come near.
constexpr int TickMs = 1000;

// Reads the store's records on a thread of its own, as the program starts. Shared by the book
// and the thread, so that a thread left to end by itself still has it.
class LoudnessBook::Loader : public std::enable_shared_from_this<LoudnessBook::Loader> {
public:
    Loader(LoudnessBook *book, QString storePath)
        : book_(book)
        , storePath_(std::move(storePath))
    {
    }

    // Called as the book goes: nothing more is reported to it.
    void shutdown()
    {
        {
            std::lock_guard lock(mutex_);
            book_ = nullptr;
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
            self->load();
            finished->set_value();
        });
    }

private:
    void load()
    {
#ifndef Q_OS_WIN
        pthread_setname_np(pthread_self(), "loudness-load");
#endif
        QList<LoudnessRecord> records;
        if (!storePath_.isEmpty() && QFileInfo(storePath_).isFile()) {
            Store store(storePath_);
            store.setBusyWait(2000); // this thread may wait; it holds nothing meanwhile
            if (store.prepare())
                records = store.loudnessRecords();
        }
        std::lock_guard lock(mutex_);
        if (!book_)
            return;
        LoudnessBook *book = book_;
        QMetaObject::invokeMethod(
            book, [book, records] { book->takeAll(records); }, Qt::QueuedConnection);
    }

    LoudnessBook *book_;
    QString storePath_;
    std::thread thread_;
    std::future<void> finished_;
    std::mutex mutex_;
};

LoudnessBook::LoudnessBook(const QString &storePath, const QString &program, QObject *parent)
    : QObject(parent)
    , storePath_(storePath)
    , program_(program)
    , loader_(std::make_shared<Loader>(this, storePath))
{
    tick_.setInterval(TickMs);
    connect(&tick_, &QTimer::timeout, this, &LoudnessBook::pump);
}

LoudnessBook::~LoudnessBook()
{
    loader_->shutdown(); // nothing is reported to the table once it is gone
    if (child_) {
        child_->disconnect(this);
        child_->kill();
        child_->waitForFinished(1000);
        delete child_;
    }
}

QString LoudnessBook::thisProgram()
{
    const QString self = QCoreApplication::applicationFilePath();
    return QFileInfo(self).completeBaseName() == QLatin1String("vododa") ? self : QString();
}

void LoudnessBook::start()
{
    loader_->start();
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
    enqueue(path);
}

void LoudnessBook::enqueue(const QString &path)
{
    line_.push_back(path);
    pump();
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
    if (ms <= 0)
        return;
    if (holdUntil_.remainingTime() < ms)
        holdUntil_.setRemainingTime(ms);
    pump(); // the measurement under way gives way at once
}

bool LoudnessBook::quietNow() const
{
    return !holdUntil_.hasExpired() || (quiet_ && quiet_());
}

void LoudnessBook::pump()
{
    if (unavailable_) {
        tick_.stop();
        return;
    }
    const bool waiting = !line_.empty() || !inFlight_.isEmpty();
    if (!waiting) {
        tick_.stop();
        // Nothing more to measure: the measuring process ends with its input.
        if (child_ && !ending_) {
            ending_ = true;
            child_->closeWriteChannel();
        }
        return;
    }
    if (!tick_.isActive())
        tick_.start();
    if (quietNow()) {
        stopChild();
        return;
    }
    if (!inFlight_.isEmpty() || line_.empty())
        return; // an answer is awaited
    if (child_ && (ending_ || killed_))
        return; // still ending: the next one starts once it has
    if (!child_ && !startChild())
        return;
    inFlight_ = line_.front();
    line_.pop_front();
    child_->write(LoudnessChild::requestLine(inFlight_));
}

bool LoudnessBook::startChild()
{
    if (program_.isEmpty() || !QFileInfo(program_).isExecutable()) {
        if (program_.isEmpty()) // not run as vododa (a test of something else)
            qCDebug(lcLoudness) << "no program to measure with";
        else
            qCWarning(lcLoudness) << "no program to measure with:" << program_;
        unavailable_ = true;
        tick_.stop();
        return false;
    }
    if (!scratch_) {
        scratch_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                   QStringLiteral("/vododa-loudness-XXXXXX"));
        if (!scratch_->isValid()) {
            scratch_.reset();
            return false;
        }
    }
    child_ = new QProcess(this);
    QStringList args{QString::fromLatin1(LoudnessChild::Option)};
    if (!storePath_.isEmpty())
        args << QString::fromLatin1(LoudnessChild::StoreOption) << storePath_;
    // Its temporary files lie in a folder of ours, removed with the book, also when it was
    // killed in the middle of a file.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), scratch_->path());
    env.insert(QStringLiteral("TMP"), scratch_->path());
    env.insert(QStringLiteral("TEMP"), scratch_->path());
    child_->setProcessEnvironment(env);
    child_->setStandardErrorFile(QProcess::nullDevice());
#ifndef Q_OS_WIN
    // Lowest ordinary priority from its first instruction on, and it goes when the program
    // goes.
    child_->setChildProcessModifier([] {
        LoudnessChild::lowerPriority();
#ifdef Q_OS_LINUX
        prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    });
#endif
    connect(child_, &QProcess::readyReadStandardOutput, this, &LoudnessBook::onChildOutput);
    connect(child_, &QProcess::finished, this, &LoudnessBook::onChildFinished);
    connect(child_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qCWarning(lcLoudness) << "the measuring process did not start:" << child_->errorString();
        child_->deleteLater();
        child_ = nullptr;
        unavailable_ = true;
        if (!inFlight_.isEmpty())
            line_.push_front(std::exchange(inFlight_, QString()));
        tick_.stop();
    });
    killed_ = false;
    ending_ = false;
    child_->start(program_, args);
    return child_ != nullptr;
}

void LoudnessBook::stopChild()
{
    if (!child_ || inFlight_.isEmpty() || killed_)
        return;
    // Killed, not asked: it may be decoding, and the bell must not share the processor with it.
    killed_ = true;
    child_->kill();
}

void LoudnessBook::onChildOutput()
{
    if (!child_)
        return;
    while (child_->canReadLine())
        onAnswer(child_->readLine());
}

void LoudnessBook::onAnswer(const QByteArray &line)
{
    const std::optional<LoudnessChild::Answer> answer = LoudnessChild::parseAnswer(line);
    if (!answer || answer->record.path != inFlight_) {
        qCWarning(lcLoudness) << "the measuring process said" << line;
        return;
    }
    ++answerCount_;
    inFlight_.clear();
    const LoudnessRecord &record = answer->record;
    switch (answer->kind) {
    case LoudnessChild::Answer::Measured:
        qCDebug(lcLoudness) << "measured" << record.path << record.reading.lufs.value_or(-1000)
                            << record.reading.truePeak;
        take(record);
        break;
    case LoudnessChild::Answer::Changed:
        line_.push_back(record.path); // changed while measured: once more
        break;
    case LoudnessChild::Answer::Failed:
        qCDebug(lcLoudness) << "cannot measure" << record.path;
        failed_.insert(record.path, record);
        dropPending(record.path);
        break;
    }
    pump();
}

void LoudnessBook::onChildFinished()
{
    if (!child_)
        return;
    onChildOutput(); // an answer written just before it ended
    if (!inFlight_.isEmpty()) {
        const QString path = std::exchange(inFlight_, QString());
        if (killed_) {
            line_.push_front(path); // given way to a bell: measured again later
        } else {
            // The measuring process died on this file (a decoder that crashes): it cannot be
            // measured, and is not tried again unchanged in this run.
            qCWarning(lcLoudness) << "the measuring process ended on" << path;
            LoudnessRecord record = fileIdentity(path).value_or(LoudnessRecord{path, -1, 0, {}});
            failed_.insert(path, record);
            dropPending(path);
        }
    }
    child_->deleteLater();
    child_ = nullptr;
    killed_ = false;
    ending_ = false;
    // What a killed process left behind.
    if (scratch_)
        for (const QFileInfo &left : QDir(scratch_->path())
                                         .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                        QDir::Hidden | QDir::System))
            left.isDir() ? QDir(left.filePath()).removeRecursively()
                         : QFile::remove(left.filePath());
    pump();
}

qint64 LoudnessBook::measuringPid() const
{
    return child_ && !inFlight_.isEmpty() ? child_->processId() : 0;
}

bool LoudnessBook::isIdle() const
{
    return loaded_ && line_.empty() && inFlight_.isEmpty() && pending_.isEmpty();
}

bool LoudnessBook::waitUntilIdle(int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (isIdle())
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
