// The add dialog "增加节假日": a name and two month-day pairs, checked and stored.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace vododa {

class HolidayBook;

class AddHolidayDialog : public QDialog {
    Q_OBJECT
public:
    AddHolidayDialog(HolidayBook &book, QWidget *parent = nullptr);

signals:
    // A holiday was stored: the name as typed and the two texts.
    void added(const QString &typedName, const QString &startdate, const QString &enddate);

private:
    void fillDays(QComboBox *monthBox, QComboBox *dayBox);
    void store();

    HolidayBook &book_;
    QLineEdit *name_;
    QComboBox *startMonth_, *startDay_, *endMonth_, *endDay_;
};

} // namespace vododa
