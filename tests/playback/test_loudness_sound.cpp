// Loudness of bell files: the meter against files whose loudness the broadcast standard states,
// the book that keeps measurements, and bells evened out as heard on the null sink.
//
// Reference figures: EBU Tech 3341 (loudness metering, "EBU mode"), Table 1, minimum
// requirements for integrated loudness, with its tolerance of ±0.1 LU; its true-peak cases
// allow +0.2/−0.4 dB. ITU-R BS.1770-4 defines the measure: a 1 kHz sine of peak level X dBFS
// in both channels of a stereo file reads X LUFS (the K-filter's gain of about +0.69 dB at
// 1 kHz and the constant −0.691 dB cancel).
#include "core/loudness.h"
#include "core/settings.h"
#include "core/store.h"
#include "playback/loudnessbook.h"
#include "playback/loudnessmeter.h"
#include "playback/mediaplayer.h"
#include "playback/vlcplayer.h"
#include "support/audiocapture.h"
#include "support/busyloops.h"
#include "support/soundfixtures.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <ebur128.h>

#include <cmath>
#include <random>
#include <csignal>
#include <sched.h>
#include <sys/types.h>

using namespace vododa;
using namespace vododa::test;

namespace {

const QString Program = QStringLiteral(VODODA_PROGRAM);

// Waits until the book has nothing left to measure, for as long as it makes progress: an
// answer comes in, or the measuring process gets processor time. False when neither happened
// for stallMs (the measuring stands still), however busy the machine.
bool waitWhileProgressing(LoudnessBook &book, int stallMs = 60000)
{
    QElapsedTimer still;
    still.start();
    int answers = book.answerCount();
    qint64 pid = 0;
    long long ticks = -1;
    while (!book.isIdle()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
        const qint64 nowPid = book.measuringPid();
        const long long nowTicks = processorTicks(nowPid);
        if (book.answerCount() != answers || nowPid != pid || nowTicks > ticks) {
            answers = book.answerCount();
            pid = nowPid;
            ticks = nowTicks;
            still.restart();
        } else if (still.hasExpired(stallMs)) {
            return false;
        }
    }
    return true;
}

// Whether the process has been sent SIGKILL (pending, or already ended).
bool killSent(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return true; // gone
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("State:") && line.contains("zombie"))
            return true;
        if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            if (ok && (mask & (1ull << (SIGKILL - 1))))
                return true;
        }
    }
    return false;
}

// The nice value and scheduling policy of a process (its main thread), once it runs the
// program (the priority is lowered before the program starts).
struct Priority {
    int nice = 0;
    int policy = -1;
};
std::optional<Priority> priorityOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 17)
        return std::nullopt;
    Priority p;
    p.nice = fields[16].toInt(); // the 19th field
    p.policy = sched_getscheduler(pid_t(pid));
    return p;
}

struct Segment {
    double seconds;
    double peakDb; // the sine's peak level in dBFS
};

// The 16-bit samples of a sine of freqHz at the segments' levels, one after another, starting
// at phase (radians), with no fades (the standard's test signals have none).
std::vector<qint16> sineSamples(const QList<Segment> &segments, double freqHz, int rate,
                                double phase = 0.0)
{
    std::vector<qint16> out;
    long n = 0;
    for (const Segment &s : segments) {
        const double amplitude = std::pow(10.0, s.peakDb / 20.0);
        const long frames = std::lround(s.seconds * rate);
        for (long i = 0; i < frames; ++i, ++n) {
            const double v = amplitude * std::sin(2 * M_PI * freqHz * n / rate + phase);
            out.push_back(qint16(std::lround(std::clamp(v, -1.0, 32767.0 / 32768) * 32768)));
        }
    }
    return out;
}

// A 16-bit PCM WAV of the samples, the same in every channel.
bool writeWav(const QString &path, const std::vector<qint16> &mono, int channels, int rate)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&f);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 bytes = quint32(mono.size() * channels * 2);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(channels) << quint32(rate)
        << quint32(rate * channels * 2) << quint16(channels * 2) << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    for (qint16 s : mono)
        for (int c = 0; c < channels; ++c)
            out << s;
    return out.status() == QDataStream::Ok;
}

