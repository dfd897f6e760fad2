// The shared file chooser and the folder chooser of the bell editors.
//
// The chooser keeps a filter, an initial folder and a file name between uses, as one
// chooser shared by several windows does. Filters are written as pairs of a display text
// and a pattern list separated by "|" ("音频文件(*.wav;*.mp3)|*.wav;*.mp3|…").
#pragma once

#include <QString>

class QWidget;

namespace vododa {

class FileChooser {
public:
    // Every music file kind the program plays.
    static QString musicFilter();

    QString filter;
    QString initialFolder;
    QString fileName;

    // Shows the open-file dialog (through the dialog seam); empty when cancelled.
    QString showOpen(QWidget *parent, const QString &title = QStringLiteral("打开"));

    // "desc|*.a;*.b|desc2|*.c" as a file dialog filter: "desc (*.a *.A *.b *.B);;desc2 (*.c *.C)".
    static QString dialogFilter(const QString &pairs);
};

// The folder browser: opens on lastfolder when it is set; returns the chosen folder ending
// in the path separator (and remembers it in lastfolder), or empty when cancelled.
QString choosefolder(QWidget *owner, QString &lastfolder);

} // namespace vododa
