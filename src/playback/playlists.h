// Directory playlists: a folder named by a bell becomes a playlist file beside the program
// (temp1.m3u and temp2.m3u in turn), because the player plays one source at a time.
//
// The folder's own music files come first, in the order the file system lists them, then,
// when sub-folders are included, each sub-folder's complete result in turn (depth first).
// What counts as a sub-folder here:
//  - a real directory whose name does not start with "." is descended into, up to 108 per
//    folder; further sub-folders of the same folder are ignored;
//  - a hidden directory (".name") is skipped, as a folder carrying any mark besides "folder"
//    always was;
//  - a symbolic link to a directory is skipped, so a link loop cannot hang a bell; a
//    directory reached twice in one build (a bind mount looping back) is scanned once;
//  - whether this user may write to a directory does not matter: write permission is no
//    mark on the folder here, and shared or read-only music collections are common.
// Files whose names start with "." are not taken (on media written by other systems they
// are metadata such as "._song.mp3", not music). Directories are never taken as music,
// whatever their names. A name's trailing NULs and blanks are ignored when its extension is
// judged, but the path written is the file's real name.
//
// Playlist file: UTF-8, one absolute path per line, every line ended by CR LF, nothing else.
#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <random>

namespace vododa {

class AppSettings;
class Clock;
class LogBook;

class PlaylistMaker {
public:
    static constexpr int subfolderLimit = 108;

    PlaylistMaker(const AppSettings &settings, LogBook &log, const Clock &clock);

    // Builds the playlist of a folder (absolute path, a final "/" allowed). Returns the path
    // of the playlist file written, or an empty text when the folder held no music (then the
    // file is left empty and " 未发现音乐文件！" is logged after the folder path). Sub-folders
    // and shuffling follow the settings' includeSubfolders and shuffle at the time of the call.
    QString makeplaylist(const QString &folder);
    // Whether the last makeplaylist found music but could not write the playlist file.
    bool lastWriteFailed() const { return writeFailed_; }

    // Appends the folder's music files to the file list, then descends into its sub-folders
    // when sub-folders are included. Entries that cannot be read are skipped.
    void scanfolder(const QString &folder);

    // The name ends in a music extension (core/musicfiles.h: ".wav", ".mp3", ".wma", ".asf",
    // ".mid", ".midi", ".wax", ".ogg", ".flac", ".m4a", ".opus", ".aac"), in any case.
    static bool ismusic(const QString &name);
    // The name with trailing NUL and blank characters removed.
    static QString trimname(const QString &name);
    // The path up to and including its last "/"; the whole path when it has none.
    static QString folderof(const QString &path);

    // Reorders the file list: for each position i, swap with randomindex(count).
    void shufflelist();
    // A uniform whole number from 0 to count - 1 (0 when count < 1). The generator is seeded
    // from the clock: the day of the month, hour, minute, month and second written one after
    // another as one decimal number. Within one second the seed is the same, so the
    // generator is seeded anew only when the seed changes and otherwise draws on.
    int randomindex(int count);

    QStringList &filelist() { return files_; }
    const QStringList &filelist() const { return files_; }
    // The playlist file written last; empty before the first build.
    const QString &lastplaylist() const { return lastplaylist_; }

    // The clock-derived seed for a moment (exposed for tests).
    static std::uint64_t clockseed(const QDateTime &when);

private:
    void scan(const QString &folder);

    const AppSettings &settings_;
    LogBook &log_;
    const Clock &clock_;
    QStringList files_;
    QString lastplaylist_;
    bool writeFailed_ = false;
    QSet<QPair<quint64, quint64>> visited_;
    std::mt19937_64 random_;
    std::uint64_t seed_ = 0;
    bool seeded_ = false;
};

} // namespace vododa