// Integrated loudness of samples as heard on both loudspeakers, measured directly.
double directLoudness(const float *samples, size_t count, int rate)
{
    ebur128_state *st = ebur128_init(1, rate, EBUR128_MODE_I);
    ebur128_set_channel(st, 0, EBUR128_DUAL_MONO);
    ebur128_add_frames_float(st, samples, count);
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return lufs;
}

} // namespace

class TestLoudnessSound : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void meterReadsTheStandardsFigures_data();
    void meterReadsTheStandardsFigures();
    void meterReadsTruePeakNotSamplePeak_data();
    void meterReadsTruePeakNotSamplePeak();
    void meterMeasuresNoiseAsDecoded();
    void meterMeasuresMidiThroughTheSynthesizer();
    void meterTellsSilenceFromFailure();
    void meterRunsFasterThanRealTime();

    void bookKeepsMeasurementsInTheStore();
    void bookMeasuresAChangedFileAgain();
    void bellHoldsMeasurementOff();
    void measuresInALowPriorityProcessOfItsOwn();
    void nearBellsKeepMeasurementOff();
    void aMeasuringProcessThatDiesCostsOnlyItsFile();
    void withoutTheProgramNothingIsMeasured();
    void captionsAndOutliersOfAPlan();

    void evenedBellsSoundEquallyLoud();
    void withEveningOffBellsSoundAsBefore();

private:
    QString file(const QString &name) const { return dir_.filePath(name); }
    // Plays the file as a bell at full volume and returns the integrated loudness of what the
    // sink played (its steady middle), nothing when it was not heard.
    std::optional<double> heardLoudness(VlcPlayer &player, const QString &path);

    QTemporaryDir dir_;
};

void TestLoudnessSound::initTestCase()
{
    QVERIFY(dir_.isValid());
}

void TestLoudnessSound::meterReadsTheStandardsFigures_data()
{
    QTest::addColumn<QList<Segment>>("segments");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("lufs");

    // EBU Tech 3341, Table 1, cases 1 to 5 (stereo, 48 kHz, 1 kHz sine).
    QTest::newRow("3341 case 1: -23 dBFS") << QList<Segment>{{20, -23}} << 2 << -23.0;
    QTest::newRow("3341 case 2: -33 dBFS") << QList<Segment>{{20, -33}} << 2 << -33.0;
    QTest::newRow("3341 case 3: relative gate")
        << QList<Segment>{{10, -36}, {60, -23}, {10, -36}} << 2 << -23.0;
    QTest::newRow("3341 case 4: absolute and relative gate")
        << QList<Segment>{{10, -72}, {10, -36}, {60, -23}, {10, -36}, {10, -72}} << 2 << -23.0;
    QTest::newRow("3341 case 5: -26/-20/-26 dBFS")
        << QList<Segment>{{20, -26}, {20.1, -20}, {20, -26}} << 2 << -23.0;
    // A mono file reaches both loudspeakers: it reads as the stereo file of case 1 does.
    QTest::newRow("mono -23 dBFS, heard on both channels")
        << QList<Segment>{{20, -23}} << 1 << -23.0;
}

void TestLoudnessSound::meterReadsTheStandardsFigures()
{
    QFETCH(QList<Segment>, segments);
    QFETCH(int, channels);
    QFETCH(double, lufs);
    const QString path = file(QStringLiteral("case.wav"));
    QVERIFY(writeWav(path, sineSamples(segments, 1000, 48000), channels, 48000));

    LoudnessMeter meter;
    QVERIFY(meter.isReady());
    LoudnessReading r;
    QCOMPARE(meter.measure(path, &r), LoudnessMeter::Outcome::Measured);
    QVERIFY(r.lufs);
    QVERIFY2(std::abs(*r.lufs - lufs) <= 0.1, qPrintable(QString::number(*r.lufs)));
    double total = 0;
    for (const Segment &s : segments)
        total += s.seconds;
    // The whole file was measured (the transcoder may leave out its last block, some 50 ms).
    QVERIFY2(std::abs(meter.lastSeconds() - total) < 0.1,
             qPrintable(QString::number(meter.lastSeconds())));
}

