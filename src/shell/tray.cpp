/*
 * Owns the notification-area icon, its context menu and its tooltip, and turns menu actions into
 * signals. The tooltip is rebuilt from three strings (run-mode tip, reason, clock note) whenever
 * any one of them changes. The icon is kept as a base icon plus a warning flag, and showIcon draws
 * the warning mark over the base whenever the flag is set. The warn functions set the flag and
 * show a balloon, and only clearWarning removes it. trayadd must run before balloons can appear.
 */
#include "shell/tray.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace vododa {

Tray::Tray(QObject *parent)
    : QObject(parent)
    , icon_(new QSystemTrayIcon(this))
    , menu_(new QMenu)
{
    menu_->setObjectName(QStringLiteral("mnu"));
    QMenu *setup = menu_->addMenu(QStringLiteral("系统设置"));
    setup->setObjectName(QStringLiteral("systemsetup3"));
    // Each action gets an object name so that it can be found with findChild, as the tests do with
    // "xiaoli".
    const auto add = [](QMenu *m, const char *name, const QString &caption) {
        QAction *a = m->addAction(caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    connect(add(setup, "guana", QStringLiteral("计划管理")), &QAction::triggered, this,
            &Tray::planManagerRequested);
    // The three settings items share one signal and are told apart by the page number 1, 2 or 3.
    connect(add(setup, "setupa", QStringLiteral("铃声设置")), &QAction::triggered, this,
            [this] { emit settingsRequested(1); });
    connect(add(setup, "OPTIONSETUPET", QStringLiteral("选项")), &QAction::triggered, this,
            [this] { emit settingsRequested(2); });
    connect(add(setup, "jiejiasetuptm", QStringLiteral("节假设置")), &QAction::triggered, this,
            [this] { emit settingsRequested(3); });
    connect(add(setup, "xiaoli", QStringLiteral("校历")), &QAction::triggered, this,
            &Tray::calendarRequested);
    menu_->addSeparator()->setObjectName(QStringLiteral("xian4"));
    connect(add(menu_, "errora", QStringLiteral("系统日志")), &QAction::triggered, this,
            &Tray::logRequested);
    connect(add(menu_, "huana", QStringLiteral("显示主界面")), &QAction::triggered, this,
            &Tray::showMainRequested);
    pausea_ = add(menu_, "pausea", QStringLiteral("暂停"));
    pausea_->setCheckable(true);
    // The check mark follows the run mode; the engine sets it.
    connect(pausea_, &QAction::triggered, this, [this] { emit pauseaTriggered(); });
    menu_->addSeparator()->setObjectName(QStringLiteral("xian2"));
    connect(add(menu_, "auboing", QStringLiteral("关于本软件")), &QAction::triggered, this,
            &Tray::aboutRequested);
    connect(add(menu_, "exitsoft", QStringLiteral("退出系统")), &QAction::triggered, this,
            &Tray::exitRequested);

    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // Only a single left click (Trigger) is passed on. A double or middle click emits nothing.
        if (r == QSystemTrayIcon::Trigger)
            emit leftClicked();
    });
}

Tray::~Tray()
{
    icon_->hide();
    delete menu_;
}

bool Tray::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Showing the icon always starts with an empty tip, so any reason and clock note stay off the
// tooltip until traytip sets a tip again.
void Tray::trayadd(const QIcon &icon)
{
    base_ = icon;
    showIcon();
    icon_->setToolTip(QString());
    tip_.clear();
    icon_->show();
    shown_ = true;
}

void Tray::trayremove()
{
    icon_->hide();
    shown_ = false;
}

void Tray::traytip(const QString &text)
{
    tip_ = text;
    showTip();
}

void Tray::setReason(const QString &reason)
{
    reason_ = reason;
    showTip();
}

QString Tray::shownTip() const
{
    return icon_->toolTip();
}

void Tray::setClockNote(const QString &note)
{
    clockNote_ = note;
    showTip();
}

