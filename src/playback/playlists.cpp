/*
 * Builds a playlist file from a folder's music files. makeplaylist clears the file list and the
 * set of visited directories, has scan walk the folder (a POSIX directory walk on Unix,
 * QDirIterator elsewhere), shuffles the list when the settings ask for it, and writes the list to
 * one of two playlist paths, alternating between them. The shuffle draws from a Mersenne Twister
 * seeded from the clock, and it is reseeded only when the clock-derived seed changes. The file
 * list and the visited set are emptied again after each build.
 */
#include "playback/playlists.h"

#include "core/clock.h"
#include "core/logbook.h"
#include "core/musicfiles.h"
#include "core/settings.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace vododa {

PlaylistMaker::PlaylistMaker(const AppSettings &settings, LogBook &log, const Clock &clock)
    : settings_(settings)
    , log_(log)
    , clock_(clock)
{
}

bool PlaylistMaker::ismusic(const QString &name)
{
    return endsinextension(name, musicextensions());
}

QString PlaylistMaker::trimname(const QString &name)
{
    qsizetype n = name.size();
    // Example: "bell.mp3" followed by two blanks and a NUL trims to "bell.mp3". A name made only
    // of blanks and NULs becomes empty.
    while (n > 0 && (name.at(n - 1) == QChar(0) || name.at(n - 1) == QLatin1Char(' ')))
        --n;
    return name.left(n);
}

QString PlaylistMaker::folderof(const QString &path)
{
    const qsizetype i = path.lastIndexOf(QLatin1Char('/'));
    // Example: "/music/a.mp3" gives "/music/". "a.mp3" has no slash and is returned unchanged.
    return i < 0 ? path : path.left(i + 1);
}

std::uint64_t PlaylistMaker::clockseed(const QDateTime &when)
{
    // The decimal numbers written one after another: append each number's digits.
    const QDate d = when.date();
    const QTime t = when.time();
    std::uint64_t seed = 0;
    // Example: the 5th of July at 14:03:09 gives the parts 5, 14, 3, 7, 9 and the seed 514379.
    // scale starts at 10, so a part of 0 still adds one digit.
    for (const int part : {d.day(), t.hour(), t.minute(), d.month(), t.second()}) {
        std::uint64_t scale = 10;
        while (scale <= std::uint64_t(part))
            scale *= 10;
        seed = seed * scale + std::uint64_t(part); // at most ten digits in all: fits
    }
    return seed;
}

int PlaylistMaker::randomindex(int count)
{
    if (count < 1)
        return 0;
    const std::uint64_t seed = clockseed(clock_.now());
    // Reseeding on every call would repeat the same first draw within one second. Keeping the
    // generator running gives fresh draws until the seed changes.
    if (!seeded_ || seed != seed_) {
        random_.seed(seed);
        seed_ = seed;
        seeded_ = true;
    }
    std::uniform_int_distribution<int> draw(0, count - 1);
    return draw(random_);
}

void PlaylistMaker::shufflelist()
{
    const int count = int(files_.size());
    // Each position may swap with any position, not only a later one. A list of 0 or 1 entries
    // stays unchanged.
    for (int i = 0; i < count; ++i) {
        const int j = randomindex(count);
        files_.swapItemsAt(i, j);
    }
}

void PlaylistMaker::scanfolder(const QString &folder)
{
    // files_ is not cleared here, so repeated calls keep appending.
    visited_.clear();
    scan(folder);
}

#ifdef Q_OS_UNIX

