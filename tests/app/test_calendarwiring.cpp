// The calendar window in the running program: opened from the tray menu and the control
// panel, and an edit of the calendar followed by today's bells at once (a pause and a weekday
// the operator chose for the rest of today still hold).
#include "app/application.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/store.h"
#include "engine/bellengine.h"
#include "settings/calendarwindow.h"
#include "settings/controlpanel.h"
#include "shell/mainwindow.h"
#include "shell/tray.h"
#include "support/virtualclock.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

// The plan 作息: 7:30 on Fridays, 16:00 every day. Today is Saturday 10 October 2026.
struct Program {
    // Starts at 7:00 on Saturday 2026-10-10 on a virtual clock, with a fresh ini and store in a
    // temporary directory holding one plan and two bells.
    Program()
        : clock(QDateTime(QDate(2026, 10, 10), QTime(7, 0)))
    {
        AppSettings s(dir.path());
        s.ensureDefaultIni();
        s.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"),
                         QStringLiteral("作息"));
        // The "volumecon" key in the "cs" section is set to "0".
        s.ini().writeini(QStringLiteral("cs"), QStringLiteral("volumecon"), QStringLiteral("0"));
        Store store(s.storePath());
        QVERIFY(store.prepare());
        QVERIFY(store.addPlan(QStringLiteral("作息")));
        // The 7:30 row is "是" only at xq index 5, the weekday the struct's comment calls Friday.
        // The 16:00 row is "是" at every index.
        for (const auto &[time, friday] :
             {std::pair{"7:30:00", true}, std::pair{"16:00:00", false}}) {
            BellRow r;
            r.plan = QStringLiteral("作息");
            r.playtime = QString::fromUtf8(time);
            r.playname = QStringLiteral("music/a.wav");
            r.volu = 80;
            r.xq.fill(friday ? QStringLiteral("否") : QStringLiteral("是"));
            r.xq[5] = QStringLiteral("是");
            QVERIFY(store.addPoint(r));
        }
        // The virtual clock serves as both clock and timer factory, and no player is given, so
        // nothing plays while the tests run.
        app = std::make_unique<Application>(dir.path(), clock, clock, nullptr);
        app->start();
    }
    ~Program()
    {
        // Closes the operator windows before the Application is destroyed, so none of them
        // outlives it.
        app->closeOperatorWindows();
        app.reset();
    }
    QString firstBell() const
    {
        const auto &t = app->engine().daytable();
        // An empty day table gives an empty string instead of failing.
        return t.isEmpty() ? QString() : t.first().playtime;
    }
    QString reasonLabel() const
    {
        return app->mainWindow().findChild<QLabel *>(QStringLiteral("LabelReason"))->text();
    }

    QTemporaryDir dir;
    VirtualClock clock;
    std::unique_ptr<Application> app;
};

void click(QWidget *w, const QString &name)
{
    // The button must exist and be enabled. QVERIFY2 returns only from this helper, and the
    // calling test goes on after a failure is recorded.
    auto *b = w->findChild<QAbstractButton *>(name);
    QVERIFY2(b && b->isEnabled(), qPrintable(name));
    QTest::mouseClick(b, Qt::LeftButton);
}

// Today becomes a day of this kind ("放假" or "调休上班") named 国庆节, through the window.
void addToday(CalendarWindow *w, const QString &kind)
{
    auto *box = w->findChild<QComboBox *>(QStringLiteral("calendarKind"));
    box->setCurrentIndex(box->findText(kind));
    auto *name = w->findChild<QLineEdit *>(QStringLiteral("calendarName"));
    name->clear();
    // The name enters through an input-method commit, the way typed Chinese text arrives in a line
    // edit.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("国庆节"));
    QApplication::sendEvent(name, &commit);
    click(w, QStringLiteral("calendarAdd"));
    // No message box was asked for, so the add went through without an error or a question.
    QVERIFY(Dialogs::shown().isEmpty());
}

} // namespace

class TestCalendarWiring : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        Dialogs::setScripted(true);
        Dialogs::clearShown();
    }
    void openedFromTrayAndPanel();
    void editFollowedByTodaysBells();
    void chosenWeekdayHolds();
};

