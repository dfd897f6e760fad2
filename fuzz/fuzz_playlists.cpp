// Folders of music from USB sticks and network shares, and playlist files named by bells.
// The input is a tree of names (separated by NUL bytes, "/" between a path's parts, a final
// "/" for a folder) made on disk as it stands, bytes and all; the playlist built from it must
// name only files that are there, each on its own line, once. The same bytes are also read as
// a playlist file whose stream addresses decide whether a bell's sound can be judged.
#include "fuzzsupport.h"

#include "core/clock.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "playback/heardcheck.h"
#include "playback/playlists.h"

#include <QFile>
#include <QSet>

#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace vododa;

namespace {

class FixedClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 3, 2), QTime(8, 0, 0)); }
};

int removeEntry(const char *path, const struct stat *, int, FTW *)
{
    return ::remove(path);
}

void removeTree(const QByteArray &root)
{
    ::nftw(root.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Makes the tree; returns how many files were made.
int makeTree(const QByteArray &root, const QByteArray &names)
{
    int made = 0;
    const QList<QByteArray> entries = names.split('\0');
    for (qsizetype i = 0; i < entries.size() && i < 64; ++i) {
        const QByteArray &entry = entries[i];
        const bool folder = entry.endsWith('/');
        QList<QByteArray> parts;
        for (const QByteArray &p : entry.split('/'))
            if (!p.isEmpty() && p != "." && p != ".." && p.size() < 200)
                parts << p;
        if (parts.isEmpty() || parts.size() > 8)
            continue;
        QByteArray path = root;
        for (qsizetype k = 0; k < parts.size(); ++k) {
            path += '/' + parts[k];
            if (k + 1 < parts.size() || folder) {
                ::mkdir(path.constData(), 0700);
            } else {
                const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                if (fd >= 0) {
                    ::close(fd);
                    ++made;
                }
            }
        }
    }
    return made;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FixedClock clock;
    static LogBook log(clock);
    static AppSettings settings(fuzzsupport::scratch());
    static PlaylistMaker maker(settings, log, clock);

    const QByteArray bytes = fuzzsupport::bytesOf(data, size);
    const QString list = fuzzsupport::put(QStringLiteral("list.m3u"), bytes);
    HeardCheck::judgeable(list);

    const QByteArray root = QFile::encodeName(fuzzsupport::scratch() + QStringLiteral("/music"));
    removeTree(root);
    ::mkdir(root.constData(), 0700);
    const QByteArray names = bytes.mid(1);
    makeTree(root, names);
    settings.includeSubfolders = !bytes.isEmpty() && (bytes[0] & 1);
    settings.shuffle = !bytes.isEmpty() && (bytes[0] & 2);

    const QString made = maker.makeplaylist(QFile::decodeName(root) + QLatin1Char('/'));
    if (made.isEmpty())
        return 0;
    QFile f(made);
    FUZZ_CHECK(f.open(QIODevice::ReadOnly), made);
    const QByteArray text = f.readAll();
    FUZZ_CHECK(text.endsWith("\r\n"), QString::fromUtf8(text));
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    QSet<QByteArray> seen;
    for (QByteArray line : lines) {
        FUZZ_CHECK(line.endsWith('\r'), QString::fromUtf8(line));
        line.chop(1);
        FUZZ_CHECK(!line.contains('\r'), QString::fromUtf8(line));
        FUZZ_CHECK(!seen.contains(line), QString::fromUtf8(line));
        seen.insert(line);
        // The player reads the line as UTF-8 text: it must name the very file.
        const QByteArray native = QFile::encodeName(QString::fromUtf8(line));
        struct stat st;
        FUZZ_CHECK(::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode),
                   QString::fromUtf8(line));
        FUZZ_CHECK(native.startsWith(root + '/'), QString::fromUtf8(line));
    }
    return 0;
}
