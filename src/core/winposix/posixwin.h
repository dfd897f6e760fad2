// Included ahead of every file of the Windows build: the POSIX names the file readers use, as
// the MinGW runtime spells them. A file is opened in binary mode (no CR LF translation) and is
// not inherited by programs started from here; there is no terminal to avoid and no waiting
// open to make non-blocking, and Windows has no symbolic links that the readers must tell
// apart from the file they name.
#pragma once

#ifdef _WIN32
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif
#define lstat stat
#endif
