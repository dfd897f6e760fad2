/*
 * Shows the school calendar as a coloured month view, a list of entries and a form for one entry,
 * all fed by one CalendarBook over the store. refresh rereads the book into the plan box, the
 * list, the month colours and the preview; it runs at construction, on each activation and after
 * every change through changed(). Selecting a row copies its entry into the fields through
 * showFields, while showing_ and shownName_ let kindChanged tell an entry being shown from a kind
 * the operator picked. Add, change and delete act on the book and reselect the result; import
 * opens CalendarImportDialog and export writes an .ics file.
 */
#include "settings/calendarwindow.h"

#include "core/calendarimport.h"
#include "core/dialogs.h"
#include "core/screenfit.h"
#include "core/filechooser.h"
#include "core/icsfile.h"
#include "settings/calendarimportdialog.h"
#include "settings/datebox.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace vododa {

namespace {

const QString kTitle = QStringLiteral("校历");
// Kept in the "label|pattern" form that FileChooser takes; FileChooser::dialogFilter converts it
// for the save dialog.
const QString kIcsFilter = QStringLiteral("iCalendar 日历文件|*.ics");

// Auto-default is off so that Enter in a form field presses no button.
QPushButton *button(const char *objectName, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(objectName));
    b->setAutoDefault(false);
    return b;
}

} // namespace

// buildUi must come before refresh, which reads its widgets; an invalid today falls back to the
// current date. The loop selects each entry covering the start date, and since the list allows one
// selection, the last such entry stays selected and rowSelected shows it in the fields.
CalendarWindow::CalendarWindow(Store &store, std::function<QString()> activePlan,
                               const QDate &today, QWidget *parent)
    : QDialog(parent)
    , book_(store, std::move(activePlan))
    , folder_(QDir::homePath())
{
    setObjectName(QStringLiteral("calendarform"));
    setWindowTitle(kTitle);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    buildUi();
    refresh();
    const QDate start = today.isValid() ? today : QDate::currentDate();
    pickDate(start);
    first_->setDate(start);
    last_->setDate(start);
    shownFirst_ = start;
    // An entry on the first date shows in the fields.
    for (int r = 0; r < entries_.size(); ++r)
        if (entries_.at(r).covers(start))
            list_->selectRow(r);
}

CalendarWindow::~CalendarWindow() = default;

