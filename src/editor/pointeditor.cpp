/*
 * Builds and runs the window that adds bell points to the plan selected in the plan manager, or
 * edits one of them: mode 1 adds, and any other mode edits the grid's current row. The constructor
 * places fixed-position controls, fills the target list with the quick bells and two chooser
 * entries, then opens in the add or the edit state. Event filters and signal handlers keep the
 * time boxes, spinners, volume controls and relay boxes consistent with each other. save() gathers
 * the controls into PointFields, lets PointSaver check and store them, then writes the same values
 * into the plan manager's grid. Closing restores the file chooser's filter, may reload today's
 * bells in the engine, and emits closed with whether anything was saved.
 */
#include "editor/pointeditor.h"

#include "core/dialogs.h"
#include "core/filechooser.h"
#include "core/screenfit.h"
#include "core/settings.h"
#include "core/store.h"
#include "editor/timefields.h"
#include "engine/bellengine.h"
#include "playback/loudnessbook.h"
#include "playback/mediaplayer.h"
#include "playback/targets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <iterator>

namespace vododa {

namespace {

// The file chooser's filter while the editor is open: it also offers programs.
const QString editorFilter = FileChooser::musicAndProgramFilter();
// And after it closes.
const QString closedFilter = FileChooser::musicFilter();

// The two entries listed after the quick bells; picking either one opens a chooser in
// targetPicked, and the chosen path, not this text, becomes the target.
const QString chooseFile = QStringLiteral("指定文件...");
const QString chooseDir = QStringLiteral("指定目录...");
// Monday first, matching the check1_ indices 0 to 6 and grid columns 5 to 11; buildUi finds each
// name inside Label5's text to place the box under it.
const QString weekdayNames[7] = {
    QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"), QStringLiteral("周四"),
    QStringLiteral("周五"), QStringLiteral("周六"), QStringLiteral("周日")};

// At most two characters, right-aligned, in a 26×22 box at (x, y); which keys it takes is decided
// by eventFilter.
QLineEdit *timeBox(QWidget *parent, const QString &name, const QString &text, int x, int y)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setMaxLength(2);
    e->setAlignment(Qt::AlignRight);
    e->setGeometry(x, y, 26, 22);
    return e;
}

QLineEdit *separator(QWidget *parent, const QString &name, int x, int y)
{
    auto *e = new QLineEdit(QStringLiteral(":"), parent);
    e->setObjectName(name);
    e->setFrame(false);
    e->setAlignment(Qt::AlignCenter);
    e->setGeometry(x, y, 8, 22);
    // Tab and Shift+Tab go from box to box: a separator is reached by a click only, and then
    // hands the focus to the box before it.
    e->setFocusPolicy(Qt::ClickFocus);
    return e;
}

// Rests at 2, the middle of the range 1..3, so a press on either arrow moves it to 1 or 3; spin()
// turns that into one step of the selected time part and puts it back at 2, ready for the next
// press.
QScrollBar *spinner(QWidget *parent, const QString &name, int x, int y)
{
    auto *s = new QScrollBar(Qt::Vertical, parent);
    s->setObjectName(name);
    s->setRange(1, 3);
    s->setValue(2);
    s->setPageStep(1);
    s->setGeometry(x, y, 16, 24);
    return s;
}

QLabel *label(QWidget *parent, const QString &name, const QString &text, int x, int y)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(x, y);
    l->adjustSize();
    return l;
}

