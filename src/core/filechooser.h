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
    // The filter of every picker of sound files: every music and playlist kind the program
    // plays (core/musicfiles.h), then groups of them.
    static QString musicFilter();
    // The same with programs added, for a bell that may run one.
    static QString musicAndProgramFilter();
    // musicFilter() as a file dialog takes it (upper-case patterns added).
    static QString musicDialogFilter();

    QString filter;
    QString initialFolder;
    QString fileName;

    // Shows the open-file dialog (through the dialog seam); empty when cancelled.
    QString showOpen(QWidget *parent, const QString &title = QStringLiteral("打开"));

    // "desc|*.a;*.b|desc2|*.c" as a file dialog filter: "desc (*.a *.A *.b *.B);;desc2 (*.c *.C)".
    // File names here are case-sensitive: the upper-case patterns offer the files copied from
    // a Windows PC ("SHANGKE.WAV").
    static QString dialogFilter(const QString &pairs);
};

// The folder browser: opens on lastfolder when it is set; returns the chosen folder ending
// in the path separator (and remembers it in lastfolder), or empty when cancelled.
QString choosefolder(QWidget *owner, QString &lastfolder);

} // namespace vododa
