// Does measuring loudness cost a bell any sound? Three bells (a 44.1 kHz wav, an mp3 and a
// 48 kHz wav in a folder of their own, each a steady tone) are played by the real player into
// the null sink while n busy loops keep every processor taken, and the recording of the sink's
// monitor gives each bell's onset (from the moment it was started) and every gap in it.
// Three rounds, each on fresh copies of the files (never measured before):
//   none     nothing is measured
//   program  measured as the program does it: every file put in line at start, the bells'
//            level asked of the book, nothing measured near or during a bell
//   beside   the worst case: long files measured all the time, through every bell
// Run it inside a PulseAudio daemon with a null sink:
//   scripts/with-pulse build/bench/bench_loudness_dropouts [--loops 8] [--seconds 20]
//       [--program build/vododa] [--rounds none,program,beside]
#include "core/musicfiles.h"
#include "playback/loudnessbook.h"
#include "playback/vlcplayer.h"
#include "support/audiocapture.h"
#include "support/busyloops.h"
#include "support/soundfixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

using namespace vododa;
using namespace vododa::test;

namespace {

struct Heard {
    double onsetMs = -1;  // from the start of the bell to its first sound
    double longestMs = 0; // the longest gap inside it
    int gaps = 0;         // gaps of more than 20 ms
    double gapMs = 0;     // their total
};

void spin(double seconds)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
}

Heard playOne(VlcPlayer &player, const QString &path, double seconds)
{
    Heard h;
    AudioCapture capture;
    if (!capture.start())
        return h;
    capture.mark();
    player.setRepeatCount(1);
    player.setVolume(playervolume(100));
    player.setSource(path);
    QElapsedTimer timer;
    timer.start();
    while (player.playState() == MediaPlayer::Playing && timer.elapsed() < (seconds + 30) * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    const double stopped = capture.elapsed();
    while (capture.recordedUntil() < stopped + 0.3 && timer.elapsed() < (seconds + 40) * 1000)
        spin(0.05);
    const auto first = capture.onset(-40.0);
    if (!first)
        return h; // not heard at all
    h.onsetMs = *first * 1000;
    // Every gap: 5 ms windows below -40 dBFS between the first sound and the last (an mp3
    // ends with its encoder's padding).
    const double end = std::min(*first + seconds, capture.lastSound(-40.0).value_or(0)) - 0.02;
    double t = *first + 0.02;
    while (t < end) {
        double at = 0;
        const double gap = capture.longestSilence(t, end, -40.0, &at);
        if (gap <= 0.020)
            break;
        ++h.gaps;
        h.gapMs += gap * 1000;
        h.longestMs = std::max(h.longestMs, gap * 1000);
        std::printf("    gap of %.0f ms at %.2f s\n", gap * 1000, at - *first);
        t = at + gap + 0.005;
    }
    return h;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, const QString &fallback) {
        const int i = int(args.indexOf(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
    };
    const int loops = option(QStringLiteral("--loops"), QStringLiteral("8")).toInt();
    const double seconds = option(QStringLiteral("--seconds"), QStringLiteral("20")).toDouble();
    const QString program = option(
        QStringLiteral("--program"),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../vododa")));

    {
        AudioCapture probe;
        QString why;
        if (!probe.start(&why)) {
            std::fprintf(stderr, "%s (run inside scripts/with-pulse)\n", qPrintable(why));
            return 1;
        }
    }

    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    if (!writeToneWav(tone, 440, seconds, -6.0)) {
        std::fprintf(stderr, "cannot write the tones\n");
        return 1;
    }
    std::printf("%d busy loops, bells of %.0f s, measured by %s\n", loops, seconds,
                qPrintable(program));
    const BusyLoops busy(loops);

    const QStringList rounds =
        option(QStringLiteral("--rounds"), QStringLiteral("none,program,beside")).split(',');
    for (const QString &round : rounds) {
        // Fresh files in a folder of the round's own: never measured before.
        const QString folder = dir.filePath(round);
        QDir().mkpath(folder + QStringLiteral("/more"));
        const QStringList bells = {folder + QStringLiteral("/bell.wav"),
                                   folder + QStringLiteral("/bell.mp3"),
                                   folder + QStringLiteral("/more/bell48k.wav")};
        writeToneWav(bells[0], 660, seconds, -6.0);
        encodeWithVlc(tone, bells[1], QStringLiteral("mp3"));
        writeToneWav(bells[2], 550, seconds, -6.0, 48000);
        QStringList others;
        for (int i = 0; i < 3; ++i) {
            others << folder + QStringLiteral("/long%1.wav").arg(i);
            writeToneWav(others.last(), 300 + 50 * i, 240, -20.0);
        }

        VlcPlayer player;
        player.setAutoStart(true);
        std::unique_ptr<LoudnessBook> book;
        if (round != QLatin1String("none")) {
            book = std::make_unique<LoudnessBook>(QString(), program);
            if (round == QLatin1String("program")) {
                LoudnessBook *b = book.get();
                player.setLevelling([b](const QString &s) { return b->levelFor(s); });
                b->setQuietWhen([&player] { return player.playState() == MediaPlayer::Playing; });
                b->start();
                b->measureLater(bells);
                b->measureLater(others);
            } else {
                book->start();
                book->measureLater(others);
            }
            spin(2.0);
        }
        std::printf("%s:\n", qPrintable(round));
        double worst = 0;
        for (const QString &bell : bells) {
            const bool measuring = book && book->measuringPid() > 0;
            const Heard h = playOne(player, bell, seconds);
            worst = std::max(worst, h.longestMs);
            if (h.onsetMs < 0)
                std::printf("  %-12s NOT HEARD\n", qPrintable(QFileInfo(bell).fileName()));
            else
                std::printf("  %-12s onset %5.0f ms, %d gaps over 20 ms, %.0f ms in all, "
                            "longest %.0f ms%s\n",
                            qPrintable(QFileInfo(bell).fileName()), h.onsetMs, h.gaps, h.gapMs,
                            h.longestMs, measuring ? " (measuring as it began)" : "");
            std::fflush(stdout);
            spin(2.0); // between bells: time for measuring in the program's round
        }
        player.stop();
        VlcPlayer::waitForClosedSessions(10000);
        std::printf("  longest gap of the round: %.0f ms; files measured: %d\n", worst,
                    book ? book->measuredCount() : 0);
    }
    return 0;
}
