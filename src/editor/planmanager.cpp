/*
 * A window for editing bell plans: a list of plan names on the left, and a grid on the right with
 * the bell points of the selected plan. Plans and points come from the store. viewlist rebuilds
 * the list and selects a row, then calls viewjihua, which refills the grid for that row. A plan's
 * name is typed in the list's own inline editor, and the state it shares is nameEditOpen_,
 * editMode_ ("new" or "ren") and oldName_; the typed name is committed through nameEditEnded and
 * listCommit, or through newte1 after a click, a key release or a focus loss. The active plan is
 * the name under key "name" of ini section "当前计划"; whenever it changes, reloadToday is called so
 * the engine picks it up.
 */
#include "editor/planmanager.h"

#include "core/dialogs.h"
#include "core/filechooser.h"
#include "core/screenfit.h"
#include "core/settings.h"
#include "core/store.h"
#include "editor/pointeditor.h"
#include "editor/qhpfile.h"
#include "engine/bellengine.h"
#include "playback/loudnessbook.h"
#include "playback/targets.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

namespace vododa {

namespace {

const QString placeholder = QStringLiteral("请键入计划名");
const QString planFilter = QStringLiteral("计划文件 (*.QHP *.qhp)");

// The 13 grid headings, in the order viewjihua builds its cells: number, start time, target, end
// time, volume, then Monday to Sunday, and a blank last column. Each heading's text width also
// sets its column's width in buildUi.
const char *const headings[13] = {
    "No",   " 播放时间 ", "   播放音乐   ", " 结束时间 ", "音量", "周一", "周二",
    "周三", "周四",       "周五",           "周六",       "周日", "    "};

// Makes a label styled as a link and sized to its text, so that layoutChildren can place it by its
// width. Clicks on it are handled in eventFilter, because buildUi installs the filter on every
// link.
QLabel *makeLink(QWidget *parent, const char *name, const QString &text, const QString &tip)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setToolTip(tip);
    l->setCursor(Qt::PointingHandCursor);
    l->setStyleSheet(QStringLiteral("QLabel { color: #0645ad; text-decoration: underline; }"));
    l->adjustSize();
    return l;
}

} // namespace

