// The notification-area icon on a real X display with a tray host (trayer under Xvfb): the
// icon is clicked the way the operator clicks it, with the pointer on the icon in the tray.
#include "app/application.h"
#include "core/artwork.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/store.h"
#include "engine/bellengine.h"
#include "settings/controlpanel.h"
#include "shell/logwindow.h"
#include "shell/mainwindow.h"
#include "shell/tray.h"
#include "support/virtualclock.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace vododa;
using namespace vododa::test;

namespace {

// The window of the icon in the tray host, once the host has embedded and shown it.
QWidget *iconWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->inherits("QSystemTrayIconSys") && w->isVisible() && w->windowHandle() &&
            w->windowHandle()->isExposed())
            return w;
    }
    return nullptr;
}

// A left click on the icon: the pointer moved onto the icon's window, the button pressed
// and released there by the X server.
void clickIcon()
{
    QVERIFY(QTest::qWaitFor([] { return iconWindow() != nullptr; }, 20000));
    QWidget *icon = iconWindow();
    const QPoint inside = icon->rect().center();
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QStringLiteral("--window"),
                   QString::number(icon->winId()), QString::number(inside.x()),
                   QString::number(inside.y()), QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY2(xdotool.waitForFinished(20000), "xdotool did not finish");
    QCOMPARE(xdotool.exitCode(), 0);
}

void seed(const QString &folder, bool minimised, bool holiday)
{
    AppSettings s(folder);
    s.ensureDefaultIni();
    s.ini().writeini(QStringLiteral("cs"), QStringLiteral("volumecon"), QStringLiteral("0"));
    if (minimised)
        s.ini().writeini(QStringLiteral("cs"), QStringLiteral("min"), QStringLiteral("1"));
    if (holiday) {
        Store store(s.storePath());
        QVERIFY(store.prepare());
        QVERIFY(store.addHoliday(
            {0, QStringLiteral("国庆节"), QStringLiteral("10月1日"), QStringLiteral("10月7日")}));
    }
}

} // namespace

class TestTray : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void startsHiddenWithTip();
    void minimiseWhilePausedAndBringBack();
    void minimiseCarriesTheRunModesTip_data();
    void minimiseCarriesTheRunModesTip();
    void holidayStartKeepsTheRunModesTip();
    void leftClickClosesTheLogWindowButNotThePanel();

private:
    QProcess trayer_;
};

void TestTray::initTestCase()
{
    Dialogs::setScripted(true);
    trayer_.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
    QVERIFY2(trayer_.waitForStarted(5000), "trayer did not start");
    QTRY_VERIFY_WITH_TIMEOUT(Tray::available(), 10000);
    // The host is ready when it has embedded and shown an icon.
    Tray probe;
    probe.trayadd(artwork::runningIcon());
    QVERIFY(QTest::qWaitFor([] { return iconWindow() != nullptr; }, 20000));
    probe.trayremove();
    QTRY_VERIFY(!iconWindow());
}

void TestTray::cleanupTestCase()
{
    trayer_.kill();
    trayer_.waitForFinished(2000);
}