void TestLoudnessSound::meterReadsTruePeakNotSamplePeak_data()
{
    QTest::addColumn<double>("freqHz");
    QTest::addColumn<double>("phase");
    QTest::addColumn<double>("truePeak");

    QTest::newRow("1 kHz at -6 dBFS") << 1000.0 << 0.0 << -6.0;
    // A quarter of the sampling rate, 45° off: every sample lies at 0.707 of the peak
    // (-9 dBFS), the waveform between them reaches -6 dBFS.
    QTest::newRow("12 kHz at 48 kHz, samples 3 dB below the peak") << 12000.0 << M_PI / 4 << -6.0;
}

void TestLoudnessSound::meterReadsTruePeakNotSamplePeak()
{
    QFETCH(double, freqHz);
    QFETCH(double, phase);
    QFETCH(double, truePeak);
    const QString path = file(QStringLiteral("peak.wav"));
    QVERIFY(writeWav(path, sineSamples({{5, -6}}, freqHz, 48000, phase), 2, 48000));

    LoudnessMeter meter;
    LoudnessReading r;
    QCOMPARE(meter.measure(path, &r), LoudnessMeter::Outcome::Measured);
    QVERIFY2(r.truePeak <= truePeak + 0.2 && r.truePeak >= truePeak - 0.4,
             qPrintable(QString::number(r.truePeak)));
}

void TestLoudnessSound::meterMeasuresNoiseAsDecoded()
{
    // White noise at about -20 dBFS RMS, mono, 44.1 kHz: the meter reads what libebur128 reads
    // of the very samples in the file, so nothing is lost or altered on the way through the
    // decoder (a dropped block, a wrong channel count or sample format would show).
    constexpr int Rate = 44100;
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0.0, 0.1);
    std::vector<qint16> samples(Rate * 8);
    std::vector<float> asRead(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = qint16(std::clamp(std::lround(gauss(random) * 32768), -32768L, 32767L));
        asRead[i] = samples[i] / 32768.0f;
    }
    const QString path = file(QStringLiteral("noise.wav"));
    QVERIFY(writeWav(path, samples, 1, Rate));
    const double expected = directLoudness(asRead.data(), asRead.size(), Rate);

    LoudnessMeter meter;
    LoudnessReading r;
    QCOMPARE(meter.measure(path, &r), LoudnessMeter::Outcome::Measured);
    QVERIFY(r.lufs);
    QVERIFY2(std::abs(*r.lufs - expected) < 0.05,
             qPrintable(QStringLiteral("%1 vs %2").arg(*r.lufs).arg(expected)));
}

void TestLoudnessSound::meterMeasuresMidiThroughTheSynthesizer()
{
    const QString path = file(QStringLiteral("tune.mid"));
    QVERIFY(writeMidiFile(path, {{60, 110, 480}, {64, 110, 480}, {67, 110, 960}}));
    const QString soft = file(QStringLiteral("soft.mid"));
    QVERIFY(writeMidiFile(soft, {{60, 20, 480}, {64, 20, 480}, {67, 20, 960}}));

    LoudnessMeter meter;
    LoudnessReading loud, quiet;
    QCOMPARE(meter.measure(path, &loud), LoudnessMeter::Outcome::Measured);
    QCOMPARE(meter.measure(soft, &quiet), LoudnessMeter::Outcome::Measured);
    QVERIFY(loud.lufs && quiet.lufs);
    QVERIFY(meter.lastSeconds() > 1.5);
    QVERIFY2(*loud.lufs > -50 && *loud.lufs < 0, qPrintable(QString::number(*loud.lufs)));
    // The notes' velocity is what the synthesizer plays: far softer.
    QVERIFY2(*quiet.lufs < *loud.lufs - 6,
             qPrintable(QStringLiteral("%1 vs %2").arg(*quiet.lufs).arg(*loud.lufs)));
}