PlanManager::PlanManager(EditorServices services, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , s_(std::move(services))
{
    setObjectName(QStringLiteral("view"));
    keeponscreen(this); // opens wholly on its screen
    setWindowTitle(QStringLiteral("计划编辑器"));
    setAttribute(Qt::WA_DeleteOnClose);
    // No shutdown countdown starts while plans are being edited.
    s_.settings.shutdownafter = false;
    // Import and export dialogs open here at first; each later pick moves this to the folder of
    // the chosen file.
    exportFolder_ = QDir::homePath();
    buildUi();
    resize(800, 460);
    // Position 0 selects the active plan, so the window opens on the plan in use.
    viewlist(0);
    // Loudness measuring is optional; when it is present, each new measurement recolours the
    // target column.
    if (s_.loudness)
        connect(s_.loudness, &LoudnessBook::measured, this, &PlanManager::markLoudness);
}

PlanManager::~PlanManager() = default;

void PlanManager::buildUi()
{
    setMinimumSize(495, 325);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("ListView1"));
    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral(" 计划名"), QStringLiteral("状 态")});
    list_->setRootIsDecorated(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers); // only actions start an edit
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setStyleSheet(QStringLiteral("QTreeWidget::item:selected:!active { background: "
                                        "palette(highlight); color: palette(highlighted-text); }"));
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(QHeaderView::Fixed);
    // The list itself delivers key releases and focus loss for pending new names, and its viewport
    // delivers mouse releases for clicks outside the items.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    connect(list_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { itemClicked(item); });
    // The delegate reports every close of the inline editor. The RevertModelCache hint is what Esc
    // gives, so any other hint counts as a commit.
    connect(list_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget *, QAbstractItemDelegate::EndEditHint hint) {
                nameEditEnded(hint != QAbstractItemDelegate::RevertModelCache);
            });

    listLinks_ = {
        makeLink(this, "Label7", QStringLiteral("新建"), QStringLiteral("新建一个计划")),
        makeLink(this, "Label8", QStringLiteral("重命名"), QStringLiteral("将选中的计划重命名")),
        makeLink(this, "Label9", QStringLiteral("删除"), QStringLiteral("删除所选计划")),
        makeLink(this, "Label10", QStringLiteral("启用"), QStringLiteral("启用选中的计划"))};

    strip_ = new QWidget(this);
    strip_->setObjectName(QStringLiteral("Picture1"));
    strip_->setAutoFillBackground(true);
    heading_ = new QLabel(strip_);
    heading_->setObjectName(QStringLiteral("Label1"));
    heading_->setFont(QFont(QStringLiteral("宋体"), 12));
    pointLinks_ = {makeLink(strip_, "Label2", QStringLiteral("新增铃点"), QString()),
                   makeLink(strip_, "Label3", QStringLiteral("编辑铃点"), QString()),
                   makeLink(strip_, "Label4", QStringLiteral("删除铃点"), QString())};
    for (QLabel *l : listLinks_ + pointLinks_)
        l->installEventFilter(this);

    grid_ = new QTableWidget(0, 13, this);
    grid_->setObjectName(QStringLiteral("MSFlexGrid1"));
    grid_->setToolTip(QStringLiteral("计划内容"));
    grid_->verticalHeader()->hide();
    // Rows are one text line high plus 8 pixels of padding.
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 8);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    QStringList labels;
    for (const char *h : headings)
        labels << QString::fromUtf8(h);
    grid_->setHorizontalHeaderLabels(labels);
    grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each column starts at its heading's text width plus 10. The widths of every column except
    // column 2 are summed, so that layoutChildren can give column 2 whatever width is left.
    const QFontMetrics fm(grid_->horizontalHeader()->font());
    otherColumnsWidth_ = 0;
    for (int c = 0; c < 13; ++c) {
        const int w = fm.horizontalAdvance(labels.at(c)) + 10;
        grid_->setColumnWidth(c, w);
        if (c != 2)
            otherColumnsWidth_ += w;
    }
    grid_->viewport()->installEventFilter(this);

    listmenu_ = new QMenu(this);
    listmenu_->setObjectName(QStringLiteral("listmenu"));
    // The flag lets eventFilter ignore the one mouse release that can reach the list's viewport as
    // the menu closes; without it, that release would commit the placeholder before anything has
    // been typed.
    QAction *a = listmenu_->addAction(QStringLiteral("新建计划"));
    connect(a, &QAction::triggered, this, [this] {
        menuClickPending_ = true;
        newPlan();
    });
    // Delete and rename are kept as members so that prepareListMenu can enable them only when
    // plans exist.
    deletePlanAction_ =
        listmenu_->addAction(QStringLiteral("删除所选计划"), this, &PlanManager::deletePlan);
    renamePlanAction_ =
        listmenu_->addAction(QStringLiteral("重命名计划"), this, &PlanManager::renamePlan);
    listmenu_->addSeparator();
    listmenu_->addAction(QStringLiteral("启用此计划"), this, &PlanManager::activatePlan);
    listmenu_->addAction(QStringLiteral("导入计划"), this, &PlanManager::importPlan)
        ->setObjectName(QStringLiteral("jihuainput"));
    listmenu_->addAction(QStringLiteral("导出计划"), this, &PlanManager::exportPlan)
        ->setObjectName(QStringLiteral("jihuaout"));

    jihuamenu_ = new QMenu(this);
    jihuamenu_->setObjectName(QStringLiteral("jihuamenu"));
    addPointAction_ =
        jihuamenu_->addAction(QStringLiteral("添加铃声"), this, &PlanManager::addPoint);
    editPointAction_ =
        jihuamenu_->addAction(QStringLiteral("编辑铃声"), this, &PlanManager::editPoint);
    deletePointsAction_ =
        jihuamenu_->addAction(QStringLiteral("删除所选铃声"), this, &PlanManager::deletePoints);
    jihuamenu_->addSeparator();
    musicInfo_ = jihuamenu_->addMenu(QStringLiteral("音乐信息"));
    musicInfo_->setObjectName(QStringLiteral("musicinfo"));
    // Filled in by prepareGridMenu with a description of the current row's target.
    wenjian_ = musicInfo_->addAction(QString());
    wenjian_->setObjectName(QStringLiteral("wenjian"));
    playNowAction_ = jihuamenu_->addAction(QStringLiteral("立即播放"), this, &PlanManager::playNow);
}