// Zero-pads to two digits: 5 gives "05", 12 stays "12", and a number of three digits keeps all of
// them.
QString two(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

// The plan manager is the parent, and the window is deleted when it closes; owners learn of the
// close only through the closed signal.
PointEditor::PointEditor(EditorServices services, PlanManager &view, int mode)
    : QWidget(&view,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                  Qt::MSWindowsFixedSizeDialogHint)
    , s_(std::move(services))
    , view_(view)
    , mode_(mode)
{
    setObjectName(QStringLiteral("inpu"));
    keeponscreen(this); // opens wholly on its screen
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    buildUi();

    // Opening.
    needreload_ = true;
    // Programs become choosable while the editor is open; closeEvent puts the music-only filter
    // back.
    s_.chooser.filter = editorFilter;
    // Parts are 1 hour, 2 minute, 3 second (eventFilter stores the focused box's index + 1), so by
    // default a spinner steps the minutes.
    timepart_ = stoppart_ = 2;
    // Value 2 steps nothing; it only turns empty boxes into "00".
    spin(vs1_, 2);
    spin(vs2_, 2);
    // Quick bells keep their settings order, so index 0 is the first quick bell, or the
    // file-chooser entry when there are none.
    for (const QuickBell &q : s_.settings.quickbells)
        combb1_->addItem(q.name);
    combb1_->addItem(chooseFile);
    combb1_->addItem(chooseDir);
    if (mode_ == 1)
        openAdd();
    else
        openEdit();
    // Run after openAdd/openEdit, so a point whose stored target is a program opens with its stop
    // time and volume controls disabled.
    if (describetarget(combb1_->currentText(), s_.settings).kind == TargetProgram)
        enan(false);
    // The text to fall back to when a file or folder chooser is cancelled.
    lasttarget_ = combb1_->currentText();

    // Centred on the plan manager.
    const QRect owner = view.frameGeometry();
    // rect() is already the fixed 500×270 here, so the window's centre lands on the manager's
    // centre.
    move(owner.center() - rect().center());
}

PointEditor::~PointEditor() = default;

void PointEditor::buildUi()
{
    // Fixed before frame2_ is placed, which reads height() to put the relay boxes at y = 280,
    // outside this 270-pixel window.
    setFixedSize(500, 270);

    label(this, QStringLiteral("Label1"), QStringLiteral("播放时间:"), 12, 16);
    // t_ and T_ hold the hour, minute and second boxes at 0–2 and the two separators at 3 and 4;
    // eventFilter tells them apart by these indices. The play time starts as 7:00:00.
    t_[0] = timeBox(this, QStringLiteral("t1"), QStringLiteral("7"), 80, 12);
    t_[3] = separator(this, QStringLiteral("t4"), 106, 12);
    t_[1] = timeBox(this, QStringLiteral("t2"), QStringLiteral("00"), 114, 12);
    t_[4] = separator(this, QStringLiteral("t5"), 140, 12);
    t_[2] = timeBox(this, QStringLiteral("t3"), QStringLiteral("00"), 148, 12);
    vs1_ = spinner(this, QStringLiteral("vs1"), 176, 11);

    label(this, QStringLiteral("Label3"), QStringLiteral("停止时间:"), 212, 16);
    T_[0] = timeBox(this, QStringLiteral("T6"), QStringLiteral("00"), 280, 12);
    T_[3] = separator(this, QStringLiteral("T9"), 306, 12);
    T_[1] = timeBox(this, QStringLiteral("T7"), QStringLiteral("00"), 314, 12);
    T_[4] = separator(this, QStringLiteral("T10"), 340, 12);
    T_[2] = timeBox(this, QStringLiteral("T8"), QStringLiteral("00"), 348, 12);
    vs2_ = spinner(this, QStringLiteral("VS2"), 376, 11);
    check8_ = new QCheckBox(QStringLiteral("需定时停止"), this);
    check8_->setObjectName(QStringLiteral("Check8"));
    check8_->setToolTip(QStringLiteral("选择是否需要停止时间"));
    check8_->move(280, 40);
    check8_->adjustSize();

    label(this, QStringLiteral("Label2"), QStringLiteral("播放音乐:"), 12, 76);
    combb1_ = new QComboBox(this);
    combb1_->setObjectName(QStringLiteral("Combb1"));
    combb1_->setEditable(true);
    combb1_->setInsertPolicy(QComboBox::NoInsert);
    combb1_->setToolTip(QStringLiteral("铃声"));
    combb1_->setGeometry(80, 72, 210, 24);
    command3_ = new QPushButton(QStringLiteral("试听"), this);
    command3_->setObjectName(QStringLiteral("Command3"));
    command3_->setGeometry(298, 72, 56, 24);
    command4_ = new QPushButton(QStringLiteral("停止"), this);
    command4_->setObjectName(QStringLiteral("Command4"));
    command4_->setGeometry(360, 72, 56, 24);

    // Under the target box, in a font at 80% size; filled by showLoudness, which also runs
    // whenever the loudness book reports a new measurement while the editor is open.
    loudLabel_ = label(this, QStringLiteral("LabelLoud"), QString(), 82, 97);
    QFont small = loudLabel_->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    loudLabel_->setFont(small);
    loudLabel_->setFixedSize(210, 14);
    if (s_.loudness)
        connect(s_.loudness, &LoudnessBook::measured, this, &PointEditor::showLoudness);

    label(this, QStringLiteral("Label15"), QStringLiteral("铃声音量:"), 12, 116);
    // Button ids 1–4 stand for 100%, 80%, 60% and custom; the idToggled handler below relies on
    // these ids.
    options_ = new QButtonGroup(this);
    const QStringList optionTexts = {QStringLiteral("高(100%)"), QStringLiteral("中(80%)"),
                                     QStringLiteral("低(60%)"), QStringLiteral("自定义:        %")};
    int x = 80;
    for (int i = 0; i < 4; ++i) {
        option_[i] = new QRadioButton(optionTexts.at(i), this);
        option_[i]->setObjectName(QStringLiteral("Option%1").arg(i + 1));
        option_[i]->move(x, 112);
        option_[i]->adjustSize();
        options_->addButton(option_[i], i + 1);
        // Each option starts 6 pixels past the right edge of the one before it.
        x += option_[i]->width() + 6;
    }
    text1_ = new QLineEdit(QStringLiteral("100"), this);
    text1_->setObjectName(QStringLiteral("Text1"));
    text1_->setMaxLength(3);
    text1_->setAlignment(Qt::AlignRight);
    // Placed over the blank run in the custom option's text, just before its "%"; raise() keeps it
    // above that radio button, which it overlaps.
    text1_->setGeometry(option_[3]->x() + 62, 110, 34, 22);
    text1_->raise();
    vscroll1_ = new QScrollBar(Qt::Vertical, this);
    vscroll1_->setObjectName(QStringLiteral("VScroll1"));
    vscroll1_->setRange(0, 100);
    // The top of the bar is 100, and it starts at 100 to match text1_'s "100".
    vscroll1_->setInvertedAppearance(true); // 100 at the top
    vscroll1_->setInvertedControls(false);
    vscroll1_->setValue(100);
    vscroll1_->setGeometry(option_[3]->x() + option_[3]->width() + 4, 108, 16, 26);

    label(this, QStringLiteral("Label4"), QStringLiteral("播放日期:"), 12, 152);
    QLabel *dayNames =
        label(this, QStringLiteral("Label5"),
              QStringLiteral("周一    周二    周三    周四    周五    周六    周日"), 80, 152);
    // Each weekday box sits centred under its day's name, wherever the font puts the name.
    const QFontMetrics dayMetrics(dayNames->font());
    const QString dayText = dayNames->text();
    const int textLeft = dayNames->x() + dayNames->contentsRect().left();
    qsizetype from = 0;
    for (int i = 0; i < 7; ++i) {
        check1_[i] = new QCheckBox(this);
        check1_[i]->setObjectName(QStringLiteral("Check1(%1)").arg(i));
        check1_[i]->setToolTip(QStringLiteral("选中则在当日播放"));
        const QString name = weekdayNames[i];
        // Searching from just past the previous match finds each day's name in order, so a name's
        // position is never taken from an earlier day.
        const qsizetype at = dayText.indexOf(name, from);
        from = at + name.size();
        // Centre = left edge of the text + width of everything before the name + half the name's
        // width; a box 20 pixels wide centred at 150 goes to x = 140.
        const int centre = textLeft + dayMetrics.horizontalAdvance(dayText.left(at)) +
            dayMetrics.horizontalAdvance(name) / 2;
        const QSize box = check1_[i]->sizeHint();
        check1_[i]->setGeometry(centre - box.width() / 2, 172, box.width(), box.height());
    }

    // Shows how many points this add session has saved; hidden in edit mode.
    label6_ = label(this, QStringLiteral("Label6"), QString(), 12, 236);
    label6_->setMinimumWidth(140);
    command1_ = new QPushButton(this);
    command1_->setObjectName(QStringLiteral("Command1"));
    command1_->setGeometry(300, 228, 86, 28);
    command1_->setDefault(true);
    command2_ = new QPushButton(this);
    command2_->setObjectName(QStringLiteral("Command2"));
    command2_->setGeometry(396, 228, 86, 28);

    // The relay boxes lie below the dialog's client area: they are not seen but take part in
    // every save.
    frame2_ = new QFrame(this);
    frame2_->setObjectName(QStringLiteral("Frame2"));
    // height() is 270 here, so the frame starts 10 pixels below the window's bottom edge.
    frame2_->setGeometry(0, height() + 10, 500, 80);
    auto *frameTitle = new QLabel(QStringLiteral("播放区域控制"), frame2_);
    frameTitle->move(4, 0);
    const QStringList relayNames = {
        QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
        QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("七"), QStringLiteral("八")};
    for (int i = 0; i < 8; ++i) {
        check17_[i] =
            new QCheckBox(QStringLiteral("%1:继电器%2").arg(i + 1).arg(relayNames.at(i)), frame2_);
        check17_[i]->setObjectName(QStringLiteral("Check17(%1)").arg(i));
        // Two rows of four: column i % 4, row i / 4, so relay six (i = 5) sits at (104, 38).
        check17_[i]->move(4 + (i % 4) * 100, 18 + (i / 4) * 20);
        // Clearing allclick_ first makes the select-all handler ignore the untick below, so
        // unticking one relay clears the select-all box without unticking the other seven.
        connect(check17_[i], &QCheckBox::toggled, this, [this](bool on) {
            allclick_ = false;
            if (!on)
                check10_->setChecked(false);
        });
    }
    check10_ = new QCheckBox(QStringLiteral("选中所有继电器"), frame2_);
    check10_->setObjectName(QStringLiteral("Check10"));
    check10_->move(4, 58);
    // The filter sets allclick_ on a mouse press, so the select-all box fans out to the relays
    // only after a press by the operator, or after openAdd sets allclick_ directly.
    check10_->installEventFilter(this);
    connect(check10_, &QCheckBox::toggled, this, [this](bool on) {
        if (!allclick_)
            return;
        for (QCheckBox *c : check17_)
            c->setChecked(on);
    });

    // Time boxes: key rule, focus rule.
    for (int i = 0; i < 5; ++i) {
        // The separators are filtered too, for their FocusIn forwarding.
        t_[i]->installEventFilter(this);
        T_[i]->installEventFilter(this);
    }
    // Keys to the custom volume box pass the filter only when they are digits or Backspace.
    text1_->installEventFilter(this);
    connect(vs1_, &QScrollBar::valueChanged, this, [this](int v) { spin(vs1_, v); });
    connect(vs2_, &QScrollBar::valueChanged, this, [this](int v) { spin(vs2_, v); });
    connect(check8_, &QCheckBox::toggled, this, &PointEditor::stopBoxToggled);

    // Volume.
    connect(options_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (!on)
            return;
        const bool custom = id == 4;
        text1_->setEnabled(custom);
        vscroll1_->setEnabled(custom);
        if (id == 1)
            savedvol_ = 100;
        if (id == 2)
            savedvol_ = 80;
        if (id == 3)
            savedvol_ = 60;
    });
    connect(text1_, &QLineEdit::textChanged, this, [this](const QString &text) {
        // syncingVolume_ stops the loop text → bar → text: setting the bar here would otherwise
        // write the box again.
        if (syncingVolume_)
            return;
        bool ok = false;
        const int v = text.toInt(&ok);
        if (!ok)
            return; // an empty box moves nothing; the save refuses it
        savedvol_ = v;
        // An out-of-range number such as 150 is still kept in savedvol_, but the bar stays where
        // it was.
        if (v >= 0 && v <= 100) {
            syncingVolume_ = true;
            vscroll1_->setValue(v);
            syncingVolume_ = false;
        }
    });
    connect(vscroll1_, &QScrollBar::valueChanged, this, [this](int v) {
        if (syncingVolume_)
            return;
        syncingVolume_ = true;
        text1_->setText(QString::number(v));
        syncingVolume_ = false;
        savedvol_ = v;
    });

    connect(combb1_, &QComboBox::activated, this, [this](int) { targetPicked(); });
    connect(command1_, &QPushButton::clicked, this, &PointEditor::save);
    // Only the edit window shows "取 消"; cancelling it skips the engine reload in closeEvent, while
    // closing the add window ("关 闭") keeps the reload, since rows may have been added.
    connect(command2_, &QPushButton::clicked, this, [this] {
        if (command2_->text() == QStringLiteral("取 消"))
            needreload_ = false;
        close();
    });
    connect(command3_, &QPushButton::clicked, this, &PointEditor::preview);
    connect(command4_, &QPushButton::clicked, this, &PointEditor::stopPreview);
}