void TestLoudnessSound::meterTellsSilenceFromFailure()
{
    const QString silent = file(QStringLiteral("silent.wav"));
    QVERIFY(writeWav(silent, std::vector<qint16>(44100 * 2, 0), 2, 44100));
    const QString garbage = file(QStringLiteral("garbage.mp3"));
    {
        QFile f(garbage);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(30000, '\x5a'));
    }

    LoudnessMeter meter;
    LoudnessReading r;
    r.lufs = 1.0;
    QCOMPARE(meter.measure(silent, &r), LoudnessMeter::Outcome::Measured);
    QVERIFY(!r.lufs);
    QCOMPARE(loudnessText(r), QStringLiteral("无声"));
    QCOMPARE(meter.measure(garbage, &r), LoudnessMeter::Outcome::Failed);
    QCOMPARE(meter.measure(file(QStringLiteral("nothere.wav")), &r),
             LoudnessMeter::Outcome::Failed);
}

void TestLoudnessSound::meterRunsFasterThanRealTime()
{
    const QString path = file(QStringLiteral("long.wav"));
    QVERIFY(writeWav(path, sineSamples({{60, -20}}, 440, 44100), 2, 44100));
    LoudnessMeter meter;
    QElapsedTimer timer;
    timer.start();
    LoudnessReading r;
    QCOMPARE(meter.measure(path, &r), LoudnessMeter::Outcome::Measured);
    const double took = timer.elapsed() / 1000.0;
    qInfo("60 s of sound measured in %.2f s", took);
    // Played in real time this would take 60 s; decoding as fast as it goes takes a fraction,
    // also on a busy machine.
    QVERIFY2(took < 30, qPrintable(QString::number(took)));
    QVERIFY(std::abs(meter.lastSeconds() - 60) < 0.1);
}

void TestLoudnessSound::bookKeepsMeasurementsInTheStore()
{
    QTemporaryDir home;
    const QString storePath = home.filePath(QStringLiteral("data.dat"));
    {
        Store store(storePath);
        QVERIFY(store.prepare());
    }
    const QString tone = file(QStringLiteral("kept.wav"));
    QVERIFY(writeWav(tone, sineSamples({{3, -23}}, 1000, 44100), 2, 44100));
    const QString list = file(QStringLiteral("kept.m3u"));
    QVERIFY(writeM3u(list, {tone}));

    {
        LoudnessBook book(storePath, Program);
        book.start();
        QVERIFY(!book.readingOf(tone)); // not yet: put in line
        book.measureLater(list);        // a playlist is not measured
        QVERIFY(waitWhileProgressing(book));
        const auto r = book.readingOf(tone);
        QVERIFY(r && r->lufs);
        QVERIFY(std::abs(*r->lufs + 23) < 0.2);
        QVERIFY(!book.readingOf(list));
        QCOMPARE(book.measuredCount(), 1);
    }
    // Another run of the program: known from the store at once, nothing measured again.
    LoudnessBook again(storePath, Program);
    QSignalSpy loaded(&again, &LoudnessBook::loaded);
    again.start();
    QVERIFY(loaded.wait(10000));
    const auto r = again.readingOf(tone);
    QVERIFY(r && r->lufs);
    QVERIFY(waitWhileProgressing(again));
    QCOMPARE(again.measuredCount(), 0);
}

void TestLoudnessSound::bookMeasuresAChangedFileAgain()
{
    const QString path = file(QStringLiteral("changes.wav"));
    QVERIFY(writeWav(path, sineSamples({{3, -30}}, 1000, 44100), 2, 44100));
    LoudnessBook book{QString(), Program};
    book.start();
    book.measureLater(path);
    QVERIFY(waitWhileProgressing(book));
    const auto before = book.readingOf(path);
    QVERIFY(before && before->lufs);
    QVERIFY(std::abs(*before->lufs + 30) < 0.2);

    // The same name, another sound (and another length): the old figure no longer holds.
    QVERIFY(writeWav(path, sineSamples({{4, -12}}, 1000, 44100), 2, 44100));
    QVERIFY(!book.readingOf(path));
    QVERIFY(waitWhileProgressing(book));
    const auto after = book.readingOf(path);
    QVERIFY(after && after->lufs);
    QVERIFY(std::abs(*after->lufs + 12) < 0.2);
}

