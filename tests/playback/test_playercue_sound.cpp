// A bell cued a moment before it rings, heard on the null sink: the cue itself is silent and
// leaves what plays alone (even the soundfont load of a MIDI file); the cued file then starts at once, from its first sample, at the
// volume and repeat count given after the cue; a cue for another file, or one that waited
// too long, is dropped and leaves no stream behind.
#include "playback/vlcplayer.h"
#include "support/audiocapture.h"
#include "support/soundfixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <optional>

using namespace vododa;
using namespace vododa::test;

namespace {
constexpr double TonePeakDb = -6.0;
constexpr double ToneRmsDb = TonePeakDb - 3.0103;
constexpr double HeardDb = -60.0;

// One WAV holding the sound of several (16-bit stereo, 44.1 kHz, as writeToneWav makes them).
bool joinWavs(const QString &out, const QStringList &parts)
{
    QByteArray pcm;
    for (const QString &part : parts) {
        QFile f(part);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        pcm += f.readAll().mid(44);
    }
    auto le = [](quint32 v, int bytes) {
        QByteArray b;
        for (int i = 0; i < bytes; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
        return b;
    };
    const QByteArray wav = "RIFF" + le(36 + pcm.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2)
                           + le(44100, 4) + le(44100 * 4, 4) + le(4, 2) + le(16, 2) + "data" + le(pcm.size(), 4) + pcm;
    QFile f(out);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(wav) == wav.size();
}

// Playback streams the sound server has open now.
int soundStreams()
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    p.waitForFinished(5000);
    return int(QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}
} // namespace

class TestPlayerCueSound : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cueIsSilentAndLeavesWhatPlaysAlone_data();
    void cueIsSilentAndLeavesWhatPlaysAlone();
    void cuedFileStartsAtOnceFromItsBeginning_data();
    void cuedFileStartsAtOnceFromItsBeginning();
    void cuedMidiStartsFasterThanUncued();
    void cueIsDropped_data();
    void cueIsDropped();

private:
    QString file(const QString &name) const { return dir_.filePath(name); }
    double ring(const QString &source, int centibels, int repeat = 1);
    // Waits until the player stopped by itself and the recording caught up.
    bool waitUntilDone(int timeoutMs);

    QTemporaryDir dir_;
    AudioCapture capture_;
    std::unique_ptr<VlcPlayer> player_;
};

void TestPlayerCueSound::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(writeToneWav(file("a440.wav"), 440, 0.3, TonePeakDb));
    QVERIFY(writeToneWav(file("b880.wav"), 880, 0.7, TonePeakDb));
    QVERIFY(writeToneWav(file("long330.wav"), 330, 3.0, TonePeakDb));
    // 0.3 s at 440 Hz, then 0.7 s at 880 Hz: its start shows whether it was heard from the first sample.
    QVERIFY(joinWavs(file("rising.wav"), {file("a440.wav"), file("b880.wav")}));
    QVERIFY(encodeWithVlc(file("rising.wav"), file("rising.mp3"), QStringLiteral("mp3")));
    QVERIFY(writeMidiFile(file("tune.mid"), {{60, 110, 240}, {64, 110, 240}, {67, 110, 240}, {72, 110, 240}}));
    QString why;
    QVERIFY2(capture_.start(&why), qPrintable(why));
}

void TestPlayerCueSound::init()
{
    player_ = std::make_unique<VlcPlayer>();
    QVERIFY(player_->isReady());
    player_->setAutoStart(true);
}

void TestPlayerCueSound::cleanup()
{
    if (QTest::currentTestFailed()) {
        const QString path = QStringLiteral("%1/playercue_%2.wav")
                                 .arg(QStringLiteral(VODODA_BINARY_DIR), QString::fromLatin1(QTest::currentTestFunction()));
        if (capture_.saveWav(path))
            qWarning("recording kept in %s", qPrintable(path));
    }
    player_.reset();
    // The next test starts on a player of its own once this one has been let go entirely
    // (the program has one player for its life; here libVLC would unload behind the next).
    QVERIFY(VlcPlayer::waitForClosedSessions(10000));
    QTest::qWait(100);
}

double TestPlayerCueSound::ring(const QString &source, int centibels, int repeat)
{
    // As the bell engine rings: stop what plays, then level, repeat count and source.
    if (player_->playState() == MediaPlayer::Playing)
        player_->stop();
    player_->setRepeatCount(repeat);
    player_->setVolume(centibels);
    const double at = capture_.elapsed();
    player_->setSource(source);
    return at;
}

bool TestPlayerCueSound::waitUntilDone(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (player_->playState() != 0) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    const double stopped = capture_.elapsed();
    return QTest::qWaitFor([&] { return capture_.recordedUntil() >= stopped + 0.3; }, 5000);
}

