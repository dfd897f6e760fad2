// The C library's calls on a file named by a QString, for the readers that must know what a
// name is (a regular file, a folder, a device) before they open it. On Linux the name goes to
// the system as its file name bytes; on Windows as the wide name, since the ANSI code page
// cannot spell every name a USB stick may hold.
#pragma once

#include <QString>

#include <sys/stat.h>

namespace vododa::sysfile {

// As stat(2) and lstat(2); on Windows there are no symbolic links to tell apart, and both fill
// in st_mode, st_size and st_mtime (st_dev and st_ino are the system's, often 0).
int stat(const QString &path, struct stat *st);
int lstat(const QString &path, struct stat *st);
// As open(2) with these flags (no file is created).
int open(const QString &path, int flags);

} // namespace vododa::sysfile