void TestLoudnessSound::bellHoldsMeasurementOff()
{
    const QString path = file(QStringLiteral("held.wav"));
    QVERIFY(writeWav(path, sineSamples({{3, -20}}, 1000, 44100), 2, 44100));
    LoudnessBook book{QString(), Program};
    book.setBellHold(1500);
    book.start();
    book.setEvening(true, -16);
    // A bell about to ring: not measured, plays as it is, and is measured once it is over.
    QCOMPARE(book.levelFor(path), 1.0f);
    QTest::qWait(800);
    QCOMPARE(book.measuredCount(), 0);
    QVERIFY(waitWhileProgressing(book));
    QCOMPARE(book.measuredCount(), 1);
    // Measured: the next bell from it is brought to the target (4 dB up).
    QVERIFY(std::abs(book.levelFor(path) - std::pow(10.0, 4.0 / 20)) < 0.05);
    book.setEvening(false, -16);
    QCOMPARE(book.levelFor(path), 1.0f);
}

void TestLoudnessSound::measuresInALowPriorityProcessOfItsOwn()
{
    const QString path = file(QStringLiteral("lowpriority.wav"));
    QVERIFY(writeWav(path, sineSamples({{60, -20}}, 440, 44100), 2, 44100));
    LoudnessBook book{QString(), Program};
    book.start();
    book.measureLater(path);
    // Seen while it runs the program: started from the program's file, not a thread here.
    std::optional<Priority> seen;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const qint64 pid = book.measuringPid();
            if (pid <= 0 || pid == QCoreApplication::applicationPid())
                return false;
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() !=
                QFileInfo(Program).canonicalFilePath())
                return false;
            seen = priorityOf(pid);
            return seen.has_value();
        },
        60000));
    QCOMPARE(seen->nice, 19);
    QCOMPARE(seen->policy, SCHED_BATCH); // an ordinary policy, never SCHED_IDLE
    QVERIFY(waitWhileProgressing(book));
    const auto r = book.readingOf(path);
    QVERIFY(r && r->lufs);
    QVERIFY2(std::abs(*r->lufs + 20) < 1.0, qPrintable(QString::number(*r->lufs)));
}

void TestLoudnessSound::nearBellsKeepMeasurementOff()
{
    const QString longFile = file(QStringLiteral("cutshort.wav"));
    QVERIFY(writeWav(longFile, sineSamples({{240, -20}}, 440, 44100), 2, 44100));
    bool bellNear = true;
    LoudnessBook book{QString(), Program};
    book.setQuietWhen([&] { return bellNear; });
    book.start();
    book.measureLater(longFile);

    // A bell near: nothing starts.
    QTest::qWait(2500);
    QCOMPARE(book.measuringPid(), 0);
    QCOMPARE(book.answerCount(), 0);

    // Out of the bell's way: it starts; a bell coming near kills it within the second, and
    // the file is measured in full afterwards.
    bellNear = false;
    qint64 pid = 0;
    QVERIFY(QTest::qWaitFor([&] { return (pid = book.measuringPid()) > 0; }, 10000));
    // Held where it is, as a slow or busy machine holds it: an idle one may measure the whole
    // file before the next second's check.
    QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
    bellNear = true;
    QVERIFY(QTest::qWaitFor([&] { return processorTicks(pid) < 0 && book.measuringPid() == 0; },
                            5000));
    QCOMPARE(book.answerCount(), 0);
    QVERIFY(!book.isIdle());

    // A bell cued (the player asks for its level) yields at once, without waiting for the tick.
    bellNear = false;
    QVERIFY(QTest::qWaitFor([&] { return (pid = book.measuringPid()) > 0; }, 10000));
    book.holdFor(3000);
    // Killed there and then (not at the next second's look), however long the system takes
    // to end it on a busy machine.
    QVERIFY(killSent(pid));
    QVERIFY(QTest::qWaitFor([&] { return processorTicks(pid) < 0; }, 30000));

    QVERIFY(waitWhileProgressing(book));
    QCOMPARE(book.measuredCount(), 1);
    QVERIFY(book.readingOf(longFile));
}

