// Qt's offscreen platform with a desktop of a test's own screens, chosen before the
// application starts (in main). The screens file is named from the working folder, since the
// platform's options are cut at every colon, a Windows drive's too. On Windows the platform
// reads its fonts from one folder: Windows' own, or, under Wine (whose folder is empty), the
// Chinese fonts of the Linux system beneath it, so that windows are measured with their texts.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace vododa::test {

inline bool useOffscreenScreens(const QTemporaryDir &dir, const QByteArray &json)
{
    QFile f(dir.filePath(QStringLiteral("screens.json")));
    if (!dir.isValid() || !f.open(QIODevice::WriteOnly) || f.write(json) != json.size())
        return false;
    f.close();
    qputenv("QT_QPA_PLATFORM",
            "offscreen:configfile=" +
                QFile::encodeName(QDir::current().relativeFilePath(f.fileName())));
#ifdef Q_OS_WIN
    QString fonts = qEnvironmentVariable("SystemRoot") + QStringLiteral("/Fonts");
    if (QDir(fonts).isEmpty(QDir::Files))
        fonts = QStringLiteral("Z:/usr/share/fonts/opentype/noto");
    qputenv("QT_QPA_FONTDIR", QFile::encodeName(fonts));
#endif
    return true;
}

} // namespace vododa::test
