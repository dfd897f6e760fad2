// The main window after start-up: labels, grid, clock drawing, closing, the run-mode menu.
#include "app/application.h"
#include "core/schoolcalendar.h"
#include "app/singleinstance.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/store.h"
#include "engine/bellengine.h"
#include "shell/mainwindow.h"
#include "shell/tray.h"
#include "support/storelock.h"
#include "support/virtualclock.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

// Looks up a label by object name and returns its text; if no such label exists it returns a
// "<missing name>" marker instead of dereferencing null, so a failed QCOMPARE shows which label
// was absent.
QString labelText(QWidget &w, const char *name)
{
    auto *l = w.findChild<QLabel *>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

// Writes the default ini, makes the given plan current, then creates the store with that plan and
// three bells: 8:00:00 ending 8:00:30, 9:40:00 with no end, and 10:00:00 with no end. Each bell is
// on for every weekday at volume 80 with playqu "10000000".
void seed(const QString &folder, const QString &plan)
{
    AppSettings s(folder);
    s.ensureDefaultIni();
    s.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"), plan);
    Store store(s.storePath());
    QVERIFY(store.prepare());
    QVERIFY(store.addPlan(plan));
    // An empty end text stores the end time as null (endtimeNull), so the grid's end column stays
    // blank for the last two bells.
    const auto add = [&](const char *time, const char *target, const char *end) {
        BellRow r;
        r.plan = plan;
        r.playtime = QString::fromUtf8(time);
        r.playname = QString::fromUtf8(target);
        r.endtime = QString::fromUtf8(end);
        r.endtimeNull = r.endtime.isEmpty();
        r.volu = 80;
        r.xq.fill(QStringLiteral("是"));
        r.playqu = QStringLiteral("10000000");
        r.playquNull = false;
        QVERIFY(store.addPoint(r));
    };
    // The tests below expect the grid to show the targets "bell1" and "bell2" as 上课 and 下课, and a
    // file path such as music/a.wav as written.
    add("8:00:00", "bell1", "8:00:30");
    add("9:40:00", "music/a.wav", "");
    add("10:00:00", "bell2", "");
}

} // namespace

// init runs before each test, so dialogs never block and Dialogs::shown() records only the dialogs
// raised by the current test.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        Dialogs::setScripted(true);
        Dialogs::clearShown();
    }
    void labelsAndGridAfterStart();
    void clockRedrawsOnlyChangedDigits();
    void closeAsksAndNoKeepsRunning();
    void runModeMenu();
    void reasonOfToday_data();
    void reasonOfToday();
    void gridClickDisablesBell();
    void brokenStoreIsReported();
    void storeInUseAtStart();
    void secondCopyIsRefused();
};