void CalendarWindow::buildUi()
{
    auto *top = new QHBoxLayout(this);

    // Left: the month, its legend and the preview of the picked date.
    auto *left = new QVBoxLayout;
    month_ = new QCalendarWidget(this);
    month_->setObjectName(QStringLiteral("calendarMonth"));
    month_->setFirstDayOfWeek(Qt::Monday);
    month_->setGridVisible(true);
    month_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Month and weekday names follow the Chinese locale.
    month_->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    month_->setMinimumSize(360, 250);
    left->addWidget(month_);
    auto *legend = new QHBoxLayout;
    // One coloured label per legend pair, using the same colour the month view gives that kind of
    // day.
    for (const auto &[kind, text] : CalendarBook::legend()) {
        auto *swatch = new QLabel(text, this);
        swatch->setObjectName(QStringLiteral("calendarLegend_%1").arg(dayKindKey(kind)));
        swatch->setStyleSheet(QStringLiteral("background: %1; padding: 2px 6px;")
                                  .arg(CalendarBook::colour(kind).name()));
        legend->addWidget(swatch);
    }
    legend->addStretch(1);
    left->addLayout(legend);
    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("calendarPreview"));
    preview_->setWordWrap(true);
    preview_->setMinimumHeight(52);
    preview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    left->addWidget(preview_);
    left->addStretch(1);
    top->addLayout(left);

    // A page change recolours, since markMonth colours only the shown month and its two
    // neighbours.
    connect(month_, &QCalendarWidget::currentPageChanged, this, &CalendarWindow::markMonth);
    connect(month_, &QCalendarWidget::selectionChanged, this, &CalendarWindow::showPreview);
    // Only the first entry covering the date is selected; a free date clears the selection and
    // fills both dates, so the fields describe a one-day entry on it.
    connect(month_, &QCalendarWidget::clicked, this, [this](const QDate &date) {
        // A date with an entry selects it; otherwise the fields take the date.
        for (int r = 0; r < entries_.size(); ++r)
            if (entries_.at(r).covers(date)) {
                list_->selectRow(r);
                return;
            }
        list_->clearSelection();
        first_->setDate(date);
        last_->setDate(date);
    });

    // Right: the entries and the fields of one.
    auto *right = new QVBoxLayout;
    // The column count comes from listHeaders; the fixed widths assume at least three columns.
    list_ = new QTableWidget(0, CalendarBook::listHeaders().size(), this);
    list_->setObjectName(QStringLiteral("calendarList"));
    list_->setHorizontalHeaderLabels(CalendarBook::listHeaders());
    list_->verticalHeader()->hide();
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setColumnWidth(0, 220);
    list_->setColumnWidth(1, 76);
    list_->setColumnWidth(2, 150);
    list_->setMinimumWidth(540);
    right->addWidget(list_, 1);
    // Selection changes copy the entry into the fields and set whether change and delete are
    // enabled.
    connect(list_, &QTableWidget::itemSelectionChanged, this, &CalendarWindow::rowSelected);

    auto *box = new QGroupBox(QStringLiteral("条目"), this);
    box->setObjectName(QStringLiteral("calendarEntryBox"));
    auto *form = new QFormLayout(box);
    const auto dateEdit = [box](const char *name) {
        auto *d = new DateBox(box);
        d->setObjectName(QLatin1String(name));
        return d;
    };
    first_ = dateEdit("calendarFirst");
    last_ = dateEdit("calendarLast");
    auto *dates = new QHBoxLayout;
    dates->addWidget(first_);
    dates->addWidget(new QLabel(QStringLiteral("至"), box));
    dates->addWidget(last_);
    dates->addStretch(1);
    form->addRow(QStringLiteral("日期："), dates);
    kind_ = new QComboBox(box);
    kind_->setObjectName(QStringLiteral("calendarKind"));
    for (CalendarKind k : {CalendarKind::Off, CalendarKind::Workday, CalendarKind::Special})
        kind_->addItem(calendarKindName(k), int(k));
    form->addRow(QStringLiteral("类型："), kind_);
    weekday_ = new QComboBox(box);
    weekday_->setObjectName(QStringLiteral("calendarWeekday"));
    form->addRow(QStringLiteral("铃声按："), weekday_);
    plan_ = new QComboBox(box);
    plan_->setObjectName(QStringLiteral("calendarPlan"));
    plan_->setEditable(true);
    plan_->setInsertPolicy(QComboBox::NoInsert);
    form->addRow(QStringLiteral("计划："), plan_);
    name_ = new QLineEdit(box);
    name_->setObjectName(QStringLiteral("calendarName"));
    name_->setPlaceholderText(QStringLiteral("例如 元旦、期中考试、暑假"));
    form->addRow(QStringLiteral("名称："), name_);
    right->addWidget(box);

    connect(kind_, &QComboBox::currentIndexChanged, this, &CalendarWindow::kindChanged);
    // Example: with both dates on 3 May and shownFirst_ 3 May, moving the start to 5 May moves the
    // end to 5 May too; an end of 7 May would stay put.
    connect(first_, &QDateEdit::dateChanged, this, [this](const QDate &d) {
        // A one-day entry stays one day while its date is changed.
        if (last_->date() == shownFirst_)
            last_->setDate(d);
        shownFirst_ = d;
    });

    auto *buttons = new QHBoxLayout;
    add_ = button("calendarAdd", QStringLiteral("新增"), this);
    change_ = button("calendarChange", QStringLiteral("修改"), this);
    delete_ = button("calendarDelete", QStringLiteral("删除"), this);
    auto *importButton = button("calendarImport", QStringLiteral("导入…"), this);
    auto *exportButton = button("calendarExport", QStringLiteral("导出…"), this);
    auto *closeButton = button("calendarClose", QStringLiteral("关闭"), this);
    for (QPushButton *b : {add_, change_, delete_, importButton, exportButton})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    right->addLayout(buttons);
    top->addLayout(right, 1);

    connect(add_, &QPushButton::clicked, this, &CalendarWindow::addEntry);
    connect(change_, &QPushButton::clicked, this, &CalendarWindow::changeEntry);
    connect(delete_, &QPushButton::clicked, this, &CalendarWindow::deleteEntry);
    connect(importButton, &QPushButton::clicked, this, &CalendarWindow::importFile);
    connect(exportButton, &QPushButton::clicked, this, &CalendarWindow::exportFile);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);

    // Fills the weekday box for the first kind in the box before any entry is shown; shownName_ is
    // still empty, so no name is cleared.
    kindChanged();
    resize(1000, 560);
    keeponscreen(this); // opens wholly on its screen
}

