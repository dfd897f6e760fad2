// The program's windows on a small school PC screen of 1024 × 768 (the offscreen platform's
// screen set before start): every window opens wholly on it, also one centred on a window that
// the operator has pushed partly off the screen.
#include "app/application.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/store.h"
#include "editor/planmanager.h"
#include "editor/pointeditor.h"
#include "settings/addholidaydialog.h"
#include "settings/calendarimportdialog.h"
#include "settings/calendarwindow.h"
#include "settings/controlpanel.h"
#include "settings/settingsdialog.h"
#include "shell/logwindow.h"
#include "shell/mainwindow.h"
#include "shell/shutdownwindow.h"
#include "shell/tray.h"
#include "support/offscreenscreens.h"
#include "support/virtualclock.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

// Returns the first visible top-level widget of type T, or nullptr; hidden windows left over from
// earlier steps are skipped.
template <typename T> T *shown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window's frame lies wholly in the screen's free area.
void onScreen(QWidget *w, const char *what)
{
    // A missing window fails with its name. QVERIFY2 returns only from this helper, not from the
    // calling test function.
    QVERIFY2(w, what);
    QVERIFY2(w->isVisible(), what);
    // availableGeometry leaves out the areas the desktop reserves, and frameGeometry includes the
    // window frame, so the title bar must also lie inside.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(
        available.contains(w->frameGeometry()),
        qPrintable(
            QStringLiteral("%1 at %2").arg(QLatin1String(what), describe(w->frameGeometry()))));
}

// Seeds a folder: the default ini with volumecon 0 in section cs, the active plan 作息, and one 8:00
// bell in it. An optional "key=value" is split on '=', so "colsej=1" writes colsej=1 into cs.
void seed(const QString &folder, const QByteArray &cs = QByteArray())
{
    AppSettings s(folder);
    s.ensureDefaultIni();
    s.ini().writeini(QStringLiteral("cs"), QStringLiteral("volumecon"), QStringLiteral("0"));
    if (!cs.isEmpty())
        s.ini().writeini(QStringLiteral("cs"), QString::fromUtf8(cs.split('=')[0]),
                         QString::fromUtf8(cs.split('=')[1]));
    s.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"), QStringLiteral("作息"));
    Store store(s.storePath());
    QVERIFY(store.prepare());
    QVERIFY(store.addPlan(QStringLiteral("作息")));
    BellRow r;
    r.plan = QStringLiteral("作息");
    r.playtime = QStringLiteral("8:00:00");
    r.playname = QStringLiteral("bell1");
    r.endtimeNull = true;
    r.volu = 80;
    r.xq.fill(QStringLiteral("是"));
    r.playqu = QStringLiteral("10000000");
    QVERIFY(store.addPoint(r));
}

} // namespace

class TestSmallScreen : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function, so dialogs recorded by one test don't count in the next.
    void init()
    {
        Dialogs::setScripted(true);
        Dialogs::clearShown();
    }
    void everyWindowOpensOnTheScreen();
    void centredOnAWindowPushedOff();
    void shutdownCountdown();
};