// Lays out the fixed-width list on the left at full height, the strip of point links across the
// top right, and the grid below the strip. With listWidth_ at 200, for example, column 0 is 120
// pixels wide and column 1 is 76.
void PlanManager::layoutChildren()
{
    const int w = width(), h = height();
    list_->setGeometry(0, 0, listWidth_, h);
    list_->setColumnWidth(0, listWidth_ * 6 / 10);
    list_->setColumnWidth(1, listWidth_ - listWidth_ * 6 / 10 - 4);
    // The plan links sit over the list's lower edge.
    int x = 6;
    for (QLabel *l : listLinks_) {
        l->move(x, h - l->height() - 4);
        l->raise();
        x += l->width() + 6;
    }
    const int stripHeight = 24; // 18 points
    strip_->setGeometry(listWidth_, 0, w - listWidth_, stripHeight);
    heading_->setGeometry(6, 0, qMax(40, strip_->width() / 3), stripHeight);
    // The point links are placed right to left from the strip's right edge, with 10 pixels between
    // them, so the last link ends 6 pixels from the edge.
    x = strip_->width() - 6;
    for (int i = pointLinks_.size() - 1; i >= 0; --i) {
        QLabel *l = pointLinks_.at(i);
        x -= l->width();
        l->move(x, (stripHeight - l->height()) / 2);
        x -= 10;
    }
    const int gridWidth = qMax(50, w - listWidth_ - 5);
    grid_->setGeometry(listWidth_, stripHeight, gridWidth, qMax(30, h - stripHeight));
    // Column 2 takes every change of width.
    const int frame = 2 * grid_->frameWidth() + grid_->verticalScrollBar()->sizeHint().width() + 2;
    grid_->setColumnWidth(2, qMax(60, gridWidth - otherColumnsWidth_ - frame));
}

void PlanManager::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A minimized window reports a tiny size, and laying out to it would squeeze every column down
    // to its minimum.
    if (isMinimized())
        return;
    layoutChildren();
}

void PlanManager::closeEvent(QCloseEvent *event)
{
    // A name still being typed is dropped with the window: the list's editor commits as it
    // loses the focus, and neither the placeholder nor a half-typed name may become a plan.
    nameEditOpen_ = false;
    if (editor_)
        editor_->close();
    // The shutdown countdown comes back only when the ini flag cs/colsej is set. Otherwise it
    // stays off, and the key is written as "0".
    IniFile &ini = s_.settings.ini();
    if (ini.numericflag(QStringLiteral("cs"), QStringLiteral("colsej"))) {
        s_.settings.shutdownafter = true;
    } else {
        s_.settings.shutdownafter = false;
        ini.writeini(QStringLiteral("cs"), QStringLiteral("colsej"), QStringLiteral("0"));
    }
    emit closed();
    QWidget::closeEvent(event);
}

QString PlanManager::curplan()
{
    // The name of the active plan; deletePlan writes it empty when the active plan is removed.
    return s_.settings.ini().readini(QStringLiteral("当前计划"), QStringLiteral("name"));
}

void PlanManager::reloadToday()
{
    s_.engine.reloadtoday();
}

// The inline editor is a QLineEdit under the list's viewport. The key and focus handlers act on a
// pending new name only once this editor is no longer visible.
bool PlanManager::editorShown() const
{
    for (QLineEdit *e : list_->viewport()->findChildren<QLineEdit *>())
        if (e->isVisible())
            return true;
    return false;
}

int PlanManager::itemCount() const
{
    return list_->topLevelItemCount();
}

// Positions are 1-based, and 0 means that nothing is selected. viewlist takes its position
// argument in the same convention.
int PlanManager::selectedPosition() const
{
    const auto items = list_->selectedItems();
    return items.isEmpty() ? 0 : list_->indexOfTopLevelItem(items.first()) + 1;
}

QString PlanManager::selectedPlan() const
{
    const auto items = list_->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text(0);
}

int PlanManager::gridCurrentRow() const
{
    // Rows are 1-based here, and 0 means the grid is empty.
    return grid_->rowCount() ? grid_->currentRow() + 1 : 0;
}

int PlanManager::gridTopRow() const
{
    // The grid scrolls by whole rows, so the scroll bar's value is the index of the top visible
    // row; adding 1 makes it 1-based.
    return grid_->verticalScrollBar()->value() + 1;
}

QString PlanManager::cell(int row, int column) const
{
    // row is 1-based and column is 0-based, matching gridCurrentRow and the headings.
    const QTableWidgetItem *it = grid_->item(row - 1, column);
    return it ? it->text() : QString();
}

QString PlanManager::shownTarget(const QString &stored) const
{
    // A stored target that quickbellindex maps to n ≥ 1 is shown as the name of quick bell n. Any
    // other target is shown exactly as stored.
    if (const int n = AppSettings::quickbellindex(stored))
        return s_.settings.quickbells[n - 1].name;
    return stored;
}

// row is 0-based. A row filled by viewjihua returns its stored target from UserRole. Otherwise, if
// quick bells 2 and 5 share the shown name, the result is "bell2".
QString PlanManager::storedTarget(int row) const
{
    const QTableWidgetItem *it = grid_->item(row, 2);
    if (!it)
        return QString();
    const QVariant kept = it->data(Qt::UserRole);
    if (kept.isValid())
        return kept.toString();
    // A row without its stored target: a quick bell's name stands for the lowest-numbered
    // quick bell of that name; any other text is stored as shown.
    for (int n = 1; n <= int(s_.settings.quickbells.size()); ++n)
        if (s_.settings.quickbells[n - 1].name == it->text())
            return QStringLiteral("bell%1").arg(n);
    return it->text();
}

