#include "settings/datebox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

namespace vododa {

DateBox::DateBox(QWidget *parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy年M月d日"));
    setDateRange(earliest(), latest());
    lineEdit()->installEventFilter(this);
}

void DateBox::focusInEvent(QFocusEvent *event)
{
    QDateEdit::focusInEvent(event);
    // Reached by the keyboard, the box starts at the year. (A click chooses its own part,
    // on its release.)
    if (event->reason() != Qt::MouseFocusReason)
        QTimer::singleShot(0, this, [this] {
            if (hasFocus())
                setSelectedSection(YearSection);
        });
}

void DateBox::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    const bool digit = text.size() == 1 && text.at(0).isDigit();
    const QLineEdit *line = lineEdit();
    // A date typed from its start: over the whole text, or with the caret before the year.
    if (digit && (line->selectedText() == line->text() ||
                  (!line->hasSelectedText() && line->cursorPosition() == 0)))
        setSelectedSection(YearSection);
    QDateEdit::keyPressEvent(event);
}

bool DateBox::eventFilter(QObject *watched, QEvent *event)
{
    // A click (not a drag) selects the part it landed on, so that typing replaces it.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        QTimer::singleShot(0, this, [this] {
            if (!lineEdit()->hasSelectedText())
                setSelectedSection(currentSection());
        });
    }
    return QDateEdit::eventFilter(watched, event);
}

} // namespace vododa
