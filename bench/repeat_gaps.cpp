// How long the pauses are between the repetitions of a bell with a stop time: the real player
// plays a short tone a number of times into the sound server's null sink; the recording of its
// monitor gives every stretch of silence between the first sound and the last. Prints each
// pause, then the longest and the total. Run it inside a PulseAudio daemon with a null sink:
//   scripts/with-pulse build/bench/bench_repeat_gaps [--seconds S] [--times N]
#include "playback/vlcplayer.h"
#include "support/audiocapture.h"
#include "support/soundfixtures.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace vododa;
using namespace vododa::test;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, double fallback) {
        const int i = int(args.indexOf(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toDouble() : fallback;
    };
    const double seconds = option(QStringLiteral("--seconds"), 0.5);
    const int times = int(option(QStringLiteral("--times"), 8));

    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    if (!writeToneWav(tone, 660, seconds, -6.0)) {
        std::fprintf(stderr, "cannot write the tone\n");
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
    player.setRepeatCount(times);
    capture.mark();
    player.setSource(tone);
    const double expected = seconds * times;
    while (capture.elapsed() < expected * 2 + 3.0 && player.playState() == MediaPlayer::Playing)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(500);
    QCoreApplication::processEvents();

    const auto first = capture.onset(-50.0);
    const auto last = capture.lastSound(-50.0);
    if (!first || !last) {
        std::printf("nothing heard\n");
        return 1;
    }
    // Silence in 5 ms steps; the tone's own 5 ms fades are not pauses.
    const double step = 0.005;
    double longest = 0.0, total = 0.0, run = 0.0;
    int pauses = 0;
    for (double t = *first; t < *last; t += step) {
        if (capture.rmsDb(t, t + step) < -50.0) {
            run += step;
            continue;
        }
        if (run > 0.012) {
            ++pauses;
            total += run;
            longest = std::max(longest, run);
            std::printf("pause of %.0f ms at %.2f s\n", run * 1000, t - *first);
        }
        run = 0.0;
    }
    std::printf(
        "%d × %.2f s: sound for %.2f s (%.2f s without pauses), %d pauses, longest %.0f ms, "
        "total %.0f ms\n",
        times, seconds, *last - *first, expected, pauses, longest * 1000, total * 1000);
    return 0;
}