void TestPlayerCueSound::cueIsSilentAndLeavesWhatPlaysAlone_data()
{
    // (That a cue alone is silent the other tests check on the way.)
    QTest::addColumn<QString>("cued");
    QTest::newRow("wav cued") << "rising.wav";
    QTest::newRow("MIDI cued") << "tune.mid";
}

void TestPlayerCueSound::cueIsSilentAndLeavesWhatPlaysAlone()
{
    QFETCH(QString, cued);
    capture_.mark();
    ring(file("long330.wav"), playervolume(100), 200);
    QTRY_VERIFY(capture_.onset(HeardDb, 0).has_value());
    QTest::qWait(300);
    const double cuedAt = capture_.elapsed();
    player_->cue(file(cued));
    QCOMPARE(player_->cuedSource(), file(cued));
    QTest::qWait(1200);
    const double checked = capture_.elapsed();
    QTRY_VERIFY(capture_.recordedUntil() > checked);
    QCOMPARE(player_->playState(), 2);
    QCOMPARE(player_->source(), file("long330.wav"));
    QCOMPARE(player_->cuedSource(), file(cued));

    // The bell that plays goes on as it was: its level steady, nothing of the cued file mixed in.
    const double before = capture_.rmsDb(cuedAt - 0.25, cuedAt);
    const double during = capture_.rmsDb(cuedAt + 0.1, checked);
    double quietest = 0;
    for (double t = cuedAt; t + 0.05 <= checked; t += 0.05)
        quietest = std::min(quietest, capture_.rmsDb(t, t + 0.05));
    qInfo("level before the cue %.2f dBFS, during %.2f, quietest 50 ms %.2f", before, during, quietest);
    QVERIFY(std::abs(before - ToneRmsDb) < 0.5);
    QVERIFY(std::abs(during - before) < 0.3);
    QVERIFY(quietest > before - 1.0);
    QVERIFY(std::abs(capture_.zeroCrossingFrequency(cuedAt, checked) - 330) < 3);
    QVERIFY(capture_.toneDb(880, cuedAt, checked) < -70);
    QVERIFY(capture_.toneDb(440, cuedAt, checked) < -70);
}

void TestPlayerCueSound::cuedFileStartsAtOnceFromItsBeginning_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("repeat");
    QTest::newRow("wav") << "rising.wav" << playervolume(100) << 1;
    QTest::newRow("wav at 50 %, twice") << "rising.wav" << playervolume(50) << 2;
    QTest::newRow("mp3") << "rising.mp3" << playervolume(100) << 1;
}

void TestPlayerCueSound::cuedFileStartsAtOnceFromItsBeginning()
{
    QFETCH(QString, source);
    QFETCH(int, volume);
    QFETCH(int, repeat);
    capture_.mark();
    // Cued at another volume and repeat count than the bell then gets.
    player_->setVolume(playervolume(100) - volume);
    player_->setRepeatCount(1 + repeat);
    player_->cue(file(source));
    // The bell clock cues a bell its lead time (3 s by default) before it rings; on a busy
    // machine opening an mp3 and its stream took more than a second.
    QTest::qWait(2500);
    const double given = ring(file(source), volume, repeat);
    QCOMPARE(player_->cuedSource(), QString());
    QCOMPARE(player_->playState(), 2);
    QVERIFY(waitUntilDone(3000 * repeat));
    // (The recording places a sample up to one block of the sink, some 10 ms, early.)
    QVERIFY(capture_.silentBetween(0, given - 0.03));

    const auto start = capture_.onset(HeardDb, given - 0.1);
    const auto end = capture_.lastSound(HeardDb, given);
    QVERIFY2(start && end, "nothing was heard");
    qInfo("heard %+.0f ms after the source was given, for %.3f s", (*start - given) * 1000, *end - *start);
    // An encoder puts a few dozen milliseconds of silence before the sound of an mp3.
    QVERIFY2(*start - given < (source.endsWith(QLatin1String(".mp3")) ? 0.08 : 0.04),
             qPrintable(QString::number(*start - given)));
    QVERIFY(*start - given > -0.03);
    // From its first sample: 440 Hz first, then 880 Hz, as long as the file, at its level from the first window.
    QCOMPARE(std::round(capture_.zeroCrossingFrequency(*start + 0.05, *start + 0.25)), 440.0);
    QCOMPARE(std::round(capture_.zeroCrossingFrequency(*start + 0.45, *start + 0.9)), 880.0);
    // (The encoder also loses the last few dozen milliseconds of an mp3, cued or not.)
    const double length = *end - *start;
    const double shortest = repeat * 1.0 - (source.endsWith(QLatin1String(".mp3")) ? 0.15 : 0.02);
    // Between two repetitions lies the pause of the next item's opening (up to 0.27 s measured
    // on a busy machine).
    QVERIFY2(length > shortest && length < repeat * 1.0 + 0.02 + 0.35 * (repeat - 1),
             qPrintable(QString::number(length)));
    const double expected = ToneRmsDb + volume / 100.0;
    QVERIFY(std::abs(capture_.rmsDb(*start + 0.45, *start + 0.9) - expected) < 1.0);
    QVERIFY(capture_.peakWindowDb(*start, *start + 0.05, 0.005) < expected + 1.0);
}

