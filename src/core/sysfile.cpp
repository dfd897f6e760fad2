/*
 * Carries out the sysfile calls. Elsewhere each path goes through QFile::encodeName to the C
 * library. On Windows the path is widened with backslashes for the wide CRT calls, and stat copies
 * _wstat64's result into struct stat field by field.
 */
#include "core/sysfile.h"

#include <QFile>

#include <fcntl.h>

#ifdef Q_OS_WIN
#undef lstat // the Windows build's spelling of lstat for the other readers; here it is defined
#include <io.h>
#include <wchar.h>
#else
#include <unistd.h>
#endif

namespace vododa::sysfile {

#ifdef Q_OS_WIN

namespace {

std::wstring wide(const QString &path)
{
    // Forward slashes become backslashes before the path is widened to the wide string.
    return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
}

} // namespace

int stat(const QString &path, struct stat *st)
{
    struct _stat64 w { };
    // On failure -1 is returned and *st is left as it was.
    if (_wstat64(wide(path).c_str(), &w) != 0)
        return -1;
    *st = {};
    st->st_dev = w.st_dev;
    st->st_ino = w.st_ino;
    st->st_mode = w.st_mode;
    st->st_nlink = w.st_nlink;
    // Size and time are cast to the types of struct stat's own fields; the other fields stay zero
    // from the fill above.
    st->st_size = static_cast<decltype(st->st_size)>(w.st_size);
    st->st_mtime = static_cast<decltype(st->st_mtime)>(w.st_mtime);
    return 0;
}

// stat's answer serves as lstat's here.
int lstat(const QString &path, struct stat *st)
{
    return stat(path, st);
}

int open(const QString &path, int flags)
{
    return _wopen(wide(path).c_str(), flags);
}

#else

int stat(const QString &path, struct stat *st)
{
    return ::stat(QFile::encodeName(path).constData(), st);
}

int lstat(const QString &path, struct stat *st)
{
    return ::lstat(QFile::encodeName(path).constData(), st);
}

int open(const QString &path, int flags)
{
    return ::open(QFile::encodeName(path).constData(), flags);
}

#endif

} // namespace vododa::sysfile
