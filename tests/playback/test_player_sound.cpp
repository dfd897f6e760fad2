// The libVLC player, heard on a PulseAudio null sink: levels, every kind of target, repeat
// counts, errors and stopping, checked on the recording of the sink's monitor.
#include "playback/vlcplayer.h"
#include "support/audiocapture.h"
#include "support/soundfixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <optional>

using namespace vododa;
using namespace vododa::test;

namespace {
constexpr double TonePeakDb = -6.0;
constexpr double ToneRmsDb = TonePeakDb - 3.0103; // level of the fixture tones at full volume
constexpr double HeardDb = -60.0;                  // anything above is sound, not silence

// Whether sound heard for `seconds` is what `tones` tones of 1 s in a row give. A lossy
// encoder may drop the last few dozen milliseconds; each entry of a playlist opens anew, so a
// short pause lies between two: about 0.1 s, up to 0.27 s measured with the machine busy (load
// 9 to 10 on 2 cores). The repetitions of one file follow one another without a pause.
constexpr double ItemPause = 0.35;
bool lastsAsLongAs(double seconds, int tones)
{
    return seconds > tones - 0.15 && seconds < tones + 0.05 + ItemPause * (tones - 1);
}
} // namespace

class TestPlayerSound : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void volumeSetsTheLevelHeard_data();
    void volumeSetsTheLevelHeard();
    void volumeChangesWhilePlaying();
    void newSourceStartsAtItsOwnLevel_data();
    void newSourceStartsAtItsOwnLevel();
    void everyTargetKindPlays_data();
    void everyTargetKindPlays();
    void repeatCountPlaysTheSourceThatOften_data();
    void repeatCountPlaysTheSourceThatOften();
    void unplayableSourcesReportAnError_data();
    void unplayableSourcesReportAnError();
    void withoutASoundServerAnErrorIsReported();
    void stopSilencesAtOnce_data();
    void stopSilencesAtOnce();
    void withoutAutoStartASourceWaitsForPlay();

private:
    QString file(const QString &name) const { return dir_.filePath(name); }
    // Gives the player a source the way the bell engine does (volume, repeat, then source)
    // and returns the moment it was given, in seconds on the recording's time line.
    double ring(const QString &source, int centibels, int repeat = 1);
    // Waits until the player has stopped by itself and the recording has caught up; returns
    // the moment the play state went to 0, nothing when it still plays after timeoutMs.
    [[nodiscard]] std::optional<double> waitUntilDone(int timeoutMs);
    // The frequencies of the 1 s tones heard from `from` on, in order. A tone is a stretch of
    // sound; one that lasts n seconds (items played without a pause) counts as n tones.
    QList<double> toneSequence(double from) const;
    void dumpOnFailure(const char *name);

    QTemporaryDir dir_;
    AudioCapture capture_;
    std::unique_ptr<VlcPlayer> player_;
};

