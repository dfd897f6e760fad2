// The notification-area icon on a real X display with a tray host (trayer under Xvfb).
#include "app/application.h"
#include "engine/bellengine.h"
#include "core/dialogs.h"
#include "shell/mainwindow.h"
#include "core/settings.h"
#include "core/store.h"
#include "shell/logwindow.h"
#include "shell/tray.h"
#include "support/virtualclock.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

class TestTray : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void startsHiddenWithTip();
    void minimiseWhilePausedAndBringBack();
    void holidayStartKeepsTheRunModesTip();
    void leftClickClosesTheLogWindowFirst();

private:
    QProcess trayer_;
};

void TestTray::initTestCase()
{
    Dialogs::setScripted(true);
    trayer_.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
    QVERIFY2(trayer_.waitForStarted(5000), "trayer did not start");
    QTRY_VERIFY_WITH_TIMEOUT(Tray::available(), 10000);
}

void TestTray::cleanupTestCase()
{
    trayer_.kill();
    trayer_.waitForFinished(2000);
}

void TestTray::startsHiddenWithTip()
{
    QTemporaryDir dir;
    AppSettings s(dir.path());
    s.ensureDefaultIni();
    s.ini().writeini(QStringLiteral("cs"), QStringLiteral("min"), QStringLiteral("1"));
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(9, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    QVERIFY(!app.mainWindow().isVisible());
    QVERIFY(app.tray().isShown());
    QCOMPARE(app.tray().tip(), QStringLiteral("青禾vododa  正在运行版本:3.7.0"));
    // A left click brings the window back and takes the icon away.
    emit app.tray().leftClicked();
    QTRY_VERIFY(app.mainWindow().isVisible());
    QVERIFY(!app.tray().isShown());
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
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Label10"))->text(), QStringLiteral("系统状态：正常运行"));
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
        QVERIFY(store.addHoliday({0, QStringLiteral("国庆节"), QStringLiteral("10月1日"),
                                  QStringLiteral("10月7日")}));
    }
    VirtualClock clock(QDateTime(QDate(2026, 10, 2), QTime(9, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    QVERIFY(app.tray().isShown());
    QCOMPARE(app.engine().statusText(), QStringLiteral("系统状态：节假日暂停"));
    // Not the start-up tip "正在运行" with the version: the bells do not run today.
    QCOMPARE(app.tray().tip(), QStringLiteral("青禾vododa  已暂停"));
}

void TestTray::leftClickClosesTheLogWindowFirst()
{
    QTemporaryDir dir;
    AppSettings s(dir.path());
    s.ensureDefaultIni();
    s.ini().writeini(QStringLiteral("cs"), QStringLiteral("min"), QStringLiteral("1"));
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(9, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    QVERIFY(!app.mainWindow().isVisible());
    app.tray().menu()->findChild<QAction *>(QStringLiteral("errora"))->trigger();
    auto *log = app.mainWindow().findChild<LogWindow *>(QStringLiteral("error"));
    QVERIFY(log);
    QTRY_VERIFY(log->isVisible());
    emit app.tray().leftClicked();
    QTRY_VERIFY(app.mainWindow().isVisible());
    QVERIFY(!log->isVisible());
    QVERIFY(!app.tray().isShown());
}

QTEST_MAIN(TestTray)
#include "test_tray_x11.moc"