// Every activation rereads the store, so changes made elsewhere while the window was behind show
// up on return.
void CalendarWindow::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        refresh();
}

// The typed plan is saved and put back because clear() also wipes the edit text of the editable
// box. fillList must run before markMonth and showPreview so the list and the marks come from one
// reading.
void CalendarWindow::refresh()
{
    const QString typed = plan_->currentText();
    plan_->clear();
    plan_->addItems(book_.plans());
    plan_->setCurrentText(typed);
    fillList();
    markMonth(month_->yearShown(), month_->monthShown());
    showPreview();
}

// The selected entry's id is remembered before the reread and reselected by id, since rows can
// move. Signals are blocked so clearing and reselecting do not run rowSelected and overwrite
// fields the operator is editing; change and delete are therefore enabled here by hand. Each cell
// carries the entry id, so selectedId can read it from any selected cell.
void CalendarWindow::fillList()
{
    const qint64 keep = selectedId();
    entries_ = book_.entries();
    const QSignalBlocker block(list_);
    list_->clearContents();
    list_->setRowCount(entries_.size());
    int keepRow = -1;
    for (int r = 0; r < entries_.size(); ++r) {
        const QStringList cells = CalendarBook::listRow(entries_.at(r));
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            item->setData(Qt::UserRole, entries_.at(r).id);
            if (c == 1)
                item->setBackground(
                    CalendarBook::colour(CalendarBook::dayKind(entries_.at(r).kind)));
            list_->setItem(r, c, item);
        }
        if (entries_.at(r).id == keep)
            keepRow = r;
    }
    if (keepRow >= 0)
        list_->selectRow(keepRow);
    else
        list_->clearSelection();
    const bool selected = keepRow >= 0;
    change_->setEnabled(selected);
    delete_->setEnabled(selected);
}

// Setting the format of a null date resets every date. The previous, shown and next months are
// coloured because the page also shows their days, and only the shown month's days are bold; days
// whose colour is invalid stay plain.
void CalendarWindow::markMonth(int year, int month)
{
    // The page shows days of the months before and after too.
    month_->setDateTextFormat(QDate(), QTextCharFormat());
    const QDate shown(year, month, 1);
    for (int m = -1; m <= 1; ++m) {
        const QDate d = shown.addMonths(m);
        const QMap<QDate, DayRun> days = book_.month(d.year(), d.month());
        for (auto it = days.cbegin(); it != days.cend(); ++it) {
            const QColor c = CalendarBook::colour(it->kind);
            if (!c.isValid())
                continue;
            QTextCharFormat f;
            f.setBackground(c);
            f.setToolTip(it->reason);
            if (m == 0)
                f.setFontWeight(QFont::Bold);
            month_->setDateTextFormat(it.key(), f);
        }
    }
}

void CalendarWindow::showPreview()
{
    preview_->setText(book_.preview(month_->selectedDate()));
}

// An invalid date is ignored. The explicit preview covers a date that was already selected, where
// setSelectedDate emits no selectionChanged.
void CalendarWindow::pickDate(const QDate &date)
{
    if (!date.isValid())
        return;
    month_->setCurrentPage(date.year(), date.month());
    month_->setSelectedDate(date);
    showPreview();
}