void TestMainWindow::labelsAndGridAfterStart()
{
    QTemporaryDir dir;
    seed(dir.path(), QStringLiteral("冬季作息"));
    // At 9:15:05 the 8:00 bell has passed and the 9:40 bell is next, which sets the 已过 and 待播
    // states checked below.
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(9, 15, 5))); // a Monday
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    MainWindow &w = app.mainWindow();
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), QStringLiteral("青禾vododa"));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w.size(), QSize(514, 442));
    QCOMPARE(labelText(w, "Label13"), QStringLiteral("2026/9/7 星期一"));
    QCOMPARE(labelText(w, "Label3"), QStringLiteral("当前计划: 冬季作息"));
    QCOMPARE(labelText(w, "Label10"), QStringLiteral("系统状态：正常运行"));
    QCOMPARE(labelText(w, "Label5"), QStringLiteral("青禾vododa"));
    QCOMPARE(labelText(w, "Label14"), QStringLiteral("关于本软件"));
    QVERIFY(!w.findChild<QLabel *>(QStringLiteral("Label1"))->isVisible());
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Image6"))->toolTip(),
             QStringLiteral("最小化至托盘"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Image5"))->toolTip(), QStringLiteral("关闭"));
    QCOMPARE(w.findChild<QPushButton *>(QStringLiteral("Command1"))->text(),
             QStringLiteral("控制面板"));
    QVERIFY(w.findChild<QLabel *>(QStringLiteral("Image4"))->isVisible());
    QVERIFY(!w.findChild<QLabel *>(QStringLiteral("Image2"))->isVisible());

    auto *grid = w.findChild<QTableWidget *>(QStringLiteral("MSFlexGrid1"));
    QVERIFY(grid);
    QCOMPARE(grid->horizontalHeaderItem(2)->text(), QStringLiteral("播放时间"));
    // The grid keeps 14 body rows whatever the plan holds; with three bells, rows 3 and after are
    // empty, as the check of cell(3, 0) shows.
    QCOMPARE(grid->rowCount(), 14); // 15 rows including the header
    // Returns an empty string for a cell with no item, so checks on blank cells compare text
    // instead of dereferencing null.
    const auto cell = [grid](int r, int c) {
        return grid->item(r, c) ? grid->item(r, c)->text() : QString();
    };
    // Row 0 is the passed 8:00 bell; column 4 holds its end time, 8:00:30.
    QCOMPARE(cell(0, 1), QStringLiteral("已过"));
    QCOMPARE(cell(0, 3), QStringLiteral("上课"));
    QCOMPARE(cell(0, 4), QStringLiteral("8:00:30"));
    QCOMPARE(cell(1, 1), QStringLiteral("待播"));
    // The waiting bell's state is drawn in blue; gridClickDisablesBell shows a disabled one turns
    // red.
    QCOMPARE(grid->item(1, 1)->foreground().color(), QColor(Qt::blue));
    QCOMPARE(cell(1, 2), QStringLiteral("9:40:00"));
    QCOMPARE(cell(1, 3), QStringLiteral("music/a.wav"));
    QCOMPARE(cell(2, 3), QStringLiteral("下课"));
    QCOMPARE(cell(2, 5), QStringLiteral("80"));
    QCOMPARE(cell(3, 0), QString());
    QVERIFY(app.storeError().isEmpty());
    QVERIFY(Dialogs::shown().isEmpty());
}

void TestMainWindow::clockRedrawsOnlyChangedDigits()
{
    QTemporaryDir dir;
    seed(dir.path(), QStringLiteral("p"));
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(8, 5, 3)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    MainWindow &w = app.mainWindow();
    QCOMPARE(app.engine().clockText(), QStringLiteral("08:05:03"));
    // Counts are taken after start-up has drawn the clock, so the checks below compare increments
    // and not totals.
    int before[8];
    for (int i = 0; i < 8; ++i)
        before[i] = w.clockRedraws(i);
    // clockRedraws(i) is indexed by character position in the 8-character "HH:MM:SS" text, so
    // positions 2 and 5 are the colons and position 7 is the last second digit.
    clock.advance(1000); // 08:05:04: only the last digit changes
    QCOMPARE(app.engine().clockText(), QStringLiteral("08:05:04"));
    for (int i = 0; i < 7; ++i)
        QCOMPARE(w.clockRedraws(i), before[i]);
    QCOMPARE(w.clockRedraws(7), before[7] + 1);
    // 56 s after 08:05:04 is 08:06:00: position 4 goes 5→6 and position 7 goes 4→0, while position
    // 3 (minute tens, 0) and position 0 (hour tens, 0) stay unchanged.
    clock.advance(56000); // 08:06:00: the minute's last digit and both second digits
    QCOMPARE(w.clockRedraws(4), before[4] + 1);
    QCOMPARE(w.clockRedraws(3), before[3]);
    QCOMPARE(w.clockRedraws(0), before[0]);
}

