// The player when the sound output stalls in the middle of a bell: the sink suspended by hand,
// or the sound server itself stopped (SIGSTOP on this test's own daemon). The program's
// thread never waits for it: every call of the player returns at once, a timer on that
// thread keeps firing, the stall is reported as the player's error within a few seconds, and
// once the output is back the next bell is heard on time and whole.
#include "playback/vlcplayer.h"
#include "support/audiocapture.h"
#include "support/soundfixtures.h"
#include "support/threadtime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <optional>
#include <sys/types.h>

using namespace vododa;
using namespace vododa::test;

namespace {
constexpr double HeardDb = -60.0;
// What a call of the player may take, and how long the program's thread may go without its
// timer firing, both less the time the thread stood ready waiting for a processor (which a
// busy machine makes long and which says nothing of the player). A call does not wait for
// anything; the timer's bound is far below a frozen window. Under the sanitizers every call
// takes several times its processor time, and the bounds grow with it.
constexpr qint64 CallBoundMs = 100 * VODODA_TEST_SLOWDOWN;
constexpr qint64 TimerGapBoundMs = 300 * VODODA_TEST_SLOWDOWN;
// The stall is reported within this (the output gives up after 2.5 s without progress).
constexpr int ReportedWithinMs = 6000;
// How late a bell rung once the output is back may be heard.
constexpr double OnTimeSeconds = 0.35;

// The PulseAudio daemon scripts/with-pulse started for this test: the pulseaudio process
// whose command line names this test's runtime folder.
pid_t ownSoundServer()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return 0;
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = cmdline.readAll();
        if (text.startsWith("pulseaudio") && text.contains(runtime))
            return pid;
    }
    return 0;
}

bool pactl(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), arguments);
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Notes the longest time between two firings of a 10 ms timer on the program's thread, less
// the thread's waits for a processor.
class TimerWatch {
public:
    TimerWatch()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
        timer_.start();
    }
    qint64 longestGapMs() const { return std::max(longest_, clock_.elapsedMs()); }

private:
    QTimer timer_;
    ThreadStopwatch clock_;
    qint64 longest_ = 0;
};
} // namespace

class TestPlayerStallSound : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stalledOutputNeverHoldsTheProgram_data();
    void stalledOutputNeverHoldsTheProgram();
    void bellStartedOnASuspendedSinkEndsWithAnError();
    void stopWhileAMidiFileLoadsReturnsAtOnce();

private:
    QString file(const QString &name) const { return dir_.filePath(name); }
    double ring(const QString &source, int repeat = 1);
    // Runs a call of the player; fails the test when it took longer than CallBoundMs.
    void timed(const char *what, const std::function<void()> &call);
    // Resumes the output (whichever way it was stalled), never leaving it stalled.
    void resumeOutput();

    QTemporaryDir dir_;
    AudioCapture capture_;
    std::unique_ptr<VlcPlayer> player_;
    pid_t server_ = 0;
    bool serverStopped_ = false;
    bool sinkSuspended_ = false;
};

void TestPlayerStallSound::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(writeToneWav(file("long330.wav"), 330, 3.0));
    QVERIFY(writeToneWav(file("a440.wav"), 440, 1.0));
    QVERIFY(writeToneWav(file("short660.wav"), 660, 0.5));
    QVERIFY(writeMidiFile(file("tune.mid"), {{60, 110, 240}, {64, 110, 240}, {67, 110, 480}}));
    server_ = ownSoundServer();
    QVERIFY2(server_ > 0,
             "the test's own PulseAudio daemon was not found (run it through scripts/with-pulse)");
    QString why;
    QVERIFY2(capture_.start(&why), qPrintable(why));
}

void TestPlayerStallSound::init()
{
    player_ = std::make_unique<VlcPlayer>();
    QVERIFY(player_->isReady());
    player_->setAutoStart(true);
    player_->setVolume(playervolume(100));
}

void TestPlayerStallSound::cleanup()
{
    resumeOutput();
    player_.reset();
    QVERIFY(VlcPlayer::waitForClosedSessions(5000));
}

void TestPlayerStallSound::resumeOutput()
{
    if (serverStopped_) {
        ::kill(server_, SIGCONT);
        serverStopped_ = false;
        // It first works through the connections that piled up meanwhile.
        QVERIFY(QTest::qWaitFor([] { return pactl({QStringLiteral("info")}); }, 10000));
    }
    if (sinkSuspended_) {
        QVERIFY(pactl(
            {QStringLiteral("suspend-sink"), QStringLiteral("bellout"), QStringLiteral("0")}));
        sinkSuspended_ = false;
    }
}

double TestPlayerStallSound::ring(const QString &source, int repeat)
{
    player_->setRepeatCount(repeat);
    const double at = capture_.elapsed();
    timed("setSource", [&] { player_->setSource(source); });
    return at;
}

void TestPlayerStallSound::timed(const char *what, const std::function<void()> &call)
{
    const ThreadStopwatch clock;
    call();
    const qint64 ms = clock.elapsedMs();
    qInfo("%s returned after %lld ms (and %lld ms waiting for a processor)", what, ms,
          clock.waitedForProcessorMs());
    QVERIFY2(ms < CallBoundMs,
             qPrintable(QStringLiteral("%1 took %2 ms").arg(QLatin1String(what)).arg(ms)));
}

void TestPlayerStallSound::stalledOutputNeverHoldsTheProgram_data()
{
    QTest::addColumn<bool>("stopServer"); // SIGSTOP the daemon; otherwise suspend the sink
    QTest::newRow("sink suspended") << false;
    QTest::newRow("sound server stopped") << true;
}

