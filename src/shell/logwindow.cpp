#include "shell/logwindow.h"

#include "core/logbook.h"
#include "core/screenfit.h"

#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vododa {

void LogBox::keyPressEvent(QKeyEvent *event)
{
    // Keys that move, select or delete act on the shown copy; a key that would type a
    // character (also Backspace and the control characters of paste and cut) is dropped.
    if (event->key() != Qt::Key_Delete && !event->text().isEmpty()) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void LogBox::inputMethodEvent(QInputMethodEvent *event)
{
    // Text composed by an input method (Chinese pinyin and the like) is dropped as well.
    event->accept();
}

bool LogBox::canInsertFromMimeData(const QMimeData *) const
{
    return false;
}

void LogBox::insertFromMimeData(const QMimeData *)
{
}

LogWindow::LogWindow(const LogBook &log, QWidget *owner)
    : QDialog(owner,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowCloseButtonHint)
    , log_(log)
{
    setObjectName(QStringLiteral("error"));
    keeponscreen(this); // opens wholly on its screen
    setWindowTitle(QStringLiteral("系统日志"));
    setFixedSize(460, 320);
    box_ = new LogBox(this);
    box_->setObjectName(QStringLiteral("Text1"));
    box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box_->setAcceptDrops(false);
    // The box fills the window.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addWidget(box_);
    copyLog();
}

void LogWindow::copyLog()
{
    // The log ends each entry with CR LF; the box shows lines.
    QString text = log_.text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box_->setPlainText(text);
    box_->verticalScrollBar()->setValue(0); // the oldest entry at the top
}

void LogWindow::showOnTop()
{
    if (QWidget *owner = parentWidget()) {
        const QRect o = owner->frameGeometry();
        move(o.center() - QPoint(width() / 2, height() / 2));
        fitonscreen(this); // also when it is open already
    }
    // Shown from the tray menu it becomes the active window: it shows the log as it is now,
    // also where the window system does not report the activation.
    copyLog();
    show();
    raise();
    activateWindow();
}

bool LogWindow::event(QEvent *event)
{

    if (event->type() == QEvent::WindowActivate)
        copyLog();
    else if (event->type() == QEvent::WindowDeactivate && isVisible())
        hide();
    return QDialog::event(event);
}

} // namespace vododa