// ---- the plan list ----------------------------------------------------------------------

void PlanManager::viewlist(int position)
{
    list_->clear();
    activePosition_ = 0;
    const QStringList plans = s_.store.plans();
    const QString cur = curplan();
    for (int i = 0; i < plans.size() && i < shownPlans; ++i) {
        auto *item = new QTreeWidgetItem(list_, {plans.at(i), QStringLiteral("-")});
        if (plans.at(i) == cur) {
            item->setText(1, QStringLiteral("使用中"));
            activePosition_ = i + 1;
        }
    }
    if (activePosition_ == 0)
        activePosition_ = 1;
    if (!plans.isEmpty()) {
        int pos = position != 0 ? qMin(position, itemCount()) : activePosition_;
        pos = qMax(1, pos);
        QTreeWidgetItem *item = list_->topLevelItem(pos - 1);
        list_->setCurrentItem(item);
        item->setSelected(true);
    }
    // Each rebuild of the list shows the selected plan's points from the first row.
    viewjihua(QStringLiteral("1|1"));
}

// lineshu3 is "current row|top row", both 1-based. A current row above the top row would be off
// screen, so "2|4" becomes "1|1", while "5|3" is kept. After the grid is refilled, a current row
// past the last row moves both values to the last row: "7|5" with 4 rows becomes "4|4".
void PlanManager::viewjihua(const QString &lineshu3)
{
    int r = lineshu3.section(QLatin1Char('|'), 0, 0).toInt();
    int t = lineshu3.section(QLatin1Char('|'), 1, 1).toInt();
    if (r < t)
        r = t = 1;
    grid_->clearSelection();
    grid_->setRowCount(0);
    if (itemCount() == 0) {
        heading_->clear();
        return;
    }
    const QString plan = selectedPlan();
    heading_->setText(plan);
    const QList<BellRow> points = s_.store.planPoints(plan);
    bool quickBellShown = false;
    grid_->setRowCount(points.size());
    for (int i = 0; i < points.size(); ++i) {
        const BellRow &p = points.at(i);
        quickBellShown = quickBellShown || AppSettings::quickbellindex(p.playname) != 0;
        QStringList cells = {QString::number(i + 1), p.playtime, shownTarget(p.playname), p.endtime,
                             QString::number(p.volu)};
        // Weekday columns run Monday to Saturday from xq[1] to xq[6], with Sunday taken from xq[0]
        // last, matching the headings.
        for (int d = 1; d <= 6; ++d)
            cells << p.xq[d];
        cells << p.xq[0] << QString();
        for (int c = 0; c < 13; ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            if (c != 2)
                item->setTextAlignment(Qt::AlignCenter);
            grid_->setItem(i, c, item);
        }
        // The zone mask is kept beside the row for "立即播放" and the editor, and the stored
        // target beside the shown one, so that a row finds its point again exactly.
        grid_->item(i, 0)->setData(Qt::UserRole, p.playquNull ? QString() : p.playqu);
        grid_->item(i, 2)->setData(Qt::UserRole, p.playname);
    }
    markLoudness();
    // Quick-bell names are the control panel's button texts: it must exist (after the window's
    // wiring is in place, hence queued).
    if (quickBellShown)
        QMetaObject::invokeMethod(this, &PlanManager::controlPanelNeeded, Qt::QueuedConnection);
    const int rows = grid_->rowCount();
    if (rows > 0) {
        if (r > rows)
            r = t = rows;
        r = qMax(1, r);
        t = qMax(1, t);
        grid_->setCurrentCell(r - 1, 0);
        // The top row is restored after the current cell is set, because setting the current cell
        // can scroll the grid.
        grid_->verticalScrollBar()->setValue(t - 1);
    }
}

// Sends the stored targets of every row to the loudness book, then applies one note per row as the
// target cell's tooltip. An empty note clears the colour; a note starting with "偏响" turns the text
// red, and any other note turns it blue.
void PlanManager::markLoudness()
{
    if (!s_.loudness)
        return;
    QStringList targets;
    for (int i = 0; i < grid_->rowCount(); ++i)
        targets << grid_->item(i, 2)->data(Qt::UserRole).toString();
    const QStringList notes = s_.loudness->outlierNotes(targets, s_.settings);
    for (int i = 0; i < grid_->rowCount(); ++i) {
        QTableWidgetItem *item = grid_->item(i, 2);
        const QString &note = notes.at(i);
        item->setToolTip(note);
        if (note.isEmpty())
            item->setData(Qt::ForegroundRole, QVariant());
        else
            item->setForeground(note.startsWith(QStringLiteral("偏响")) ? QColor(190, 0, 0)
                                                                        : QColor(0, 0, 190));
    }
}