void CalendarWindow::fillWeekdays(int keep)
{
    fillCalendarWeekdays(weekday_, CalendarKind(kind_->currentData().toInt()), keep);
}

// The plan box is enabled only for a special day. While showFields sets the kind, the rest returns
// early because the entry's weekday and name come next. The name is cleared only while it still
// equals the shown entry's name, so text the operator typed is kept; clearing shownName_ makes a
// second kind change keep the name.
void CalendarWindow::kindChanged()
{
    const auto kind = CalendarKind(kind_->currentData().toInt());
    plan_->setEnabled(kind == CalendarKind::Special);
    if (showing_)
        return; // the entry's own weekday and name follow
    // A new kind starts from its own proposal, never from the weekday and the name of the
    // entry shown before: a special day runs its own weekday's bells unless told otherwise.
    fillWeekdays(kind == CalendarKind::Workday ? CalendarImport::proposedWeekday(first_->date())
                                               : 0);
    if (!shownName_.isEmpty() && name_->text() == shownName_)
        name_->clear();
    shownName_.clear();
}

// The plan is taken untrimmed, and the weekday is 0 whenever the box shows a placeholder or the
// date's own weekday.
CalendarFields CalendarWindow::fields() const
{
    CalendarFields f;
    f.first = first_->date();
    f.last = last_->date();
    f.kind = CalendarKind(kind_->currentData().toInt());
    f.weekday = weekday_->currentData().toInt();
    f.plan = plan_->currentText();
    f.name = name_->text();
    return f;
}

// The start date is set with signals blocked so the follow rule in the dateChanged lambda does not
// move the end; shownFirst_ is then set directly. The kind must be set before fillWeekdays, which
// reads it, and showing_ keeps kindChanged from overwriting the weekday and the name.
void CalendarWindow::showFields(const CalendarFields &f)
{
    {
        const QSignalBlocker block(first_);
        first_->setDate(f.first);
    }
    shownFirst_ = f.first;
    last_->setDate(f.last);
    showing_ = true;
    kind_->setCurrentIndex(kind_->findData(int(f.kind)));
    showing_ = false;
    fillWeekdays(f.weekday);
    plan_->setCurrentText(f.plan);
    name_->setText(f.name);
    shownName_ = f.name;
}

// 0 stands for no selection; change, delete and changed() all read it that way.
qint64 CalendarWindow::selectedId() const
{
    const QList<QTableWidgetItem *> items = list_->selectedItems();
    return items.isEmpty() ? 0 : items.first()->data(Qt::UserRole).toLongLong();
}

// The month page moves only when the selected date lies outside the entry, so picking an entry
// that covers the shown date keeps the view. With nothing selected, the fields keep what they
// hold.
void CalendarWindow::rowSelected()
{
    const qint64 id = selectedId();
    change_->setEnabled(id != 0);
    delete_->setEnabled(id != 0);
    for (const CalendarEntry &e : entries_)
        if (e.id == id) {
            showFields(CalendarBook::fieldsOf(e));
            if (!e.covers(month_->selectedDate()))
                pickDate(e.first);
            return;
        }
}

// After the reread the list's signals are live, so selecting the row runs rowSelected and fills
// the fields; with id 0 nothing is selected. calendarChanged is emitted even when nothing matches.
void CalendarWindow::changed(qint64 selectId)
{
    refresh();
    for (int r = 0; r < entries_.size(); ++r)
        if (entries_.at(r).id == selectId)
            list_->selectRow(r);
    emit calendarChanged();
}

// The book result gives no id, so the new entry is looked up as the one holding its first day; if
// none is found, nothing is selected.
void CalendarWindow::addEntry()
{
    const CalendarFields f = fields();
    const CalendarResult r = book_.add(f);
    if (!r) {
        Dialogs::warning(this, r.message, kTitle);
        return;
    }
    // The new entry is the one that now holds its first day.
    const auto added = book_.calendar().entryOn(f.first);
    changed(added ? added->id : 0);
    pickDate(f.first);
}

