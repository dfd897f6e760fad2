/*
 * Guards exports against replacing anything but a regular file, and against hitting one of the
 * program's own files, then writes them through QSaveFile. refusal returns a message, or an empty
 * string when writing may go ahead. write calls it before opening the file and again after the
 * bytes are written but before commit, so whatever stands at the path at the last moment is
 * checked. Every failure cancels the temporary file, so the target is left as it was.
 */
#include "core/exportfile.h"

#include "core/sysfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace vododa::exportfile {

QString refusal(const QString &path, const QStringList &ownFiles, const QString &shown,
                const QString &what)
{
    struct stat st { };
    const bool exists = sysfile::lstat(path, &st) == 0;
    // A path with nothing there yet passes; only something already present that is not a regular
    // file is refused.
    if (exists && !S_ISREG(st.st_mode)) {
        return S_ISDIR(st.st_mode)
            ? shown + QStringLiteral("是一个文件夹，%1没有导出！").arg(what)
            : shown +
                QStringLiteral("不是普通文件（而是链接、设备、管道或套接字），不能替换它，"
                               "%1没有导出！")
                    .arg(what);
    }
    const QFileInfo target(path);
    // canonicalPath resolves links in the folder and is empty for a folder that does not exist;
    // the isEmpty test below then rules out a name match.
    const QString targetDir = target.absoluteDir().canonicalPath();
    // Windows' file names are one file in any case of their letters.
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity names = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity names = Qt::CaseSensitive;
#endif
    for (const QString &own : ownFiles) {
        const QFileInfo info(own);
        const QString ownDir = info.absoluteDir().canonicalPath();
        // Example: a target of dir/./bell.ini and an own file dir/bell.ini share a canonical
        // folder and file name, so they match even before the file exists.
        bool same = !targetDir.isEmpty() && targetDir.compare(ownDir, names) == 0 &&
            target.fileName().compare(info.fileName(), names) == 0;
        struct stat ownSt { };
        // Runs only when the target exists. Equal device and inode mean the same file reached
        // under another name, such as a hard link. A zero inode counts as unknown and never
        // matches.
        if (!same && exists && sysfile::stat(own, &ownSt) == 0)
            // (Windows gives no file numbers: the names compared above decide there.)
            same = ownSt.st_ino != 0 && ownSt.st_dev == st.st_dev && ownSt.st_ino == st.st_ino;
        if (same)
            return shown +
                QStringLiteral("是本程序自己的数据文件或设置文件，不能用作%1文件，%1没有导出！")
                    .arg(what);
    }
    return QString();
}

QString write(const QString &path, const QByteArray &bytes, const QStringList &ownFiles,
              const QString &shown, const QString &what)
{
    QString why = refusal(path, ownFiles, shown, what);
    if (!why.isEmpty())
        return why;
    const QString cannotWrite =
        QStringLiteral("无法写入文件") + shown + QStringLiteral("，%1没有导出！").arg(what);
    // QSaveFile writes a temporary file and replaces the target only on commit.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return cannotWrite;
    // A short write is cancelled, so the partial temporary file is thrown away.
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return cannotWrite;
    }
    // The temporary file replaces what stands at the path now: look again.
    why = refusal(path, ownFiles, shown, what);
    if (!why.isEmpty()) {
        f.cancelWriting();
        return why;
    }
    // commit itself can still fail; the message is then the generic one.
    return f.commit() ? QString() : cannotWrite;
}

} // namespace vododa::exportfile
