// The shutdown countdown (colsew): opened after the day's last bell when the shutdown option is
// on; counts down on screen and then closes the program and powers the computer off, unless
// the operator cancels.
#pragma once

#include "engine/bellengine.h"
#include "shell/shutdownticker.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace vododa {

class AppSettings;
class BellTimer;
class Clock;
class TimerFactory;

class ShutdownWindow : public QDialog {
    Q_OBJECT
public:
    // finish: asks for the power-off (the program closes once the system accepts it); called
    // once, with exitmode set to 4.
    ShutdownWindow(AppSettings &settings, const Clock &clock, TimerFactory &timers,
                   ShutdownSources sources, std::function<void()> finish,
                   QWidget *parent = nullptr);
    ~ShutdownWindow() override;

    const ShutdownTicker &ticker() const { return ticker_; }
    BellTimer &timer() { return *timer_; }
    bool counting() const;

    // Stops counting and closes without touching exitmode (as the close button does).
    void stopAndClose();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void onTick();
    void cancel();

    AppSettings &settings_;
    ShutdownTicker ticker_;
    std::unique_ptr<BellTimer> timer_;
    std::function<void()> finish_;
    QLabel *seconds_ = nullptr; // Label4
};

// The engine's end-of-day hook: opens the countdown (one at a time).
class ShutdownCountdown final : public QObject, public EndOfDayHandler {
    Q_OBJECT
public:
    using Factory = std::function<ShutdownWindow *()>;
    explicit ShutdownCountdown(Factory factory, QObject *parent = nullptr);
    ~ShutdownCountdown() override;

    // Shows the countdown on top of every other window at (300, 200), 300 × 230. A countdown
    // still counting is left to run on. True when a countdown is open afterwards.
    bool openShutdownCountdown() override;

    // The open countdown, or null.
    ShutdownWindow *window() const { return window_; }
    void closeWindow();

private:
    Factory factory_;
    QPointer<ShutdownWindow> window_;
};

} // namespace vododa