void TestPlayerSound::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(writeToneWav(file("a440.wav"), 440, 1.0, TonePeakDb));
    QVERIFY(writeToneWav(file("b880.wav"), 880, 1.0, TonePeakDb));
    QVERIFY(writeToneWav(file("c660.wav"), 660, 1.0, TonePeakDb));
    QVERIFY(writeToneWav(file("long330.wav"), 330, 3.0, TonePeakDb));
    QVERIFY(encodeWithVlc(file("a440.wav"), file("a440.mp3"), QStringLiteral("mp3")));
    QVERIFY(encodeWithVlc(file("a440.wav"), file("a440.wma"), QStringLiteral("wma2")));
    QVERIFY(QFile::copy(file("a440.wma"), file("a440.asf")));
    QVERIFY(writeMidiFile(file("tune.mid"), {{60, 110, 240}, {64, 110, 240}, {67, 110, 240}, {72, 110, 480}}));
    QVERIFY(QFile::copy(file("tune.mid"), file("tune.midi")));
    QVERIFY(writeM3u(file("two.m3u"), {file("a440.wav"), file("b880.wav")}));
    // Names as schools give them: Chinese, with blanks, also inside a playlist (UTF-8).
    QVERIFY(QFile::copy(file("a440.wav"), file("上课 铃.wav")));
    QVERIFY(QFile::copy(file("b880.wav"), file("下课 铃.wav")));
    QVERIFY(writeM3u(file("铃声 列表.m3u"), {file("下课 铃.wav"), file("上课 铃.wav")}));
    QVERIFY(writeM3u(file("relative.m3u"), {QStringLiteral("b880.wav"), QStringLiteral("a440.wav")}));
    QVERIFY(writeAsx(file("two.asx"), {file("b880.wav"), file("a440.wav")}));
    QVERIFY(writeAsx(file("two.wax"), {file("a440.wav"), file("b880.wav")}));
    QFile garbage(file("garbage.mp3"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    QByteArray noise(40000, '\0');
    quint32 x = 12345;
    for (char &c : noise) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    garbage.write(noise);
    garbage.close();
    QVERIFY(writeM3u(file("missingfirst.m3u"), {file("nothere.wav"), file("b880.wav")}));
    QVERIFY(writeM3u(file("garbagefirst.m3u"), {file("garbage.mp3"), file("b880.wav")}));
    QVERIFY(writeM3u(file("allmissing.m3u"), {file("nothere.wav"), file("gone.wav")}));

    QString why;
    QVERIFY2(capture_.start(&why), qPrintable(why));
}

void TestPlayerSound::init()
{
    player_ = std::make_unique<VlcPlayer>();
    QVERIFY(player_->isReady());
    player_->setAutoStart(true);
}

void TestPlayerSound::cleanup()
{
    if (QTest::currentTestFailed())
        dumpOnFailure(QTest::currentTestFunction());
    player_.reset();
    // The next test starts on a player of its own once this one has been let go entirely
    // (the program has one player for its life; here libVLC would unload behind the next).
    QVERIFY(VlcPlayer::waitForClosedSessions(10000));
    QTest::qWait(100);
}

void TestPlayerSound::dumpOnFailure(const char *name)
{
    const QString path = QStringLiteral("%1/player_sound_%2.wav").arg(QStringLiteral(VODODA_BINARY_DIR), QString::fromLatin1(name));
    if (capture_.saveWav(path))
        qWarning("recording kept in %s (time line origin %.3f s before its end)", qPrintable(path),
                 capture_.recordedUntil());
}

double TestPlayerSound::ring(const QString &source, int centibels, int repeat)
{
    player_->setRepeatCount(repeat);
    player_->setVolume(centibels);
    const double at = capture_.elapsed();
    player_->setSource(source);
    return at;
}

std::optional<double> TestPlayerSound::waitUntilDone(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (player_->playState() != 0) {
        if (timer.elapsed() > timeoutMs)
            return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    const double stopped = capture_.elapsed();
    if (!QTest::qWaitFor([&] { return capture_.recordedUntil() >= stopped + 0.3; }, 5000))
        return std::nullopt;
    return stopped;
}

QList<double> TestPlayerSound::toneSequence(double from) const
{
    constexpr double Window = 0.01;
    constexpr int LongestPause = 3; // windows of silence that still belong to one stretch
    const double to = capture_.recordedUntil();
    QList<std::pair<double, double>> stretches;
    int quiet = LongestPause + 1;
    for (double t = from; t + Window <= to; t += Window) {
        if (capture_.rmsDb(t, t + Window) > HeardDb) {
            if (quiet > LongestPause)
                stretches.append({t, t + Window});
            else
                stretches.last().second = t + Window;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    QList<double> result;
    for (const auto &[begin, end] : stretches) {
        const double length = end - begin;
        if (length < 0.3)
            continue;
        const int tones = std::max(1, int(std::lround(length)));
        const double each = length / tones;
        for (int i = 0; i < tones; ++i) {
            const double middle = begin + (i + 0.5) * each;
            result << std::round(capture_.zeroCrossingFrequency(middle - 0.2 * each, middle + 0.2 * each));
        }
    }
    return result;
}

void TestPlayerSound::volumeSetsTheLevelHeard_data()
{
    QTest::addColumn<int>("bellVolume");
    QTest::newRow("100 %") << 100;
    QTest::newRow("50 %") << 50;
    QTest::newRow("0 %") << 0;
}

void TestPlayerSound::volumeSetsTheLevelHeard()
{
    QFETCH(int, bellVolume);
    const int cb = playervolume(bellVolume);
    capture_.mark();
    const double given = ring(file("c660.wav"), cb);
    QCOMPARE(player_->volume(), cb);
    QVERIFY(waitUntilDone(5000));

    const auto start = capture_.onset(-80, given);
    QVERIFY2(start, "nothing was heard");
    const double level = capture_.rmsDb(*start + 0.2, *start + 0.8);
    const double expected = ToneRmsDb + cb / 100.0;
    qInfo("bell volume %d %%: %.1f dBFS, expected %.1f", bellVolume, level, expected);
    QVERIFY2(std::abs(level - expected) < 1.5, qPrintable(QStringLiteral("level %1 dBFS").arg(level)));
    QCOMPARE(player_->volume(), cb);
}

void TestPlayerSound::volumeChangesWhilePlaying()
{
    // The fade-out at a bell's stop time lowers the volume of what plays.
    capture_.mark();
    const double given = ring(file("long330.wav"), playervolume(100));
    QTRY_VERIFY(capture_.onset(HeardDb, given).has_value());
    const auto start = capture_.onset(HeardDb, given);
    QTest::qWait(600);
    player_->setVolume(playervolume(50));
    QCOMPARE(player_->volume(), playervolume(50));
    const double lowered = capture_.elapsed();
    QTest::qWait(800);
    player_->stop();
    QTRY_VERIFY(capture_.recordedUntil() > lowered + 0.8);
    const double before = capture_.rmsDb(*start + 0.1, lowered - 0.1);
    const double after = capture_.rmsDb(lowered + 0.3, lowered + 0.7);
    qInfo("before %.1f dBFS, after %.1f dBFS", before, after);
    QVERIFY2(std::abs((before - after) - 20.0) < 1.5, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
}

void TestPlayerSound::newSourceStartsAtItsOwnLevel_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("a playing bell is stopped") << true;
    QTest::newRow("the previous bell has ended") << false;
}

void TestPlayerSound::newSourceStartsAtItsOwnLevel()
{
    // A loud bell, then a soft one at once: the soft one must not begin with a burst at the
    // loud one's level, not even for a few milliseconds.
    QFETCH(bool, stopFirst);
    capture_.mark();
    ring(file("a440.wav"), playervolume(100));
    if (stopFirst) {
        QTRY_VERIFY(capture_.onset(HeardDb, 0).has_value());
        QTest::qWait(300);
        player_->stop();
    } else {
        QVERIFY(waitUntilDone(5000));
    }
    const double given = ring(file("b880.wav"), playervolume(10));
    QVERIFY(waitUntilDone(5000));

    const double expected = ToneRmsDb + playervolume(10) / 100.0;
    const auto start = capture_.onset(-80, given + 0.05);
    QVERIFY2(start, "the second bell was not heard");
    // Its level from the very first window on, and no louder window anywhere after.
    const double first = capture_.peakWindowDb(*start, *start + 0.05, 0.005);
    const double loudest = capture_.peakWindowDb(given + 0.05, *start + 1.5, 0.005);
    const double body = capture_.rmsDb(*start + 0.2, *start + 0.8);
    qInfo("second bell: first 50 ms peak %.1f, loudest %.1f, body %.1f, expected %.1f dBFS", first, loudest, body,
          expected);
    QVERIFY2(std::abs(body - expected) < 1.5, qPrintable(QString::number(body)));
    QVERIFY2(loudest < expected + 2.0, qPrintable(QStringLiteral("burst at %1 dBFS").arg(loudest)));
}

void TestPlayerSound::everyTargetKindPlays_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QList<double>>("tones"); // 1 s tones heard in this order; empty: any sound

    QTest::newRow("wav") << "a440.wav" << QList<double>{440};
    QTest::newRow("Chinese name with a blank") << "上课 铃.wav" << QList<double>{440};
    QTest::newRow("mp3") << "a440.mp3" << QList<double>{440};
    QTest::newRow("wma") << "a440.wma" << QList<double>{440};
    QTest::newRow("asf") << "a440.asf" << QList<double>{440};
    QTest::newRow("mid") << "tune.mid" << QList<double>{};
    QTest::newRow("midi") << "tune.midi" << QList<double>{};
    QTest::newRow("m3u in order") << "two.m3u" << QList<double>{440, 880};
    QTest::newRow("m3u with relative entries") << "relative.m3u" << QList<double>{880, 440};
    QTest::newRow("m3u of Chinese names") << "铃声 列表.m3u" << QList<double>{880, 440};
    QTest::newRow("asx") << "two.asx" << QList<double>{880, 440};
    QTest::newRow("wax") << "two.wax" << QList<double>{440, 880};
    QTest::newRow("http stream") << "http" << QList<double>{440};
}

void TestPlayerSound::everyTargetKindPlays()
{
    QFETCH(QString, source);
    QFETCH(QList<double>, tones);
    HttpFileServer server;
    if (source == QLatin1String("http")) {
        QVERIFY(server.serve(file("a440.wav")));
        source = server.url();
    } else {
        source = file(source);
    }
    QSignalSpy errors(player_.get(), &MediaPlayer::error);
    capture_.mark();
    const double given = ring(source, playervolume(100));
    QCOMPARE(player_->source(), source);
    QCOMPARE(player_->playState(), 2);
    QVERIFY(waitUntilDone(10000));
    QCOMPARE(errors.count(), 0);

    const auto start = capture_.onset(HeardDb, given);
    QVERIFY2(start, "nothing was heard");
    qInfo("heard %.0f ms after the source was given", (*start - given) * 1000);
    QVERIFY(*start - given < 3.0);
    if (tones.isEmpty()) {
        QVERIFY(capture_.rmsDb(*start, *start + 1.0) > -40);
    } else {
        QCOMPARE(toneSequence(*start - 0.01), tones);
        const auto end = capture_.lastSound(HeardDb, *start);
        QVERIFY(end);
        QVERIFY2(lastsAsLongAs(*end - *start, int(tones.size())), qPrintable(QString::number(*end - *start)));
    }
}

void TestPlayerSound::repeatCountPlaysTheSourceThatOften_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<QList<double>>("tones");
    QTest::addColumn<double>("pauses"); // what the pauses between items may add up to at most
    QTest::newRow("once") << "a440.wav" << 1 << QList<double>{440} << 0.05;
    // The copies share one sound stream; the next one opens while the last plays out.
    QTest::newRow("three times") << "a440.wav" << 3 << QList<double>{440, 440, 440} << 0.05;
    QTest::newRow("a playlist twice") << "two.m3u" << 2 << QList<double>{440, 880, 440, 880} << 3 * ItemPause;
}

void TestPlayerSound::repeatCountPlaysTheSourceThatOften()
{
    QFETCH(QString, source);
    QFETCH(int, repeat);
    QFETCH(QList<double>, tones);
    QFETCH(double, pauses);
    capture_.mark();
    const double given = ring(file(source), playervolume(100), repeat);
    QTRY_VERIFY(capture_.onset(HeardDb, given).has_value());
    QTRY_COMPARE(player_->duration(), 1.0);
    QTest::qWait(int(500 * tones.size()));
    QCOMPARE(player_->playState(), 2);
    const auto stoppedAt = waitUntilDone(int(2000 * tones.size()) + 3000);
    QVERIFY(stoppedAt);

    const auto start = capture_.onset(HeardDb, given);
    const auto end = capture_.lastSound(HeardDb, given);
    QVERIFY(start && end);
    qInfo("heard for %.2f s", *end - *start);
    QVERIFY2(lastsAsLongAs(*end - *start, int(tones.size())), qPrintable(QString::number(*end - *start)));
    QVERIFY2(*end - *start < tones.size() + pauses, qPrintable(QString::number(*end - *start)));
    QCOMPARE(toneSequence(*start - 0.01), tones);
    // The play state went back to 0 soon after the last sound.
    qInfo("play state 0 %.0f ms after the last sound", (*stoppedAt - *end) * 1000);
    QVERIFY2(*stoppedAt - *end < 0.3, qPrintable(QString::number(*stoppedAt - *end)));
}

void TestPlayerSound::unplayableSourcesReportAnError_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("reports"); // one for each item that failed, not one per repetition
    QTest::addColumn<double>("heard"); // the tone that still plays, 0 for none

    QTest::newRow("garbage named .mp3") << "garbage.mp3" << 1 << 1 << 0.0;
    QTest::newRow("garbage named .mp3, repeated") << "garbage.mp3" << 200 << 1 << 0.0;
    QTest::newRow("missing file") << "nothere.wav" << 1 << 1 << 0.0;
    QTest::newRow("m3u whose first entry is missing") << "missingfirst.m3u" << 1 << 1 << 880.0;
    QTest::newRow("m3u whose first entry is garbage") << "garbagefirst.m3u" << 1 << 1 << 880.0;
    QTest::newRow("m3u of missing entries, repeated") << "allmissing.m3u" << 200 << 2 << 0.0;
    QTest::newRow("http server not there") << "http://127.0.0.1:9/none.wav" << 1 << 1 << 0.0;
}

void TestPlayerSound::unplayableSourcesReportAnError()
{
    QFETCH(QString, source);
    QFETCH(int, repeat);
    QFETCH(int, reports);
    QFETCH(double, heard);
    if (!source.startsWith(QLatin1String("http:")))
        source = file(source);
    QSignalSpy errors(player_.get(), &MediaPlayer::error);
    bool onUiThread = true;
    connect(player_.get(), &MediaPlayer::error, this, [&] { onUiThread &= QThread::currentThread() == thread(); });

    capture_.mark();
    const double given = ring(source, playervolume(100), repeat);
    QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 1, 5000);
    QVERIFY(onUiThread);
    QVERIFY(waitUntilDone(heard > 0 ? 5000 : 3000));
    QTest::qWait(200);
    QCOMPARE(errors.count(), reports);

    if (heard > 0) {
        const auto start = capture_.onset(HeardDb, given);
        QVERIFY2(start, "the next entry was not played");
        QCOMPARE(toneSequence(*start - 0.01), QList<double>{heard});
    } else {
        QVERIFY(capture_.silentBetween(given, 1e9, HeardDb));
    }
}

