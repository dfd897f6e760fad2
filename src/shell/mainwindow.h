// The main window: title strip, clock, status area, today grid. It mirrors the bell engine.
#pragma once

#include <QIcon>
#include <QPoint>
#include <QWidget>
#include <functional>

class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QFrame;

namespace vododa {

class AppSettings;
class BellEngine;
class Tray;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow(BellEngine &engine, AppSettings &settings, Tray &tray, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Sends the window to the notification area (as a minimise does).
    void sendToTray(const QString &tip);
    // Brings the window back from the notification area.
    void bringBack();
    QMenu *lingshi() const { return lingshi_; }
    QIcon currentIcon() const;
    QLabel *clockCell(int i) const { return clock_[i]; }
    int clockRedraws(int i) const { return redraws_[i]; }

    // How far the clock is off standard time ("系统时间比标准时间慢 3 分 12 秒"), shown in the
    // status area and the tray tip; empty hides it. details: the label's tooltip.
    void showClockNote(const QString &note, const QString &details = QString());
    QString clockNote() const;

    // Called before the process ends: closes the other windows.
    void setOnClosing(std::function<void()> f) { onClosing_ = std::move(f); }

signals:
    void controlPanelRequested();
    void aboutRequested();
    // The close is going ahead (the question, if any, was answered Yes): the other windows go.
    void closing();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void refreshDisplay();
    void refreshGrid();
    void refreshCell(int row, int column);
    void scrollGrid(int topRow);
    void drawClock(const QString &text, const QString &changed);
    void showReason(const QString &reason);

    BellEngine &engine_;
    AppSettings &settings_;
    Tray &tray_;

    QLabel *titleStrip_ = nullptr;  // Image3
    QLabel *title_ = nullptr;       // Label5
    QLabel *runningPic_ = nullptr;  // Image4
    QLabel *pausedPic_ = nullptr;   // Image2
    QLabel *minimise_ = nullptr;    // Image6
    QLabel *close_ = nullptr;       // Image5
    QLabel *clock_[8] = {};         // Image1(0..7)
    int redraws_[8] = {};
    QLabel *date_ = nullptr;        // Label13
    QLabel *plan_ = nullptr;        // Label3
    QLabel *status_ = nullptr;      // Label10
    QLabel *holiday_ = nullptr;     // Label1
    QLabel *clockNote_ = nullptr;   // how far the clock is off
    QFrame *lamp_ = nullptr;        // Shape1
    QPushButton *panel_ = nullptr;  // Command1
    QLabel *modeButton_ = nullptr;  // Image9
    QTableWidget *grid_ = nullptr;  // MSFlexGrid1
    QLabel *reason_ = nullptr;      // why today runs as it does
    QLabel *about_ = nullptr;       // Label14
    QMenu *lingshi_ = nullptr;

    bool dragging_ = false;
    QPoint dragOffset_;
    std::function<void()> onClosing_;
};

} // namespace vododa
