/*
 * A frameless main window that shows the state of BellEngine and passes the user's clicks back to
 * it. The constructor builds every widget first, then connects the engine's change signals to the
 * refresh slots and pulls the current state once, so the window is filled before any signal
 * arrives. The engine's grid rows count from 1, and each sits one row higher in the QTableWidget.
 * The labels on the title strip act as buttons through eventFilter. Minimising hides the window
 * into the tray when a notification area exists, and closing may ask first, then quits the
 * application.
 */
#include "shell/mainwindow.h"

#include "core/artwork.h"
#include "core/dialogs.h"
#include "core/screenfit.h"
#include "core/settings.h"
#include "core/timetext.h"
#include "engine/bellengine.h"
#include "shell/tray.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>

namespace vododa {

namespace {

// Makes a child label showing a fixed picture at an absolute position; the parent owns it, and
// name becomes its object name.
QLabel *picture(QWidget *parent, const char *name, const QPixmap &pix, const QRect &geometry)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setPixmap(pix);
    l->setGeometry(geometry);
    return l;
}

// Green and Yellow get their own colours; any other lamp value falls through to red. The style
// applies only to the frame named Shape1.
QString lampStyle(Lamp lamp)
{
    const char *color = lamp == Lamp::Green ? "#1fc43a"
        : lamp == Lamp::Yellow              ? "#f2d21b"
                                            : "#e02020";
    return QStringLiteral(
               "QFrame#Shape1 { background: %1; border: 1px solid #44515f; border-radius: 8px; }")
        .arg(QLatin1String(color));
}

} // namespace