void TestPlayerSound::withoutASoundServerAnErrorIsReported()
{
    // The sound server is gone (or was never there): the bell cannot be heard, which the log
    // must tell, and the player must not hang.
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/native");
    QSignalSpy errors(player_.get(), &MediaPlayer::error);
    ring(file("a440.wav"), playervolume(100));
    const bool reported = QTest::qWaitFor([&] { return errors.count() > 0; }, 5000);
    qputenv("PULSE_SERVER", server);
    QVERIFY(reported);
    QVERIFY(waitUntilDone(3000));
    QCOMPARE(errors.count(), 1);
}

void TestPlayerSound::stopSilencesAtOnce_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("a file") << "long330.wav";
    QTest::newRow("a playlist") << "two.m3u";
}

void TestPlayerSound::stopSilencesAtOnce()
{
    QFETCH(QString, source);
    capture_.mark();
    const double given = ring(file(source), playervolume(100), 200);
    QTRY_VERIFY(capture_.onset(HeardDb, given).has_value());
    QTest::qWait(400);
    QCOMPARE(player_->playState(), 2);
    const double stopped = capture_.elapsed();
    player_->stop();
    QCOMPARE(player_->playState(), 0);
    QTest::qWait(800);
    QCOMPARE(player_->playState(), 0);
    QVERIFY(capture_.rmsDb(stopped - 0.3, stopped - 0.05) > -20);
    const auto last = capture_.lastSound(HeardDb, given);
    QVERIFY(last);
    qInfo("last sound %.0f ms after stop()", (*last - stopped) * 1000);
    QVERIFY2(*last - stopped < 0.1, qPrintable(QString::number(*last - stopped)));
}

void TestPlayerSound::withoutAutoStartASourceWaitsForPlay()
{
    player_->setAutoStart(false);
    capture_.mark();
    const double given = ring(file("a440.wav"), playervolume(100));
    QCOMPARE(player_->source(), file("a440.wav"));
    QTest::qWait(800);
    QCOMPARE(player_->playState(), 0);
    QVERIFY(capture_.silentBetween(given, 1e9, HeardDb));
    player_->play();
    QCOMPARE(player_->playState(), 2);
    QVERIFY(waitUntilDone(5000));
    QVERIFY(capture_.onset(HeardDb, given).has_value());
    // An empty source stops and stays stopped.
    player_->setAutoStart(true);
    const double again = ring(file("long330.wav"), playervolume(100));
    QTRY_VERIFY(capture_.onset(HeardDb, again).has_value());
    const double emptied = capture_.elapsed();
    player_->setSource(QString());
    QCOMPARE(player_->playState(), 0);
    QCOMPARE(player_->source(), QString());
    QTest::qWait(500);
    QVERIFY(capture_.silentBetween(emptied + 0.1, 1e9, HeardDb));
}

QTEST_GUILESS_MAIN(TestPlayerSound)
#include "test_player_sound.moc"