void PointEditor::openAdd()
{
    // Each opening of the add window counts its saved points from zero.
    addedcount_ = 0;
    setWindowTitle(QStringLiteral("新增记录"));
    // With allclick_ set, ticking the select-all box ticks all eight relays through its toggled
    // handler.
    allclick_ = true;
    check10_->setChecked(true);
    label6_->setText(QStringLiteral("已增%1条记录。").arg(addedcount_));
    label6_->show();
    command1_->setText(QStringLiteral("添 入"));
    command2_->setText(QStringLiteral("关 闭"));
    // activated fires only on the operator's picks, so targetPicked is called here directly; with
    // no quick bells, index 0 is the file-chooser entry and the chooser opens as the window opens.
    combb1_->setCurrentIndex(0);
    targetPicked();
    // With 100 stored, enan(true) selects the 100% option.
    savedvol_ = 100;
    enan(true);
    // Monday to Friday are ticked and the weekend is not.
    for (int i = 0; i < 5; ++i)
        check1_[i]->setChecked(true);
}

void PointEditor::openEdit()
{
    setWindowTitle(QStringLiteral("编辑记录"));
    command1_->setText(QStringLiteral("确 定"));
    command2_->setText(QStringLiteral("取 消"));
    label6_->hide();
    // Edits the grid's current row; a missing cell reads as an empty string.
    QTableWidget *grid = view_.grid();
    const int row = grid->currentRow();
    const auto cell = [grid, row](int c) {
        const QTableWidgetItem *it = grid->item(row, c);
        return it ? it->text() : QString();
    };
    // The old play and stop times are kept so that the point can still be identified after the
    // boxes change.
    oldplaytime_ = cell(1);
    oldstoptime_ = cell(3);
    QString h, m, sec;
    timeTextToBoxes(oldplaytime_, h, m, sec);
    t_[0]->setText(h);
    t_[1]->setText(m);
    t_[2]->setText(sec);
    // Index -1 and then the edit text, so the box shows the stored target text even when it
    // matches no item, and activated is not emitted.
    combb1_->setCurrentIndex(-1);
    combb1_->setEditText(cell(2));
    showLoudness();
    // setCheck8(true) runs stopBoxToggled, which proposes a stop time; the stored stop time then
    // overwrites it.
    if (oldstoptime_.isEmpty()) {
        setCheck8(false);
        stopBoxToggled(false);
    } else {
        setCheck8(true);
        timeTextToBoxes(oldstoptime_, h, m, sec);
        T_[0]->setText(h);
        T_[1]->setText(m);
        T_[2]->setText(sec);
    }
    // 60, 80 and 100 select their presets; any other value, say 75, goes into the custom box,
    // whose textChanged handler also moves the bar to 75.
    const int v = cell(4).trimmed().toInt();
    savedvol_ = v;
    if (v == 60) {
        option_[2]->setChecked(true);
    } else if (v == 80) {
        option_[1]->setChecked(true);
    } else if (v == 100) {
        option_[0]->setChecked(true);
    } else {
        text1_->setText(QString::number(v));
        option_[3]->setChecked(true);
    }
    // A day counts only when its cell reads exactly "是".
    for (int i = 0; i < 7; ++i)
        check1_[i]->setChecked(cell(5 + i) == QStringLiteral("是"));
    // The relays the point switches, from its stored zone mask. A point without a usable mask
    // (none stored, or one that switches no relay) opens as a new point does, with all eight:
    // the boxes are out of the operator's sight, so a save must not be refused over them.
    const QTableWidgetItem *first = grid->item(row, 0);
    const QString mask = first ? first->data(Qt::UserRole).toString() : QString();
    // Usable means exactly eight '0'/'1' characters with at least one '1': "10100000" ticks relays
    // one and three, while "" or "00000000" ticks all eight.
    static const QRegularExpression maskForm(QStringLiteral("^[01]{8}$"));
    const bool usable = maskForm.match(mask).hasMatch() && mask.contains(QLatin1Char('1'));
    for (int i = 0; i < 8; ++i)
        check17_[i]->setChecked(!usable || mask.at(i) == QLatin1Char('1'));
    // The select-all box stays unticked.
    allclick_ = false;
    // Blocked so that the select-all handler does not run for this untick.
    QSignalBlocker block(check10_);
    check10_->setChecked(false);
}

