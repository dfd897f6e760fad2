/*
 * Wraps the program's message boxes and file dialogs so that in scripted mode none is shown. Each
 * call is recorded in one process-wide script. Questions take queued answers, and file choosers
 * take queued paths. Outside scripted mode the calls are still recorded, then the real Qt dialog
 * is shown.
 */
#include "engine/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace vododa {

namespace {
struct Script {
    bool on = false;
    QList<bool> answers;
    QStringList paths;
    QList<Dialogs::Shown> shown;
};
// A function-local static, so the script is made on first use and shared by every Dialogs call.
Script &script()
{
    static Script s;
    return s;
}
} // namespace

void Dialogs::record(Kind kind, const QString &title, const QString &text)
{
    // Every dialog call records before the scripted check, so shown() lists real dialogs too and
    // grows until clearShown.
    script().shown.append({kind, title, text});
}

void Dialogs::setScripted(bool on) { script().on = on; }
bool Dialogs::scripted() { return script().on; }
void Dialogs::queueAnswer(bool yes) { script().answers.append(yes); }
void Dialogs::queuePath(const QString &path) { script().paths.append(path); }
const QList<Dialogs::Shown> &Dialogs::shown() { return script().shown; }
// Also drops queued answers and paths, so a leftover answer cannot reach a later question.
void Dialogs::clearShown()
{
    script().shown.clear();
    script().answers.clear();
    script().paths.clear();
}

void Dialogs::information(QWidget *parent, const QString &text, const QString &title)
{
    record(Kind::Information, title, text);
    if (script().on)
        return;
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void Dialogs::warning(QWidget *parent, const QString &text, const QString &title)
{
    record(Kind::Warning, title, text);
    if (script().on)
        return;
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

bool Dialogs::question(QWidget *parent, const QString &text, const QString &title)
{
    record(Kind::Question, title, text);
    // An empty answer queue reads as No, the same default button the real box is given.
    if (script().on)
        return script().answers.isEmpty() ? false : script().answers.takeFirst();
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
        == QMessageBox::Yes;
}

QString Dialogs::openFile(QWidget *parent, const QString &title, const QString &folder,
                          const QString &filter)
{
    // For the file choosers the folder, not a message, is recorded in the text slot.
    record(Kind::OpenFile, title, folder);
    // Open, save and folder choosers share one path queue, taken in call order. An empty queue
    // gives an empty path, as a cancelled dialog does.
    if (script().on)
        return script().paths.isEmpty() ? QString() : script().paths.takeFirst();
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString Dialogs::saveFile(QWidget *parent, const QString &title, const QString &folder,
                          const QString &filter)
{
    record(Kind::SaveFile, title, folder);
    if (script().on)
        return script().paths.isEmpty() ? QString() : script().paths.takeFirst();
    return QFileDialog::getSaveFileName(parent, title, folder, filter);
}

QString Dialogs::chooseFolder(QWidget *parent, const QString &title, const QString &folder)
{
    record(Kind::ChooseFolder, title, folder);
    if (script().on)
        return script().paths.isEmpty() ? QString() : script().paths.takeFirst();
    return QFileDialog::getExistingDirectory(parent, title, folder);
}

} // namespace vododa