// ---- name edits -------------------------------------------------------------------------

void PlanManager::beginNameEdit()
{
    QTreeWidgetItem *item = list_->selectedItems().value(0);
    if (!item)
        return;
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    nameEditOpen_ = true;
    list_->setFocus();
    list_->editItem(item, 0);
}

void PlanManager::newPlan()
{
    if (nameEditOpen_)
        return;
    // maxPlans caps the number of plans, and the placeholder row counts toward itemCount.
    if (itemCount() >= maxPlans) {
        Dialogs::information(this, QStringLiteral("最多可制订25套计划！"));
        return;
    }
    editMode_ = QStringLiteral("new");
    // The placeholder row is appended last; the Esc paths and newte1 rely on the pending new plan
    // being the last row.
    auto *item = new QTreeWidgetItem(list_, {placeholder, QStringLiteral(" _")});
    list_->clearSelection();
    list_->setCurrentItem(item);
    item->setSelected(true);
    beginNameEdit();
}

void PlanManager::renamePlan()
{
    if (!selectedPosition() || nameEditOpen_)
        return;
    editMode_ = QStringLiteral("ren");
    // Kept so that Esc or a refused name can put the old name back.
    oldName_ = selectedPlan();
    beginNameEdit();
}

void PlanManager::nameEditEnded(bool committed)
{
    // The edit may already be settled, for example by closeEvent, a click or a focus loss, so a
    // later closeEditor does nothing.
    if (!nameEditOpen_)
        return;
    QTreeWidgetItem *item = list_->currentItem();
    if (!committed) {
        // Esc: a new plan's placeholder goes; a rename keeps the old name.
        nameEditOpen_ = false;
        if (editMode_ == QLatin1String("new")) {
            // Removes the placeholder, which is the last row, and reselects the row that is now
            // last.
            delete list_->topLevelItem(itemCount() - 1);
            viewlist(itemCount());
        } else if (item) {
            item->setText(0, oldName_);
        }
        return;
    }
    listCommit(item ? item->text(0) : QString());
}

// Trims the name first, so "  ab  " becomes "ab". An empty name, or one longer than 8 characters,
// is refused: the text is reset and the editor reopens on the next event-loop turn, because the
// current editor is still closing. The lambda checks that the item is still in the list before
// reopening it.
void PlanManager::listCommit(const QString &text)
{
    nameEditOpen_ = false;
    const QString name = text.trimmed();
    QString refusal;
    if (name.isEmpty())
        refusal = QStringLiteral("计划名不能为空！请重新输入");
    else if (name.size() > 8)
        refusal = QStringLiteral("计划名不能大于八个字符！请重新输入");
    if (!refusal.isEmpty()) {
        Dialogs::information(this, refusal);
        QTreeWidgetItem *item = list_->currentItem();
        if (!item)
            return;
        item->setText(0, editMode_ == QLatin1String("new") ? placeholder : oldName_);
        nameEditOpen_ = true;
        QTimer::singleShot(0, this, [this, item] {
            if (nameEditOpen_ && list_->indexOfTopLevelItem(item) >= 0)
                list_->editItem(item, 0);
        });
        return;
    }

    if (editMode_ == QLatin1String("new")) {
        // A duplicate name adds nothing, but the list is still rebuilt from the store, which drops
        // the placeholder row.
        if (s_.store.planExists(name))
            Dialogs::information(this, QStringLiteral("与现有计划重名，无法新建计划！"));
        else
            s_.store.addPlan(name);
        viewlist(itemCount());
        return;
    }

    // Rename.
    const int pos = selectedPosition();
    // An unchanged name needs no store call; only the row's text is reset.
    if (name == oldName_) {
        if (QTreeWidgetItem *item = list_->currentItem())
            item->setText(0, oldName_);
        return;
    }
    if (s_.store.planExists(name)) {
        Dialogs::information(this, QStringLiteral("发现同名计划，无法改名，请删除后重试！"));
    } else if (s_.store.renamePlan(oldName_, name)) {
        // Renaming the active plan also rewrites the ini entry, so the plan stays active under its
        // new name, and updates the main window's label.
        if (oldName_ == curplan()) {
            s_.settings.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"), name);
            emit planLabelChanged(QStringLiteral("当前计划：") + name);
        }
    }
    // The list is rebuilt whether the rename succeeded or not, so the row shows the name that is
    // in the store again.
    viewlist(pos);
}