void TestSmallScreen::everyWindowOpensOnTheScreen()
{
    // Confirms that the 1024×768 screen set in main took effect; otherwise every check below could
    // pass on a larger screen.
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 768));
    QTemporaryDir dir;
    seed(dir.path());
    // A virtual clock at 7:00, before the seeded 8:00 bell, serves as both clock and timer source;
    // with a null player nothing is played.
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(7, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    onScreen(&app.mainWindow(), "main window");

    app.showControlPanel();
    onScreen(shown<ControlPanel>(), "control panel");
    // Opens the settings dialog once for each of pages 1 to 3; on page 3 the Command23 button
    // opens the holiday dialog, which must also fit.
    for (int page = 1; page <= 3; ++page) {
        emit app.tray().settingsRequested(page);
        SettingsDialog *d = shown<SettingsDialog>();
        onScreen(d, "settings dialog");
        if (page == 3) {
            d->findChild<QPushButton *>(QStringLiteral("Command23"))->click();
            onScreen(shown<AddHolidayDialog>(), "holiday");
            shown<AddHolidayDialog>()->close();
        }
        d->close();
    }
    emit app.tray().planManagerRequested();
    PlanManager *plans = shown<PlanManager>();
    onScreen(plans, "plan manager");
    // Selects row 0, the one seeded bell, so that editPoint has a point to open.
    plans->grid()->setCurrentCell(0, 0);
    plans->editPoint();
    onScreen(plans->pointEditor(), "bell point editor");
    plans->pointEditor()->close();
    plans->close();

    // The calendar window, and its import window with a file's events.
    app.showCalendar();
    CalendarWindow *calendar = shown<CalendarWindow>();
    onScreen(calendar, "calendar window");
    const QString ics = dir.filePath(QStringLiteral("year.ics"));
    {
        QFile f(ics);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An iCalendar file with one all-day event; since DTEND of an all-day event is exclusive,
        // the event covers seven days.
        f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//CN\r\n"
                "BEGIN:VEVENT\r\nUID:a\r\nDTSTAMP:20260901T000000Z\r\n"
                "DTSTART;VALUE=DATE:20261001\r\nDTEND;VALUE=DATE:20261008\r\n"
                "SUMMARY:国庆节\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    }
    // The queued path is handed to the next scripted file choice, so the import button opens the
    // import window with this file's event.
    Dialogs::queuePath(ics);
    calendar->findChild<QPushButton *>(QStringLiteral("calendarImport"))->click();
    onScreen(shown<CalendarImportDialog>(), "calendar import window");
    // Rejected so that nothing is imported.
    shown<CalendarImportDialog>()->reject();
    calendar->close();

    // The tray actions are looked up by object name; the log window is then found as a child of
    // the main window named error.
    app.tray().menu()->findChild<QAction *>(QStringLiteral("errora"))->trigger();
    onScreen(app.mainWindow().findChild<LogWindow *>(QStringLiteral("error")), "log window");
    app.tray().menu()->findChild<QAction *>(QStringLiteral("auboing"))->trigger();
    onScreen(app.mainWindow().findChild<QMessageBox *>(QStringLiteral("aboutbox")), "about box");
    app.closeOperatorWindows();
}

void TestSmallScreen::centredOnAWindowPushedOff()
{
    // The operator has pushed the main window and the plan manager down past the bottom edge;
    // the log window opens centred on the one, the bell point editor on the other.
    QTemporaryDir dir;
    seed(dir.path());
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(7, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    // At 700,600 only 324×168 pixels of the screen remain to the right and below, so the main
    // window reaches past the edges unless it is smaller than that.
    app.mainWindow().move(700, 600);
    app.tray().menu()->findChild<QAction *>(QStringLiteral("errora"))->trigger();
    // The log window opens centred on the half-hidden main window, yet it has to lie wholly on the
    // screen.
    onScreen(app.mainWindow().findChild<LogWindow *>(QStringLiteral("error")), "log window");

    emit app.tray().planManagerRequested();
    PlanManager *plans = shown<PlanManager>();
    QVERIFY(plans);
    // At 600,560 only 424×208 pixels remain, so the bell point editor is centred on a window that
    // reaches past the bottom edge.
    plans->move(600, 560);
    plans->grid()->setCurrentCell(0, 0);
    plans->editPoint();
    onScreen(plans->pointEditor(), "bell point editor");
    plans->pointEditor()->close();
    app.closeOperatorWindows();
}

void TestSmallScreen::shutdownCountdown()
{
    // The day's last bell has passed and the computer is to be switched off.
    QTemporaryDir dir;
    // At 17:00 the only bell, at 8:00, has passed; with colsej=1 in cs the countdown window is
    // expected as soon as the program starts.
    seed(dir.path(), "colsej=1");
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(17, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    onScreen(shown<ShutdownWindow>(), "shutdown countdown");
    // Set to 4, the same value the heard-bell test sets before its main window is closed.
    app.settings().exitmode = 4;
}

int main(int argc, char *argv[])
{
    // One screen of 1024 × 768, before the platform starts.
    QTemporaryDir dir(QStringLiteral("screens-XXXXXX"));
    // The screen description has to be in place before QApplication is built, because the platform
    // reads it at start; the temporary directory lives until main returns, and a failure ends with
    // status 1.
    if (!test::useOffscreenScreens(
            dir,
            R"({"screens": [{"name": "school", "x": 0, "y": 0, "width": 1024, "height": 768}]})"))
        return 1;
    QApplication app(argc, argv);
    TestSmallScreen t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_smallscreen.moc"
