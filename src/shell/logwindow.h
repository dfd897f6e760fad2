// The log window (error): shows a copy of the day's log, taken when the window is made and
// each time it becomes the active window. Typing changes nothing; it hides when it loses the
// focus and is shown again from the tray menu.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>

namespace vododa {

class LogBook;

// Text1: deleting changes the shown copy only; typed and pasted text is discarded.
class LogBox : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};

class LogWindow : public QDialog {
    Q_OBJECT
public:
    explicit LogWindow(const LogBook &log, QWidget *owner = nullptr);

    // Shows the window centred on its owner and makes it the active window.
    void showOnTop();
    QPlainTextEdit *box() const { return box_; }

protected:
    bool event(QEvent *event) override;

private:
    void copyLog();

    const LogBook &log_;
    LogBox *box_ = nullptr; // Text1
};

} // namespace vododa