void TestLoudnessSound::aMeasuringProcessThatDiesCostsOnlyItsFile()
{
    const QString dies = file(QStringLiteral("dies.wav"));
    const QString next = file(QStringLiteral("next.wav"));
    QVERIFY(writeWav(dies, sineSamples({{240, -20}}, 440, 44100), 2, 44100));
    QVERIFY(writeWav(next, sineSamples({{2, -25}}, 440, 44100), 2, 44100));
    AppSettings settings(dir_.path());
    LoudnessBook book{QString(), Program};
    book.start();
    book.measureLater(QStringList{dies, next});
    qint64 pid = 0;
    QVERIFY(QTest::qWaitFor([&] { return (pid = book.measuringPid()) > 0; }, 10000));
    QCOMPARE(book.measuringFile(), dies);
    // As a decoder that crashes on a file would end it.
    QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
    QVERIFY(waitWhileProgressing(book));
    QCOMPARE(book.captionFor(dies, settings), QStringLiteral("响度无法测量"));
    QVERIFY(book.readingOf(next));
}

void TestLoudnessSound::withoutTheProgramNothingIsMeasured()
{
    const QString path = file(QStringLiteral("noprogram.wav"));
    QVERIFY(writeWav(path, sineSamples({{2, -20}}, 440, 44100), 2, 44100));
    AppSettings settings(dir_.path());
    LoudnessBook book{QString(), dir_.filePath(QStringLiteral("no-such-program"))};
    book.start();
    book.setEvening(true, -16);
    book.measureLater(path);
    QTest::qWait(1500);
    QCOMPARE(book.captionFor(path, settings), QStringLiteral("响度待测"));
    QCOMPARE(book.levelFor(path), 1.0f); // plays as it is
}

void TestLoudnessSound::captionsAndOutliersOfAPlan()
{
    QTemporaryDir home;
    AppSettings settings(home.path());
    QVERIFY(settings.ensureDefaultIni());
    const QStringList levels = {QStringLiteral("-20"), QStringLiteral("-21"), QStringLiteral("-19"),
                                QStringLiteral("-8"), QStringLiteral("-35")};
    QStringList files;
    for (const QString &l : levels) {
        files << home.filePath(QStringLiteral("plan%1.wav").arg(l));
        QVERIFY(writeWav(files.last(), sineSamples({{3, l.toDouble()}}, 1000, 44100), 2, 44100));
    }
    // The first quick bell plays the loud file: a plan names it by its key.
    settings.quickbells[0].target = files[3];
    QVERIFY(writeM3u(home.filePath(QStringLiteral("list.m3u")), {files[0]}));

    LoudnessBook book{QString(), Program};
    book.start();
    QCOMPARE(book.captionFor(files[0], settings), QStringLiteral("响度待测"));
    QCOMPARE(book.captionFor(home.filePath(QStringLiteral("list.m3u")), settings), QString());
    QCOMPARE(book.captionFor(home.path(), settings), QString()); // a folder
    QCOMPARE(book.captionFor(home.filePath(QStringLiteral("gone.wav")), settings), QString());
    book.measureLater(files);
    QVERIFY(waitWhileProgressing(book));
    QCOMPARE(book.captionFor(files[0], settings), QStringLiteral("\u221220.0 LUFS"));
    QCOMPARE(book.captionFor(QStringLiteral("bell1"), settings), QStringLiteral("\u22128.0 LUFS"));

    // Median -20 LU: the quick bell 12 LU louder, the last 15 LU quieter; a playlist and a
    // file that is not there are left out.
    const QStringList plan = {files[0],
                              files[1],
                              QStringLiteral("bell1"),
                              files[2],
                              files[4],
                              home.filePath(QStringLiteral("list.m3u")),
                              home.filePath(QStringLiteral("gone.wav"))};
    QCOMPARE(book.outlierNotes(plan, settings),
             (QStringList{QString(), QString(), QStringLiteral("偏响 12.0 LU"), QString(),
                          QStringLiteral("偏轻 15.0 LU"), QString(), QString()}));
}