void CalendarWindow::changeEntry()
{
    const qint64 id = selectedId();
    if (id == 0)
        return;
    const CalendarFields f = fields();
    const CalendarResult r = book_.change(id, f);
    if (!r) {
        Dialogs::warning(this, r.message, kTitle);
        return;
    }
    const auto changedEntry = book_.calendar().entryOn(f.first);
    changed(changedEntry ? changedEntry->id : 0);
}

// Nothing happens unless the selected id is in the list and the operator agrees; a failed removal
// is reported and the window still rereads the store.
void CalendarWindow::deleteEntry()
{
    const qint64 id = selectedId();
    for (const CalendarEntry &e : entries_) {
        if (e.id != id)
            continue;
        if (!Dialogs::question(this, CalendarBook::removeQuestion(e), kTitle))
            return;
        const CalendarResult r = book_.remove(id);
        if (!r)
            Dialogs::warning(this, r.message, kTitle);
        changed(0);
        return;
    }
}

// An empty path means the chooser was cancelled. The folder is remembered even when the file
// cannot be read. The dialog is opened with open(), which returns at once, and deletes itself on
// close, which clears the QPointer importDialog_. Only a successful import, through the imported
// signal, rereads the store and reports the count.
void CalendarWindow::importFile()
{
    FileChooser chooser;
    chooser.filter = kIcsFilter;
    chooser.initialFolder = folder_;
    const QString path = chooser.showOpen(this, QStringLiteral("导入校历"));
    if (path.isEmpty())
        return;
    folder_ = QFileInfo(path).absolutePath();
    const ImportProposal proposal = CalendarImport::propose(book_.calendar(), path);
    if (!proposal.ok) {
        Dialogs::warning(this,
                         QStringLiteral("无法导入文件 %1：\n%2\n校历没有改变。")
                             .arg(QDir::toNativeSeparators(path), proposal.error),
                         kTitle);
        return;
    }
    if (proposal.items.isEmpty()) {
        Dialogs::information(this,
                             QStringLiteral("文件 %1 中没有全天事件，没有可导入的条目。")
                                 .arg(QDir::toNativeSeparators(path)),
                             kTitle);
        return;
    }
    auto *dialog = new CalendarImportDialog(proposal.items, book_.calendar(), book_.plans(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &CalendarImportDialog::imported, this, [this](int count) {
        changed(0);
        Dialogs::information(this, QStringLiteral("已导入 %1 个校历条目。").arg(count), kTitle);
    });
    importDialog_ = dialog;
    dialog->open();
}

// A name typed without a suffix gets ".ics". The entries are read first because lastReadWhole
// reports on that read; an incomplete read exports nothing. exportable returns the entries it
// keeps and lists the others in leftOut, which the final message shows with their count.
void CalendarWindow::exportFile()
{
    const QString proposed = QDir(folder_).filePath(QStringLiteral("校历.ics"));
    QString path = Dialogs::saveFile(this, QStringLiteral("导出校历"), proposed,
                                     FileChooser::dialogFilter(kIcsFilter));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".ics");
    folder_ = QFileInfo(path).absolutePath();
    const QList<CalendarEntry> all = book_.entries();
    QString error;
    if (!book_.lastReadWhole()) {
        Dialogs::warning(this,
                         QStringLiteral("无法从数据文件读取校历（数据文件可能正被其他程序使用或"
                                        "已损坏），校历没有导出！"),
                         kTitle);
        return;
    }
    QStringList leftOut;
    const QList<CalendarEntry> written = book_.calendar().exportable(all, &leftOut);
    if (!IcsFile::write(path, written, &error, book_.ownFiles())) {
        Dialogs::warning(this, error, kTitle);
        return;
    }
    QString said = QStringLiteral("已导出 %1 个校历条目到 %2。")
                       .arg(written.size())
                       .arg(QDir::toNativeSeparators(path));
    if (!leftOut.isEmpty())
        said += QStringLiteral("\n\n%1 个条目没有导出（导入时会被拒绝）：\n%2")
                    .arg(leftOut.size())
                    .arg(leftOut.join(QLatin1Char('\n')));
    Dialogs::information(this, said, kTitle);
}

} // namespace vododa
