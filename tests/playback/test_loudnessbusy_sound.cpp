// A bell played while the loudness of other files is measured, with both processors kept busy
// by other programs: the measuring shares nothing with the player, so the bell has no gap.
// Run alone (both processors are taken while it runs), on PulseAudio and on PipeWire.
#include "core/musicfiles.h"
#include "playback/loudnessbook.h"
#include "playback/mediaplayer.h"
#include "playback/vlcplayer.h"
#include "support/audiocapture.h"
#include "support/busyloops.h"
#include "support/soundfixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <vector>

using namespace vododa;
using namespace vododa::test;

namespace {

const QString Program = QStringLiteral(VODODA_PROGRAM);

// One second of a 440 Hz sine at -20 dBFS, stereo 44.1 kHz, as a WAV file.
bool writeSecond(const QString &path)
{
    return writeToneWav(path, 440, 1.0, -20.0);
}

} // namespace

class TestLoudnessBusy : public QObject {
    Q_OBJECT

private slots:
    void aBellPlaysWhileAnotherFileIsMeasured();

private:
    QTemporaryDir dir_;
};

void TestLoudnessBusy::aBellPlaysWhileAnotherFileIsMeasured()
{
    // Files to measure that keep the measuring process at work for the whole bell: short
    // ones, so that it opens one file after another, loading libVLC's modules each time (in
    // the player's own process that held locks the player needed, and cost bells seconds).
    QStringList toMeasure;
    for (int i = 0; i < 40; ++i) {
        toMeasure << dir_.filePath(QStringLiteral("busy%1.wav").arg(i));
        QVERIFY(writeSecond(toMeasure.last()));
    }
    const QString bell = dir_.filePath(QStringLiteral("steady.wav"));
    QVERIFY(writeToneWav(bell, 660, 6.0, -6.0));

    const BusyLoops busy(2); // both processors taken, as on a busy bell PC
    QVERIFY(busy.running());
    LoudnessBook book{QString(), Program};
    book.start();
    book.measureLater(toMeasure);
    QVERIFY(QTest::qWaitFor([&] { return book.measuringPid() > 0; }, 30000));
    // Let it get well into decoding.
    QTest::qWait(1000);

    VlcPlayer player; // not told about the book: the measuring is not held off
    QVERIFY(player.isReady());
    player.setAutoStart(true);
    player.setRepeatCount(1);
    player.setVolume(playervolume(100));
    AudioCapture capture;
    QString why;
    QVERIFY2(capture.start(&why), qPrintable(why));
    capture.mark();
    const qint64 before = book.measuringPid();
    const long long ticksBefore = processorTicks(before);
    player.setSource(bell);
    QElapsedTimer timer;
    timer.start();
    while (player.playState() == MediaPlayer::Playing && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    const double stopped = capture.elapsed();
    QVERIFY(QTest::qWaitFor([&] { return capture.recordedUntil() >= stopped + 0.3; }, 10000));
    // The measurement ran all along the bell.
    QVERIFY(before > 0);
    QCOMPARE(book.measuringPid(), before);
    QVERIFY2(processorTicks(before) > ticksBefore, "the measuring process got no processor time");

    const auto first = capture.onset(-40.0);
    const auto last = capture.lastSound(-40.0);
    QVERIFY(first && last);
    QVERIFY2(*last - *first > 5.8, qPrintable(QString::number(*last - *first)));
    double at = 0;
    const double gap = capture.longestSilence(*first + 0.02, *last - 0.02, -40.0, &at);
    qInfo("bell heard for %.3f s, longest gap %.0f ms (at %.2f s)", *last - *first, gap * 1000,
          at - *first);
    if (gap > 0.020)
        capture.saveWav(QDir::temp().filePath(QStringLiteral("vododa-gap.wav")));
    QVERIFY2(gap <= 0.020, qPrintable(QStringLiteral("a gap of %1 ms").arg(gap * 1000)));
    player.stop();
    QVERIFY(VlcPlayer::waitForClosedSessions(10000));
}

QTEST_MAIN(TestLoudnessBusy)
#include "test_loudnessbusy_sound.moc"