std::optional<double> TestLoudnessSound::heardLoudness(VlcPlayer &player, const QString &path)
{
    AudioCapture capture;
    if (!capture.start())
        return std::nullopt;
    capture.mark();
    player.setRepeatCount(1);
    player.setVolume(playervolume(100));
    player.setSource(path);
    QElapsedTimer timer;
    timer.start();
    while (player.playState() != 0 && timer.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    const double stopped = capture.elapsed();
    if (!QTest::qWaitFor([&] { return capture.recordedUntil() >= stopped + 0.3; }, 5000))
        return std::nullopt;
    const auto start = capture.onset(-80, 0);
    if (!start)
        return std::nullopt;
    // The middle of the bell: two seconds from half a second in.
    const QVector<float> heard = capture.samples(*start + 0.5, *start + 2.5);
    return directLoudness(heard.constData(), size_t(heard.size()), capture.sampleRate());
}

void TestLoudnessSound::evenedBellsSoundEquallyLoud()
{
    const QStringList bells = {file(QStringLiteral("quiet.wav")),
                               file(QStringLiteral("normal.wav")),
                               file(QStringLiteral("loud.wav"))};
    QVERIFY(writeWav(bells[0], sineSamples({{3.5, -40}}, 500, 44100), 2, 44100));
    QVERIFY(writeWav(bells[1], sineSamples({{3.5, -20}}, 1000, 44100), 1, 44100));
    QVERIFY(writeWav(bells[2], sineSamples({{3.5, -3}}, 2000, 44100), 2, 44100));

    LoudnessBook book{QString(), Program};
    book.setBellHold(0);
    book.start();
    book.measureLater(bells);
    QVERIFY(waitWhileProgressing(book));
    book.setEvening(true, -16);

    VlcPlayer player;
    QVERIFY(player.isReady());
    player.setAutoStart(true);
    player.setLevelling([&book](const QString &source) { return book.levelFor(source); });
    QList<double> heard;
    for (const QString &bell : bells) {
        const auto l = heardLoudness(player, bell);
        QVERIFY2(l, qPrintable(bell));
        heard << *l;
    }
    qInfo("heard: %.2f %.2f %.2f LUFS", heard[0], heard[1], heard[2]);
    const auto [low, high] = std::minmax_element(heard.begin(), heard.end());
    QVERIFY2(*high - *low <= 1.0, "the bells differ by more than 1 LU");
    // Near the target: the full volume (-0.2 dB) and the sink's own conversion aside.
    QVERIFY(std::abs(heard[1] + 16) < 1.0);
    player.stop();
    QVERIFY(VlcPlayer::waitForClosedSessions(10000));
}

void TestLoudnessSound::withEveningOffBellsSoundAsBefore()
{
    const QStringList bells = {file(QStringLiteral("quiet2.wav")),
                               file(QStringLiteral("loud2.wav"))};
    QVERIFY(writeWav(bells[0], sineSamples({{3.5, -40}}, 500, 44100), 2, 44100));
    QVERIFY(writeWav(bells[1], sineSamples({{3.5, -3}}, 2000, 44100), 2, 44100));

    LoudnessBook book{QString(), Program};
    book.setBellHold(0);
    book.start();
    book.measureLater(bells);
    QVERIFY(waitWhileProgressing(book));
    book.setEvening(false, -16);

    VlcPlayer player;
    player.setAutoStart(true);
    player.setLevelling([&book](const QString &source) { return book.levelFor(source); });
    for (const QString &bell : bells) {
        const auto measured = book.readingOf(bell);
        QVERIFY(measured && measured->lufs);
        const auto l = heardLoudness(player, bell);
        QVERIFY(l);
        // As the file is, at full volume (-0.2 dB).
        QVERIFY2(
            std::abs(*l - (*measured->lufs - 0.2)) < 0.5,
            qPrintable(QStringLiteral("%1 heard, %2 in the file").arg(*l).arg(*measured->lufs)));
    }
    player.stop();
    QVERIFY(VlcPlayer::waitForClosedSessions(10000));
}

QTEST_MAIN(TestLoudnessSound)
#include "test_loudness_sound.moc"
