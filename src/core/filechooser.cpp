/*
 * Builds file-dialog filters and runs the shared open-file chooser and the folder chooser through
 * Dialogs. Filters stay in the pipe-separated pair form until dialogFilter turns them into Qt's
 * "text (patterns);;…" form just before a dialog is shown. A FileChooser keeps filter,
 * initialFolder and fileName between calls, and showOpen joins the last two into the starting
 * path. choosefolder changes the caller's lastfolder only when a folder was chosen.
 */
#include "core/filechooser.h"

#include "core/dialogs.h"
#include "core/musicfiles.h"

#include <QDir>
#include <QStringList>

namespace vododa {

QString FileChooser::musicFilter()
{
    // The first group offers every kind; a kind added to the lists is offered there at once.
    QStringList all;
    // '*' is put before each listed extension, so an entry ".wav" gives "*.wav".
    for (const QString &e : musicextensions() + playlistextensions())
        all << QLatin1Char('*') + e;
    return QStringLiteral("音乐文件(所有类型)|") + all.join(QLatin1Char(';')) +
        QStringLiteral("|音频文件(*.wav;*.mp3;*.ogg;*.flac;*.m4a;*.opus;*.aac)|"
                       "*.wav;*.mp3;*.ogg;*.flac;*.m4a;*.opus;*.aac|"
                       "MID文件(*.midi)|*.mid;*.midi|"
                       "Windows Media文件(*.wma;*.asf)|*.wma;*.asf|"
                       "播放列表文件(*.m3u;*.wax)|*.m3u;*.wax");
}

QString FileChooser::musicAndProgramFilter()
{
    return musicFilter() + QStringLiteral("|可执行文件(*.exe;*.com;*.bat)|*.exe;*.com;*.bat");
}

QString FileChooser::musicDialogFilter()
{
    return dialogFilter(musicFilter());
}

QString FileChooser::dialogFilter(const QString &pairs)
{
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList out;
    // Takes display and pattern texts two at a time; a trailing display text without a pattern
    // list is dropped because i + 1 must be in range.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // "*.wav" also offers "SHANGKE.WAV" copied from a Windows PC.
        QStringList patterns;
        for (const QString &p : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << p;
            // Example: "*.wav" adds "*.WAV". A pattern already upper-case or without letters is
            // not doubled, and the contains test keeps an upper form listed twice from repeating.
            if (p.toUpper() != p && !patterns.contains(p.toUpper()))
                patterns << p.toUpper();
        }
        out << parts.at(i) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                QLatin1Char(')');
    }
    // Qt separates filter groups with ";;".
    return out.join(QStringLiteral(";;"));
}

QString FileChooser::showOpen(QWidget *parent, const QString &title)
{
    QString start = initialFolder;
    // With a remembered name the dialog opens on that file inside the folder; otherwise it opens
    // on the folder alone.
    if (!fileName.isEmpty())
        start = QDir(initialFolder).filePath(fileName);
    return Dialogs::openFile(parent, title, start, dialogFilter(filter));
}

QString choosefolder(QWidget *owner, QString &lastfolder)
{
    QString p =
        Dialogs::chooseFolder(owner, QStringLiteral("请指定需要播放的目录...."), lastfolder);
    // A cancel returns empty and leaves lastfolder as it was.
    if (p.isEmpty())
        return p;
    // Qt's own separator on every system: a folder target is known by its final '/'.
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    lastfolder = p;
    return p;
}

} // namespace vododa
