// Every message box and file dialog of the program goes through here, so that a test can
// answer them in advance and read what was shown.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace vododa {

class Dialogs {
public:
    enum class Kind { Information, Warning, Question, OpenFile, SaveFile, ChooseFolder };
    struct Shown {
        Kind kind;
        QString title;
        QString text;   // the message; for a file or folder chooser, the folder it opens in
        QString filter; // a file chooser's filter, as the dialog was given it
    };

    // An OK box.
    static void information(QWidget *parent, const QString &text, const QString &title = QString());
    static void warning(QWidget *parent, const QString &text, const QString &title = QString());
    // Yes / No; true for Yes.
    static bool question(QWidget *parent, const QString &text, const QString &title = QString());
    static QString openFile(QWidget *parent, const QString &title, const QString &folder,
                            const QString &filter);
    static QString saveFile(QWidget *parent, const QString &title, const QString &folder,
                            const QString &filter);
    static QString chooseFolder(QWidget *parent, const QString &title, const QString &folder);

    // For tests: when scripted, nothing is shown; questions take the queued answers
    // (No when none is queued) and file choosers the queued paths (empty when none).
    static void setScripted(bool on);
    static bool scripted();
    static void queueAnswer(bool yes);
    static void queuePath(const QString &path);
    static const QList<Shown> &shown();
    static void clearShown();

private:
    static void record(Kind kind, const QString &title, const QString &text,
                       const QString &filter = QString());
};

} // namespace vododa
