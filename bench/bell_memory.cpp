// Whether the player's memory stays flat over a day of bells: the real player rings bells of
// every kind in turn into the sound server (a wav bell with a stop time, a MIDI bell with a
// stop time, a folder playlist with a stop time, a short wav bell that ends by itself), and
// the resident memory is read after each round. The first round (every kind once: libVLC's
// plugins, the soundfont, the sound server's connection) is the baseline; the growth after
// it is the figure. Also prints what the allocator holds, to tell a leak (in use grows) from
// memory the allocator keeps (free grows). Run it inside a PulseAudio daemon:
//   scripts/with-pulse build/bench/bench_bell_memory [--rounds N] [--seconds S]
// (default 100 rounds, i.e. 100 bells of every kind, each playing 1 s: about 8 minutes).
#include "playback/vlcplayer.h"
#include "support/soundfixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace vododa;
using namespace vododa::test;

namespace {

void waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

// Resident memory of this process in MB (VmRSS).
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The parts of it: anonymous (heap, stacks), file-backed (libraries), shared memory.
QByteArray residentParts()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    QByteArray parts;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:") || line.startsWith("RssFile:") ||
            line.startsWith("RssShmem:") || line.startsWith("Threads:"))
            parts += line.simplified() + ' ';
    }
    return parts.trimmed();
}

struct Bell {
    const char *kind;
    QString source;
    bool timed; // with a stop time: repeated, stopped after the bell's seconds
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, double fallback) {
        const int i = int(args.indexOf(name));
        return i >= 0 && i + 1 < args.size() ? std::max(0.1, args.at(i + 1).toDouble()) : fallback;
    };
    const int rounds = int(option(QStringLiteral("--rounds"), 100));
    const double seconds = option(QStringLiteral("--seconds"), 1.0);

    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("folder"));
    const QString wav = dir.filePath(QStringLiteral("bell.wav"));
    const QString shortWav = dir.filePath(QStringLiteral("short.wav"));
    const QString midi = dir.filePath(QStringLiteral("bell.mid"));
    const QString list = dir.filePath(QStringLiteral("temp1.m3u"));
    QStringList folder;
    for (int i = 0; i < 3; ++i)
        folder << dir.filePath(QStringLiteral("folder/%1.wav").arg(i));
    bool made = writeToneWav(wav, 440, 3.0) && writeToneWav(shortWav, 880, 0.4) &&
        writeMidiFile(midi, {{60, 100, 480}, {64, 100, 480}, {67, 100, 480}, {72, 100, 960}}) &&
        writeM3u(list, folder);
    for (int i = 0; i < folder.size(); ++i)
        made = made && writeToneWav(folder.at(i), 330 + 110 * i, 1.0);
    if (!made) {
        std::fprintf(stderr, "cannot make the bell sounds\n");
        return 1;
    }
    const Bell bells[] = {
        {"wav with a stop time", wav, true},
        {"MIDI with a stop time", midi, true},
        {"folder with a stop time", list, true},
        {"short wav", shortWav, false},
    };

    VlcPlayer player;
    if (!player.isReady()) {
        std::fprintf(stderr, "libVLC could not be started\n");
        return 1;
    }
    player.setAutoStart(true);
    int errors = 0;
    QObject::connect(&player, &MediaPlayer::error, [&errors] { ++errors; });

    const auto ring = [&](const Bell &bell) {
        player.setRepeatCount(bell.timed ? 200 : 1);
        player.setVolume(playervolume(30));
        player.setSource(bell.source);
        if (bell.timed) {
            pause(int(seconds * 1000));
            player.stop();
        } else {
            waitFor([&player] { return player.playState() == MediaPlayer::Stopped; }, 10000);
        }
        pause(200);
    };

    const double start = residentMb();
    std::printf("resident at start %.1f MB; %d rounds of %d bells, %.1f s each\n", start, rounds,
                int(std::size(bells)), seconds);
    for (const Bell &bell : bells)
        ring(bell);
    VlcPlayer::waitForClosedSessions(5000);
    pause(500);
    const double baseline = residentMb();
    std::printf("after the first bell of each kind %.1f MB (%s)\n", baseline,
                residentParts().constData());

    double highest = baseline;
    for (int round = 1; round < rounds; ++round) {
        for (const Bell &bell : bells)
            ring(bell);
        const double now = residentMb();
        highest = std::max(highest, now);
        if (round % 10 == 0 || round == rounds - 1) {
            const struct mallinfo2 m = mallinfo2();
            std::printf("round %3d: resident %.1f MB (%+.1f); %s; allocator: in use %.1f MB, free "
                        "%.1f MB\n",
                        round + 1, now, now - baseline, residentParts().constData(),
                        double(m.uordblks + m.hblkhd) / 1048576.0, double(m.fordblks) / 1048576.0);
            std::fflush(stdout);
        }
    }
    VlcPlayer::waitForClosedSessions(5000);
    pause(500);
    const double end = residentMb();
    if (qEnvironmentVariableIsSet("BELL_MEMORY_MALLOC_INFO"))
        malloc_info(0, stderr); // every arena of the allocator, as XML
    std::printf("bells: %d (%d per kind), player errors: %d\n", rounds * int(std::size(bells)),
                rounds, errors);
    std::printf("resident after the first round %.1f MB, at the end %.1f MB, highest %.1f MB: "
                "growth %+.1f MB\n",
                baseline, end, highest, end - baseline);
    return 0;
}