void TestMainWindow::closeAsksAndNoKeepsRunning()
{
    QTemporaryDir dir;
    seed(dir.path(), QStringLiteral("p"));
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(9, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    MainWindow &w = app.mainWindow();
    // The answer is queued before close() so the scripted confirmation answers no, and close()
    // returns false with the window still shown.
    Dialogs::queueAnswer(false);
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QCOMPARE(Dialogs::shown().size(), 1);
    QCOMPARE(Dialogs::shown().at(0).text, QStringLiteral("真的要关闭青禾vododa吗."));
    QCOMPARE(Dialogs::shown().at(0).title, QStringLiteral("确定"));
    // exitmode 8 closes without asking.
    Dialogs::clearShown();
    // The dialog record was cleared just before, so the emptiness check below covers only this
    // second close.
    app.settings().exitmode = 8;
    QVERIFY(w.close());
    QVERIFY(Dialogs::shown().isEmpty());
}

void TestMainWindow::runModeMenu()
{
    QTemporaryDir dir;
    seed(dir.path(), QStringLiteral("p"));
    // A Saturday date; the menu still lists all nine items in this order.
    VirtualClock clock(QDateTime(QDate(2026, 9, 12), QTime(9, 0))); // a Saturday
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    MainWindow &w = app.mainWindow();
    QMenu *menu = w.lingshi();
    QStringList captions;
    for (QAction *a : menu->actions())
        captions << a->text();
    QCOMPARE(captions,
             (QStringList{"正常运行", "暂停铃声", "临时调至周一", "临时调至周二", "临时调至周三",
                          "临时调至周四", "临时调至周五", "临时调至周六", "临时调至周日"}));
    // Pausing changes the status label, swaps the Image4 and Image2 pictures, checks the tray's
    // pause item and shows row 0 as 暂停 in the grid.
    menu->findChild<QAction *>(QStringLiteral("pauserun"))->trigger();
    QCOMPARE(labelText(w, "Label10"), QStringLiteral("系统状态：已暂停"));
    QVERIFY(!w.findChild<QLabel *>(QStringLiteral("Image4"))->isVisible());
    QVERIFY(w.findChild<QLabel *>(QStringLiteral("Image2"))->isVisible());
    QVERIFY(app.tray().pausea()->isChecked());
    auto *grid = w.findChild<QTableWidget *>(QStringLiteral("MSFlexGrid1"));
    QCOMPARE(grid->item(0, 1)->text(), QStringLiteral("暂停"));
    // Choosing a temporary weekday ends the pause, so the tray's pause item is unchecked again.
    menu->findChild<QAction *>(QStringLiteral("go1"))->trigger();
    QCOMPARE(labelText(w, "Label10"), QStringLiteral("系统状态：临时调至周一"));
    QVERIFY(!app.tray().pausea()->isChecked());
    // The tray's pause item pauses and resumes.
    app.tray().pausea()->trigger();
    // runmode 0 is paused and 1 is normal running; resuming from the tray goes back to normal
    // running, not to the temporary Monday chosen before.
    QCOMPARE(app.engine().runmode(), 0);
    app.tray().pausea()->trigger();
    QCOMPARE(app.engine().runmode(), 1);
    QCOMPARE(labelText(w, "Label10"), QStringLiteral("系统状态：正常运行"));
}

// Each row gives the start date, the full reason line expected, the time in grid row 0 (the day's
// first bell) and the date prefix that the reason begins with.
void TestMainWindow::reasonOfToday_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("firstBell"); // empty: none
    QTest::addColumn<QString>("day");       // the date as the reason names it

    // Saturday 10 October is a workday with weekday 6 that runs Friday's bells, so the first bell
    // is the Friday-only 7:30:00 added in reasonOfToday.
    QTest::newRow("make-up workday")
        << QDate(2026, 10, 10) << "2026年10月10日 星期六：调休上班，按星期五的铃声（国庆节）"
        << "7:30:00" << "2026年10月10日 星期六";
    // 2 October lies in the 1–7 October Off range, so no bell runs and grid row 0 stays empty.
    QTest::newRow("day off") << QDate(2026, 10, 2)
                             << "2026年10月2日 星期五：放假，不打铃（国庆节）" << ""
                             << "2026年10月2日 星期五";
    // The special day runs plan 考试, whose only bell is at 9:30:00.
    QTest::newRow("special day")
        << QDate(2026, 10, 15) << "2026年10月15日 星期四：特殊安排，按计划“考试”星期四的铃声（期中考试）"
        << "9:30:00" << "2026年10月15日 星期四";
    // An ordinary Monday runs plan 作息 from seed; the 7:30 bell is Friday-only, so the first bell
    // is 8:00:00.
    QTest::newRow("normal day") << QDate(2026, 10, 12)
                                << "2026年10月12日 星期一：按计划“作息”星期一的铃声" << "8:00:00"
                                << "2026年10月12日 星期一";
}