MainWindow::MainWindow(BellEngine &engine, AppSettings &settings, Tray &tray, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , engine_(engine)
    , settings_(settings)
    , tray_(tray)
{
    setObjectName(QStringLiteral("Form1"));
    keeponscreen(this); // opens wholly on its screen
    // The widgets must exist before the connections below, because every slot writes into them.
    buildUi();

    connect(&engine_, &BellEngine::displayChanged, this, &MainWindow::refreshDisplay);
    connect(&engine_, &BellEngine::gridChanged, this, &MainWindow::refreshGrid);
    connect(&engine_, &BellEngine::gridCellChanged, this, &MainWindow::refreshCell);
    connect(&engine_, &BellEngine::gridScrolled, this, &MainWindow::scrollGrid);
    connect(&engine_, &BellEngine::clockChanged, this, &MainWindow::drawClock);
    // The icon and the pause check of the tray menu are updated together, so the menu's check mark
    // follows the engine's pause state.
    connect(&engine_, &BellEngine::trayIconChanged, this, [this] {
        tray_.trayicon(currentIcon());
        tray_.pausea()->setChecked(engine_.pauseChecked());
    });
    connect(&engine_, &BellEngine::trayTipChanged, this,
            [this] { tray_.traytip(engine_.trayTip()); });
    connect(&engine_, &BellEngine::todayReasonChanged, this, &MainWindow::showReason);
    // The first reason, display and grid are pulled here, because the signals only report later
    // changes.
    showReason(engine_.todayReason());
    refreshDisplay();
    refreshGrid();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildUi()
{
    setWindowTitle(QStringLiteral("青禾vododa"));
    setFixedSize(514, 442);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(188, 203, 223));
    setPalette(pal);
    setWindowIcon(artwork::runningIcon());

    titleStrip_ = picture(this, "Image3", artwork::titleStrip(514), QRect(0, 0, 514, 30));
    title_ = new QLabel(QStringLiteral("青禾vododa"), this);
    title_->setObjectName(QStringLiteral("Label5"));
    title_->setToolTip(QStringLiteral("青禾vododa"));
    title_->setGeometry(36, 0, 300, 30);
    QFont tf = title_->font();
    tf.setPointSize(11);
    tf.setBold(true);
    title_->setFont(tf);
    title_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    runningPic_ = picture(this, "Image4", artwork::runningPicture(), QRect(6, 3, 24, 24));
    pausedPic_ = picture(this, "Image2", artwork::pausedPicture(), QRect(6, 3, 24, 24));
    pausedPic_->hide();
    minimise_ = picture(this, "Image6", artwork::minimiseButton(), QRect(464, 6, 18, 18));
    minimise_->setToolTip(QStringLiteral("最小化至托盘"));
    minimise_->setCursor(Qt::PointingHandCursor);
    close_ = picture(this, "Image5", artwork::closeButton(), QRect(488, 6, 18, 18));
    close_->setToolTip(QStringLiteral("关闭"));
    close_->setCursor(Qt::PointingHandCursor);
    // Presses and releases on these four labels reach eventFilter: the strip and the title start a
    // drag, and the two buttons act on release.
    for (QWidget *w : {static_cast<QWidget *>(titleStrip_), static_cast<QWidget *>(title_),
                       static_cast<QWidget *>(minimise_), static_cast<QWidget *>(close_)})
        w->installEventFilter(this);
    // Raising puts the title and both state pictures at the top of the stacking order, above the
    // strip and the buttons.
    title_->raise();
    runningPic_->raise();
    pausedPic_->raise();

    auto *info = new QGroupBox(QStringLiteral("系统信息"), this);
    info->setObjectName(QStringLiteral("Frame1"));
    info->setGeometry(8, 36, 498, 132);
    // Eight labels form hh:mm:ss. Digits are 16 wide and advance 17, and the colons at 2 and 5 are
    // 8 wide and advance 8, so x runs 14, 31, 48, 56, 73, 90, 98, 115.
    int x = 14;
    for (int i = 0; i < 8; ++i) {
        const bool isColon = (i == 2 || i == 5);
        clock_[i] = new QLabel(info);
        clock_[i]->setObjectName(QStringLiteral("Image1_%1").arg(i));
        clock_[i]->setPixmap(isColon ? artwork::colon() : artwork::digit(0));
        clock_[i]->setGeometry(x, 24, isColon ? 8 : 16, 28);
        x += isColon ? 8 : 17;
    }
    date_ = new QLabel(info);
    date_->setObjectName(QStringLiteral("Label13"));
    date_->setGeometry(14, 60, 200, 20);
    plan_ = new QLabel(QStringLiteral("当前计划: "), info);
    plan_->setObjectName(QStringLiteral("Label3"));
    plan_->setGeometry(14, 82, 250, 20);
    status_ = new QLabel(QStringLiteral("系统状态："), info);
    status_->setObjectName(QStringLiteral("Label10"));
    status_->setGeometry(14, 104, 250, 20);
    holiday_ = new QLabel(info);
    holiday_->setObjectName(QStringLiteral("Label1"));
    holiday_->setGeometry(270, 104, 130, 20);
    holiday_->setStyleSheet(QStringLiteral("color: #b01010;"));
    holiday_->hide();
    clockNote_ = new QLabel(info);
    clockNote_->setObjectName(QStringLiteral("LabelClock"));
    clockNote_->setGeometry(270, 64, 220, 38);
    clockNote_->setWordWrap(true);
    clockNote_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    clockNote_->setStyleSheet(QStringLiteral("color: #b01010;"));
    clockNote_->hide();
    lamp_ = new QFrame(info);
    lamp_->setObjectName(QStringLiteral("Shape1"));
    lamp_->setGeometry(240, 30, 16, 16);
    panel_ = new QPushButton(QStringLiteral("控制面板"), info);
    panel_->setObjectName(QStringLiteral("Command1"));
    panel_->setGeometry(390, 30, 92, 30);
    connect(panel_, &QPushButton::clicked, this, &MainWindow::controlPanelRequested);
    // Releasing the left button on this picture pops up the lingshi menu at the mouse (see
    // eventFilter).
    modeButton_ = picture(info, "Image9", artwork::modeButton(), QRect(266, 29, 18, 18));
    modeButton_->setToolTip(QStringLiteral("临"));
    modeButton_->installEventFilter(this);

    auto *today = new QGroupBox(QStringLiteral("今日播出列表"), this);
    today->setObjectName(QStringLiteral("Frame2"));
    today->setGeometry(8, 172, 498, 240);
    // Why today runs as it does (a make-up workday, a special day, a day off …).
    reason_ = new QLabel(today);
    reason_->setObjectName(QStringLiteral("LabelReason"));
    reason_->setGeometry(8, 18, 482, 32);
    reason_->setWordWrap(true);
    reason_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    reason_->setStyleSheet(QStringLiteral("color: #1d3f72;"));
    grid_ = new QTableWidget(today);
    grid_->setObjectName(QStringLiteral("MSFlexGrid1"));
    grid_->setGeometry(8, 52, 482, 180);
    grid_->setColumnCount(TodayGrid::columns);
    grid_->setHorizontalHeaderLabels(TodayGrid::headers());
    grid_->verticalHeader()->hide();
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->verticalHeader()->setDefaultSectionSize(20);
    // Without mouse tracking, cellEntered would fire only while a button is held, and the cursor
    // below would not change while hovering.
    grid_->setMouseTracking(true);
    const QList<int> widths = TodayGrid::widths();
    for (int c = 0; c < widths.size(); ++c)
        grid_->setColumnWidth(c, widths.at(c));
    grid_->horizontalHeader()->setStretchLastSection(true);
    // The engine counts grid rows from 1, so table row 0 is engine row 1.
    connect(grid_, &QTableWidget::cellClicked, this,
            [this](int row, int column) { engine_.gridClicked(row + 1, column); });
    // Only the columns the engine calls hand columns show the pointing hand; any other column
    // shows the arrow again.
    connect(grid_, &QTableWidget::cellEntered, this, [this](int, int column) {
        grid_->viewport()->setCursor(BellEngine::isHandColumn(column) ? Qt::PointingHandCursor
                                                                      : Qt::ArrowCursor);
    });

    about_ = new QLabel(QStringLiteral("关于本软件"), this);
    about_->setObjectName(QStringLiteral("Label14"));
    QFont af = about_->font();
    af.setPointSize(9);
    about_->setFont(af);
    about_->setStyleSheet(QStringLiteral("color: black;"));
    about_->setGeometry(420, 416, 90, 20);
    about_->setCursor(Qt::PointingHandCursor);
    // The mode button copies the about label's pointing-hand cursor.
    modeButton_->setCursor(about_->cursor());
    about_->installEventFilter(this);

    lingshi_ = new QMenu(QStringLiteral("临"), this);
    lingshi_->setObjectName(QStringLiteral("lingshi"));
    // Adds a named action to lingshi and runs slot when it is triggered; this is the context, so
    // the connection ends with the window.
    const auto item = [this](const char *name, const QString &caption, auto slot) {
        QAction *a = lingshi_->addAction(caption);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
    };
    item("onrun", QStringLiteral("正常运行"), [this] { engine_.onrun(); });
    item("pauserun", QStringLiteral("暂停铃声"), [this] { engine_.pauserun(); });
    static const char *const names[7] = {"go1", "go2", "go3", "go4", "go5", "go6", "go7"};
    for (int i = 0; i < 7; ++i) {
        // go1 … go6 are Monday … Saturday, go7 is Sunday.
        const int weekday = i < 6 ? i + 2 : 1;
        item(names[i], QStringLiteral("临时调至周") + weekdaychar(weekday),
             [this, weekday] { engine_.go(weekday); });
    }

    // Centred on the screen.
    if (QScreen *screen = QApplication::primaryScreen()) {
        // The frame's own centre, (256, 220) for 514 × 442, is placed on the centre of the primary
        // screen's usable area.
        const QRect r = screen->availableGeometry();
        move(r.center() - rect().center());
    }
}

// The same reason goes to the label, its tool tip and the tray.
void MainWindow::showReason(const QString &reason)
{
    reason_->setText(reason);
    reason_->setToolTip(reason);
    tray_.setReason(reason);
}

// An empty note hides the label. Without details, the tool tip repeats the note, and the tray gets
// the note in both cases.
void MainWindow::showClockNote(const QString &note, const QString &details)
{
    clockNote_->setText(note);
    clockNote_->setToolTip(details.isEmpty() ? note : details);
    clockNote_->setVisible(!note.isEmpty());
    tray_.setClockNote(note);
}

QString MainWindow::clockNote() const
{
    return clockNote_->text();
}

QIcon MainWindow::currentIcon() const
{
    return engine_.runningIcon() ? artwork::runningIcon() : artwork::pausedIcon();
}

// Every field is read from the engine each time. The holiday tool tip is cleared while the holiday
// label is hidden, and the window icon and tray check follow the running state.
void MainWindow::refreshDisplay()
{
    date_->setText(engine_.dateText());
    plan_->setText(engine_.planLabel());
    status_->setText(engine_.statusText());
    holiday_->setVisible(engine_.holidayVisible());
    holiday_->setText(engine_.holidayName());
    holiday_->setToolTip(engine_.holidayVisible() ? engine_.holidayName() : QString());
    lamp_->setStyleSheet(lampStyle(engine_.lamp()));
    runningPic_->setVisible(engine_.runningIcon());
    pausedPic_->setVisible(!engine_.runningIcon());
    setWindowIcon(currentIcon());
    tray_.pausea()->setChecked(engine_.pauseChecked());
}

// clearContents deletes every item, and refreshCell makes them again. Engine row 0 is never shown,
// so rows = 0 or 1 leaves the table empty; qMax keeps the count from going below 0.
void MainWindow::refreshGrid()
{
    const TodayGrid &g = engine_.grid();
    grid_->clearContents();
    grid_->setRowCount(qMax(0, g.rows - 1));
    for (int r = 1; r < g.rows; ++r)
        for (int c = 0; c < TodayGrid::columns; ++c)
            refreshCell(r, c);
    scrollGrid(g.topRow);
}

// Rows outside 1 … rows − 1 are ignored. A missing item is made on first use with centred text, so
// later updates only change text and colour.
void MainWindow::refreshCell(int row, int column)
{
    const TodayGrid &g = engine_.grid();
    if (row < 1 || row >= g.rows)
        return;
    const auto &cell = g.cells.at(row).at(column);
    QTableWidgetItem *item = grid_->item(row - 1, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        grid_->setItem(row - 1, column, item);
    }
    item->setText(cell.text);
    item->setForeground(cell.color);
}

// topRow counts from 1 like the engine's rows; a row outside the table leaves the scroll position
// as it is.
void MainWindow::scrollGrid(int topRow)
{
    if (topRow >= 1 && topRow - 1 < grid_->rowCount())
        grid_->scrollToItem(grid_->item(topRow - 1, 0) ? grid_->item(topRow - 1, 0) : nullptr,
                            QAbstractItemView::PositionAtTop);
}

// changed lists the changed positions as digit characters: "67" redraws only the two seconds
// digits from text. Colons, non-digits and positions above 7 are skipped, and redraws_ counts each
// position's redraws.
void MainWindow::drawClock(const QString &text, const QString &changed)
{
    for (const QChar ch : changed) {
        const int i = ch.digitValue();
        if (i < 0 || i > 7 || i == 2 || i == 5)
            continue;
        clock_[i]->setPixmap(artwork::digit(text.at(i).digitValue()));
        ++redraws_[i];
    }
}

// With a tray, the icon is added and given tip before the window hides, so there is always a way
// back.
void MainWindow::sendToTray(const QString &tip)
{
    if (!Tray::available()) {
        // Without a notification area a hidden window could not be brought back: stay on the
        // taskbar, minimised.
        showMinimized();
        return;
    }
    tray_.trayadd(currentIcon());
    tray_.traytip(tip);
    hide();
}

// A window that is shown and not minimised is left alone; otherwise the minimised flag is cleared,
// the tray icon removed, and the window brought to the front.
void MainWindow::bringBack()
{
    if (isVisible() && !isMinimized())
        return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    tray_.trayremove();
    raise();
    activateWindow();
}

// The zero timer runs after the state change has finished; the lambda checks again because the
// window may have been restored or hidden in between.
void MainWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && Tray::available()) {
        // Minimised by the window system: off to the notification area once the change is done.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && isVisible())
                sendToTray(engine_.modeTip());
        });
    }
}

