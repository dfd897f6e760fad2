// How long a bell takes to be heard: the time from giving the player its source to the
// first sample above -60 dBFS on the sound server's null sink. Run it inside a PulseAudio
// daemon with a null sink:
//   scripts/with-pulse build/bench/bench_onset_latency [runs]
#include "playback/vlcplayer.h"
#include "support/audiocapture.h"
#include "support/soundfixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace vododa;
using namespace vododa::test;

namespace {

// Polls `done` about every 2 ms while letting Qt deliver queued events from the player and the
// capture; on timeout it just returns, so the caller cannot tell a met condition from an expired
// wait.
void waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument gives 0 from atoi and is raised to 1; without an argument each file
    // is played 8 times.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 8;
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    const QString mid = dir.filePath(QStringLiteral("tune.mid"));
    const QString mp3 = dir.filePath(QStringLiteral("tone.mp3"));
    // The mp3 is encoded from the wav just written, so all three fixtures must succeed before
    // anything is played.
    if (!writeToneWav(wav, 660, 0.6) || !writeMidiFile(mid, {{60, 110, 240}, {67, 110, 240}})
        || !encodeWithVlc(wav, mp3, QStringLiteral("mp3"))) {
        std::fprintf(stderr, "cannot make the sound files\n");
        return 1;
    }
    AudioCapture capture;
    QString why;
    if (!capture.start(&why)) {
        std::fprintf(stderr, "%s (run inside scripts/with-pulse)\n", qPrintable(why));
        return 1;
    }
    VlcPlayer player;
    player.setAutoStart(true);
    player.setVolume(playervolume(100));

    std::printf("time from setSource to the first sound, %d runs each\n", runs);
    for (const QString &file : {wav, mp3, mid}) {
        QList<double> onsets;
        for (int i = 0; i < runs; ++i) {
            // Onset times are read from this mark, taken just before the source is given, so each
            // run measures from its own setSource.
            capture.mark();
            player.setSource(file);
            // Waits up to 10 s for the player's state to read 0 before the recording is searched.
            waitFor([&] { return player.playState() == 0; }, 10000);
            // The recording must reach 0.3 s past this point, up to 2 s more, so the whole bell is
            // in the buffer before the onset search.
            const double until = capture.elapsed() + 0.3;
            waitFor([&] { return capture.recordedUntil() >= until; }, 2000);
            // A run with nothing above -60 dBFS adds no value, so a file can end with fewer onsets
            // than runs.
            const auto onset = capture.onset(-60.0, 0.0);
            if (onset)
                onsets << *onset * 1000.0;
            QThread::msleep(200);
        }
        std::sort(onsets.begin(), onsets.end());
        QStringList texts;
        for (double ms : onsets)
            texts << QString::number(ms, 'f', 0);
        const QString name = QFileInfo(file).suffix();
        if (onsets.isEmpty()) {
            std::printf("%-4s nothing heard\n", qPrintable(name));
            continue;
        }
        // For an even count the index picks the upper middle value: 8 onsets give index 4, the
        // fifth smallest.
        std::printf("%-4s min %4.0f ms  median %4.0f ms  max %4.0f ms  (%s)\n", qPrintable(name), onsets.first(),
                    onsets[onsets.size() / 2], onsets.last(), qPrintable(texts.join(QLatin1Char(' '))));
    }
    return 0;
}