// Volume by the ticked option; custom text that is not a number gives 0, and with no option ticked
// (a program target after enan(false)) the result is 0 as well.
int PointEditor::getvol() const
{
    if (option_[0]->isChecked())
        return 100;
    if (option_[1]->isChecked())
        return 80;
    if (option_[2]->isChecked())
        return 60;
    if (option_[3]->isChecked())
        return text1_->text().toInt();
    return 0;
}

// setChecked emits no toggled when the state is unchanged, so in that case stopBoxToggled is
// called directly to get the same enabling and proposal.
void PointEditor::setCheck8(bool ticked)
{
    if (check8_->isChecked() == ticked)
        stopBoxToggled(ticked); // runs as a click would
    else
        check8_->setChecked(ticked);
}

void PointEditor::stopBoxToggled(bool ticked)
{
    for (QLineEdit *e : T_)
        e->setEnabled(ticked);
    vs2_->setEnabled(ticked);
    if (!ticked)
        return;
    // The play time is brought into range, then the stop time proposed shi2 seconds later.
    if (boxNumber(t_[0]->text()) > 23)
        t_[0]->setText(QStringLiteral("23"));
    if (boxNumber(t_[1]->text()) > 59)
        t_[1]->setText(QStringLiteral("59"));
    if (boxNumber(t_[2]->text()) > 59)
        t_[2]->setText(QStringLiteral("59"));
    // The proposed stop time is written with an unpadded hour and a two-digit minute and second,
    // e.g. "7", "00", "30".
    const QString s =
        yanshi(boxesToTimeText(t_[0]->text(), t_[1]->text(), t_[2]->text()), s_.settings.shi2);
    QString h, m, sec;
    timeTextToBoxes(s, h, m, sec);
    T_[0]->setText(QString::number(boxNumber(h)));
    T_[1]->setText(two(boxNumber(m)));
    T_[2]->setText(two(boxNumber(sec)));
}

