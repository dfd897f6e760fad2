/*
 * Runs the measuring process's end of a one-line-per-file conversation. run lowers the process
 * priority, opens the store named after --store when that file exists and prepares, then reads
 * requests from in until input ends. Each request is percent-decoded to a path, measured by
 * measureOne, turned into one answer line by answerLine and flushed at once. requestLine and
 * parseAnswer are the other end of the same format, so encoded and decoded must stay inverse to
 * each other.
 */
#include "playback/loudnesschild.h"

#include "core/store.h"
#include "playback/loudnessmeter.h"

#include <QFileInfo>
#include <QList>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sched.h>
#include <sys/resource.h>
#endif

namespace vododa::LoudnessChild {

namespace {

// What the store may take to give its lock: the measuring process may wait, nothing waits
// for it.
constexpr int StoreWaitMs = 2000;

QByteArray encoded(const QString &path)
{
    // Percent-encodes the UTF-8 bytes but keeps '/', so a name holds no spaces or line breaks and
    // splits safely on ' ' and '\n'; "a b/c" becomes "a%20b/c".
    return path.toUtf8().toPercentEncoding("/");
}

std::optional<QString> decoded(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray raw = QByteArray::fromPercentEncoding(text);
    const QString path = QString::fromUtf8(raw);
    if (path.toUtf8() != raw) // not UTF-8: no name of ours
        return std::nullopt;
    return path;
}

Answer measureOne(LoudnessMeter &meter, Store *store, const QString &path)
{
    Answer answer;
    const std::optional<LoudnessRecord> before = fileIdentity(path);
    // Without an identity the record keeps the path with size -1 and modified 0, and kind stays at
    // its default Failed, which answerLine sends as a file that could not be read.
    answer.record = before.value_or(LoudnessRecord{path, -1, 0, {}});
    if (!before || !meter.isReady())
        return answer;
    // Any outcome other than Measured leaves kind at Failed, with the identity taken before
    // decoding.
    if (meter.measure(path, &answer.record.reading) != LoudnessMeter::Outcome::Measured)
        return answer;
    const std::optional<LoudnessRecord> after = fileIdentity(path);
    if (!after) // gone meanwhile
        return answer;
    // The identity taken after decoding is compared with the one from before; if they differ, the
    // reading is of a file that changed meanwhile, so it is neither saved nor reported as
    // measured.
    if (!sameFile(*after, answer.record)) {
        answer.kind = Answer::Changed;
        return answer;
    }
    answer.kind = Answer::Measured;
    // Saving happens only with a prepared store; run drops the store when prepare fails, so
    // measuring still answers without one.
    if (store)
        store->saveLoudness(answer.record);
    return answer;
}

} // namespace

bool wanted(const QStringList &args)
{
    return args.value(0) == QLatin1String(Option);
}

void lowerPriority()
{
#ifdef Q_OS_WIN
    SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);
#else
#ifdef SCHED_BATCH
    const sched_param batch{};
    sched_setscheduler(0, SCHED_BATCH, &batch);
#endif
    setpriority(PRIO_PROCESS, 0, 19);
#endif
}

int run(const QStringList &args, std::FILE *in, std::FILE *out)
{
    lowerPriority();
    std::unique_ptr<Store> store;
    // indexOf gives -1 when the option is absent and index 0 is not accepted; the store path is
    // the argument after the option, empty when none follows.
    const int at = int(args.indexOf(QLatin1String(StoreOption)));
    const QString storePath = at > 0 ? args.value(at + 1) : QString();
    if (!storePath.isEmpty() && QFileInfo(storePath).isFile()) {
        store = std::make_unique<Store>(storePath);
        store->setBusyWait(StoreWaitMs);
        if (!store->prepare())
            store.reset();
    }

    LoudnessMeter meter;
    QByteArray line;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, in)) {
        line += buffer;
        // A line longer than the buffer arrives over several fgets calls; the pieces gather until
        // a newline, or until end of input for a last line without one.
        if (!line.endsWith('\n') && !std::feof(in))
            continue; // a long name: the rest follows
        const std::optional<QString> path = pathOfRequest(line);
        line.clear();
        if (!path)
            continue;
        const QByteArray reply = answerLine(measureOne(meter, store.get(), *path));
        std::fwrite(reply.constData(), 1, size_t(reply.size()), out);
        // Flushed after each answer so the reader gets it while this process waits on its next
        // request.
        std::fflush(out);
    }
    return 0;
}

QByteArray requestLine(const QString &path)
{
    return encoded(path) + '\n';
}

std::optional<QString> pathOfRequest(const QByteArray &line)
{
    return decoded(line.trimmed());
}

QByteArray answerLine(const Answer &a)
{
    const LoudnessRecord &r = a.record;
    QByteArray line;
    switch (a.kind) {
    case Answer::Measured:
        // Precision 17 lets parseAnswer read back the same double that was written; a missing
        // loudness goes out as "none".
        line = "measured " + encoded(r.path) + ' ' + QByteArray::number(r.size) + ' ' +
            QByteArray::number(r.modified) + ' ' +
            (r.reading.lufs ? QByteArray::number(*r.reading.lufs, 'g', 17) : "none") + ' ' +
            QByteArray::number(r.reading.truePeak, 'g', 17);
        break;
    case Answer::Changed:
        line = "changed " + encoded(r.path);
        break;
    case Answer::Failed:
        line = "failed " + encoded(r.path) + ' ' + QByteArray::number(r.size) + ' ' +
            QByteArray::number(r.modified);
        break;
    }
    return line + '\n';
}

std::optional<Answer> parseAnswer(const QByteArray &line)
{
    // Splitting on single spaces works because names are percent-encoded; each kind needs an exact
    // word count: changed 2, failed 4, measured 6.
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.size() < 2)
        return std::nullopt;
    Answer a;
    const std::optional<QString> path = decoded(words[1]);
    if (!path)
        return std::nullopt;
    a.record.path = *path;
    bool ok = true;
    // Each integer read folds its success into ok, so one bad number makes the whole line refused.
    auto integer = [&](int i) {
        bool good = false;
        const qint64 v = words.value(i).toLongLong(&good);
        ok = ok && good;
        return v;
    };
    if (words[0] == "changed" && words.size() == 2) {
        a.kind = Answer::Changed;
    } else if (words[0] == "failed" && words.size() == 4) {
        a.kind = Answer::Failed;
        a.record.size = integer(2);
        a.record.modified = integer(3);
    } else if (words[0] == "measured" && words.size() == 6) {
        a.kind = Answer::Measured;
        a.record.size = integer(2);
        a.record.modified = integer(3);
        if (words[4] != "none") {
            bool good = false;
            a.record.reading.lufs = words[4].toDouble(&good);
            ok = ok && good;
        }
        bool good = false;
        a.record.reading.truePeak = words[5].toDouble(&good);
        ok = ok && good;
    } else {
        return std::nullopt;
    }
    if (!ok)
        return std::nullopt;
    return a;
}

} // namespace vododa::LoudnessChild
