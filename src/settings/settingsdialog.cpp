/*
 * One dialog serves three pages, chosen by page: the ten quick bells, the options (checks, wake
 * alarm, keep-awake, logon and sound buttons, loudness), or the holiday list. Widgets are filled
 * from settings_, steps_ and the integration when built, and the page's values are saved only when
 * the done button runs finish, which then accepts. steps_ hears of the dialog's creation and,
 * once, of its closing by any route; the system buttons act on the integration at once, outside
 * that saving.
 */
#include "settings/settingsdialog.h"

#include "core/dialogs.h"
#include "core/filechooser.h"
#include "core/loudness.h"
#include "core/screenfit.h"
#include "core/settings.h"
#include "core/systemintegration.h"
#include "playback/loudnessmeter.h"
#include "settings/addholidaydialog.h"
#include "settings/holidaybook.h"

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vododa {

SettingsDialog::SettingsDialog(int page, AppSettings &settings, Store &store,
                               SystemIntegration &integration, SetupHooks hooks, QWidget *parent)
    : QDialog(parent)
    , page_(page)
    , settings_(settings)
    , store_(store)
    , integration_(integration)
    , steps_(settings, integration, std::move(hooks))
{
    setObjectName(QStringLiteral("bellsetup"));
    keeponscreen(this); // opens wholly on its screen
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    // Its counterpart, dialogClosed, is sent from done.
    steps_.dialogCreated();

    // Made on this dialog before any build step, because each of them adds its frame through
    // layout(); the done button is added last so it sits below the page.
    auto *layout = new QVBoxLayout(this);
    // Page 1 is the quick bells, page 2 the options with loudness beneath, and any other value the
    // holidays.
    if (page_ == 1)
        buildQuickBells();
    else if (page_ == 2) {
        buildOptions();
        buildLoudnessOptions();
    } else
        buildHolidays();

    auto *done = new QPushButton(QStringLiteral("完  成"), this);
    done->setObjectName(QStringLiteral("Command11"));
    done->setAutoDefault(false);
    // Saving happens only through finish; closing by the window's close button reaches done
    // without saving.
    connect(done, &QPushButton::clicked, this, &SettingsDialog::finish);
    layout->addWidget(done, 0, Qt::AlignRight);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::done(int result)
{
    // Both finish's accept and a plain close end here, and done can run more than once; the flag
    // keeps dialogClosed to a single call.
    if (!closed_) {
        closed_ = true;
        steps_.dialogClosed();
    }
    QDialog::done(result);
}

void SettingsDialog::buildQuickBells()
{
    setWindowTitle(QStringLiteral("铃声设置"));
    auto *frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    auto *grid = new QGridLayout(frame);
    const QuickBellTexts texts = steps_.readQuickBells();
    // Row i gets Text(i+1) for the name, Text(i+11) for the path and Command(i+1) for browsing, so
    // row 0 is Text1, Text11 and Command1; texts must hold ten names and ten targets.
    for (int i = 0; i < 10; ++i) {
        auto *name = new QLineEdit(texts.names[i], frame);
        name->setObjectName(QStringLiteral("Text%1").arg(i + 1));
        name->setMaxLength(4);
        name->setFixedWidth(80);
        auto *target = new QLineEdit(texts.targets[i], frame);
        target->setObjectName(QStringLiteral("Text%1").arg(i + 11));
        target->setToolTip(QStringLiteral("音乐文件路径"));
        target->setMinimumWidth(320);
        auto *browseButton = new QPushButton(QStringLiteral("浏览"), frame);
        browseButton->setObjectName(QStringLiteral("Command%1").arg(i + 1));
        browseButton->setToolTip(QStringLiteral("选择其他文件"));
        browseButton->setAutoDefault(false);
        // i is captured by value, so each browse button fills its own row.
        connect(browseButton, &QPushButton::clicked, this, [this, i] { browse(i); });
        names_[i] = name;
        targets_[i] = target;
        grid->addWidget(new QLabel(QStringLiteral("%1.").arg(i + 1), frame), i, 0);
        grid->addWidget(name, i, 1);
        grid->addWidget(target, i, 2);
        grid->addWidget(browseButton, i, 3);
    }
    layout()->addWidget(frame);
}

void SettingsDialog::browse(int n)
{
    const QString file = Dialogs::openFile(this, QString(), settings_.musicFolder(),
                                           FileChooser::musicDialogFilter());
    // An empty result means the chooser was cancelled and the row stays as it was; otherwise the
    // path is made absolute and written with the platform's separators.
    if (!file.isEmpty())
        targets_[n]->setText(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
}

void SettingsDialog::buildOptions()
{
    setWindowTitle(QStringLiteral("选项"));
    auto *frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("Frame2"));
    auto *box = new QVBoxLayout(frame);
    // n is the checks_ index and the object name's number (Check1 and so on); 5 is not among them,
    // so only these six entries are set here and read back in finish.
    const struct {
        int n;
        const char *caption;
    } checks[] = {
        {1, "Windows启动时自动运行。"},
        {2, "程序启动后自动最小化。"},
        {3, "计划完毕后关机。（开机请在BOIS中设置）"},
        {4, "乱序播放目录内的音乐"},
        {6, "播放目录时包含子目录中的音乐"},
        {7, "禁用音量控制。(低配置电脑下建议禁用，提高稳定性)"},
    };
    for (const auto &c : checks) {
        auto *check = new QCheckBox(QString::fromUtf8(c.caption), frame);
        check->setObjectName(QStringLiteral("Check%1").arg(c.n));
        checks_[c.n] = check;
        box->addWidget(check);
    }

    // These come from steps_; the wake, keep-awake and loudness controls read settings_ directly.
    const OptionValues v = steps_.openOptions();
    checks_[1]->setChecked(v.autorun);
    checks_[2]->setChecked(v.minimised);
    checks_[3]->setChecked(v.shutdownAfterPlan);
    checks_[6]->setChecked(v.includeSubfolders);
    checks_[4]->setChecked(v.shuffle);
    checks_[7]->setChecked(v.volumeDisabled);
    buildWakeOption(frame);
    keepAwake_ = new QCheckBox(QStringLiteral("有铃声时不让电脑睡眠"), frame);
    keepAwake_->setObjectName(QStringLiteral("keepawake"));
    keepAwake_->setToolTip(QStringLiteral(
        "从当天第一个铃声前到最后一个铃声结束，阻止电脑自动睡眠（屏幕仍可关闭或锁定）；"
        "睡眠中的电脑不会打铃。"));
    keepAwake_->setChecked(settings_.readKeepAwake());
    box->addWidget(keepAwake_);

    auto *logon = new QGridLayout;
    auto *label1 = new QLabel(QStringLiteral("当前登陆用户："), frame);
    label1->setObjectName(QStringLiteral("Label1"));
    // autoLogon and autoLogonOff quote this label's text in their confirmations.
    user_ = new QLabel(integration_.getloginuser(), frame);
    user_->setObjectName(QStringLiteral("Label3"));
    auto *label2 = new QLabel(QStringLiteral("用户登陆密码："), frame);
    label2->setObjectName(QStringLiteral("Label2"));
    password_ = new QLineEdit(frame);
    password_->setObjectName(QStringLiteral("Text21"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setToolTip(integration_.autologonPasswordNote());
    logon->addWidget(label1, 0, 0);
    logon->addWidget(user_, 0, 1);
    logon->addWidget(label2, 1, 0);
    logon->addWidget(password_, 1, 1);
    box->addLayout(logon);

    auto *sounds =
        new QPushButton(QStringLiteral("设置Windows操作声为“无声”(windows2000/xp/2003)"), frame);
    sounds->setObjectName(QStringLiteral("Command25"));
    sounds->setToolTip(QStringLiteral("避免操作WINDOWS时出现的叮咚的声音广播出去。"));
    auto *autologon =
        new QPushButton(QStringLiteral("设置Windows登陆为“自动登陆”(windows2000/xp/2003)"), frame);
    autologon->setObjectName(QStringLiteral("Command26"));
    autologon->setToolTip(QStringLiteral(
        "能使WINDOWS自动登陆，请先在用户登陆密码框内输入当前用户的登陆密码，如果是空则留空。"));
    for (QPushButton *b : {sounds, autologon})
        b->setAutoDefault(false);
    // Each button is enabled when this desktop can do its job.
    sounds->setEnabled(integration_.canSilenceSounds());
    autologon->setEnabled(integration_.canAutoLogon());
    connect(sounds, &QPushButton::clicked, this, &SettingsDialog::silentSounds);
    connect(autologon, &QPushButton::clicked, this, &SettingsDialog::autoLogon);
    // The way back, shown while the automatic logon set here is on for this user.
    autologonOff_ = new QPushButton(QStringLiteral("取消自动登陆"), frame);
    autologonOff_->setObjectName(QStringLiteral("autologonoff"));
    autologonOff_->setToolTip(QStringLiteral("不再自动登陆当前用户（需要管理员授权）。"));
    autologonOff_->setAutoDefault(false);
    autologonOff_->setVisible(integration_.autologonIsOn());
    connect(autologonOff_, &QPushButton::clicked, this, &SettingsDialog::autoLogonOff);
    box->addWidget(sounds);
    box->addWidget(autologon);
    box->addWidget(autologonOff_);
    layout()->addWidget(frame);
}

void SettingsDialog::buildWakeOption(QWidget *frame)
{
    // The saved choice is shown even when the alarm is unavailable; then both controls are
    // disabled and the reason is shown beside them in brackets.
    const WakeOption option = settings_.readWakeOption();
    const QString unavailable = integration_.wakeAlarmUnavailable();
    auto *row = new QHBoxLayout;
    wake_ = new QCheckBox(QStringLiteral("每天第一个铃声前自动开机，提前"), frame);
    wake_->setObjectName(QStringLiteral("wakeup"));
    wake_->setChecked(option.on);
    wakeLead_ = new QSpinBox(frame);
    wakeLead_->setObjectName(QStringLiteral("wakelead"));
    // A saved lead outside WakeOption's limits is clamped by the spin box.
    wakeLead_->setRange(WakeOption::minLead, WakeOption::maxLead);
    wakeLead_->setValue(option.leadMinutes);
    wakeLead_->setSuffix(QStringLiteral(" 分钟"));
    wakeLead_->setToolTip(QStringLiteral("开机时间比当天第一个铃声早多少分钟"));
    row->addWidget(wake_);
    row->addWidget(wakeLead_);
    if (!unavailable.isEmpty()) {
        auto *reason = new QLabel(QStringLiteral("（%1）").arg(unavailable), frame);
        reason->setObjectName(QStringLiteral("wakereason"));
        reason->setWordWrap(true);
        row->addWidget(reason, 1);
        wake_->setEnabled(false);
        wakeLead_->setEnabled(false);
    } else {
        // The lead matters only while the check is on, so it starts with the saved state and
        // follows every toggle.
        wakeLead_->setEnabled(option.on);
        connect(wake_, &QCheckBox::toggled, wakeLead_, &QWidget::setEnabled);
        row->addStretch(1);
    }
    // Needs frame to carry buildOptions' box layout already; the row lands after the six checks
    // and before keep-awake.
    static_cast<QBoxLayout *>(frame->layout())->addLayout(row);
}

void SettingsDialog::buildLoudnessOptions()
{
    auto *frame = new QGroupBox(QStringLiteral("铃声响度"), this);
    frame->setObjectName(QStringLiteral("FrameLoud"));
    auto *row = new QHBoxLayout(frame);
    evenLoud_ = new QCheckBox(QStringLiteral("统一铃声响度，目标响度："), frame);
    evenLoud_->setObjectName(QStringLiteral("CheckLoud"));
    evenLoud_->setToolTip(QStringLiteral(
        "按 EBU R128 测量每个铃声文件的响度，播放时自动增减音量，使各铃声听起来一样响；"
        "尚未测量的文件按原音量播放。"));
    loudTarget_ = new QDoubleSpinBox(frame);
    loudTarget_->setObjectName(QStringLiteral("TextLoudTarget"));
    loudTarget_->setRange(LowestLoudnessTarget, HighestLoudnessTarget);
    loudTarget_->setDecimals(1);
    loudTarget_->setSingleStep(1.0);
    loudTarget_->setSuffix(QStringLiteral(" LUFS"));
    row->addWidget(evenLoud_);
    row->addWidget(loudTarget_);
    const QString unavailable = LoudnessMeter::unavailableReason();
    if (!unavailable.isEmpty()) {
        // Kept as bell.ini has it (a copy from another PC keeps its option), but greyed.
        auto *reason = new QLabel(QStringLiteral("（%1）").arg(unavailable), frame);
        reason->setObjectName(QStringLiteral("loudreason"));
        reason->setWordWrap(true);
        row->addWidget(reason, 1);
        evenLoud_->setEnabled(false);
        loudTarget_->setEnabled(false);
    } else {
        row->addStretch();
    }
    // Read after the enabled state is decided, so an unavailable meter still shows the values from
    // settings.
    evenLoud_->setChecked(settings_.readEvenLoudness());
    loudTarget_->setValue(settings_.readLoudnessTarget());
    layout()->addWidget(frame);
}

void SettingsDialog::saveLoudnessOptions()
{
    // Writes the controls' values whether or not they were enabled.
    settings_.writeLoudnessOptions(evenLoud_->isChecked(), loudTarget_->value());
}

void SettingsDialog::silentSounds()
{
    // Records the choice in the ini under cs/csound, then asks the integration to silence the
    // sounds; no outcome is checked here.
    settings_.ini().writeini(QStringLiteral("cs"), QStringLiteral("csound"), QStringLiteral("1"));
    integration_.setsilentsounds();
}

void SettingsDialog::autoLogon()
{
    // The password is shown masked, never as typed.
    const QString masked = password_->text().isEmpty() ? QString() : QStringLiteral("******");
    // Two confirmations come before anything changes: user and masked password, then, only for a
    // non-empty password the system cannot keep secret, a warning that it will be readable;
    // declining either leaves all as it was.
    if (!Dialogs::question(this,
                           QStringLiteral("确定自动登陆的用户为：[") + user_->text() +
                               QStringLiteral("]，密码为：[") + masked + QStringLiteral("]吗？"),
                           QStringLiteral("确认信息！")))
        return;
    if (!password_->text().isEmpty() && !integration_.canKeepPasswordSecret() &&
        !Dialogs::question(
            this,
            QStringLiteral("无法把密码作为系统机密保存（需要管理员权限），密码将以明文"
                           "写入注册表，本机的管理员都能读到。仍然继续吗？"),
            QStringLiteral("确认信息！")))
        return;
    // An empty text means success; any other text is the reason shown to the operator.
    const QString failure = integration_.setautologon(password_->text());
    // Emptied whether or not the call succeeded, so the typed password does not stay in the
    // dialog.
    password_->clear();
    if (!failure.isEmpty()) {
        Dialogs::warning(this, failure);
        return;
    }
    // Visibility is asked of the integration rather than assumed on.
    autologonOff_->setVisible(integration_.autologonIsOn());
    // The restart itself is left to whoever receives restartRequested.
    if (Dialogs::question(this, QStringLiteral("自动登陆设置已完成，重启以验证自动登陆是否有效？")))
        emit restartRequested();
}

void SettingsDialog::autoLogonOff()
{
    if (!Dialogs::question(this,
                           QStringLiteral("确定取消用户[") + user_->text() +
                               QStringLiteral("]的自动登陆吗？"),
                           QStringLiteral("确认信息！")))
        return;
    // Same convention as setautologon; on failure the undo button stays as it was.
    if (const QString failure = integration_.clearautologon(); !failure.isEmpty()) {
        Dialogs::warning(this, failure);
        return;
    }
    autologonOff_->setVisible(integration_.autologonIsOn());
    Dialogs::information(this, QStringLiteral("已取消自动登陆，下次开机时需要输入密码登陆。"));
}

void SettingsDialog::buildHolidays()
{
    setWindowTitle(QStringLiteral("节假日设置"));
    // The holiday book is made for the current year when the page is built.
    holidays_ = std::make_unique<HolidayBook>(store_, QDate::currentDate().year());
    auto *frame = new QGroupBox(QStringLiteral("节假日期间的铃声将自动被屏蔽。"), this);
    frame->setObjectName(QStringLiteral("Frame3"));
    auto *box = new QGridLayout(frame);
    // Five columns: four take the row's cells, and the last, with a blank header, takes the
    // stretch.
    grid_ = new QTableWidget(0, 5, frame);
    grid_->setObjectName(QStringLiteral("MSFlexGrid1"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("No"), QStringLiteral("    节假日名称    "),
                                      QStringLiteral("  开始日期  "),
                                      QStringLiteral("  结束日期  "), QStringLiteral("         ")});
    grid_->verticalHeader()->hide();
    // Rows are read-only and selected whole, one at a time, so deleteHoliday can work from
    // currentRow.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setMinimumSize(440, 260);
    auto *add = new QPushButton(QStringLiteral("增  加"), frame);
    add->setObjectName(QStringLiteral("Command23"));
    auto *del = new QPushButton(QStringLiteral("删  除"), frame);
    del->setObjectName(QStringLiteral("Command24"));
    for (QPushButton *b : {add, del})
        b->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &SettingsDialog::addHoliday);
    connect(del, &QPushButton::clicked, this, &SettingsDialog::deleteHoliday);
    box->addWidget(grid_, 0, 0, 1, 2);
    box->addWidget(add, 1, 0);
    box->addWidget(del, 1, 1);
    layout()->addWidget(frame);
    viewholiday();
}

void SettingsDialog::viewholiday()
{
    // Only the holidays page has a grid.
    if (!grid_)
        return;
    // Cleared and refilled from holidays_, so the numbers run 1 to n after any deletion.
    grid_->setRowCount(0);
    const QList<HolidayRow> rows = holidays_->list();
    int n = 0;
    for (const HolidayRow &r : rows) {
        grid_->insertRow(n);
        const QStringList cells = {QString::number(n + 1), r.honame, r.startdate, r.enddate};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignCenter);
            grid_->setItem(n, c, item);
        }
        ++n;
    }
}

void SettingsDialog::addHoliday()
{
    // The add dialog gets the same holiday book; its added signal only appends a row here, with no
    // reload, and the dialog frees itself when closed.
    auto *dialog = new AddHolidayDialog(*holidays_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &AddHolidayDialog::added, this,
            [this](const QString &name, const QString &start, const QString &end) {
                // The new number follows the last row's: after rows 1 to 3 it is 4; an empty grid
                // starts at 1, and a last number that is not a number also gives 1.
                const int row = grid_->rowCount();
                const QString number = row == 0
                    ? QStringLiteral("1")
                    : QString::number(grid_->item(row - 1, 0)->text().toInt() + 1);
                grid_->insertRow(row);
                const QStringList cells = {number, name, start, end};
                for (int c = 0; c < cells.size(); ++c) {
                    auto *item = new QTableWidgetItem(cells[c]);
                    item->setTextAlignment(Qt::AlignCenter);
                    grid_->setItem(row, c, item);
                }
            });
    dialog->show();
}

void SettingsDialog::deleteHoliday()
{
    // Removal matches on the start and end dates in columns 2 and 3; the name only appears in the
    // question.
    const int row = grid_->currentRow();
    // Without a holiday row there is nothing to delete.
    if (row < 0 || !grid_->item(row, 1))
        return;
    const QString name = grid_->item(row, 1)->text();
    if (!Dialogs::question(this, QStringLiteral("是否真的删除") + name + QStringLiteral("吗?")))
        return;
    if (!holidays_->remove(grid_->item(row, 2)->text(), grid_->item(row, 3)->text()))
        Dialogs::warning(this, QStringLiteral("不会吧，竟然找不到这个记录！！！"),
                         QStringLiteral("真可笑！"));
    // Reloaded even when nothing was found, so the grid shows the book as it is and renumbers.
    viewholiday();
}

void SettingsDialog::finish()
{
    // A refusal from saveQuickBells is shown and returns before accept, so the dialog stays open
    // with the edits.
    if (page_ == 1) {
        QuickBellTexts texts;
        for (int i = 0; i < 10; ++i) {
            texts.names[i] = names_[i]->text();
            texts.targets[i] = targets_[i]->text();
        }
        const QString refusal = steps_.saveQuickBells(texts);
        if (!refusal.isEmpty()) {
            Dialogs::warning(this, refusal, QStringLiteral("警告！"));
            return;
        }
    } else if (page_ == 2) {
        OptionValues v;
        v.autorun = checks_[1]->isChecked();
        v.minimised = checks_[2]->isChecked();
        v.shutdownAfterPlan = checks_[3]->isChecked();
        v.includeSubfolders = checks_[6]->isChecked();
        v.volumeDisabled = checks_[7]->isChecked();
        v.shuffle = checks_[4]->isChecked();
        // Written first: the reload of today's bells that saving asks for sets the alarm anew.
        settings_.writeWakeOption({wake_->isChecked(), wakeLead_->value()});
        settings_.writeKeepAwake(keepAwake_->isChecked());
        // An empty text means autorun was fully handled; loudness is written after the other
        // options.
        const QString autorunLeft = steps_.saveOptions(v);
        saveLoudnessOptions();
        // Saved all the same; the operator learns what is left to an administrator.
        if (!autorunLeft.isEmpty())
            Dialogs::warning(this, autorunLeft);
    } else {
        // Any page other than 1 or 2 is the holidays page, as in the constructor.
        steps_.saveHolidays();
    }
    // Reached only when saving was not refused; accept goes through done, which sends
    // dialogClosed.
    accept();
}

} // namespace vododa
