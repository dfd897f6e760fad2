/*
 * Builds the control-panel dialog and connects its widgets to the rest of the program through the
 * PanelHooks it is given and to the MasterVolume and settings it holds by reference. The
 * quick-bell, file and folder buttons each send a request through hooks_.requestbell, and each
 * request carries the zone mask that getjd reads from the eight relay boxes. Clicking a relay box
 * or the select-all box sends that same mask through switchzones. The slider and lock send the
 * operator's changes to MasterVolume, and MasterVolume's changed signal redraws them through
 * showVolume. The management buttons only emit signals, with a page number where one is needed.
 */
#include "settings/controlpanel.h"

#include "core/dialogs.h"
#include "core/filechooser.h"
#include "core/screenfit.h"
#include "core/settings.h"
#include "playback/mastervolume.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace vododa {

namespace {

// Turning auto-default off keeps Enter in the dialog from pressing whichever of these buttons last
// had focus.
QPushButton *button(const QString &objectName, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(objectName);
    b->setAutoDefault(false);
    return b;
}

} // namespace

ControlPanel::ControlPanel(AppSettings &settings, MasterVolume &volume, PanelHooks hooks,
                           QWidget *parent)
    : QDialog(parent)
    , settings_(settings)
    , volume_(volume)
    , hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("controlform"));
    keeponscreen(this); // opens wholly on its screen
    setWindowTitle(QStringLiteral("控制面板"));
    // A fixed tool window: no minimise or maximise, not in the taskbar.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    // Closing the panel deletes the dialog together with every child widget built below.
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(188, 203, 223));
    setPalette(pal);

    // Manual plays.
    auto *manual = new QGroupBox(QStringLiteral("手动音乐播放动控制"), this);
    manual->setObjectName(QStringLiteral("Frame2"));
    auto *manualGrid = new QGridLayout(manual);
    // Bells sit three to a row: button i goes to row i/3, column i%3, so bell ten (i = 9) lands
    // alone at row 3, column 0, beside the file/folder pair in column 1 and stop in column 2.
    // Captions come later, from getcommandname.
    for (int i = 0; i < 10; ++i) {
        bells_[i] = button(QStringLiteral("Command%1").arg(i + 4), QString(), manual);
        bells_[i]->setMinimumSize(84, 32);
        // The lambda passes i + 1 because quickBell counts bells from 1 and subtracts one to index
        // quickbells.
        connect(bells_[i], &QPushButton::clicked, this, [this, i] { quickBell(i + 1); });
        manualGrid->addWidget(bells_[i], i / 3, i % 3);
    }
    auto *file = button(QStringLiteral("Command14"), QStringLiteral("文件"), manual);
    file->setToolTip(QStringLiteral("播放磁盘上的文件文件"));
    auto *folder = button(QStringLiteral("Command17"), QStringLiteral("目录"), manual);
    folder->setToolTip(QStringLiteral("指定目录播放"));
    auto *stop = button(QStringLiteral("Command15"), QStringLiteral("停止播放"), manual);
    auto *small = new QHBoxLayout;
    small->setSpacing(2);
    small->addWidget(file);
    small->addWidget(folder);
    manualGrid->addLayout(small, 3, 1);
    manualGrid->addWidget(stop, 3, 2);
    // Three columns of one width: the widest is the one with the two small buttons.
    for (int c = 0; c < 3; ++c) {
        manualGrid->setColumnStretch(c, 1);
        // The pair's size hint is read after both small buttons are in its row, so the minimum
        // width covers both of them.
        manualGrid->setColumnMinimumWidth(c, small->sizeHint().width());
    }
    connect(file, &QPushButton::clicked, this, &ControlPanel::playFile);
    connect(folder, &QPushButton::clicked, this, &ControlPanel::playFolder);
    connect(stop, &QPushButton::clicked, this, [this] {
        // Stop acts only when both hooks exist and the player reports playing; without an
        // isPlaying hook the button does nothing.
        if (hooks_.isPlaying && hooks_.isPlaying() && hooks_.stopPlayer)
            hooks_.stopPlayer();
    });

    // Master volume.
    auto *volumeFrame = new QGroupBox(QStringLiteral("主音量"), this);
    volumeFrame->setObjectName(QStringLiteral("Frame6"));
    volumeFrame_ = volumeFrame;
    auto *volumeBox = new QVBoxLayout(volumeFrame);
    slider_ = new QSlider(Qt::Vertical, volumeFrame);
    slider_->setObjectName(QStringLiteral("Slider1"));
    slider_->setRange(MasterVolume::sliderMinimum, MasterVolume::sliderMaximum);
    slider_->setSingleStep(MasterVolume::sliderSmallStep);
    slider_->setPageStep(MasterVolume::sliderLargeStep);
    // Position 0 (loud) at the top.
    slider_->setInvertedAppearance(true);
    slider_->setInvertedControls(true);
    slider_->setTickPosition(QSlider::TicksRight);
    slider_->setTickInterval(MasterVolume::sliderLargeStep);
    lock_ = new QCheckBox(QStringLiteral("锁定"), volumeFrame);
    lock_->setObjectName(QStringLiteral("Check1"));
    volumeBox->addWidget(slider_, 1, Qt::AlignHCenter);
    volumeBox->addWidget(lock_);
    connect(slider_, &QSlider::valueChanged, this, [this](int p) {
        // showingVolume_ is true only while showVolume is writing the slider, so only the
        // operator's own moves reach MasterVolume and a redraw never echoes back into it.
        if (!showingVolume_)
            volume_.sliderMoved(p);
    });
    // clicked, unlike toggled, is not emitted by setChecked, so showVolume setting the box never
    // calls lockClicked.
    connect(lock_, &QCheckBox::clicked, this,
            [this](bool checked) { volume_.lockClicked(checked); });
    connect(&volume_, &MasterVolume::changed, this, &ControlPanel::showVolume);

    // Management.
    auto *manage = new QGroupBox(QStringLiteral("系统管理"), this);
    manage->setObjectName(QStringLiteral("Frame4"));
    auto *manageBox = new QHBoxLayout(manage);
    auto *plans = button(QStringLiteral("Command2"), QStringLiteral("计划管理"), manage);
    auto *bells = button(QStringLiteral("Command3"), QStringLiteral("铃声设置"), manage);
    auto *holidays = button(QStringLiteral("Command19"), QStringLiteral("节假设置"), manage);
    auto *options = button(QStringLiteral("Command18"), QStringLiteral("选项"), manage);
    auto *calendar = button(QStringLiteral("CommandCalendar"), QStringLiteral("校历"), manage);
    for (QPushButton *b : {plans, bells, holidays, options, calendar})
        manageBox->addWidget(b);
    connect(calendar, &QPushButton::clicked, this, &ControlPanel::calendarRequested);
    connect(plans, &QPushButton::clicked, this, &ControlPanel::planManagerRequested);
    // Bells, options and holidays ask for pages 1, 2 and 3; what each number opens is up to the
    // receiver.
    connect(bells, &QPushButton::clicked, this, [this] { emit settingsRequested(1); });
    connect(options, &QPushButton::clicked, this, [this] { emit settingsRequested(2); });
    connect(holidays, &QPushButton::clicked, this, [this] { emit settingsRequested(3); });

    // Relays: kept out of sight, as the panel always had them; every manual play goes to the
    // zones they select.
    auto *relayFrame = new QGroupBox(QStringLiteral("手动播放区域控制"), this);
    relayFrame->setObjectName(QStringLiteral("Frame1"));
    auto *relayGrid = new QGridLayout(relayFrame);
    static const char *const numbers[] = {"一", "二", "三", "四", "五", "六", "七", "八"};
    // Relays fill two rows of four (row i/4, column i%4); the select-all box then takes row 2
    // across all four columns.
    for (int i = 0; i < 8; ++i) {
        relays_[i] =
            new QCheckBox(QStringLiteral("1:继电器") + QString::fromUtf8(numbers[i]), relayFrame);
        relays_[i]->setObjectName(QStringLiteral("Check%1").arg(i + 2));
        // Every relay starts checked, so a new panel's mask is "11111111".
        relays_[i]->setChecked(true);
        // Any one relay click sends the whole mask, not only the box that changed.
        connect(relays_[i], &QCheckBox::clicked, this, [this] {
            if (hooks_.switchzones)
                hooks_.switchzones(getjd());
        });
        relayGrid->addWidget(relays_[i], i / 4, i % 4);
    }
    allRelays_ = new QCheckBox(QStringLiteral("选中所有继电器"), relayFrame);
    allRelays_->setObjectName(QStringLiteral("Check10"));
    connect(allRelays_, &QCheckBox::clicked, this, &ControlPanel::selectAllRelays);
    relayGrid->addWidget(allRelays_, 2, 0, 1, 4);
    // The frame is hidden but its boxes still exist and still decide every mask getjd builds.
    relayFrame->hide();

    auto *onTop = new QCheckBox(QStringLiteral("控制面板窗口总在最前"), this);
    onTop->setObjectName(QStringLiteral("Check11"));
    connect(onTop, &QCheckBox::clicked, this, &ControlPanel::setOnTop);

    auto *top = new QHBoxLayout;
    top->addWidget(manual, 1);
    top->addWidget(volumeFrame);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(manage);
    layout->addWidget(onTop);
    layout->addWidget(relayFrame);

    // Set-up.
    getcommandname();
    volume_.panelCreated();
    showVolume();
    setFixedSize(sizeHint());
}