// true restores the state for playable targets: the stop box is enabled but unticked, and the
// volume option comes back from savedvol_, with 0 read as 100%. false is the state for programs:
// it keeps the current volume in savedvol_, then unticks and disables the stop and volume
// controls.
void PointEditor::enan(bool en)
{
    if (en) {
        for (int i = 0; i < 3; ++i)
            T_[i]->setEnabled(false);
        vs2_->setEnabled(false);
        check8_->setEnabled(true);
        setCheck8(false);
        for (QRadioButton *o : option_)
            o->setEnabled(true);
        switch (savedvol_) {
        case 0:
            option_[0]->setChecked(true);
            text1_->setText(QStringLiteral("100"));
            break;
        case 60:
            option_[2]->setChecked(true);
            break;
        case 80:
            option_[1]->setChecked(true);
            break;
        case 100:
            option_[0]->setChecked(true);
            break;
        default: {
            const int v = savedvol_;
            option_[3]->setChecked(true);
            text1_->setEnabled(true);
            vscroll1_->setEnabled(true);
            text1_->setText(QString::number(v));
            break;
        }
        }
    } else {
        // Kept first, so switching back from a program to a playable target restores the volume
        // the operator had.
        savedvol_ = getvol();
        for (int i = 0; i < 3; ++i)
            T_[i]->setEnabled(false);
        vs2_->setEnabled(false);
        setCheck8(false);
        check8_->setEnabled(false);
        // An exclusive group will not untick its checked button, so exclusivity is off while all
        // four are cleared.
        options_->setExclusive(false);
        for (QRadioButton *o : option_) {
            o->setChecked(false);
            o->setEnabled(false);
        }
        options_->setExclusive(true);
        text1_->setEnabled(false);
        vscroll1_->setEnabled(false);
    }
}

