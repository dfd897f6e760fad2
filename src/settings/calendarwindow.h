// The calendar window "校历": a month view with the days off, make-up workdays, special days
// and the holidays of every year in colours, the list of the dated entries, the fields to
// add, change and delete one, a preview of what the picked date runs, and import from and
// export to iCalendar files.
#pragma once

#include "core/calendarentry.h"
#include "settings/calendarbook.h"
#include "settings/calendarimportdialog.h"

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <functional>

class QCalendarWidget;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vododa {

class DateBox;
class Store;

class CalendarWindow : public QDialog {
    Q_OBJECT
public:
    // activePlan gives the active plan's name when asked; today is the date picked first.
    CalendarWindow(Store &store, std::function<QString()> activePlan, const QDate &today,
                   QWidget *parent = nullptr);
    ~CalendarWindow() override;

    // Shows the month and picks the date, as a click on it does.
    void pickDate(const QDate &date);
    // Rereads the store (entries, plans, marks, preview).
    void refresh();

    CalendarBook &book() { return book_; }
    // The import confirmation while it is open.
    CalendarImportDialog *importDialog() const { return importDialog_; }

signals:
    // The calendar was changed: today's bells may run otherwise now.
    void calendarChanged();

protected:
    // Coming to the front, the window rereads the store: plans and holidays may have changed.
    void changeEvent(QEvent *event) override;

private:
    void buildUi();
    void fillList();
    void markMonth(int year, int month);
    void showPreview();
    void fillWeekdays(int keep);
    void kindChanged();
    void rowSelected();
    CalendarFields fields() const;
    void showFields(const CalendarFields &f);
    qint64 selectedId() const;
    void addEntry();
    void changeEntry();
    void deleteEntry();
    void importFile();
    void exportFile();
    void changed(qint64 selectId);

    CalendarBook book_;
    QList<CalendarEntry> entries_;
    QString folder_; // where the last .ics was chosen

    QCalendarWidget *month_ = nullptr;
    QLabel *preview_ = nullptr;
    QTableWidget *list_ = nullptr;
    DateBox *first_ = nullptr;
    DateBox *last_ = nullptr;
    QComboBox *kind_ = nullptr;
    QComboBox *weekday_ = nullptr;
    QComboBox *plan_ = nullptr;
    QLineEdit *name_ = nullptr;
    QPushButton *add_ = nullptr;
    QPushButton *change_ = nullptr;
    QPushButton *delete_ = nullptr;
    QDate shownFirst_; // the start date the end date follows while they are one day
    QString shownName_; // the name of the entry last put into the fields
    bool showing_ = false; // the fields are being filled from an entry
    QPointer<CalendarImportDialog> importDialog_;
};

} // namespace vododa
