// The notification-area icon and its main menu.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace vododa {

class Tray : public QObject {
    Q_OBJECT
public:
    explicit Tray(QObject *parent = nullptr);
    ~Tray() override;

    // The icon appears (with the main window's current icon, no tip yet).
    void trayadd(const QIcon &icon);
    void trayremove();
    void traytip(const QString &text);
    // Why today runs as it does: a second line under the run mode's tip.
    void setReason(const QString &reason);
    const QString &reason() const { return reason_; }
    // How far the clock is off ("系统时间比标准时间慢 3 分 12 秒"): a last line of the tip;
    // empty: none.
    void setClockNote(const QString &note);
    const QString &clockNote() const { return clockNote_; }
    // The tip as the desktop shows it.
    QString shownTip() const;
    void trayicon(const QIcon &icon);

    bool isShown() const { return shown_; }
    const QString &tip() const { return tip_; }
    QIcon icon() const;
    // Whether the desktop has a notification area to put the icon in.
    static bool available();

    // A bell was silent: the icon carries a warning mark and a balloon says so, until
    // clearWarning() (the operator opened the log).
    void warnSilentBell(const QString &message);
    // Bells went by unrung (the computer slept, the clock was stepped): the same mark and a
    // balloon that says so.
    void warnMissedBells(const QString &message);
    // The computer was to be switched off or restarted and the system refused: the same mark
    // and a balloon saying why.
    void warnPowerRefused(const QString &message);
    // The clock is far off standard time, or no time server answered for a day: the same mark
    // and a balloon saying so.
    void warnClock(const QString &message);
    void clearWarning();
    bool warning() const { return warning_; }
    const QString &warningMessage() const { return warningMessage_; }
    // The icon with the warning mark drawn over its corner.
    static QIcon withWarningMark(const QIcon &icon);

    QMenu *menu() const { return menu_; }
    QAction *pausea() const { return pausea_; }

signals:
    void leftClicked();
    void pauseaTriggered();
    void showMainRequested();
    void aboutRequested();
    void exitRequested();
    void planManagerRequested();
    void settingsRequested(int page);
    void logRequested();
    void calendarRequested();

private:
    QSystemTrayIcon *icon_ = nullptr;
    QMenu *menu_ = nullptr;
    QAction *pausea_ = nullptr;
    void showIcon();
    void warn(const QString &title, const QString &message);
    void showTip();

    bool shown_ = false;
    QString tip_;
    QString reason_;
    QString clockNote_;
    QIcon base_;
    bool warning_ = false;
    QString warningMessage_;
};

} // namespace vododa