void PointEditor::targetPicked()
{
    QString text = combb1_->currentText();
    if (text == chooseFile) {
        if (!s_.settings.lastfolder.isEmpty())
            s_.chooser.initialFolder = s_.settings.lastfolder;
        const QString f = s_.chooser.showOpen(this);
        // Cleared so the next showOpen does not start with this file already named.
        s_.chooser.fileName.clear();
        if (!f.isEmpty()) {
            text = f;
            lasttarget_ = f;
            // The chooser gives Qt's own separator on every system, '/'.
            const int cut = QDir::fromNativeSeparators(f).lastIndexOf(QLatin1Char('/'));
            s_.settings.lastfolder = cut >= 0 ? f.left(cut + 1) : f;
            s_.chooser.initialFolder = s_.settings.lastfolder;
        } else {
            // A cancelled chooser puts back the previous target, not the chooser entry's text.
            text = lasttarget_;
        }
        combb1_->setCurrentIndex(-1);
        combb1_->setEditText(text);
    }
    // Reached with the entry's text only when the folder entry was picked, since the branch above
    // replaces text with a path.
    if (text == chooseDir) {
        const QString p = choosefolder(this, s_.settings.lastfolder);
        text = p.isEmpty() ? lasttarget_ : p;
        if (!p.isEmpty())
            lasttarget_ = p;
        combb1_->setCurrentIndex(-1);
        combb1_->setEditText(text);
    }
    const TargetDescription d = describetarget(text, s_.settings);
    combb1_->setToolTip(d.text);
    // A disabled stop box marks the program state, so a playable or folder target re-enables only
    // after a program; moving between playable targets keeps the current stop and volume settings,
    // and other kinds change nothing.
    if (d.kind == TargetProgram)
        enan(false);
    else if ((d.kind == TargetPlayable || d.kind == TargetFolder) && !check8_->isEnabled())
        enan(true);
    lasttarget_ = text;
    showLoudness();
}

void PointEditor::showLoudness()
{
    const QString caption =
        s_.loudness ? s_.loudness->captionFor(combb1_->currentText(), s_.settings) : QString();
    // The "响度：" prefix appears only when there is a caption; otherwise the label is cleared.
    loudLabel_->setText(caption.isEmpty() ? QString() : QStringLiteral("响度：") + caption);
}

void PointEditor::spin(QScrollBar *bar, int value)
{
    // Putting the bar back at 2 below emits valueChanged again; spinning_ makes that second call
    // return at once.
    if (spinning_)
        return;
    QLineEdit **boxes = bar == vs1_ ? t_ : T_;
    QString h = boxes[0]->text(), m = boxes[1]->text(), sec = boxes[2]->text();
    // 1 and 3 step the part the focused box last chose (timepart_ or stoppart_); the last argument
    // says which arrow was pressed.
    if (value == 1 || value == 3)
        spinTime(h, m, sec, bar == vs1_ ? timepart_ : stoppart_, value == 1);
    else
        spinTime(h, m, sec, 0, false); // only the empty boxes become "00"
    boxes[0]->setText(h);
    boxes[1]->setText(m);
    boxes[2]->setText(sec);
    spinning_ = true;
    bar->setValue(2);
    spinning_ = false;
}

// Copies the raw box texts and states; checking them is left to PointSaver. stopOn (the stop boxes
// are enabled) is kept apart from stopTicked.
PointFields PointEditor::fields() const
{
    PointFields f;
    f.hour = t_[0]->text();
    f.minute = t_[1]->text();
    f.second = t_[2]->text();
    f.stopHour = T_[0]->text();
    f.stopMinute = T_[1]->text();
    f.stopSecond = T_[2]->text();
    f.stopTicked = check8_->isChecked();
    f.stopOn = T_[0]->isEnabled();
    f.target = combb1_->currentText();
    f.customVolume = text1_->text();
    f.volume = getvol();
    for (int i = 0; i < 7; ++i)
        f.days[i] = check1_[i]->isChecked();
    for (int i = 0; i < 8; ++i)
        f.relays[i] = check17_[i]->isChecked();
    return f;
}