// Commits a new plan's name when it arrives from a click, a key or a focus loss rather than from
// the editor closing. cont must equal the row count, which means the last row, where newPlan puts
// the placeholder. Unlike listCommit, a refused name is not retyped: the list is rebuilt, and 30
// is clamped to its last row.
void PlanManager::newte1(int cont, const QString &newstring)
{
    if (cont != itemCount())
        return;
    const QString name = newstring.trimmed();
    if (name.isEmpty()) {
        Dialogs::information(this, QStringLiteral("计划名不能为空"));
        viewlist(30);
    } else if (name.size() <= 8) {
        if (s_.store.planExists(name))
            Dialogs::information(this, QStringLiteral("与现有计划重名，无法新建计划！"));
        else
            s_.store.addPlan(name);
        viewlist(itemCount());
    } else {
        Dialogs::information(this, QStringLiteral("计划名不能超过8个字符"));
        viewlist(30);
    }
}

// While a new name is pending, any click commits the last row's text. Otherwise the grid is
// reloaded only when the clicked position differs from the last one, so clicking the same plan
// again keeps the grid's scroll and selection.
void PlanManager::itemClicked(QTreeWidgetItem *item)
{
    const int pos = list_->indexOfTopLevelItem(item) + 1;
    if (nameEditOpen_ && editMode_ == QLatin1String("new")) {
        nameEditOpen_ = false;
        QTreeWidgetItem *last = list_->topLevelItem(itemCount() - 1);
        newte1(itemCount(), last ? last->text(0) : QString());
    } else if (pos != lastClicked_) {
        viewlist(pos);
    }
    nameEditOpen_ = false;
    lastClicked_ = pos;
}

// ---- plans ------------------------------------------------------------------------------

void PlanManager::deletePlan()
{
    if (!selectedPosition() || nameEditOpen_)
        return;
    const QString name = selectedPlan();
    if (!Dialogs::question(this, QStringLiteral("真的要删除“") + name + QStringLiteral("”吗?")))
        return;
    // Deleting the active plan takes a second confirmation. The ini name is cleared and the engine
    // reloaded before the plan is deleted, so that the engine stops using it first.
    if (name == curplan()) {
        if (!Dialogs::question(this, QStringLiteral("此计划正在运行中，是否真的要删除？"),
                               QStringLiteral("警告")))
            return;
        Dialogs::information(
            this, QStringLiteral("当前计划将被删除，铃声会立即停止，请尽快启用其他计划……"));
        s_.settings.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"), QString());
        reloadToday();
    }
    s_.store.deletePlan(name);
    // lastClicked_ is clamped by viewlist when the deleted row was the last one.
    viewlist(lastClicked_);
}

void PlanManager::activatePlan()
{
    if (!selectedPosition() || nameEditOpen_)
        return;
    const QString name = selectedPlan();
    // Activating the plan that is already active is refused; this window offers no restart.
    if (name == curplan()) {
        Dialogs::information(
            this, QStringLiteral("此计划正在使用中，若要重启此计划请至主界面暂停后再开始！"));
        return;
    }
    if (!Dialogs::question(this,
                           QStringLiteral("真的要立即启用“") + name + QStringLiteral("”吗？")))
        return;
    s_.settings.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"), name.trimmed());
    reloadToday();
    // Position 0 selects the row of the plan just activated.
    viewlist(0);
}

void PlanManager::exportPlan()
{
    const QString name = selectedPlan();
    if (name.isEmpty() || nameEditOpen_)
        return;
    // The suggested file is the plan's name with ".QHP", in the last folder used.
    QString path =
        Dialogs::saveFile(this, QStringLiteral("输入计划名"),
                          QDir(exportFolder_).filePath(name + QStringLiteral(".QHP")), planFilter);
    if (path.isEmpty())
        return;
    // Only a name without a suffix gets ".QHP" added: "a" becomes "a.QHP", while "a.txt" stays as
    // it is.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".QHP");
    exportFolder_ = QFileInfo(path).absolutePath();
    // Never onto the program's own files, whatever the dialog lets through.
    const QhpFile::Exported r =
        QhpFile::exportPlan(s_.store, name, path, {s_.settings.iniPath(), s_.settings.storePath()});
    if (!r.ok())
        Dialogs::information(this, r.error);
}