void ControlPanel::getcommandname()
{
    // Called again after the quick bells change; it rewrites all ten captions and then the tips.
    for (int i = 0; i < 10; ++i)
        bells_[i]->setText(settings_.quickbells[i].name);
    showLoudness();
}

void ControlPanel::showLoudness()
{
    // A tip is the target's file name alone when there is no loudness hook or the measurement is
    // empty. Otherwise it is the name, two spaces and the measurement: "/music/a.mp3" with "−18.2
    // LUFS" gives "a.mp3  −18.2 LUFS".
    for (int i = 0; i < 10; ++i) {
        const QString target = settings_.quickbells[i].target;
        const QString caption = hooks_.loudness ? hooks_.loudness(target) : QString();
        const QString name = QFileInfo(target).fileName();
        bells_[i]->setToolTip(caption.isEmpty() ? name
                                                : QStringLiteral("%1  %2").arg(name, caption));
    }
}

QString ControlPanel::getjd() const
{
    // One character per relay in relays_ order, '1' when checked. With only the first and third
    // boxes (Check2, Check4) checked, the mask is "10100000".
    QString mask;
    for (const QCheckBox *b : relays_)
        mask += b->isChecked() ? u'1' : u'0';
    return mask;
}

void ControlPanel::quickBell(int n)
{
    // n runs from 1 to 10; the stop time is always empty and the zones are the current mask.
    if (hooks_.requestbell)
        hooks_.requestbell(settings_.quickbells[n - 1].target, QString(), 1000, 100, getjd());
}

