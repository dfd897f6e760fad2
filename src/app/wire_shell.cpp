// The shell's own windows (log window, shutdown countdown, about box), the day files of the
// log, and the tray menu's commands.
#include "app/application.h"

#include "core/clock.h"
#include "core/logbook.h"
#include "core/screenfit.h"
#include "core/settings.h"
#include "core/systemintegration.h"
#include "engine/bellengine.h"
#include "playback/heardcheck.h"
#include "playback/mediaplayer.h"
#include "shell/logwindow.h"
#include "shell/mainwindow.h"
#include "shell/shutdownwindow.h"
#include "shell/tray.h"

#include <QDir>
#include <QMessageBox>
#include <QPointer>

#include <functional>

namespace vododa {

namespace {

const QString startEntry = QStringLiteral("青禾vododa 启动，");
const QString endEntry = QStringLiteral("青禾vododa 退出");

// The shell's objects for the whole run.
class ShellParts final : public QObject {
public:
    ShellParts(LogBook &log, BellEngine &engine)
        : log_(log)
        , engine_(engine)
    {
    }
    ~ShellParts() override
    {
        engine_.setEndOfDay(nullptr);
        delete logWindow.data();
        delete about.data();
        countdown.reset();
        if (atEnd)
            atEnd();
        log_.dayFileNote(endEntry);
        log_.closeDayFiles();
    }

    void closeWindows()
    {
        if (logWindow)
            logWindow->close();
        if (about)
            about->close();
    }

    std::unique_ptr<ShutdownCountdown> countdown;
    QPointer<LogWindow> logWindow;
    QPointer<QMessageBox> about;
    // Entries for the day file just before the program's end.
    std::function<void()> atEnd;

private:
    LogBook &log_;
    BellEngine &engine_;
};

ShellParts &parts(const std::unique_ptr<QObject> &p)
{
    return *static_cast<ShellParts *>(p.get());
}

} // namespace

void Application::wireShell()
{
    auto shell = std::make_unique<ShellParts>(*log_, *engine_);
    ShellParts *s = shell.get();
    shellParts_ = std::move(shell);

    // Every entry from here on also goes to the day file; the start is an entry of its own.
    log_->openDayFiles(QDir(settings_->programFolder()).filePath(QStringLiteral("log")));
    log_->dayFileNote(startEntry + AppSettings::versiontext());

    // The countdown reads the player and the day's last entry when it fixes its length, and
    // ends by closing the program and powering the computer off.
    s->countdown = std::make_unique<ShutdownCountdown>([this] {
        ShutdownSources sources;
        sources.playing = [this] {
            return player_ && player_->playState() == MediaPlayer::Playing;
        };
        sources.duration = [this] { return player_ ? player_->duration() : 0.0; };
        sources.lastStopTime = [this] {
            const auto &table = engine_->daytable();
            return table.isEmpty() ? QString() : table.last().stoptime;
        };
        return new ShutdownWindow(
            *settings_, clock_, timers_, std::move(sources),
            [this] {
                // The alarm is armed first: once the system goes down there is no later.
                armWakeAlarm();
                askPower(PowerAction::PowerOff);
            },
            window_.get());
    });
    engine_->setEndOfDay(s->countdown.get());

    // Bells slept through or jumped over by the clock mark the tray the same way.
    connect(engine_.get(), &BellEngine::bellsMissed, tray_.get(),
            [tray = tray_.get()](int, const QString &message) { tray->warnMissedBells(message); });

    // A silent bell marks the tray until the operator opens the log; the day's count of
    // bells goes to the day file when the date changes and at the end.
    if (HeardCheck *heard = heard_.get()) {
        connect(heard, &HeardCheck::silentBell, tray_.get(), &Tray::warnSilentBell);
        connect(engine_.get(), &BellEngine::dateChanged, heard, &HeardCheck::dateChanged);
        s->atEnd = [heard] { heard->closeDay(); };
    }

    // The tray menu. The plan manager and the settings pages are wired with their windows.
    const auto bringBack = [this] {
        if (window_->isVisible() && !window_->isMinimized())
            return;
        closeOperatorWindows();
        window_->bringBack();
    };
    connect(tray_.get(), &Tray::leftClicked, this, bringBack);
    connect(tray_.get(), &Tray::showMainRequested, this, bringBack);
    connect(tray_.get(), &Tray::logRequested, this, &Application::showLog);
    connect(tray_.get(), &Tray::pauseaTriggered, engine_.get(), &BellEngine::pausea);
    connect(tray_.get(), &Tray::aboutRequested, this, &Application::showAbout);
    connect(tray_.get(), &Tray::exitRequested, window_.get(), &QWidget::close);
    connect(window_.get(), &MainWindow::aboutRequested, this, &Application::showAbout);

    // Closing the program closes the countdown, the log window and the about box.
    connect(window_.get(), &MainWindow::closing, s, [s] {
        s->closeWindows();
        if (s->countdown)
            s->countdown->closeWindow();
    });
}

void Application::showLog()
{
    ShellParts &s = parts(shellParts_);
    if (!s.logWindow)
        s.logWindow = new LogWindow(*log_, window_.get());
    s.logWindow->showOnTop();
    tray_->clearWarning();
}

void Application::showAbout()
{
    ShellParts &s = parts(shellParts_);
    if (!s.about) {
        auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("关于本软件"),
                                    QStringLiteral("青禾vododa\n") + AppSettings::versiontext(),
                                    QMessageBox::Ok, window_.get());
        box->setObjectName(QStringLiteral("aboutbox"));
        box->setModal(false);
        box->setAttribute(Qt::WA_DeleteOnClose);
        keeponscreen(box);
        s.about = box;
    }
    s.about->show();
    s.about->raise();
    s.about->activateWindow();
}

void Application::askPower(PowerAction action)
{
    if (powerPending_)
        return;
    powerPending_ = true;
    integration().requestPower(action, [this, action](const PowerAnswer &answer) {
        powerPending_ = false;
        powerAnswered(action, answer);
    });
}

void Application::powerAnswered(PowerAction action, const PowerAnswer &answer)
{
    const bool off = action == PowerAction::PowerOff;
    const QString name = off ? QStringLiteral("关闭计算机") : QStringLiteral("重新启动计算机");
    switch (answer.outcome) {
    case PowerAnswer::Accepted:
        // The system is on its way down: the program closes now, without asking, and its day
        // file is written as at any close.
        log_->note(name + QStringLiteral("：系统已接受，青禾vododa退出"));
        settings_->exitmode = off ? 4 : 8;
        window_->close();
        return;
    case PowerAnswer::WrittenDown:
        // A rehearsal: the end of the day closes the program as the real one would; the
        // restart that tests the automatic logon leaves it running.
        if (off)
            window_->close();
        return;
    case PowerAnswer::Refused:
        break;
    }
    const QString line = name + QStringLiteral("未成功：") + answer.reason +
        QStringLiteral("。青禾vododa继续运行。");
    log_->note(line);
    tray_->warnPowerRefused(line);
    if (!off)
        return; // the restart changed nothing yet
    // The countdown has ended: it closes, and quitting asks again.
    if (ShellParts *s = static_cast<ShellParts *>(shellParts_.get()); s && s->countdown)
        s->countdown->closeWindow();
    settings_->exitmode = 1;
}

void Application::closeShellWindows()
{
    if (shellParts_)
        parts(shellParts_).closeWindows();
}

} // namespace vododa
