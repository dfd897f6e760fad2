/*
 * Builds the table where the operator confirms a list of proposed ImportItem entries, and writes
 * each row's edits straight back into items_, so items() always holds the current answers. The
 * constructor makes one row per item through fillRow, which wires every cell widget to a lambda
 * that updates the item at that row index. kindChosen recomputes a row's weekday box, plan box and
 * the item's skip, assigned and kind fields whenever its kind changes. showSummary recounts all
 * items after each change, and the whole list goes to CalendarImport::confirm only when the import
 * button is pressed.
 */
#include "settings/calendarimportdialog.h"

#include "core/dialogs.h"
#include "core/screenfit.h"
#include "core/schoolcalendar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vododa {

namespace {

const QString kTitle = QStringLiteral("导入校历");
// Background of the clash cell in rows that clash with stored entries.
const QColor kClashColour(0xf8, 0xd0, 0xcc);
// Item data of the "不导入" choice in a row's kind box; kindChosen tests for it before casting the
// data to CalendarKind, so it must differ from every kind's int value.
constexpr int kNotImported = -1;

// The weekdays as a school week reads them: Monday first.
const int kWeekOrder[7] = {2, 3, 4, 5, 6, 7, 1};

// An item already in the store gets one fixed line in place of its clashes; otherwise each
// clashing entry is described on its own line, so an item with no clashes leaves its cell blank.
QString clashText(const ImportItem &item)
{
    if (item.alreadyStored)
        return QStringLiteral("已有相同条目，不再导入");
    QStringList lines;
    for (const CalendarEntry &e : item.clashes)
        lines << SchoolCalendar::describe(e);
    return lines.join(QLatin1Char('\n'));
}

// A row is stored only when a kind has been set, it is not marked "不导入" and it is not already
// stored; showSummary counts every other new row as left out.
bool willStore(const ImportItem &item)
{
    return item.assigned && !item.skip && !item.alreadyStored;
}

} // namespace

// The signal blocker keeps clear() and the refill from firing currentIndexChanged, so a connected
// handler never writes a passing index into an item; callers read currentData afterwards. For a
// special day with keep 0, the "当天的星期" item (data 0) is chosen; a workday box has no 0 item, so
// findData gives -1 and index 0, the first weekday of kWeekOrder, is chosen.
void fillCalendarWeekdays(QComboBox *box, CalendarKind kind, int keep)
{
    const QSignalBlocker block(box);
    box->clear();
    // A day off offers only a disabled placeholder whose data is 0, so the weekday read back for
    // it is 0.
    if (kind == CalendarKind::Off) {
        box->addItem(QStringLiteral("（不打铃）"), 0);
        box->setEnabled(false);
        return;
    }
    box->setEnabled(true);
    if (kind == CalendarKind::Special)
        box->addItem(QStringLiteral("当天的星期"), 0);
    for (int w : kWeekOrder)
        box->addItem(calendarWeekdayName(w) + QStringLiteral("的铃声"), w);
    const int i = box->findData(keep);
    box->setCurrentIndex(i >= 0 ? i : 0);
}