void TestMainWindow::reasonOfToday()
{
    QFETCH(QDate, today);
    QFETCH(QString, reason);
    QFETCH(QString, firstBell);
    QFETCH(QString, day);
    QTemporaryDir dir;
    seed(dir.path(), QStringLiteral("作息"));
    {
        // Friday's first bell at 7:30; an exam plan; the National Day break and its make-up
        // Saturday, an exam day.
        Store store(AppSettings(dir.path()).storePath());
        QVERIFY(store.prepare());
        BellRow r;
        r.plan = QStringLiteral("作息");
        r.playtime = QStringLiteral("7:30:00");
        r.playname = QStringLiteral("bell1");
        r.volu = 80;
        // Only xq[5] is set, and the make-up workday row expects this bell, so xq[5] and the
        // calendar's weekday 6 both stand for Friday here.
        r.xq.fill(QStringLiteral("否"));
        r.xq[5] = QStringLiteral("是");
        QVERIFY(store.addPoint(r));
        QVERIFY(store.addPlan(QStringLiteral("考试")));
        r.plan = QStringLiteral("考试");
        r.playtime = QStringLiteral("9:30:00");
        r.xq.fill(QStringLiteral("是"));
        QVERIFY(store.addPoint(r));
        SchoolCalendar cal(store);
        const auto day = [](QDate first, QDate last, CalendarKind kind, int weekday,
                            const char *plan, const char *name) {
            CalendarEntry e;
            e.first = first;
            e.last = last;
            e.kind = kind;
            e.weekday = weekday;
            e.plan = QString::fromUtf8(plan);
            e.name = QString::fromUtf8(name);
            return e;
        };
        QVERIFY(cal.addAll({day(QDate(2026, 10, 1), QDate(2026, 10, 7), CalendarKind::Off, 0, "",
                                "国庆节"),
                            day(QDate(2026, 10, 10), QDate(2026, 10, 10), CalendarKind::Workday, 6,
                                "", "国庆节"),
                            day(QDate(2026, 10, 15), QDate(2026, 10, 15), CalendarKind::Special, 0,
                                "考试", "期中考试")})
                    .ok);
    }
    // Starting at 7:00, before every bell, keeps grid row 0 on the day's first bell.
    VirtualClock clock(QDateTime(today, QTime(7, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    MainWindow &w = app.mainWindow();
    // The day table says why today runs as it does, and so does the tray tip's second line.
    QCOMPARE(labelText(w, "LabelReason"), reason);
    QVERIFY(w.findChild<QLabel *>(QStringLiteral("LabelReason"))->isVisible());
    // The tray's shown tip is its own tip, a line break, then the same reason line as the label.
    QCOMPARE(app.tray().shownTip(), app.tray().tip() + QLatin1Char('\n') + reason);
    auto *grid = w.findChild<QTableWidget *>(QStringLiteral("MSFlexGrid1"));
    QCOMPARE(grid->item(0, 2) ? grid->item(0, 2)->text() : QString(), firstBell);

    // A weekday chosen for the rest of today holds over the calendar, and the reason says so.
    w.lingshi()->findChild<QAction *>(QStringLiteral("go1"))->trigger();
    // The chosen weekday replaces the calendar's reason in every row, even the day off and the
    // special day, but keeps that row's date prefix.
    const QString chosen = day + QStringLiteral("：临时调用计划“作息”星期一的铃声");
    QCOMPARE(labelText(w, "LabelReason"), chosen);
    QCOMPARE(app.tray().shownTip(), app.tray().tip() + QLatin1Char('\n') + chosen);
}

void TestMainWindow::gridClickDisablesBell()
{
    QTemporaryDir dir;
    seed(dir.path(), QStringLiteral("p"));
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(9, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    auto *grid = app.mainWindow().findChild<QTableWidget *>(QStringLiteral("MSFlexGrid1"));
    // Row 1 is the 9:40 bell, still waiting at 9:00; the rect is taken once so both clicks land on
    // the same state cell.
    const QRect r = grid->visualItemRect(grid->item(1, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("禁播"));
    QCOMPARE(grid->item(1, 1)->foreground().color(), QColor(Qt::red));
    // The grid and the engine's day table share row indices: clicking grid row 1 sets daytable
    // entry 1 to Disabled, and a second click sets it back to Waiting.
    QCOMPARE(app.engine().daytable().at(1).state, int(Disabled));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("待播"));
    QCOMPARE(app.engine().daytable().at(1).state, int(Waiting));
    // Other cells do nothing.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualItemRect(grid->item(1, 2)).center());
    QCOMPARE(grid->item(1, 2)->text(), QStringLiteral("9:40:00"));
}

void TestMainWindow::brokenStoreIsReported()
{
    QTemporaryDir dir;
    AppSettings s(dir.path());
    s.ensureDefaultIni();
    // Bytes that are not a store: start must report them without replacing the file.
    const QByteArray garbage("this is not a timetable\n");
    {
        QFile f(s.storePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(9, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    QVERIFY(!app.storeError().isEmpty());
    // QTRY waits in case the warning is raised only after start() has returned control to the
    // event loop.
    QTRY_COMPARE(Dialogs::shown().size(), 1);
    QCOMPARE(Dialogs::shown().at(0).kind, Dialogs::Kind::Warning);
    QVERIFY(Dialogs::shown().at(0).text.contains(QStringLiteral("data.dat")));
    // The program runs on with an empty day and the file is left as it was.
    QVERIFY(app.mainWindow().isVisible());
    QCOMPARE(app.engine().daytable().size(), 0);
    // Five seconds of virtual time give the running program the chance to touch the file, and its
    // bytes must still be unchanged.
    clock.advance(5000);
    QFile f(s.storePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), garbage);
}

// Another program holds data.dat when the program starts: the start is not held up, the
// operator reads that the file is in use (not damaged) and that the bells come by themselves,
// and they do once the file is free.
void TestMainWindow::storeInUseAtStart()
{
    QTemporaryDir dir;
    seed(dir.path(), QStringLiteral("日常"));
    // The lock is held as by another process, so the Application sees the store as in use and not
    // as damaged.
    StoreLock lock(AppSettings(dir.path()).storePath(), StoreLock::Exclusive,
                   StoreLock::OtherProcess);
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(7, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    // msTaken times start(); the 2000 ms limit checks that a locked store does not hold up the
    // start.
    const qint64 ms = msTaken([&] { app.start(); });
    qInfo("start with the store locked: %lld ms", ms);
    QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
    QTRY_COMPARE(Dialogs::shown().size(), 1);
    const QString text = Dialogs::shown().at(0).text;
    QVERIFY2(text.contains(QStringLiteral("正被其他程序使用")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("自动载入")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("损坏")) && !text.contains(QStringLiteral("替换")),
             qPrintable(text));
    // While the lock is held no bells are loaded.
    QCOMPARE(app.engine().daytable().size(), 0);

    lock.release();
    // Once the lock is released, one second of virtual time is enough for the three seeded bells
    // to load, with 8:00:00 next at 7:00.
    clock.advance(1000);
    QCOMPARE(app.engine().daytable().size(), 3);
    QCOMPARE(app.engine().nextbell().playtime, QStringLiteral("8:00:00"));
}

void TestMainWindow::secondCopyIsRefused()
{
    // A desktop of this test's own: the copies are told apart per account and desktop, and
    // other tests running at the same time under this account hold copies of their own.
    const bool hadDisplay = qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY",
            "vododa-test-" + QByteArray::number(QCoreApplication::applicationPid()));
    // The guard restores or unsets WAYLAND_DISPLAY on any return, including a QVERIFY that fails
    // and returns early.
    const auto restore = qScopeGuard([&] {
        if (hadDisplay)
            qputenv("WAYLAND_DISPLAY", display);
        else
            qunsetenv("WAYLAND_DISPLAY");
    });
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    QVERIFY(first.acquire());
    // first still holds the instance while second tries, so the refusal comes from the running
    // copy and not from a leftover one.
    SingleInstance second(dir.path());
    QVERIFY(!second.acquire());
}

// QTEST_MAIN creates the application object and runs the private slots; the moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