// With exitmode 1 the user must confirm; a refusal ignores the event and the window stays. Then
// the tray icon goes, onClosing_ and closing run, and the application quits.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (settings_.exitmode == 1 &&
        !Dialogs::question(this, QStringLiteral("真的要关闭青禾vododa吗."),
                           QStringLiteral("确定"))) {
        event->ignore();
        return;
    }
    tray_.trayremove();
    if (onClosing_)
        onClosing_();
    emit closing();
    event->accept();
    QApplication::quit();
}

// The left button alone acts here; any other button returns false and the event goes on to the
// label. Presses on the title start a move, and releases on the buttons trigger their action.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    const bool onTitle = watched == titleStrip_ || watched == title_;
    if (event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        if (onTitle) {
            // The window system moves the window, as a drag on a title bar would (this also
            // works on Wayland, where a program cannot place its own window).
            if (QWindow *w = windowHandle(); w && w->startSystemMove())
                return true;
            dragging_ = true;
            // The offset keeps the grab point under the mouse: a press at global (300, 110) on a
            // frame at (200, 100) gives (100, 10), and a move to (350, 160) places the frame at
            // (250, 150).
            dragOffset_ = me->globalPosition().toPoint() - frameGeometry().topLeft();
            return true;
        }
    } else if (event->type() == QEvent::MouseMove && dragging_ && onTitle) {
        auto *me = static_cast<QMouseEvent *>(event);
        move(me->globalPosition().toPoint() - dragOffset_);
        return true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        if (onTitle) {
            // Releasing anywhere on the title ends the manual drag; a release on other widgets
            // leaves dragging_ as it is.
            dragging_ = false;
            return true;
        }
        if (watched == minimise_) {
            sendToTray(engine_.modeTip());
            return true;
        }
        if (watched == close_) {
            close();
            return true;
        }
        if (watched == about_) {
            emit aboutRequested();
            return true;
        }
        if (watched == modeButton_) {
            lingshi_->popup(me->globalPosition().toPoint());
            return true;
        }
    }
    // Events not handled above go to the base class, which passes them on to the watched widget.
    return QWidget::eventFilter(watched, event);
}

} // namespace vododa