void TestCalendarWiring::openedFromTrayAndPanel()
{
    Program p;
    // The calendar window exists only after it has been asked for.
    QVERIFY(!p.app->calendarWindow());
    auto *item = p.app->tray().menu()->findChild<QAction *>(QStringLiteral("xiaoli"));
    QVERIFY(item);
    item->trigger();
    CalendarWindow *w = p.app->calendarWindow();
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("校历"));
    // It opens on today.
    QCOMPARE(
        w->findChild<QLabel *>(QStringLiteral("calendarPreview"))->text(),
        QStringLiteral("2026年10月10日 星期六：按计划“作息”星期六的铃声\n共 1 个铃声，16:00:00"));
    click(w, QStringLiteral("calendarClose"));
    // Polls the event loop until the pointer clears, instead of checking once right after the
    // click.
    QTRY_VERIFY(!p.app->calendarWindow());

    p.app->showControlPanel();
    ControlPanel *panel = nullptr;
    // The control panel is found among the top-level widgets, not through the Application.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *c = qobject_cast<ControlPanel *>(top))
            panel = c;
    QVERIFY(panel);
    auto *button = panel->findChild<QPushButton *>(QStringLiteral("CommandCalendar"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("校历"));
    click(panel, QStringLiteral("CommandCalendar"));
    w = p.app->calendarWindow();
    QVERIFY(w && w->isVisible());
    // Asked again while open: the same window comes forward.
    item->trigger();
    QCOMPARE(p.app->calendarWindow(), w);
}

void TestCalendarWiring::editFollowedByTodaysBells()
{
    Program p;
    // At 7:00 on Saturday only the every-day 16:00 row is in the day table.
    QCOMPARE(p.firstBell(), QStringLiteral("16:00:00"));
    QCOMPARE(p.reasonLabel(), QStringLiteral("2026年10月10日 星期六：按计划“作息”星期六的铃声"));
    p.app->showCalendar();
    CalendarWindow *w = p.app->calendarWindow();
    QVERIFY(w);

    // Today becomes a make-up workday on Friday's bells (the window's proposal for a Saturday).
    addToday(w, QStringLiteral("调休上班"));
    const QString reason =
        QStringLiteral("2026年10月10日 星期六：调休上班，按星期五的铃声（国庆节）");
    // The make-up workday brings the 7:30 row in, and that row becomes the next bell.
    QCOMPARE(p.app->engine().dayRun().kind, DayKind::Workday);
    QCOMPARE(p.firstBell(), QStringLiteral("7:30:00"));
    QCOMPARE(p.app->engine().nextbell().playtime, QStringLiteral("7:30:00"));
    QCOMPARE(p.reasonLabel(), reason);
    // The reason appears as the tooltip's second line, under the run-mode tip.
    QCOMPARE(p.app->tray().shownTip(), p.app->tray().tip() + QLatin1Char('\n') + reason);

    // Paused, an edit reloads the day and the pause holds.
    p.app->tray().pausea()->trigger();
    QCOMPARE(p.app->engine().runmode(), 0);
    // Answers Yes to the question the delete asks.
    Dialogs::queueAnswer(true);
    click(w, QStringLiteral("calendarDelete"));
    QCOMPARE(p.app->engine().runmode(), 0);
    QCOMPARE(p.app->engine().dayRun().kind, DayKind::Normal);
    QCOMPARE(p.firstBell(), QStringLiteral("16:00:00"));
    QCOMPARE(p.reasonLabel(), QStringLiteral("2026年10月10日 星期六：按计划“作息”星期六的铃声"));
}

void TestCalendarWiring::chosenWeekdayHolds()
{
    Program p;
    // After go(6) the engine reports run mode 2, as checked below.
    p.app->engine().go(6); // Friday's bells for the rest of today
    QCOMPARE(p.firstBell(), QStringLiteral("7:30:00"));
    const QString chosen = QStringLiteral("2026年10月10日 星期六：临时调用计划“作息”星期五的铃声");
    QCOMPARE(p.reasonLabel(), chosen);
    p.app->showCalendar();
    addToday(p.app->calendarWindow(), QStringLiteral("放假"));
    // The holiday is stored, yet the day keeps the chosen Friday bells, and run mode stays 2.
    QCOMPARE(p.app->store().calendarEntries().size(), 1);
    QCOMPARE(p.app->engine().runmode(), 2);
    QCOMPARE(p.firstBell(), QStringLiteral("7:30:00"));
    QCOMPARE(p.reasonLabel(), chosen);
}

QTEST_MAIN(TestCalendarWiring)
#include "test_calendarwiring.moc"
