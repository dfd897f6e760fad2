/*
 * Holds the extension lists as function-local statics, built on first call and shared after that,
 * and a case-insensitive suffix test over any such list.
 */
#include "core/musicfiles.h"

namespace vododa {

const QStringList &musicextensions()
{
    static const QStringList list = {
        QStringLiteral(".wav"), QStringLiteral(".mp3"),  QStringLiteral(".asf"),
        QStringLiteral(".wma"), QStringLiteral(".mid"),  QStringLiteral(".midi"),
        QStringLiteral(".wax"), QStringLiteral(".ogg"),  QStringLiteral(".flac"),
        QStringLiteral(".m4a"), QStringLiteral(".opus"), QStringLiteral(".aac"),
    };
    return list;
}

const QStringList &playlistextensions()
{
    static const QStringList list = {QStringLiteral(".m3u")};
    return list;
}

bool endsinextension(const QString &name, const QStringList &extensions)
{
    for (const QString &e : extensions) {
        // The stored extensions include the dot, so "BELL.MP3" matches ".mp3" but a name ending in
        // "xmp3" does not.
        if (name.endsWith(e, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace vododa
