// The confirmation of an import "导入校历": one row for each all-day event of the file, with
// its dates, its name (the summary, which may be changed), the proposed kind (to confirm or
// change, or "不导入"), the weekday a make-up workday runs, the plan of a special day, and
// the stored entries it clashes with (replaced only when the operator ticks the row's box).
// Nothing is stored before "导入", and then all the rows together or none.
#pragma once

#include "core/calendarimport.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QTableWidget;

namespace vododa {

class SchoolCalendar;

// The weekday box of an entry of this kind: none for a day off; Monday … Sunday for a
// make-up workday; the date's own weekday, then Monday … Sunday, for a special day. The
// item keep (a weekday as the store numbers it) stays chosen when it is offered.
void fillCalendarWeekdays(QComboBox *box, CalendarKind kind, int keep);

class CalendarImportDialog : public QDialog {
    Q_OBJECT
public:
    CalendarImportDialog(QList<ImportItem> items, SchoolCalendar &calendar,
                         const QStringList &plans, QWidget *parent = nullptr);

    // The rows with the operator's answers so far.
    const QList<ImportItem> &items() const { return items_; }

    // The table's columns.
    enum Column { Dates, Name, Kind, Weekday, Plan, Clashes, Replace, Columns };

signals:
    // The rows were stored: count entries.
    void imported(int count);

private:
    void fillRow(int row);
    void kindChosen(int row);
    void showSummary();
    void confirm();

    QList<ImportItem> items_;
    SchoolCalendar &calendar_;
    QStringList plans_;
    QTableWidget *table_ = nullptr;
    QLabel *summary_ = nullptr;
};

} // namespace vododa
