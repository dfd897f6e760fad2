// What a bell target is: its kinds, its stored form and its description.
//
// A target is a sound or playlist file, a folder of music, a stream address ("http://..."),
// a program with optional switches, or a quick-bell key "bell1" … "bell10".
//
// Paths on Linux. "/" separates the parts of a path, so it cannot also mark a program's
// switches the way it does after "C:\tools\run.exe /s". The rules here are:
//  - A program's switches begin at a "/" or "-" that follows a blank, and only where the
//    text before that blank (trimmed) names a program: its lower-cased last three characters
//    are "exe", "com" or "bat", or it is (made absolute against the program folder) an
//    executable program of this system (see isprogramfile). The first such place counts.
//    "/opt/bells/ring.sh -q /srv/x" is the program "/opt/bells/ring.sh" with the switches
//    "-q /srv/x"; "/music/Bach - Suites" has no switches, because "/music/Bach" is no program.
//    A "/" with no blank before it is always part of a path, so an absolute path is never cut
//    at its leading "/".
//  - Any other text is a name as a whole.
//  - A final "/" after a folder name is removed before the folder is looked up.
//  - A stream address given to targetkey is cut before its first "/" (it becomes "http:"):
//    the editors store no stream addresses; they reach bells only as quick-bell targets.
//  - Names are looked up exactly (no wildcards). Every directory is a folder target,
//    whether or not this user may write to it and whether or not its name starts with ".";
//    a symbolic link to a directory is a folder target too (the operator named it on
//    purpose; the playlist builder never descends through links inside it).
//  - A program is a name ending in ".exe", ".com" or ".bat" (as typed; such a file does not
//    normally run here, and its failed start is logged as a failure), or a regular file with
//    execute permission that begins like a program ("#!" or an ELF header) and has no music
//    extension. The content test keeps music and text files on FAT/NTFS media, which are
//    mounted with execute permission on every file, from counting as programs.
#pragma once

#include <QString>

namespace vododa {

class AppSettings;

enum TargetKind { TargetProgram = -1, TargetMissing = 0, TargetPlayable = 1, TargetFolder = 2 };

// A program target split into the program and its switches (switches empty when none).
struct TargetParts {
    QString program;  // trimmed
    QString switches; // from the switch character on, trimmed
    bool hasSwitches = false;
};

// Splits off a program's switches by the rule above. A text without switches comes back
// whole (untrimmed) as program.
TargetParts splitswitches(const QString &text, const AppSettings &settings);

// The name ends in a music or playlist extension (core/musicfiles.h: ".wav", ".mp3", ".wma",
// ".asf", ".mid", ".midi", ".wax", ".ogg", ".flac", ".m4a", ".opus", ".aac", ".m3u"), in any case.
bool isplayablename(const QString &name);
// Lower-cased last four characters are ".exe", ".com" or ".bat".
bool isprogramname(const QString &name);
// An executable program of this system: a regular file (links followed) with execute
// permission whose content begins with "#!" or an ELF header, and no music extension.
bool isprogramfile(const QString &absolutePath);

// Classifies a target: -1 program, 0 missing or not usable, 1 playable (file, playlist or
// stream), 2 folder. Rewrites text in place: made absolute, switches cut, a final "/"
// removed. A stream address comes back unchanged with kind 1.
int targetkind(QString &text, const AppSettings &settings);

// The stored form of a target typed or picked in an editor: "bell1" … "bell10" for a
// quick bell's name (names read from the settings file, first match), a program with its
// switches ("prog" + one blank + the trimmed switches), or the text itself.
QString targetkey(const QString &text, AppSettings &settings);

struct TargetDescription {
    QString text;
    int kind = TargetMissing;
};

// The description shown for a target: "文件：" + path (kinds 1 and -1), "文件夹：" + path
// (kind 2), "文件：找不到该文件!" (kind 0). A quick bell is described by its own target.
TargetDescription describetarget(const QString &text, AppSettings &settings);

} // namespace vododa
