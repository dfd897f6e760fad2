// The tray menu and tip without a notification area (offscreen): the items, the tip and icon
// per run mode (a holiday included), the about box, bringing the main window back, quitting.
// Minimising into a real notification area and clicking the icon: test_tray_x11.
#include "app/application.h"
#include "core/artwork.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/store.h"
#include "shell/logwindow.h"
#include "shell/mainwindow.h"
#include "shell/tray.h"
#include "support/virtualclock.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

// Writes the default ini, makes the plan the current one, then creates that plan in the store with
// a single bell point at 16:00:00, every xq entry set to the same value. With holiday set, it also
// adds one holiday range that contains the virtual clock's day in tipAndIconFollowTheRunMode. A
// failed QVERIFY records the failure and returns from seed only, so the calling test still goes on
// to build its Application.
void seed(const QString &folder, bool holiday)
{
    AppSettings s(folder);
    s.ensureDefaultIni();
    s.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"), QStringLiteral("作息"));
    Store store(s.storePath());
    QVERIFY(store.prepare());
    QVERIFY(store.addPlan(QStringLiteral("作息")));
    BellRow r;
    r.plan = QStringLiteral("作息");
    r.playtime = QStringLiteral("16:00:00");
    r.playname = QStringLiteral("bell1");
    r.endtimeNull = true;
    r.volu = 80;
    r.xq.fill(QStringLiteral("是"));
    r.playqu = QStringLiteral("10000000");
    QVERIFY(store.addPoint(r));
    if (holiday)
        QVERIFY(store.addHoliday(
            {0, QStringLiteral("国庆节"), QStringLiteral("10月1日"), QStringLiteral("10月7日")}));
}

// Renders the icon at 16x16 so that QCOMPARE compares the drawn pixels, which checks that the
// artwork matches rather than the icon object.
QImage picture(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

// Looks the action up by objectName among the tray menu's children; returns nullptr when no child
// has that name.
QAction *item(Application &app, const char *name)
{
    return app.tray().menu()->findChild<QAction *>(QLatin1String(name));
}

} // namespace

class TestTrayMenu : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs init before every test function. Scripted dialogs answer from a queue instead of
    // blocking, and clearing the shown list lets quitAsks count only its own question.
    void init()
    {
        Dialogs::setScripted(true);
        Dialogs::clearShown();
    }
    void menuItems();
    void tipAndIconFollowTheRunMode_data();
    void tipAndIconFollowTheRunMode();
    void aboutBox();
    void bringingBackClosesTheOperatorWindows();
    void quitAsks();
};

