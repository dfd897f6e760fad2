// A date box that takes a date typed as digits: a click selects the part under it (typing
// "10" after a click on the month makes it October), and digits typed over the whole text
// or into a freshly focused box start at the year, so "20261001", "2026-10-1" or
// "2026 10 1" all give 2026年10月1日.
#pragma once

#include <QDateEdit>

namespace vododa {

class DateBox : public QDateEdit {
    Q_OBJECT
public:
    explicit DateBox(QWidget *parent = nullptr);

    // The dates the store keeps.
    static QDate earliest() { return QDate(1900, 1, 1); }
    static QDate latest() { return QDate(2999, 12, 31); }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // The clicks land on the text box inside.
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace vododa