// The calendar is held by reference and must outlive the dialog; the items are moved in and their
// count fixes the row count for the dialog's life.
CalendarImportDialog::CalendarImportDialog(QList<ImportItem> items, SchoolCalendar &calendar,
                                           const QStringList &plans, QWidget *parent)
    : QDialog(parent)
    , items_(std::move(items))
    , calendar_(calendar)
    , plans_(plans)
{
    setObjectName(QStringLiteral("calendarimport"));
    setWindowTitle(kTitle);
    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(
        QStringLiteral("请逐条确认或修改类型；调休上班请选择按星期几的铃声。"
                       "“不导入”的事件不会保存；与已有条目冲突的，勾选“替换”才会取代已有条目。"),
        this);
    hint->setObjectName(QStringLiteral("importHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    // summary_ is still null while rows are filled, so the showSummary calls made through
    // kindChosen return early until the label exists.
    table_ = new QTableWidget(items_.size(), Columns, this);
    table_->setObjectName(QStringLiteral("importTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("日期"), QStringLiteral("名称"),
                                       QStringLiteral("类型"), QStringLiteral("铃声按"),
                                       QStringLiteral("计划"), QStringLiteral("已有条目"),
                                       QStringLiteral("替换")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setColumnWidth(Dates, 170);
    table_->setColumnWidth(Name, 120);
    table_->setColumnWidth(Kind, 96);
    table_->setColumnWidth(Weekday, 116);
    table_->setColumnWidth(Plan, 100);
    table_->setColumnWidth(Clashes, 300);
    table_->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < items_.size(); ++r)
        fillRow(r);
    table_->resizeRowsToContents();
    layout->addWidget(table_, 1);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("importSummary"));
    summary_->setWordWrap(true);
    layout->addWidget(summary_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("导入"), this);
    ok->setObjectName(QStringLiteral("importConfirm"));
    // With neither button auto-default, pressing Enter in a row's name or plan field presses
    // neither button.
    ok->setAutoDefault(false);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("importCancel"));
    cancel->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CalendarImportDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The first summary is drawn only now, after every row and the label exist.
    showSummary();
    resize(1060, 480);
    keeponscreen(this); // opens wholly on its screen
}

// Each lambda captures the row index; items_ never changes size after construction, so the index
// stays valid. The kind box is set before its signal is connected, and kindChosen is called at the
// end to derive the weekday box, plan box and item fields for that first kind.
void CalendarImportDialog::fillRow(int r)
{
    ImportItem &item = items_[r];
    auto *dates = new QTableWidgetItem(calendarRangeText(item.entry.first, item.entry.last));
    dates->setToolTip(item.event.summary);
    table_->setItem(r, Dates, dates);

    auto *name = new QLineEdit(item.entry.name, table_);
    name->setObjectName(QStringLiteral("importName_%1").arg(r));
    table_->setCellWidget(r, Name, name);

    auto *kind = new QComboBox(table_);
    kind->setObjectName(QStringLiteral("importKind_%1").arg(r));
    kind->addItem(QStringLiteral("不导入"), kNotImported);
    for (CalendarKind k : {CalendarKind::Off, CalendarKind::Workday, CalendarKind::Special})
        kind->addItem(calendarKindName(k), int(k));
    // An unassigned or skipped item shows "不导入"; the kindChosen call at the end then sets skip for
    // an unassigned item too.
    kind->setCurrentIndex(
        kind->findData(item.assigned && !item.skip ? int(item.entry.kind) : kNotImported));
    table_->setCellWidget(r, Kind, kind);

    auto *weekday = new QComboBox(table_);
    weekday->setObjectName(QStringLiteral("importWeekday_%1").arg(r));
    table_->setCellWidget(r, Weekday, weekday);

    auto *plan = new QComboBox(table_);
    plan->setObjectName(QStringLiteral("importPlan_%1").arg(r));
    // An editable box with NoInsert lets the operator type a plan that is not listed without
    // adding it to the list; the text reaches the item through currentTextChanged.
    plan->setEditable(true);
    plan->setInsertPolicy(QComboBox::NoInsert);
    plan->addItems(plans_);
    plan->setCurrentText(item.entry.plan);
    table_->setCellWidget(r, Plan, plan);

    auto *clash = new QTableWidgetItem(clashText(item));
    clash->setToolTip(clash->text());
    table_->setItem(r, Clashes, clash);
    // Only clashing rows get a Replace box; the toggle updates the item and the summary's count of
    // replaced rows.
    if (!item.clashes.isEmpty()) {
        clash->setBackground(kClashColour);
        auto *replace = new QCheckBox(QStringLiteral("替换"), table_);
        replace->setObjectName(QStringLiteral("importReplace_%1").arg(r));
        replace->setChecked(item.replace);
        table_->setCellWidget(r, Replace, replace);
        connect(replace, &QCheckBox::toggled, this, [this, r](bool on) {
            items_[r].replace = on;
            showSummary();
        });
    }

    // The weekday box is disabled in kindChosen instead, because fillCalendarWeekdays enables it
    // again on every fill.
    if (item.alreadyStored) {
        // Nothing to do for this one.
        for (QWidget *w : {static_cast<QWidget *>(name), static_cast<QWidget *>(kind),
                           static_cast<QWidget *>(plan)})
            w->setEnabled(false);
    }

    connect(name, &QLineEdit::textChanged, this,
            [this, r](const QString &t) { items_[r].entry.name = t; });
    connect(kind, &QComboBox::currentIndexChanged, this, [this, r] { kindChosen(r); });
    connect(weekday, &QComboBox::currentIndexChanged, this,
            [this, r, weekday] { items_[r].entry.weekday = weekday->currentData().toInt(); });
    connect(plan, &QComboBox::currentTextChanged, this,
            [this, r](const QString &t) { items_[r].entry.plan = t.trimmed(); });
    kindChosen(r);
}

// The cell widgets are the ones fillRow placed, hence the static casts. Choosing "不导入" leaves
// entry.kind and entry.weekday as they were, since the blocked refill fires no weekday signal;
// choosing that kind again then restores the old weekday.
void CalendarImportDialog::kindChosen(int r)
{
    ImportItem &item = items_[r];
    auto *kind = static_cast<QComboBox *>(table_->cellWidget(r, Kind));
    auto *weekday = static_cast<QComboBox *>(table_->cellWidget(r, Weekday));
    auto *plan = static_cast<QComboBox *>(table_->cellWidget(r, Plan));
    const int chosen = kind->currentData().toInt();
    if (chosen == kNotImported) {
        item.skip = true;
        fillCalendarWeekdays(weekday, CalendarKind::Off, 0);
        plan->setEnabled(false);
        showSummary();
        return;
    }
    const auto k = CalendarKind(chosen);
    // Example: a row proposed as Workday with weekday 3 keeps 3 when Workday is chosen again, but
    // switching from Special to Workday starts at 0 and takes proposedWeekday of the first date.
    int keep = item.entry.kind == k ? item.entry.weekday : 0;
    if (k == CalendarKind::Workday && keep == 0)
        keep = CalendarImport::proposedWeekday(item.entry.first);
    item.skip = false;
    item.assigned = true;
    item.entry.kind = k;
    fillCalendarWeekdays(weekday, k, keep);
    // Read back after the fill because the fill itself emits no signal to the weekday lambda.
    weekday->setEnabled(weekday->isEnabled() && !item.alreadyStored);
    item.entry.weekday = weekday->currentData().toInt();
    plan->setEnabled(k == CalendarKind::Special && !item.alreadyStored);
    // For other kinds the item loses its plan while the box keeps the text, so choosing Special
    // again restores it.
    item.entry.plan = k == CalendarKind::Special ? plan->currentText().trimmed() : QString();
    showSummary();
}

// Already stored items are counted apart before willStore, so "left" holds only skipped or
// unassigned new rows; clashes are counted only among rows that will be stored. Example: five
// items, one already stored, one skipped and three Off with one clashing and ticked, read "共 5 …
// 放假 3 …不导入 1，已有相同条目 1 个。与已有条目冲突 1 个，其中替换 1 个。"
void CalendarImportDialog::showSummary()
{
    if (!summary_)
        return; // rows still being made
    int counts[3] = {0, 0, 0};
    int left = 0, there = 0, clashing = 0, replacing = 0;
    for (const ImportItem &item : items_) {
        if (item.alreadyStored) {
            ++there;
            continue;
        }
        if (!willStore(item)) {
            ++left;
            continue;
        }
        ++counts[int(item.entry.kind)];
        if (!item.clashes.isEmpty()) {
            ++clashing;
            replacing += item.replace ? 1 : 0;
        }
    }
    QString text = QStringLiteral("共 %1 个全天事件：放假 %2 个，调休上班 %3 个，特殊安排 %4 个，"
                                  "不导入 %5 个")
                       .arg(items_.size())
                       .arg(counts[int(CalendarKind::Off)])
                       .arg(counts[int(CalendarKind::Workday)])
                       .arg(counts[int(CalendarKind::Special)])
                       .arg(left);
    if (there > 0)
        text += QStringLiteral("，已有相同条目 %1 个").arg(there);
    text += QStringLiteral("。");
    if (clashing > 0)
        text +=
            QStringLiteral("与已有条目冲突 %1 个，其中替换 %2 个。").arg(clashing).arg(replacing);
    summary_->setText(text);
}

// The count is taken from toStore on the list before CalendarImport::confirm runs and is emitted
// only after a success. On failure the dialog stays open with the rows as edited, and when the
// result lists clashes the message adds how to resolve them.
void CalendarImportDialog::confirm()
{
    const int count = int(CalendarImport::toStore(items_).size());
    if (count == 0) {
        Dialogs::information(
            this, QStringLiteral("没有要导入的新条目：请为事件选择类型，或按“取消”。"), kTitle);
        return;
    }
    const CalendarResult r = CalendarImport::confirm(calendar_, items_);
    if (!r) {
        QString message = r.message;
        if (!r.clashes.isEmpty())
            message +=
                QStringLiteral("\n没有导入任何条目。请勾选“替换”，或把这些事件设为“不导入”。");
        Dialogs::warning(this, message, kTitle);
        return;
    }
    accept();
    emit imported(count);
}

} // namespace vododa