void PointEditor::save()
{
    PointSaver saver(s_.store, s_.settings);
    QTableWidget *grid = view_.grid();
    const PointFields f = fields();
    const QString plan = view_.selectedPlan();
    const QString yes = QStringLiteral("是"), no = QStringLiteral("否");
    // A bell on no weekday never rings: saved only when the operator means it.
    if (std::none_of(std::begin(f.days), std::end(f.days), [](bool day) { return day; }) &&
        !Dialogs::question(this, QStringLiteral("未选择星期，此铃声不会播放。仍然保存吗？")))
        return;

    if (mode_ == 1) {
        // The grid's row count is passed along with the fields; a refusal shows PointSaver's
        // message and leaves the grid unchanged.
        const SaveOutcome o = saver.add(f, plan, grid->rowCount());
        if (!o.ok()) {
            Dialogs::information(this, o.message, o.title);
            return;
        }
        const int row = grid->rowCount();
        grid->insertRow(row);
        // One more than the number in the last row, e.g. "7" gives "8", or "1" for the first row
        // or a missing cell.
        const QString number = row == 0 || !grid->item(row - 1, 0)
            ? QStringLiteral("1")
            : QString::number(grid->item(row - 1, 0)->text().toInt() + 1);
        // Thirteen cells: number, play time, trimmed target, stop time, volume, seven day texts
        // and an empty last column; only the target column is left-aligned.
        QStringList cells = {number, o.playtime, f.target.trimmed(), o.stoptime,
                             QString::number(f.volume)};
        for (int i = 0; i < 7; ++i)
            cells << (f.days[i] ? yes : no);
        cells << QString();
        for (int c = 0; c < 13; ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            if (c != 2)
                item->setTextAlignment(Qt::AlignCenter);
            grid->setItem(row, c, item);
        }
        // Column 0 keeps the zone mask that openEdit reads back for the relay boxes, and column 2
        // keeps the stored target name.
        grid->item(row, 0)->setData(Qt::UserRole, o.row.playqu);
        grid->item(row, 2)->setData(Qt::UserRole, o.row.playname);
        saved_ = true;
        ++addedcount_;
        label6_->setText(QStringLiteral("已增%1条记录。").arg(addedcount_));
        // The tick is cleared with signals blocked, so stopBoxToggled proposes no new stop time;
        // the boxes are disabled by hand instead.
        if (check8_->isChecked()) {
            for (QLineEdit *e : T_)
                e->setEnabled(false);
            vs2_->setEnabled(false);
            QSignalBlocker block(check8_);
            check8_->setChecked(false);
        }
        // The play time for the next point is proposed shi1 later, in the same format
        // stopBoxToggled uses.
        const QString next = yanshi(o.playtime, s_.settings.shi1);
        QString h, m, sec;
        timeTextToBoxes(next, h, m, sec);
        t_[0]->setText(QString::number(boxNumber(h)));
        t_[1]->setText(two(boxNumber(m)));
        t_[2]->setText(two(boxNumber(sec)));
        // Rows counted with the heading row, as the grid has one.
        // (Making the new row current also scrolls it into view when the window is small.)
        const int rowsWithHeading = grid->rowCount() + 1;
        // With 25 rows, rowsWithHeading is 26 and the bar is set to 5.
        if (rowsWithHeading > 20)
            grid->verticalScrollBar()->setValue(rowsWithHeading - 20 - 1);
        grid->setCurrentCell(row, 0);
        return;
    }

    const int row = grid->currentRow();
    const auto cell = [grid, row](int c) {
        const QTableWidgetItem *it = grid->item(row, c);
        return it ? it->text() : QString();
    };
    // The store finds the point by its old play time and by the target the grid holds for the row,
    // not by the target's shown text.
    const SaveOutcome o = saver.edit(f, plan, cell(1), view_.storedTarget(row));
    if (!o.ok()) {
        Dialogs::information(this, o.message, o.title);
        return;
    }
    QStringList cells = {o.playtime, f.target, o.stoptime, QString::number(f.volume)};
    for (int i = 0; i < 7; ++i)
        cells << (f.days[i] ? yes : no);
    // Columns 1 to 11 take cells[c - 1], and missing items are created; the number in column 0
    // stays as it is.
    for (int c = 1; c <= 11; ++c) {
        if (!grid->item(row, c))
            grid->setItem(row, c, new QTableWidgetItem);
        grid->item(row, c)->setText(cells.at(c - 1));
    }
    grid->item(row, 0)->setData(Qt::UserRole, o.row.playqu);
    grid->item(row, 2)->setData(Qt::UserRole, o.row.playname);
    saved_ = true;
    // An edit window closes after one successful save, while the add window stays open for more
    // points.
    close();
}

void PointEditor::preview()
{
    const QString k = targetkey(combb1_->currentText(), s_.settings);
    QString target = k;
    // quickbellindex gives a 1-based position or 0, so a quick bell's name is replaced by its
    // target before playing.
    if (const int n = AppSettings::quickbellindex(k))
        target = s_.settings.quickbells[n - 1].target;
    // Plays with no stop time and the volume the options show; nothing happens when no ringbell
    // was given.
    if (s_.ringbell)
        s_.ringbell(target, QString(), 1000, getvol());
}

