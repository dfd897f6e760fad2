/*
 * Sends every message box and file chooser through static Dialogs functions. Each one first
 * records the request in one process-wide Script, then either shows a real Qt dialog or, when
 * scripting is on, answers from queues. Because recording comes before that choice, tests see
 * dialogs that were never shown. Questions take from the answers queue, and all three file
 * choosers share one paths queue, each read front first in call order; an empty queue gives No or
 * an empty string. clearShown empties the log and both queues but leaves the scripted flag as it
 * is.
 */
#include "core/dialogs.h"

#include "core/screenfit.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace vododa {

namespace {

// A message box whose buttons are captioned in Chinese, whatever translations are installed.
bool ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
         bool yesNo)
{
    // NoButton starts the box with no standard buttons, so the custom ones added below are the
    // only ones.
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    keeponscreen(&box);
    QPushButton *yes = nullptr;
    if (yesNo) {
        yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
        QPushButton *no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
        // No is both the default and the escape button, so Enter, Escape and closing the window
        // all end on No; only Yes pressed makes the result true.
        box.setDefaultButton(no);
        box.setEscapeButton(no);
    } else {
        // With a single button, yes points at OK, so the result is true whenever it was pressed;
        // information and warning ignore it.
        yes = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(yes);
    }
    box.exec();
    return box.clickedButton() == yes;
}

// Shared test state: the scripted flag, two queues read front first, and the log of every dialog
// requested.
struct Script {
    bool on = false;
    QList<bool> answers;
    QStringList paths;
    QList<Dialogs::Shown> shown;
};
Script &script()
{
    // A function-local static is built on first use, so the state is ready before the first dialog
    // call whatever the static initialisation order.
    static Script s;
    return s;
}
} // namespace

void Dialogs::record(Kind kind, const QString &title, const QString &text, const QString &filter)
{
    // Appended whether scripted or not, so the log also grows for real dialogs until clearShown.
    script().shown.append({kind, title, text, filter});
}

void Dialogs::setScripted(bool on)
{
    script().on = on;
}
bool Dialogs::scripted()
{
    return script().on;
}
void Dialogs::queueAnswer(bool yes)
{
    script().answers.append(yes);
}
void Dialogs::queuePath(const QString &path)
{
    script().paths.append(path);
}
const QList<Dialogs::Shown> &Dialogs::shown()
{
    return script().shown;
}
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
    ask(parent, QMessageBox::Information, title, text, false);
}

void Dialogs::warning(QWidget *parent, const QString &text, const QString &title)
{
    record(Kind::Warning, title, text);
    if (script().on)
        return;
    ask(parent, QMessageBox::Warning, title, text, false);
}

bool Dialogs::question(QWidget *parent, const QString &text, const QString &title)
{
    record(Kind::Question, title, text);
    // An empty queue answers No, like the default button of the real box.
    if (script().on)
        return script().answers.isEmpty() ? false : script().answers.takeFirst();
    return ask(parent, QMessageBox::Question, title, text, true);
}

QString Dialogs::openFile(QWidget *parent, const QString &title, const QString &folder,
                          const QString &filter)
{
    record(Kind::OpenFile, title, folder, filter);
    // All three choosers take from the one paths queue, so queued paths must follow the order of
    // the chooser calls, whatever their kind.
    if (script().on)
        return script().paths.isEmpty() ? QString() : script().paths.takeFirst();
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString Dialogs::saveFile(QWidget *parent, const QString &title, const QString &folder,
                          const QString &filter)
{
    record(Kind::SaveFile, title, folder, filter);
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
