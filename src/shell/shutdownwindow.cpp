/*
 * Runs the shutdown countdown as an always-on-top dialog. A one-second BellTimer drives a
 * ShutdownTicker, and each tick's label is copied into the bold seconds field. On PowerOff the
 * timer stops, exitmode becomes 4 and finish is called. Cancel sets exitmode to 1, while Esc, the
 * close button and stopAndClose leave it as it is; every one of these paths stops the timer.
 * ShutdownCountdown keeps at most one such dialog through a QPointer and builds new ones with its
 * factory.
 */
#include "shell/shutdownwindow.h"

#include "core/clock.h"
#include "core/screenfit.h"
#include "core/settings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace vododa {

ShutdownWindow::ShutdownWindow(AppSettings &settings, const Clock &clock, TimerFactory &timers,
                               ShutdownSources sources, std::function<void()> finish,
                               QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
    , settings_(settings)
    , ticker_(settings.hangfire, clock, std::move(sources))
    , timer_(timers.createTimer(this))
    , finish_(std::move(finish))
{
    setObjectName(QStringLiteral("colsew"));
    keeponscreen(this); // opens wholly on its screen
    setWindowTitle(QStringLiteral("关闭计算机"));
    // Closing deletes the dialog, so ShutdownCountdown's QPointer becomes null rather than
    // dangling.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(300, 230);

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Picture1"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    picture->setGeometry(10, 10, 32, 32);

    auto *text = new QLabel(
        QStringLiteral("    系统即将关机.请保存所有正在运行的工作,然后关闭.未保存的改动可能导致"
                       "此次关机的失败.此次关机由 暮鼓 发起."),
        this);
    text->setObjectName(QStringLiteral("Label1"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setGeometry(50, 8, 242, 78);

    auto *before = new QLabel(QStringLiteral("离关机还有 : "), this);
    before->setObjectName(QStringLiteral("Label2"));
    before->setGeometry(50, 90, 110, 22);
    // Starts with the ticker's placeholder "   秒" until the count is fixed.
    seconds_ = new QLabel(ticker_.label(), this);
    seconds_->setObjectName(QStringLiteral("Label4"));
    seconds_->setGeometry(160, 90, 100, 22);
    QFont bold = seconds_->font();
    bold.setBold(true);
    seconds_->setFont(bold);

    auto *frame = new QGroupBox(QStringLiteral("消息"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(10, 116, 280, 64);
    auto *message = new QLabel(QStringLiteral("今天计划已经执行完毕,要求关机."), frame);
    message->setObjectName(QStringLiteral("Label3"));
    message->setWordWrap(true);
    message->setGeometry(10, 22, 260, 34);

    auto *cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("Command1"));
    cancelButton->setGeometry(110, 190, 80, 28);
    connect(cancelButton, &QPushButton::clicked, this, &ShutdownWindow::cancel);

    connect(timer_.get(), &BellTimer::tick, this, &ShutdownWindow::onTick);
    timer_->setInterval(1000);
    timer_->setEnabled(true);
}

ShutdownWindow::~ShutdownWindow() = default;

bool ShutdownWindow::counting() const
{
    // True only until any path disables the timer, so openShutdownCountdown can tell a live
    // countdown from a finished or cancelled one.
    return timer_->isRunning();
}

void ShutdownWindow::onTick()
{
    const ShutdownTicker::Step step = ticker_.tick();
    // During the waiting ticks the label keeps its placeholder.
    if (step == ShutdownTicker::Step::Wait)
        return;
    seconds_->setText(ticker_.label());
    if (step == ShutdownTicker::Step::Shown)
        return;
    // The timer is stopped before finish runs, so no later tick can show "-1秒" or call finish a
    // second time while the system decides.
    timer_->setEnabled(false);
    settings_.exitmode = 4;
    // The power-off is asked for; the program closes (and this window with it) once the
    // system accepts. This window stays until then.
    if (finish_)
        finish_();
}

void ShutdownWindow::cancel()
{
    timer_->setEnabled(false);
    settings_.exitmode = 1; // closing the program asks again
    close();
}

void ShutdownWindow::stopAndClose()
{
    timer_->setEnabled(false);
    close();
}

void ShutdownWindow::closeEvent(QCloseEvent *event)
{
    // The close button stops the count; exitmode stays as it is.
    timer_->setEnabled(false);
    QDialog::closeEvent(event);
}

void ShutdownWindow::reject()
{
    // Esc does what the close button does.
    timer_->setEnabled(false);
    QDialog::reject();
}

ShutdownCountdown::ShutdownCountdown(Factory factory, QObject *parent)
    : QObject(parent)
    , factory_(std::move(factory))
{
}

ShutdownCountdown::~ShutdownCountdown()
{
    // The QPointer is null if the dialog already deleted itself on close, and deleting null does
    // nothing.
    delete window_.data();
}

bool ShutdownCountdown::openShutdownCountdown()
{
    // A visible countdown whose timer still runs is kept. A stopped or hidden one is deleted below
    // and replaced by a fresh one that starts again from tick 0.
    if (window_ && window_->isVisible() && window_->counting())
        return true;
    delete window_.data();
    // Without a factory, or when it returns null, no window exists and false is returned.
    window_ = factory_ ? factory_() : nullptr;
    if (!window_)
        return false;
    // Moves the window to its fixed place after the constructor's keeponscreen call.
    window_->move(300, 200);
    window_->show();
    window_->raise();
    window_->activateWindow();
    return true;
}

void ShutdownCountdown::closeWindow()
{
    if (window_)
        window_->stopAndClose();
}

} // namespace vododa