void PointEditor::stopPreview()
{
    if (s_.player && s_.player->playState() == MediaPlayer::Playing)
        s_.player->stop();
}

void PointEditor::closeEvent(QCloseEvent *event)
{
    s_.chooser.filter = closedFilter;
    // Today's bells are reloaded only when the edited plan is the active one named in the settings
    // file, the engine's bell wait is enabled, and the window was not cancelled.
    if (view_.selectedPlan() ==
            s_.settings.ini().readini(QStringLiteral("当前计划"), QStringLiteral("name")) &&
        s_.engine.bellWait().isEnabled() && needreload_)
        s_.engine.reloadtoday();
    QWidget::closeEvent(event);
    // Emitted after the base close handling; deletion on close happens afterwards.
    emit closed(saved_);
}

bool PointEditor::eventFilter(QObject *watched, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    // Index 0–4 inside t_ or T_, or 5 when the object is not in that array; indices below 3 are
    // time boxes.
    const int ti = edit ? std::find(t_, t_ + 5, edit) - t_ : 5;
    const int Ti = edit ? std::find(T_, T_ + 5, edit) - T_ : 5;
    const bool timeBox = ti < 3 || Ti < 3;

    if (event->type() == QEvent::MouseButtonPress && watched == check10_) {
        // The press comes before the click's toggled signal, so the operator's click on select-all
        // reaches all relays.
        allclick_ = true;
    } else if (event->type() == QEvent::KeyPress && (timeBox || watched == text1_)) {
        auto *ke = static_cast<QKeyEvent *>(event);
        const int key = ke->key();
        // Navigation and dialog keys are never filtered.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return ||
            key == Qt::Key_Enter || key == Qt::Key_Escape)
            return false;
        // The editing shortcuts of any text box, except paste (which could bring in anything).
        for (const auto shortcut : {QKeySequence::SelectAll, QKeySequence::Copy,
                                    QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo})
            if (ke->matches(shortcut))
                return false;
        QChar c;
        // Backspace becomes '\b', the character the digit check and timeKeyVerdict expect.
        if (key == Qt::Key_Backspace)
            c = QLatin1Char('\b');
        else if (!ke->text().isEmpty())
            c = ke->text().at(0);
        else
            return false; // not a character (Delete, arrows): not filtered
        if (watched == text1_) {
            const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
            // Returning true drops the key: the custom volume box takes only digits and Backspace.
            return !(digit || c == QLatin1Char('\b'));
        }
        // Hour boxes pass a limit of 2 and minute and second boxes 5 to timeKeyVerdict.
        const int limit = (ti == 0 || Ti == 0) ? 2 : 5;
        const int selection = edit->hasSelectedText() ? edit->selectedText().size() : 0;
        // The caret counts from the start of a selection (where the typed key goes).
        const int caret = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        // Drop eats the key, Zero types "0" in its place, and Pass lets the box handle the key
        // itself.
        switch (timeKeyVerdict(edit->text(), selection, caret, c, limit)) {
        case TimeKey::Drop:
            return true;
        case TimeKey::Zero:
            edit->insert(QStringLiteral("0"));
            return true;
        case TimeKey::Pass:
            return false;
        }
    } else if (event->type() == QEvent::FocusIn && edit) {
        if (ti == 3 || ti == 4 || Ti == 3 || Ti == 4) {
            // The separators pass the focus on.
            QLineEdit *next = ti == 3 ? t_[0] : ti == 4 ? t_[1] : Ti == 3 ? T_[0] : T_[1];
            // Deferred until the current focus change finishes; the first separator hands the
            // focus to the hour box and the second to the minute box.
            QTimer::singleShot(0, next, [next] { next->setFocus(); });
            return false;
        }
        if (timeBox) {
            // Records the part the spinner will step: 1 hour, 2 minute, 3 second.
            if (ti < 3)
                timepart_ = ti + 1;
            else
                stoppart_ = Ti + 1;
            edit->selectAll();
            // Selected again after the event is handled, since a click that brings the focus
            // places the caret afterwards and would undo the first selection.
            QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
        }
    } else if (event->type() == QEvent::MouseButtonRelease && timeBox &&
               !edit->hasSelectedText()) {
        // A click into a time box (with the focus there already, or a hand that moved a
        // little while pressing) selects its number, so that what is typed next replaces it.
        edit->selectAll();
    } else if (event->type() == QEvent::FocusOut && edit == t_[0]) {
        // Only the play-time hour is mended on leaving: empty becomes "00" and anything over 23
        // becomes "23".
        if (t_[0]->text().isEmpty())
            t_[0]->setText(QStringLiteral("00"));
        else if (boxNumber(t_[0]->text()) > 23)
            t_[0]->setText(QStringLiteral("23"));
    }
    // Events not dropped above reach their object as usual.
    return QWidget::eventFilter(watched, event);
}

} // namespace vododa