void PlanManager::importPlan()
{
    if (nameEditOpen_)
        return;
    const QString path =
        Dialogs::openFile(this, QStringLiteral("选择....."), exportFolder_, planFilter);
    if (path.isEmpty())
        return;
    exportFolder_ = QFileInfo(path).absolutePath();
    const QhpFile::Imported r = QhpFile::importPlan(s_.store, path);
    if (!r.ok()) {
        Dialogs::information(this, r.error);
        return;
    }
    // A position past the end selects the last row.
    viewlist(itemCount() + 1);
}

// ---- bell points ------------------------------------------------------------------------

void PlanManager::addPoint()
{
    // Not while a plan's name is being typed: the placeholder is no plan of the store.
    if (!selectedPosition() || editor_ || nameEditOpen_)
        return;
    // xinorren_ is 1 for adding a point and 2 for editing one. The same mode is passed to the
    // editor and back to afterEditorClosed.
    xinorren_ = 1;
    // The editor is created after this signal is emitted, so the control panel that supplies
    // quick-bell names is requested before the editor opens.
    emit controlPanelNeeded();
    editor_ = new PointEditor(s_, *this, 1);
    connect(editor_, &PointEditor::closed, this,
            [this](bool saved) { afterEditorClosed(1, saved); });
    editor_->show();
}

void PlanManager::editPoint()
{
    // editor_ allows one point editor at a time; afterEditorClosed clears it again.
    if (grid_->rowCount() == 0 || editor_)
        return;
    xinorren_ = 2;
    emit controlPanelNeeded();
    editor_ = new PointEditor(s_, *this, 2);
    connect(editor_, &PointEditor::closed, this,
            [this](bool saved) { afterEditorClosed(2, saved); });
    editor_->show();
}

// Mode 1, adding, never reloads here. A saved edit of the active plan reloads the engine only
// while the engine's bellWait timer has a positive interval.
void PlanManager::afterEditorClosed(int mode, bool saved)
{
    editor_ = nullptr;
    // Only a saved edit changes today's bells: an edit opened and cancelled must leave a bell
    // disabled for today, or a temporary weekday, as they are.
    if (mode == 2 && saved && selectedPlan() == curplan() && s_.engine.bellWait().interval() > 0)
        reloadToday();
}

// Deletes the rows from the lowest to the highest 1-based row found in the current row and every
// selected range. For example, current row 3 with rows 2 to 5 selected gives a=2 and b=5. Each
// point is matched by plan, start time and stored target.
void PlanManager::deletePoints()
{
    if (grid_->rowCount() == 0)
        return;
    const int current = gridCurrentRow();
    const int top = gridTopRow();
    int a = current, b = current;
    for (const QTableWidgetSelectionRange &range : grid_->selectedRanges()) {
        a = qMin(a, range.topRow() + 1);
        b = qMax(b, range.bottomRow() + 1);
    }
    const QString title = QStringLiteral("真的要删除吗？");
    const QString question = a == b ? QStringLiteral("真的要删除") + cell(a, 1) +
            QStringLiteral("的“") + cell(a, 2) + QStringLiteral("”铃声吗！")
                                    : QStringLiteral("真的要删除") + cell(a, 1) +
            QStringLiteral("至") + cell(b, 1) + QStringLiteral("之间所有的铃声！");
    if (Dialogs::question(this, question, title)) {
        emit controlPanelNeeded(); // quick-bell names are turned back into their keys
        const QString plan = selectedPlan();
        // The grid is not refilled until after the loop, so the row numbers still match the cells
        // being read.
        for (int r = a; r <= b; ++r) {
            if (!s_.store.deletePoint(plan, cell(r, 1), storedTarget(r - 1)))
                Dialogs::information(this, QStringLiteral("不会吧，竟然找不到这个记录！！！"));
        }
    }
    // Refilling with the old current and top rows keeps the view near where it was; viewjihua
    // clamps them if rows are gone.
    viewjihua(QStringLiteral("%1|%2").arg(current).arg(top));
    // Runs whether or not the deletion was confirmed, under the same condition as
    // afterEditorClosed.
    if (selectedPlan() == curplan() && s_.engine.bellWait().interval() > 0)
        reloadToday();
}

void PlanManager::playNow()
{
    const int r = gridCurrentRow();
    if (r == 0)
        return;
    // The zone mask kept in column 0 is used; a row without one falls back to a fixed
    // eight-character mask. The volume comes from column 4.
    QString zones = grid_->item(r - 1, 0)->data(Qt::UserRole).toString();
    if (zones.isEmpty())
        zones = QStringLiteral("00000000");
    s_.engine.requestbell(storedTarget(r - 1), QString(), 1000, cell(r, 4).trimmed().toInt(),
                          zones);
}

// ---- menus and mouse --------------------------------------------------------------------