void TestTray::startsHiddenWithTip()
{
    QTemporaryDir dir;
    seed(dir.path(), true, false);
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(9, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    QVERIFY(!app.mainWindow().isVisible());
    QVERIFY(app.tray().isShown());
    QCOMPARE(app.tray().tip(), QStringLiteral("青禾vododa  正在运行版本:3.7.0"));
    // A left click brings the window back and takes the icon away.
    clickIcon();
    QTRY_VERIFY(app.mainWindow().isVisible());
    QVERIFY(!app.tray().isShown());
    QTRY_VERIFY(!iconWindow());
}

void TestTray::minimiseWhilePausedAndBringBack()
{
    QTemporaryDir dir;
    AppSettings s(dir.path());
    s.ensureDefaultIni();
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(9, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    MainWindow &w = app.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    app.engine().pauserun();
    // The minimise picture sends the window to the notification area.
    auto *minimise = w.findChild<QLabel *>(QStringLiteral("Image6"));
    QTest::mouseClick(minimise, Qt::LeftButton);
    QTRY_VERIFY(!w.isVisible());
    QVERIFY(app.tray().isShown());
    QCOMPARE(app.tray().tip(), QStringLiteral("青禾vododa  已暂停"));
    // Resume from the tray menu while hidden: icon and tip follow.
    app.tray().pausea()->trigger();
    QCOMPARE(app.engine().runmode(), 1);
    QCOMPARE(app.tray().tip(), QStringLiteral("青禾vododa  正在运行"));
    app.tray().menu()->findChild<QAction *>(QStringLiteral("huana"))->trigger();
    QTRY_VERIFY(w.isVisible());
    QVERIFY(!app.tray().isShown());
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Label10"))->text(),
             QStringLiteral("系统状态：正常运行"));
}

void TestTray::minimiseCarriesTheRunModesTip_data()
{
    QTest::addColumn<bool>("holiday");
    QTest::addColumn<QString>("item"); // run-mode menu item chosen after start, "" for none
    QTest::addColumn<QString>("tip");

    QTest::newRow("normal") << false << ""
                            << "青禾vododa  正在运行";
    QTest::newRow("paused") << false << "pauserun"
                            << "青禾vododa  已暂停";
    QTest::newRow("temporary weekday") << false << "go1"
                                       << "青禾vododa  临时调用";
    QTest::newRow("resumed") << false << "onrun"
                             << "青禾vododa  正在运行";
    // No bell rings on a holiday: the tip does not say the bells are running.
    QTest::newRow("holiday") << true << ""
                             << "青禾vododa  已暂停";
    QTest::newRow("temporary weekday on a holiday") << true << "go5"
                                                    << "青禾vododa  临时调用";
}

void TestTray::minimiseCarriesTheRunModesTip()
{
    QFETCH(bool, holiday);
    QFETCH(QString, item);
    QFETCH(QString, tip);

    QTemporaryDir dir;
    seed(dir.path(), false, holiday);
    VirtualClock clock(QDateTime(QDate(2026, 10, 3), QTime(9, 0))); // in the holidays
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    MainWindow &w = app.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (item == QStringLiteral("onrun"))
        w.lingshi()->findChild<QAction *>(QStringLiteral("pauserun"))->trigger();
    if (!item.isEmpty())
        w.lingshi()->findChild<QAction *>(item)->trigger();

    // The minimise picture sends the window to the notification area with the mode's tip.
    QTest::mouseClick(w.findChild<QLabel *>(QStringLiteral("Image6")), Qt::LeftButton);
    QTRY_VERIFY(!w.isVisible());
    QVERIFY(app.tray().isShown());
    QCOMPARE(app.tray().tip(), tip);
    QVERIFY(QTest::qWaitFor([] { return iconWindow() != nullptr; }, 20000));
    // The icon shows the mode's tip, then the line saying why today runs as it does.
    QCOMPARE(iconWindow()->toolTip(), app.tray().shownTip());
    QVERIFY2(app.tray().shownTip().startsWith(tip + QLatin1Char('\n')),
             qPrintable(app.tray().shownTip()));
}

void TestTray::holidayStartKeepsTheRunModesTip()
{
    QTemporaryDir dir;
    AppSettings s(dir.path());
    s.ensureDefaultIni();
    s.ini().writeini(QStringLiteral("cs"), QStringLiteral("min"), QStringLiteral("1"));
    {
        Store store(s.storePath());
        QVERIFY(store.prepare());
        QVERIFY(store.addHoliday(
            {0, QStringLiteral("国庆节"), QStringLiteral("10月1日"), QStringLiteral("10月7日")}));
    }
    VirtualClock clock(QDateTime(QDate(2026, 10, 2), QTime(9, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    QVERIFY(app.tray().isShown());
    QCOMPARE(app.engine().statusText(), QStringLiteral("系统状态：节假日暂停"));
    // Not the start-up tip "正在运行" with the version: the bells do not run today.
    QCOMPARE(app.tray().tip(), QStringLiteral("青禾vododa  已暂停"));
}

void TestTray::leftClickClosesTheLogWindowButNotThePanel()
{
    QTemporaryDir dir;
    seed(dir.path(), true, false);
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(9, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    QVERIFY(!app.mainWindow().isVisible());
    app.tray().menu()->findChild<QAction *>(QStringLiteral("errora"))->trigger();
    auto *log = app.mainWindow().findChild<LogWindow *>(QStringLiteral("error"));
    QVERIFY(log);
    QTRY_VERIFY(log->isVisible());
    // The control panel is open, relay 2 switched off and the panel kept on top.
    app.showControlPanel();
    QPointer<ControlPanel> panel;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *c = qobject_cast<ControlPanel *>(w))
            panel = c;
    QVERIFY(panel);
    panel->move(40, 300); // clear of the tray host at the top of the screen
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QTest::mouseClick(panel->findChild<QCheckBox *>(QStringLiteral("Check3")), Qt::LeftButton, {},
                      QPoint(4, 4));
    QTest::mouseClick(panel->findChild<QCheckBox *>(QStringLiteral("Check11")), Qt::LeftButton, {},
                      QPoint(4, 4));
    QCOMPARE(panel->getjd(), QStringLiteral("10111111"));

    clickIcon();
    QTRY_VERIFY(app.mainWindow().isVisible());
    QVERIFY(!log->isVisible());
    QVERIFY(!app.tray().isShown());
    // The panel stays as the operator left it.
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->getjd(), QStringLiteral("10111111"));
    QVERIFY(panel->findChild<QCheckBox *>(QStringLiteral("Check11"))->isChecked());
    QVERIFY(panel->windowFlags() & Qt::WindowStaysOnTopHint);
}

QTEST_MAIN(TestTray)
#include "test_tray_x11.moc"