void TestPlayerCueSound::cuedMidiStartsFasterThanUncued()
{
    // A MIDI file needs its soundfont loaded before the first note: most of a second that a
    // cue takes out of the bell's start.
    const QString tune = file("tune.mid");
    capture_.mark();
    const double plain = ring(tune, playervolume(100));
    QVERIFY(waitUntilDone(5000));
    const auto plainStart = capture_.onset(HeardDb, plain);
    const auto plainEnd = capture_.lastSound(HeardDb, plain);
    QVERIFY(plainStart && plainEnd);

    QTest::qWait(200);
    const double cueAt = capture_.elapsed();
    player_->cue(tune);
    QTest::qWait(1200);
    const double cued = ring(tune, playervolume(100));
    QVERIFY(waitUntilDone(5000));
    const auto cuedStart = capture_.onset(HeardDb, cued - 0.1);
    const auto cuedEnd = capture_.lastSound(HeardDb, cued);
    QVERIFY(cuedStart && cuedEnd);
    QVERIFY(capture_.silentBetween(cueAt, cued - 0.03)); // nothing heard while it waited

    qInfo("MIDI heard %.0f ms after the source was given, %.0f ms when cued; lengths %.3f and %.3f s",
          (*plainStart - plain) * 1000, (*cuedStart - cued) * 1000, *plainEnd - *plainStart, *cuedEnd - *cuedStart);
    QVERIFY(*cuedStart - cued < 0.05);
    QVERIFY(*cuedStart - cued < *plainStart - plain);
    // The whole tune, from its first note.
    QVERIFY(std::abs((*cuedEnd - *cuedStart) - (*plainEnd - *plainStart)) < 0.03);
}

void TestPlayerCueSound::cueIsDropped_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("another file is given") << "other";
    QTest::newRow("an empty source is given") << "empty";
    QTest::newRow("nothing comes in time") << "timeout";
    QTest::newRow("a cue for another file") << "recue";
}

void TestPlayerCueSound::cueIsDropped()
{
    QFETCH(QString, how);
    QSignalSpy errors(player_.get(), &MediaPlayer::error);
    player_->setCueTimeout(how == QLatin1String("timeout") ? 600 : 10000);
    capture_.mark();
    player_->cue(file("a440.wav"));
    QTest::qWait(500);
    QCOMPARE(soundStreams(), 1); // the cue's stream, silent

    double given = -1;
    if (how == QLatin1String("other")) {
        given = ring(file("b880.wav"), playervolume(100));
    } else if (how == QLatin1String("empty")) {
        player_->setSource(QString());
    } else if (how == QLatin1String("recue")) {
        player_->cue(file("long330.wav"));
        QCOMPARE(player_->cuedSource(), file("long330.wav"));
        QTest::qWait(500);
        given = ring(file("long330.wav"), playervolume(100));
    }
    QTRY_COMPARE(player_->cuedSource(), QString());
    if (given >= 0) {
        QVERIFY(waitUntilDone(5000));
        QVERIFY(capture_.onset(HeardDb, given).has_value());
        QVERIFY(capture_.toneDb(440, 0, capture_.recordedUntil()) < -70); // the dropped file was never heard
    } else {
        QTest::qWait(300);
        QVERIFY(capture_.silentBetween(0, capture_.recordedUntil()));
    }
    // No stream is left open, so the output may sleep again.
    QTRY_COMPARE(soundStreams(), 0);
    QCOMPARE(errors.count(), 0);

    if (how != QLatin1String("timeout"))
        return;
    // The file plays as usual when it is given after its cue was dropped.
    const double later = ring(file("a440.wav"), playervolume(100));
    QVERIFY(waitUntilDone(5000));
    const auto start = capture_.onset(HeardDb, later);
    QVERIFY(start);
    QCOMPARE(std::round(capture_.zeroCrossingFrequency(*start + 0.05, *start + 0.25)), 440.0);
}

QTEST_GUILESS_MAIN(TestPlayerCueSound)
#include "test_playercue_sound.moc"