void TestPlayerStallSound::stalledOutputNeverHoldsTheProgram()
{
    QFETCH(bool, stopServer);
    QSignalSpy errors(player_.get(), &MediaPlayer::error);

    // A bell with a stop time plays; the output stalls under it.
    capture_.mark();
    const double given = ring(file("long330.wav"), 200);
    QTRY_VERIFY(capture_.onset(HeardDb, given).has_value());
    QTest::qWait(300);
    if (stopServer) {
        QCOMPARE(::kill(server_, SIGSTOP), 0);
        serverStopped_ = true;
    } else {
        QVERIFY(pactl(
            {QStringLiteral("suspend-sink"), QStringLiteral("bellout"), QStringLiteral("1")}));
        sinkSuspended_ = true;
    }

    {
        TimerWatch watch;
        // The stalled bell is noticed and reported; meanwhile the program runs on.
        QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 1, ReportedWithinMs);
        QCOMPARE(player_->playState(), 0);
        qInfo("longest timer gap while the first bell stalled: %lld ms", watch.longestGapMs());
        QVERIFY2(watch.longestGapMs() < TimerGapBoundMs,
                 qPrintable(QString::number(watch.longestGapMs())));
    }

    {
        // The operator tries again while the output still stalls: a new bell, a cue dropped,
        // the volume, stop. None of these waits for the output.
        TimerWatch watch;
        player_->setRepeatCount(200);
        timed("setSource (output stalled)", [&] { player_->setSource(file("long330.wav")); });
        QTest::qWait(1000); // its stream opens or its writes wait now
        timed("setVolume", [&] { player_->setVolume(playervolume(80)); });
        timed("duration", [&] { player_->duration(); });
        timed("cue", [&] { player_->cue(file("a440.wav")); });
        QTest::qWait(200);
        timed("stop", [&] { player_->stop(); });
        QCOMPARE(player_->playState(), 0);
        timed("setSource with a cue dropped", [&] { player_->setSource(file("long330.wav")); });
        QTest::qWait(200);
        timed("setSource empty", [&] { player_->setSource(QString()); });
        // The program closes while a bell stalls.
        player_->setSource(file("long330.wav"));
        QTest::qWait(300);
        timed("player destroyed", [&] { player_.reset(); });
        init();
        QTest::qWait(300);
        qInfo("longest timer gap while calling the stalled player: %lld ms", watch.longestGapMs());
        QVERIFY2(watch.longestGapMs() < TimerGapBoundMs,
                 qPrintable(QString::number(watch.longestGapMs())));
    }

    // The output comes back: the next bell sounds on time and whole.
    resumeOutput();
    if (stopServer) {
        // The recorder's own stream lost its footing while the server was stopped.
        capture_.stop();
        QString why;
        QVERIFY2(capture_.start(&why), qPrintable(why));
    }
    QTest::qWait(500);
    QSignalSpy nextErrors(player_.get(), &MediaPlayer::error); // the player made anew above
    player_->setVolume(playervolume(100));
    capture_.mark();
    const double next = ring(file("a440.wav"));
    if (!QTest::qWaitFor([&] { return capture_.onset(HeardDb, next).has_value(); }, 5000))
        QFAIL(qPrintable(QStringLiteral("not heard; play state %1, errors %2, recorded until %3 s")
                             .arg(player_->playState())
                             .arg(nextErrors.count())
                             .arg(capture_.recordedUntil() - next)));
    const double heard = *capture_.onset(HeardDb, next) - next;
    qInfo("next bell heard %.0f ms after it was given", heard * 1000);
    QVERIFY2(heard < OnTimeSeconds, qPrintable(QString::number(heard)));
    QTRY_COMPARE_WITH_TIMEOUT(player_->playState(), 0, 5000);
    QTRY_VERIFY(capture_.recordedUntil() > next + heard + 1.3);
    const auto last = capture_.lastSound(HeardDb, next);
    QVERIFY(last);
    QVERIFY2(*last - (next + heard) > 0.9, qPrintable(QString::number(*last - (next + heard))));
    QCOMPARE(std::round(capture_.zeroCrossingFrequency(next + heard + 0.2, next + heard + 0.8)),
             440.0);
    QCOMPARE(nextErrors.count(), 0);
}

void TestPlayerStallSound::bellStartedOnASuspendedSinkEndsWithAnError()
{
    // A short bell given while the output is suspended cannot be heard: it must end, with an
    // error, instead of playing on for ever.
    QVERIFY(
        pactl({QStringLiteral("suspend-sink"), QStringLiteral("bellout"), QStringLiteral("1")}));
    sinkSuspended_ = true;
    QSignalSpy errors(player_.get(), &MediaPlayer::error);
    TimerWatch watch;
    capture_.mark();
    ring(file("short660.wav"));
    QCOMPARE(player_->playState(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(errors.count() == 1, ReportedWithinMs);
    QCOMPARE(player_->playState(), 0);
    QVERIFY2(watch.longestGapMs() < TimerGapBoundMs,
             qPrintable(QString::number(watch.longestGapMs())));
}

void TestPlayerStallSound::stopWhileAMidiFileLoadsReturnsAtOnce()
{
    // A MIDI file loads its soundfont as it starts; stopping it then does not wait for that.
    for (int i = 0; i < 3; ++i) {
        ring(file("tune.mid"));
        QTest::qWait(20 + 60 * i);
        timed("stop while the soundfont loads", [&] { player_->stop(); });
        QCOMPARE(player_->playState(), 0);
    }
}

QTEST_MAIN(TestPlayerStallSound)
#include "test_playerstall_sound.moc"