void PlaylistMaker::scan(const QString &folder)
{
    // An empty folder text stands for the root directory.
    const QByteArray where = QFile::encodeName(folder.isEmpty() ? QStringLiteral("/") : folder);

    struct stat self { };
    if (::stat(where.constData(), &self) != 0 || !S_ISDIR(self.st_mode))
        return;
    // Device and inode identify the directory itself, so a directory reached again under another
    // path stops here.
    const QPair<quint64, quint64> id(quint64(self.st_dev), quint64(self.st_ino));
    if (visited_.contains(id))
        return;
    visited_.insert(id);

    DIR *dir = ::opendir(where.constData());
    if (!dir)
        return;
    const QString prefix = folder + QLatin1Char('/');
    QStringList subfolders;
    while (const dirent *e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue; // ".", "..", and hidden entries
        const QString name = QFile::decodeName(e->d_name);
        // A name a playlist line cannot carry is passed over: a line break would split the
        // line, and a name not in the system's encoding would be written as another name.
        if (std::strpbrk(e->d_name, "\r\n") || QFile::encodeName(name) != e->d_name)
            continue;

        bool isdir = false;
        bool isfile = false;
        unsigned char type = e->d_type;
        // Some file systems give no type in the entry. lstat fills the type in without following a
        // link, so a link still reaches the link branch below.
        if (type == DT_UNKNOWN) {
            struct stat st { };
            const QByteArray full = QFile::encodeName(prefix + name);
            if (::lstat(full.constData(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                type = DT_DIR;
            else if (S_ISREG(st.st_mode))
                type = DT_REG;
            else if (S_ISLNK(st.st_mode))
                type = DT_LNK;
        }
        if (type == DT_DIR) {
            isdir = true;
        } else if (type == DT_REG) {
            isfile = true;
        } else if (type == DT_LNK) {
            // A link to a file is taken as that file; a link to a directory is never followed.
            struct stat st { };
            const QByteArray full = QFile::encodeName(prefix + name);
            if (::stat(full.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            isfile = true;
        }

        if (isdir) {
            // The limit counts sub-folders in listing order; later ones in the same folder are
            // dropped.
            if (subfolders.size() < subfolderLimit)
                subfolders.append(prefix + name);
        } else if (isfile && ismusic(trimname(name))) {
            // The extension is judged on the trimmed name, but the real name is stored.
            files_.append(prefix + name);
        }
    }
    ::closedir(dir);

    // The directory is already closed here, so the recursion holds no open directory handle from
    // this level.
    if (!settings_.includeSubfolders)
        return;
    for (const QString &sub : std::as_const(subfolders))
        scan(sub);
}

#else

void PlaylistMaker::scan(const QString &folder)
{
    // This walk has no device and inode check. It avoids loops only by never descending into
    // symbolic links, and it does not use visited_.
    const QFileInfo self(folder);
    if (!self.isDir())
        return;
    const QString prefix = folder + QLatin1Char('/');
    QStringList subfolders;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        const QString name = fi.fileName();
        // A leading dot and the platform's hidden mark each skip an entry.
        if (name.startsWith(QLatin1Char('.')) || fi.isHidden())
            continue;
        if (fi.isDir()) {
            if (!fi.isSymLink() && subfolders.size() < subfolderLimit)
                subfolders.append(prefix + name);
        } else if (fi.isFile() && ismusic(trimname(name))) {
            files_.append(prefix + name);
        }
    }
    if (!settings_.includeSubfolders)
        return;
    for (const QString &sub : std::as_const(subfolders))
        scan(sub);
}

#endif

QString PlaylistMaker::makeplaylist(const QString &folder)
{
    files_.clear();
    visited_.clear();
    QString f = folder;
    if (f.endsWith(QLatin1Char('/')))
        f.chop(1);

    scan(f);

    const QString first = settings_.playlistPath(1);
    // The first path is chosen unless it was the last one written, so builds go 1, 2, 1, 2,
    // starting with 1.
    const QString chosen = lastplaylist_ != first ? first : settings_.playlistPath(2);
    lastplaylist_ = chosen;

    if (settings_.shuffle)
        shufflelist();

    QString result;
    QFile out(chosen);
    // The file is opened with truncation before the list is checked, so an empty folder leaves the
    // chosen file empty.
    const bool opened = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (files_.isEmpty()) {
        out.close();
        log_.note(f + QStringLiteral(" 未发现音乐文件！"));
    } else if (opened) {
        // Every path, the last included, ends with CR LF. Paths are written as UTF-8 whatever the
        // system encoding.
        QByteArray bytes;
        for (const QString &path : std::as_const(files_)) {
            bytes += path.toUtf8();
            bytes += "\r\n";
        }
        // A playlist that cannot be written is not played (the player would play an old one).
        if (out.write(bytes) == bytes.size() && out.flush())
            result = chosen;
        out.close();
    }
    // Set only when music was found but the file could not be opened, fully written or flushed. An
    // empty folder is not a write failure.
    writeFailed_ = !files_.isEmpty() && result.isEmpty();
    // The list is emptied after writing, so filelist() is empty after every build.
    files_.clear();
    visited_.clear();
    return result;
}

} // namespace vododa