void Tray::showTip()
{
    // The run mode, then why today runs as it does, then how far the clock is off.
    QString text = tip_;
    // An empty run-mode tip hides the reason and the clock note as well. For tip "运行", reason "R"
    // and note "", the tooltip is "运行\nR".
    if (!tip_.isEmpty()) {
        for (const QString *line : {&reason_, &clockNote_})
            if (!line->isEmpty())
                text += QLatin1Char('\n') + *line;
    }
    icon_->setToolTip(text);
}

QIcon Tray::icon() const
{
    return icon_->icon();
}

void Tray::trayicon(const QIcon &icon)
{
    base_ = icon;
    showIcon();
}

void Tray::showIcon()
{
    // Every change of the base icon goes through here, so a new icon keeps the mark while a
    // warning is on.
    icon_->setIcon(warning_ ? withWarningMark(base_) : base_);
}

void Tray::warnSilentBell(const QString &message)
{
    warn(QStringLiteral("青禾vododa：铃声无声"), message);
}

void Tray::warnMissedBells(const QString &message)
{
    warn(QStringLiteral("青禾vododa：铃声未能播放"), message);
}

void Tray::warnPowerRefused(const QString &message)
{
    warn(QStringLiteral("青禾vododa：计算机未关闭"), message);
}

void Tray::warnClock(const QString &message)
{
    warn(QStringLiteral("青禾vododa：请检查系统时间"), message);
}

void Tray::warn(const QString &title, const QString &message)
{
    warning_ = true;
    warningMessage_ = message;
    showIcon();
    // The mark and message are stored even when no balloon can be shown. A shown balloon stays up
    // to 60000 ms.
    if (shown_ && QSystemTrayIcon::supportsMessages())
        icon_->showMessage(title, message + QStringLiteral("\n请打开系统日志查看。"),
                           QSystemTrayIcon::Warning, 60000);
}

void Tray::clearWarning()
{
    // Returns early without a warning, so the icon is not set again for nothing.
    if (!warning_)
        return;
    warning_ = false;
    warningMessage_.clear();
    showIcon();
}

QIcon Tray::withWarningMark(const QIcon &icon)
{
    // A yellow triangle with an exclamation mark over the lower right half of each size.
    QIcon marked;
    // When the icon reports no sizes, four common tray sizes are drawn instead.
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(48, 48)};
    for (const QSize &size : sizes) {
        QPixmap pixmap = icon.pixmap(size);
        if (pixmap.isNull()) {
            pixmap = QPixmap(size);
            pixmap.fill(Qt::transparent);
        }
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawing happens in logical pixels, so the mark keeps its place on high-density pixmaps.
        const qreal w = pixmap.width() / pixmap.devicePixelRatio();
        const qreal h = pixmap.height() / pixmap.devicePixelRatio();
        // For 32×32 the triangle fills x and y from 12.8 to 32, and the outline is max(1, 32/24) ≈
        // 1.33 wide.
        const QRectF box(w * 0.4, h * 0.4, w * 0.6, h * 0.6);
        QPainterPath triangle;
        triangle.moveTo(box.center().x(), box.top());
        triangle.lineTo(box.right(), box.bottom());
        triangle.lineTo(box.left(), box.bottom());
        triangle.closeSubpath();
        p.setPen(QPen(QColor(0x80, 0x40, 0x00), std::max(1.0, w / 24)));
        p.setBrush(QColor(0xff, 0xc8, 0x00));
        p.drawPath(triangle);
        p.setPen(QPen(Qt::black, std::max(1.0, w / 12), Qt::SolidLine, Qt::RoundCap));
        const qreal x = box.center().x();
        p.drawLine(QPointF(x, box.top() + box.height() * 0.35),
                   QPointF(x, box.top() + box.height() * 0.7));
        p.drawPoint(QPointF(x, box.top() + box.height() * 0.86));
        p.end();
        marked.addPixmap(pixmap);
    }
    return marked;
}

} // namespace vododa