void ControlPanel::playFile()
{
    const QString file = Dialogs::openFile(this, QString(), settings_.musicFolder(),
                                           FileChooser::musicDialogFilter());
    // A cancelled dialog gives an empty path, and nothing is played.
    if (file.isEmpty())
        return;
    if (hooks_.requestbell)
        hooks_.requestbell(QFileInfo(file).absoluteFilePath(), QString(), 1000, 100, getjd());
}

void ControlPanel::playFolder()
{
    const QString folder = hooks_.choosefolder ? hooks_.choosefolder(this) : QString();
    // An empty folder, from a cancel or from a missing choosefolder hook, plays nothing; a chosen
    // folder is passed on exactly as returned.
    if (folder.isEmpty())
        return;
    if (hooks_.requestbell)
        hooks_.requestbell(folder, QString(), 1000, 100, getjd());
}

void ControlPanel::selectAllRelays()
{
    // The box already holds its new state when clicked fires. setChecked on the relays emits no
    // clicked, so switchzones is called once, after all eight have changed.
    const bool on = allRelays_->isChecked();
    for (QCheckBox *b : relays_)
        b->setChecked(on);
    if (hooks_.switchzones)
        hooks_.switchzones(getjd());
}

void ControlPanel::showVolume()
{
    // setValue below emits valueChanged; the flag keeps that from being taken as an operator move.
    showingVolume_ = true;
    slider_->setValue(volume_.sliderPosition());
    slider_->setEnabled(volume_.sliderEnabled());
    slider_->setToolTip(volume_.sliderToolTip());
    lock_->setEnabled(volume_.checkEnabled());
    lock_->setChecked(volume_.checkChecked());
    lock_->setToolTip(volume_.checkToolTip());
    volumeFrame_->setToolTip(volume_.frameToolTip());
    showingVolume_ = false;
}

void ControlPanel::setOnTop(bool on)
{
    // Position and size stay; a visible window is shown again with the new flag.
    const bool wasVisible = isVisible();
    const QRect geometry = this->geometry();
    // In Qt, changing window flags hides a visible window, so the saved geometry is restored and
    // the window shown again. A hidden panel is left hidden.
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (wasVisible) {
        setGeometry(geometry);
        show();
    }
}

} // namespace vododa
