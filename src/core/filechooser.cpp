#include "core/filechooser.h"

#include "core/dialogs.h"

#include <QDir>
#include <QStringList>

namespace vododa {

QString FileChooser::musicFilter()
{
    return QStringLiteral(
        "音乐文件(所有类型)|*.wav;*.mp3;*.asf;*.wma;*.mid;*.midi;*.wax;*.m3u|"
        "音频文件(*.wav;*.mp3)|*.wav;*.mp3|MID文件(*.midi)|*.mid;*.midi|"
        "Windows Media文件(*.wma;*.asf)|*.wma;*.asf|播放列表文件(*.m3u;*.wax)|*.m3u;*.wax");
}

QString FileChooser::dialogFilter(const QString &pairs)
{
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // File names on Linux are case-sensitive: "*.wav" also offers "SHANGKE.WAV" copied
        // from a Windows PC.
        QStringList patterns;
        for (const QString &p : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << p;
            if (p.toUpper() != p && !patterns.contains(p.toUpper()))
                patterns << p.toUpper();
        }
        out << parts.at(i) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

QString FileChooser::showOpen(QWidget *parent, const QString &title)
{
    QString start = initialFolder;
    if (!fileName.isEmpty())
        start = QDir(initialFolder).filePath(fileName);
    return Dialogs::openFile(parent, title, start, dialogFilter(filter));
}

QString choosefolder(QWidget *owner, QString &lastfolder)
{
    QString p =
        Dialogs::chooseFolder(owner, QStringLiteral("请指定需要播放的目录...."), lastfolder);
    if (p.isEmpty())
        return p;
    if (!p.endsWith(QDir::separator()))
        p += QDir::separator();
    lastfolder = p;
    return p;
}

} // namespace vododa