void PlanManager::prepareGridMenu()
{
    // Adding a point needs only a plan, while the other items need at least one point; the
    // music-info submenu is disabled both as a menu and as an action.
    const bool hasPoints = grid_->rowCount() > 0;
    addPointAction_->setEnabled(itemCount() > 0);
    editPointAction_->setEnabled(hasPoints);
    deletePointsAction_->setEnabled(hasPoints);
    musicInfo_->setEnabled(hasPoints);
    musicInfo_->menuAction()->setEnabled(hasPoints);
    playNowAction_->setEnabled(hasPoints);
    if (hasPoints)
        wenjian_->setText(describetarget(cell(gridCurrentRow(), 2), s_.settings).text);
}

void PlanManager::prepareListMenu()
{
    deletePlanAction_->setEnabled(itemCount() > 0);
    renamePlanAction_->setEnabled(itemCount() > 0);
}

bool PlanManager::eventFilter(QObject *watched, QEvent *event)
{
    // Links act on a left-button release.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        // Each link is found by its index in its own vector; a watched object that is not a link
        // gives -1 in both.
        const int link = listLinks_.indexOf(qobject_cast<QLabel *>(watched));
        const int pointLink = pointLinks_.indexOf(qobject_cast<QLabel *>(watched));
        if (me->button() == Qt::LeftButton && (link >= 0 || pointLink >= 0)) {
            switch (link) {
            case 0:
                newPlan();
                break;
            case 1:
                renamePlan();
                break;
            case 2:
                deletePlan();
                break;
            case 3:
                activatePlan();
                break;
            default:
                break;
            }
            switch (pointLink) {
            case 0:
                // Adding a point from the link also needs at least one plan.
                if (itemCount() > 0)
                    addPoint();
                break;
            case 1:
                editPoint();
                break;
            case 2:
                deletePoints();
                break;
            default:
                break;
            }
            // A link release is consumed, so it does nothing else.
            return true;
        }
        if (watched == grid_->viewport() && me->button() == Qt::RightButton) {
            prepareGridMenu();
            jihuamenu_->popup(me->globalPosition().toPoint());
            return true;
        }
        if (watched == list_->viewport()) {
            if (me->button() == Qt::RightButton) {
                prepareListMenu();
                listmenu_->popup(me->globalPosition().toPoint());
                return true;
            }
            if (me->button() != Qt::LeftButton) {
                // A release from a button other than left or right refills the grid from the first
                // row.
                viewjihua(QStringLiteral("1|1"));
            } else if (!list_->itemAt(me->position().toPoint())) {
                // A click on the list outside its items.
                if (menuClickPending_) {
                    menuClickPending_ = false;
                } else {
                    if (nameEditOpen_ && editMode_ == QLatin1String("new")) {
                        nameEditOpen_ = false;
                        // A left click on empty list space commits a pending new name, and the
                        // next click on a plan counts as a change.
                        newte1(selectedPosition(), selectedPlan());
                    }
                    nameEditOpen_ = false;
                    lastClicked_ = selectedPosition();
                }
            }
        }
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == grid_->viewport()) {
        // A double click is consumed even with no plans. With plans, it adds a point to an empty
        // plan or edits one when points exist.
        if (itemCount() == 0)
            return true;
        if (grid_->rowCount() == 0)
            addPoint();
        else
            editPoint();
        return true;
    } else if (watched == list_ && event->type() == QEvent::KeyRelease) {
        auto *ke = static_cast<QKeyEvent *>(event);
        // A new name is still pending after its editor has gone. Esc drops the placeholder, and
        // any other key commits the row's text.
        if (nameEditOpen_ && editMode_ == QLatin1String("new") && !editorShown()) {
            nameEditOpen_ = false;
            if (ke->key() == Qt::Key_Escape) {
                delete list_->topLevelItem(itemCount() - 1);
                viewlist(itemCount());
            } else {
                newte1(selectedPosition(), selectedPlan());
            }
        } else if (!nameEditOpen_) {
            // Moving through the list with the keys shows the points of the plan reached.
            const int pos = selectedPosition();
            if (pos && pos != lastClicked_)
                viewlist(pos);
            lastClicked_ = pos;
        }
    } else if (watched == list_ && event->type() == QEvent::FocusOut) {
        QWidget *f = QApplication::focusWidget();
        // A focus move into the list's own editor is not a loss; only focus leaving for elsewhere
        // commits the pending new name.
        const bool ownEditor = f && list_->isAncestorOf(f);
        if (!ownEditor && nameEditOpen_ && editMode_ == QLatin1String("new") && !editorShown()) {
            nameEditOpen_ = false;
            newte1(selectedPosition(), selectedPlan());
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vododa
