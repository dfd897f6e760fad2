// How long building a folder playlist takes for a large music tree, next to `find` walking
// the same tree. 20,000 music files in 500 folders (20 folders of 24 sub-folders each, so no
// folder passes the 108 sub-folder limit), sub-folders included, caches warm.
//   bench_playlist_build [runs]
#include "core/clock.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "playback/playlists.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vododa;

namespace {

// Sorts its own copy; for an even count it returns the upper middle value, e.g. 7 runs give index
// 3, the fourth of seven.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Non-numeric arguments give 0 from atoi and become 1 run; the default is 7.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QString root = home.path() + QStringLiteral("/tree");
    static const char *const exts[] = {".mp3", ".wav", ".wma", ".mid"};
    int files = 0;
    int folders = 0;
    for (int top = 0; top < 20; ++top) {
        // sub = -1 makes the top folder itself, so each top holds 1 + 24 = 25 folders: 20 × 25 =
        // 500 folders of 40 files, 20,000 in all.
        for (int sub = -1; sub < 24; ++sub) {
            const QString dir = sub < 0
                ? QStringLiteral("%1/top%2").arg(root).arg(top)
                : QStringLiteral("%1/top%2/sub%3").arg(root).arg(top).arg(sub);
            QDir().mkpath(dir);
            ++folders;
            for (int i = 0; i < 40; ++i) {
                // i % 4 cycles the extensions, so each folder holds 10 files of each kind.
                QFile f(QStringLiteral("%1/track%2%3").arg(dir).arg(i).arg(QLatin1String(exts[i % 4])));
                // The files stay empty; only their names and existence matter to the walk.
                f.open(QIODevice::WriteOnly);
                ++files;
            }
        }
    }
    std::printf("tree: %d music files in %d folders\n", files, folders);

    AppSettings settings(home.path());
    settings.includeSubfolders = true;
    settings.shuffle = false;
    LogBook log(systemClock());
    PlaylistMaker maker(settings, log, systemClock());

    std::vector<double> build, shuffled, find;
    qsizetype lines = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const QString list = maker.makeplaylist(root);
        build.push_back(t.nsecsElapsed() / 1e6);
        QFile f(list);
        f.open(QIODevice::ReadOnly);
        // The playlist is counted by CRLF line ends, one per file, and checked against the file
        // count after the loop.
        lines = f.readAll().count("\r\n");

        // Shuffle is switched on for the second timing only and reset below, so the next run's
        // plain build is unshuffled again.
        settings.shuffle = true;
        t.restart();
        maker.makeplaylist(root);
        shuffled.push_back(t.nsecsElapsed() / 1e6);
        settings.shuffle = false;

        QProcess p;
        t.restart();
        // The time for find includes starting the process; waitForFinished(-1) waits without
        // limit.
        p.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f")});
        p.waitForFinished(-1);
        const QByteArray out = p.readAllStandardOutput();
        find.push_back(t.nsecsElapsed() / 1e6);
        if (out.count('\n') != files)
            std::printf("find listed %lld files\n", static_cast<long long>(out.count('\n')));
    }
    if (lines != files)
        std::printf("playlist holds %lld lines, expected %d\n", static_cast<long long>(lines), files);

    const double b = median(build);
    const double s = median(shuffled);
    const double f = median(find);
    std::printf("runs: %d (median)\n", runs);
    std::printf("makeplaylist, sub-folders:           %8.1f ms\n", b);
    std::printf("makeplaylist, sub-folders, shuffled: %8.1f ms\n", s);
    std::printf("find -type f (process):              %8.1f ms\n", f);
    std::printf("ratio makeplaylist / find:           %8.2f\n", b / f);
    // A playlist whose line count differs from the file count makes the exit status 1; a find
    // mismatch is only printed.
    return lines == files ? 0 : 1;
}
