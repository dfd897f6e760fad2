#include "shell/tray.h"

#include <QAction>
#include <QMenu>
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
    const auto add = [](QMenu *m, const char *name, const QString &caption) {
        QAction *a = m->addAction(caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    connect(add(setup, "guana", QStringLiteral("计划管理")), &QAction::triggered, this,
            &Tray::planManagerRequested);
    connect(add(setup, "setupa", QStringLiteral("铃声设置")), &QAction::triggered, this,
            [this] { emit settingsRequested(1); });
    connect(add(setup, "OPTIONSETUPET", QStringLiteral("选项")), &QAction::triggered, this,
            [this] { emit settingsRequested(2); });
    connect(add(setup, "jiejiasetuptm", QStringLiteral("节假设置")), &QAction::triggered, this,
            [this] { emit settingsRequested(3); });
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

void Tray::trayadd(const QIcon &icon)
{
    icon_->setIcon(icon);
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
    icon_->setToolTip(text);
}

QIcon Tray::icon() const
{
    return icon_->icon();
}

void Tray::trayicon(const QIcon &icon)
{
    icon_->setIcon(icon);
}

} // namespace vododa