// Each action becomes "objectName=text", so one comparison checks the order, the object names and
// the labels together.
void TestTrayMenu::menuItems()
{
    QTemporaryDir dir;
    seed(dir.path(), false);
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(9, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    QMenu *mnu = app.tray().menu();
    QCOMPARE(mnu->objectName(), QStringLiteral("mnu"));
    QStringList top;
    // For an action that opens a submenu, the submenu's objectName is used; a separator's text is
    // replaced by "-" so its empty label still shows in the list.
    for (QAction *a : mnu->actions())
        top << (QMenu::menuInAction(a) ? QMenu::menuInAction(a)->objectName() : a->objectName()) +
                QLatin1Char('=') + (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(top,
             (QStringList{"systemsetup3=系统设置", "xian4=-", "errora=系统日志", "huana=显示主界面",
                          "pausea=暂停", "xian2=-", "auboing=关于本软件", "exitsoft=退出系统"}));
    auto *setup = mnu->findChild<QMenu *>(QStringLiteral("systemsetup3"));
    QStringList sub;
    for (QAction *a : setup->actions())
        sub << a->objectName() + QLatin1Char('=') + a->text();
    QCOMPARE(sub,
             (QStringList{"guana=计划管理", "setupa=铃声设置", "OPTIONSETUPET=选项",
                          "jiejiasetuptm=节假设置", "xiaoli=校历"}));
}

void TestTrayMenu::tipAndIconFollowTheRunMode_data()
{
    QTest::addColumn<bool>("holiday");
    QTest::addColumn<QString>("item"); // run-mode menu item chosen after start, "" for none
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("status");

    QTest::newRow("normal") << false << ""
                            << "青禾vododa  正在运行" << false << "系统状态：正常运行";
    QTest::newRow("paused") << false << "pauserun"
                            << "青禾vododa  已暂停" << true << "系统状态：已暂停";
    QTest::newRow("temporary weekday")
        << false << "go1"
        << "青禾vododa  临时调用" << false << "系统状态：临时调至周一";
    QTest::newRow("resumed") << false << "onrun"
                             << "青禾vododa  正在运行" << false << "系统状态：正常运行";
    // A holiday leaves the run mode as it was at start (0): the tip never says "正在运行".
    QTest::newRow("holiday") << true << ""
                             << "青禾vododa  已暂停" << false << "系统状态：节假日暂停";
    QTest::newRow("temporary weekday on a holiday")
        << true << "go5"
        << "青禾vododa  临时调用" << false << "系统状态：临时调至周五";
}

void TestTrayMenu::tipAndIconFollowTheRunMode()
{
    QFETCH(bool, holiday);
    QFETCH(QString, item);
    QFETCH(QString, tip);
    QFETCH(bool, paused);
    QFETCH(QString, status);

    QTemporaryDir dir;
    seed(dir.path(), holiday);
    // Rows with holiday true seed a range that contains this day, so they start in holiday pause;
    // the other rows seed no holiday, so the same day runs normally.
    VirtualClock clock(QDateTime(QDate(2026, 10, 3), QTime(9, 0))); // in the holidays
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    // Resuming only differs from the start state after a pause, so the "resumed" row triggers
    // pauserun first and then onrun, and it expects the running tip again.
    if (item == QStringLiteral("onrun"))
        app.mainWindow().lingshi()->findChild<QAction *>(QStringLiteral("pauserun"))->trigger();
    if (!item.isEmpty())
        app.mainWindow().lingshi()->findChild<QAction *>(item)->trigger();

    QCOMPARE(app.mainWindow().findChild<QLabel *>(QStringLiteral("Label10"))->text(), status);
    QCOMPARE(app.tray().tip(), tip);
    // Only an explicit pause checks pausea and shows the paused icon. The "holiday" row expects
    // pausea unchecked and the running icon, even though its tip equals the paused row's tip.
    QCOMPARE(app.tray().pausea()->isChecked(), paused);
    QCOMPARE(picture(app.tray().icon()),
             picture(paused ? artwork::pausedIcon() : artwork::runningIcon()));
}

void TestTrayMenu::aboutBox()
{
    QTemporaryDir dir;
    seed(dir.path(), false);
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(9, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    item(app, "auboing")->trigger();
    auto *box = app.mainWindow().findChild<QMessageBox *>(QStringLiteral("aboutbox"));
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal()); // the bells and the other windows go on
    QCOMPARE(box->windowTitle(), QStringLiteral("关于本软件"));
    QCOMPARE(box->text(), QStringLiteral("青禾vododa\n版本:3.7.0"));
    // The about label of the main window shows the same box, once.
    QTest::mouseClick(app.mainWindow().findChild<QLabel *>(QStringLiteral("Label14")),
                      Qt::LeftButton);
    // After the click on Label14 there is still exactly one child named aboutbox, so the label did
    // not add a second box next to the one the tray item opened.
    QCOMPARE(app.mainWindow().findChildren<QMessageBox *>(QStringLiteral("aboutbox")).size(), 1);
}

void TestTrayMenu::bringingBackClosesTheOperatorWindows()
{
    QTemporaryDir dir;
    seed(dir.path(), false);
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(9, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    MainWindow &w = app.mainWindow();
    item(app, "errora")->trigger();
    item(app, "auboing")->trigger();
    auto *log = w.findChild<LogWindow *>(QStringLiteral("error"));
    // A QPointer becomes null if the box is deleted when closed, which is why the later checks
    // accept either a null pointer or a hidden box.
    QPointer<QMessageBox> about = w.findChild<QMessageBox *>(QStringLiteral("aboutbox"));
    QVERIFY(log && about);
    QVERIFY(about->isVisible());

    // While the main window is shown, "显示主界面" does nothing.
    item(app, "huana")->trigger();
    // The box must still exist and be visible: with the main window shown, the item must not close
    // the operator windows.
    QVERIFY(about && about->isVisible());

    // Hidden (as in the notification area): the item first closes the log window and the about
    // box, then shows the main window. A left click on the icon does the same.
    w.hide();
    item(app, "huana")->trigger();
    QVERIFY(w.isVisible());
    QVERIFY(!log->isVisible());
    QVERIFY(!about || !about->isVisible());

    item(app, "errora")->trigger();
    QVERIFY(log->isVisible());
    w.hide();
    // Emitting leftClicked directly runs the tray's left-click handling without needing a
    // notification area.
    emit app.tray().leftClicked();
    QVERIFY(w.isVisible());
    QVERIFY(!log->isVisible());
}

void TestTrayMenu::quitAsks()
{
    QTemporaryDir dir;
    seed(dir.path(), false);
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(9, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    item(app, "errora")->trigger();
    // The queued false is the answer to the next question only, so the first exitsoft sees No and
    // the program keeps running.
    Dialogs::queueAnswer(false);
    item(app, "exitsoft")->trigger();
    // Exactly one question is shown, and its text is the quit confirmation.
    QCOMPARE(Dialogs::shown().size(), 1);
    QCOMPARE(Dialogs::shown().at(0).text, QStringLiteral("真的要关闭青禾vododa吗."));
    QVERIFY(app.mainWindow().isVisible());
    // Yes closes the program and its windows.
    Dialogs::queueAnswer(true);
    item(app, "exitsoft")->trigger();
    // The log window opened before quitting must be hidden as well, not only the main window.
    QVERIFY(!app.mainWindow().isVisible());
    QVERIFY(!app.mainWindow().findChild<LogWindow *>(QStringLiteral("error"))->isVisible());
}

QTEST_MAIN(TestTrayMenu)
#include "test_traymenu.moc"
