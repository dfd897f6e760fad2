// The control panel in the running program: when it is made, the manual plays it requests
// (index 1000, volume 100, the relay boxes' zone mask), its management buttons, and the
// settings dialog opened from it and from the tray.
#include "app/application.h"
#include "core/dialogs.h"
#include "core/filechooser.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/systemintegration.h"
#include "engine/bellengine.h"
#include "settings/controlpanel.h"
#include "settings/settingsdialog.h"
#include "shell/mainwindow.h"
#include "shell/tray.h"
#include "support/fakeplayer.h"
#include "support/virtualclock.h"
#include "support/windowsskips.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

// Runs the real Application over a temporary folder, a virtual clock fixed at 7:00 and a fake
// player, with a desktop backend that only records what it is asked. Each test builds its own
// Program, whose constructor seeds the ini file and the store before start(), so the configured
// bells decide whether the panel exists from start-up. The panel and the settings dialog are then
// found among the top-level widgets and driven by clicks on their named buttons, while the
// engine's play request, the zone masks handed to the zone switch and the recorded backend calls
// are checked. init() puts Dialogs in scripted mode, so choosers and questions take queued answers
// and are recorded in Dialogs::shown().
struct QuietIntegration final : SystemIntegration {
    void setautorun() override { calls << QStringLiteral("setautorun"); }
    QString clearautorun() override
    {
        calls << QStringLiteral("clearautorun");
        return QString();
    }
    void setsilentsounds() override { calls << QStringLiteral("setsilentsounds"); }
    bool canSilenceSounds() const override { return true; }
    bool canAutoLogon() const override { return true; }
    QString setautologon(const QString &) override { return QString(); }
    QString getloginuser() const override { return QStringLiteral("bell"); }
    void requestPower(PowerAction, PowerAnswered answered) override
    {
        calls << QStringLiteral("requestPower");
        // Answers at once with WrittenDown and an empty text, so a power request never waits and
        // never reaches the system.
        answered({PowerAnswer::WrittenDown, QString()});
    }
    // Names of backend calls in the order they came; startupOptionsReachTheDesktop compares the
    // whole list.
    QStringList calls;
};

// The zone masks that reach the engine with a play request.
struct RequestZones final : ZoneSwitch {
    // Appends every mask, duplicates included, so one manual play leaves exactly one entry.
    void switchzones(const QString &zonemask) override { masks << zonemask; }
    QStringList masks;
};

struct Program {
    // todaysTarget: the target of today's one bell (a quick bell makes the panel at start).
    explicit Program(const QString &todaysTarget, const QByteArray &csExtra = QByteArray())
        : clock(QDateTime(QDate(2026, 9, 7), QTime(7, 0)))
    {
        AppSettings s(dir.path());
        s.ensureDefaultIni();
        s.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"),
                         QStringLiteral("作息"));
        // 0 keeps these tests away from master-volume control on the sound server.
        s.ini().writeini(QStringLiteral("cs"), QStringLiteral("volumecon"), QStringLiteral("0"));
        // csExtra is comma-separated key=value pairs written into [cs]: "auto=1,csound=1" writes
        // two keys. Pieces without '=' are skipped, so an empty csExtra, which splits into one
        // empty piece, writes nothing.
        for (const QByteArray &kv : csExtra.split(',')) {
            if (kv.contains('='))
                s.ini().writeini(QStringLiteral("cs"), QString::fromUtf8(kv.split('=')[0]),
                                 QString::fromUtf8(kv.split('=')[1]));
        }
        // Ten quick bells: bellname i is 铃i and its sound is music/qi.wav, so quick bell 3 shows
        // 铃3 and plays music/q3.wav.
        for (int i = 1; i <= 10; ++i) {
            s.ini().writeini(QStringLiteral("bellname"), QStringLiteral("bellname%1").arg(i),
                             QStringLiteral("铃%1").arg(i));
            s.ini().writeini(QStringLiteral("music"), QStringLiteral("bell%1").arg(i),
                             QStringLiteral("music/q%1.wav").arg(i));
        }
        QDir().mkpath(dir.filePath(QStringLiteral("music")));
        // Each target is given a small file on disk so that every quick bell's sound exists.
        for (int i = 1; i <= 10; ++i) {
            QFile f(dir.filePath(QStringLiteral("music/q%1.wav").arg(i)));
            f.open(QIODevice::WriteOnly);
            f.write("RIFF");
        }
        Store store(s.storePath());
        QVERIFY(store.prepare());
        QVERIFY(store.addPlan(QStringLiteral("作息")));
        // Today's one bell at 8:00, one hour after the clock, with xq filled with 是. A target
        // "bellN" names quick bell N and makes the panel at start; a file path does not.
        BellRow r;
        r.plan = QStringLiteral("作息");
        r.playtime = QStringLiteral("8:00:00");
        r.playname = todaysTarget;
        r.volu = 80;
        r.xq.fill(QStringLiteral("是"));
        QVERIFY(store.addPoint(r));

        app = std::make_unique<Application>(dir.path(), clock, clock, &player);
        auto owned = std::make_unique<QuietIntegration>();
        integration = owned.get();
        app->setIntegration(std::move(owned));
        app->start();
        // Set after start(), so masks holds only what plays from the tests send.
        app->engine().setZoneSwitch(&requestZones);
    }
    ~Program()
    {
        // Closes the panel and any dialog while the application that made them still exists.
        app->closeOperatorWindows();
        app.reset();
    }

    static ControlPanel *panel()
    {
        // Returns a panel whether or not it is visible, because the one made at start stays hidden
        // until shown.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *p = qobject_cast<ControlPanel *>(w))
                return p;
        }
        return nullptr;
    }
    static SettingsDialog *dialog()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // Only a visible dialog counts, so one that was closed but not yet deleted is not
            // returned.
            if (auto *d = qobject_cast<SettingsDialog *>(w); d && d->isVisible())
                return d;
        }
        return nullptr;
    }

    QTemporaryDir dir;
    VirtualClock clock;
    FakePlayer player;
    RequestZones requestZones;
    QuietIntegration *integration = nullptr;
    std::unique_ptr<Application> app;
};

void click(QWidget *w, const QString &name)
{
    auto *b = w->findChild<QAbstractButton *>(name);
    // QVERIFY2 returns only from click(); the failure is recorded and the calling test goes on.
    QVERIFY2(b, qPrintable(name));
    // Clicking at (4,4) lands near the top-left corner, where a check box's indicator sits.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, 4));
}

} // namespace

class TestControlPanel : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Runs before each test function, so queued answers and the record of shown dialogs never
        // carry over.
        Dialogs::setScripted(true);
        Dialogs::clearShown();
    }
    void madeByQuickBellInTodaysGrid();
    void shownByMainWindowAndRemade();
    void quickBellButtons_data();
    void quickBellButtons();
    void relayBoxesMakeTheMask();
    void fileFolderAndStop();
    void alwaysOnTop();
    void bringingTheMainWindowBackLeavesThePanel();
    void settingsFromPanelAndTray();
    void captionsFollowQuickBellSave();
    void optionsSaveMakesPanel();
    void startupOptionsReachTheDesktop();
};

void TestControlPanel::madeByQuickBellInTodaysGrid()
{
    {
        // Scoped so that this Program and its windows are gone before the second one is made and
        // searched.
        Program plain(QStringLiteral("music/q1.wav"));
        QVERIFY(!Program::panel());
    }
    Program p(QStringLiteral("bell3"));
    ControlPanel *panel = Program::panel();
    QVERIFY(panel);
    QVERIFY(!panel->isVisible());
    QCOMPARE(panel->windowTitle(), QStringLiteral("控制面板"));
    // The grid shows the name the panel holds.
    QCOMPARE(p.app->engine().grid().cells[1][3].text, QStringLiteral("铃3"));
}

void TestControlPanel::shownByMainWindowAndRemade()
{
    SKIP_ON_WINDOWS("Wine gives no clicks to a window that no window manager placed");
    Program p(QStringLiteral("music/q1.wav"));
    QVERIFY(!Program::panel());
    click(&p.app->mainWindow(), QStringLiteral("Command1"));
    ControlPanel *panel = Program::panel();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    QVERIFY(!(panel->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(panel->windowFlags() & Qt::WindowMaximizeButtonHint));
    // Select-all ticked, then unticked: all eight relays end off.
    click(panel, QStringLiteral("Check10"));
    click(panel, QStringLiteral("Check10"));
    QCOMPARE(panel->getjd(), QStringLiteral("00000000"));

    // Its close button discards it; the next need, even at once, makes a new one from the
    // initial state.
    QPointer<ControlPanel> old = panel;
    // close() then an immediate showControlPanel(): the new panel must not be the old one, which
    // QTRY_VERIFY waits to see deleted.
    panel->close();
    p.app->showControlPanel();
    QPointer<ControlPanel> fresh;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *c = qobject_cast<ControlPanel *>(w); c && c->isVisible())
            fresh = c;
    QVERIFY(fresh);
    QVERIFY(fresh != old);
    QTRY_VERIFY(!old);
    QVERIFY(fresh);
    // A freshly made panel starts with all eight relays selected.
    QCOMPARE(fresh->getjd(), QStringLiteral("11111111"));
}

void TestControlPanel::quickBellButtons_data()
{
    QTest::addColumn<int>("n");
    for (int n = 1; n <= 10; ++n)
        QTest::addRow("quick bell %d", n) << n;
}

void TestControlPanel::quickBellButtons()
{
    QFETCH(int, n);
    Program p(QStringLiteral("bell1"));
    ControlPanel *panel = Program::panel();
    // Quick bell n sits on button n+3: bell 1 on Command4, bell 10 on Command13.
    auto *button = panel->findChild<QPushButton *>(QStringLiteral("Command%1").arg(n + 3));
    QCOMPARE(button->text(), QStringLiteral("铃%1").arg(n));
    QTest::mouseClick(button, Qt::LeftButton);
    const PlayRequest &r = p.app->engine().playrequest();
    QVERIFY(p.app->engine().requestPending());
    QCOMPARE(r.target, p.app->settings().quickbells[n - 1].target);
    QVERIFY(r.target.endsWith(QStringLiteral("music/q%1.wav").arg(n)));
    QCOMPARE(r.stoptime, QString());
    // Every manual play from the panel uses index 1000 and volume 100, whatever the bell's own
    // volume.
    QCOMPARE(r.index, 1000);
    QCOMPARE(r.volume, 100);
    // The panel's initial all-relays mask, sent once with the play.
    QCOMPARE(p.requestZones.masks, QStringList{QStringLiteral("11111111")});
}

void TestControlPanel::relayBoxesMakeTheMask()
{
    SKIP_ON_WINDOWS("Wine gives no clicks to a window that no window manager placed");
    Program p(QStringLiteral("bell1"));
    ControlPanel *panel = Program::panel();
    // Select-all ticked, then unticked: every relay box follows it.
    click(panel, QStringLiteral("Check10"));
    QCOMPARE(p.app->lastZoneMask(), QStringLiteral("11111111"));
    click(panel, QStringLiteral("Check10"));
    QCOMPARE(p.app->lastZoneMask(), QStringLiteral("00000000"));
    // Command13 is quick bell 10, played with no relay selected, so the mask sent is 00000000.
    click(panel, QStringLiteral("Command13"));
    QCOMPARE(p.requestZones.masks.last(), QStringLiteral("00000000"));
    // One box: relay 2 is Check3, the second character.
    click(panel, QStringLiteral("Check3"));
    QCOMPARE(p.app->lastZoneMask(), QStringLiteral("01000000"));
    click(panel, QStringLiteral("Command4"));
    QCOMPARE(p.requestZones.masks.last(), QStringLiteral("01000000"));
}

void TestControlPanel::fileFolderAndStop()
{
    Program p(QStringLiteral("bell1"));
    p.app->showControlPanel();
    ControlPanel *panel = Program::panel();

    // Cancelled choosers play nothing.
    click(panel, QStringLiteral("Command14"));
    // The one filter of every sound picker: files copied from Windows and today's formats too.
    QCOMPARE(Dialogs::shown().last().filter, FileChooser::musicDialogFilter());
    QVERIFY(Dialogs::shown().last().filter.contains(QStringLiteral("*.MP3")));
    QVERIFY(Dialogs::shown().last().filter.contains(QStringLiteral("*.flac")));
    click(panel, QStringLiteral("Command17"));
    QVERIFY(!p.app->engine().requestPending());

    // queuePath answers the next chooser, here the file chooser behind Command14.
    Dialogs::queuePath(p.dir.filePath(QStringLiteral("music/q2.wav")));
    click(panel, QStringLiteral("Command14"));
    QCOMPARE(p.app->engine().playrequest().target, p.dir.filePath(QStringLiteral("music/q2.wav")));
    QCOMPARE(p.app->engine().playrequest().index, 1000);
    QCOMPARE(p.app->engine().playrequest().volume, 100);

    Dialogs::clearShown();
    Dialogs::queuePath(p.dir.filePath(QStringLiteral("music")));
    click(panel, QStringLiteral("Command17"));
    QCOMPARE(Dialogs::shown().last().title, QStringLiteral("请指定需要播放的目录...."));
    // A folder target ends with a slash, which tells it apart from a file.
    QCOMPARE(p.app->engine().playrequest().target, p.dir.filePath(QStringLiteral("music/")));
    // One 11111111 for the file play and one for the folder play; the cancelled choosers sent
    // none.
    QCOMPARE(p.requestZones.masks,
             (QStringList{QStringLiteral("11111111"), QStringLiteral("11111111")}));
    // The browser opens next time on the folder chosen last.
    click(panel, QStringLiteral("Command17"));
    // The record's text holds the folder the browser opens on.
    QCOMPARE(Dialogs::shown().last().text, p.dir.filePath(QStringLiteral("music/")));

    // Stop only stops a player that plays.
    p.player.calls.clear();
    p.player.setPlayState(MediaPlayer::Stopped);
    click(panel, QStringLiteral("Command15"));
    QVERIFY(!p.player.calls.contains(QStringLiteral("stop")));
    p.player.setPlayState(MediaPlayer::Playing);
    click(panel, QStringLiteral("Command15"));
    QCOMPARE(p.player.calls, QStringList{QStringLiteral("stop")});
}

void TestControlPanel::alwaysOnTop()
{
    Program p(QStringLiteral("bell1"));
    p.app->showControlPanel();
    ControlPanel *panel = Program::panel();
    // Changing the on-top flag re-creates the native window; the recorded geometry shows it keeps
    // its place and stays visible.
    panel->move(120, 90);
    const QRect before = panel->geometry();
    click(panel, QStringLiteral("Check11"));
    QVERIFY(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->geometry(), before);
    click(panel, QStringLiteral("Check11"));
    QVERIFY(!(panel->windowFlags() & Qt::WindowStaysOnTopHint));
}

void TestControlPanel::bringingTheMainWindowBackLeavesThePanel()
{
    SKIP_ON_WINDOWS("Wine gives no clicks to a window that no window manager placed");
    Program p(QStringLiteral("music/q1.wav"));
    p.app->showControlPanel();
    QPointer<ControlPanel> panel = Program::panel();
    QVERIFY(panel);
    click(panel, QStringLiteral("Check3"));  // relay 2 off
    click(panel, QStringLiteral("Check11")); // on top
    // Check3 is relay 2, so its mask is 10111111.
    QCOMPARE(panel->getjd(), QStringLiteral("10111111"));
    emit p.app->tray().settingsRequested(2);
    QPointer<SettingsDialog> dialog = Program::dialog();
    QVERIFY(dialog);

    // The main window was in the notification area; "显示主界面" brings it back.
    p.app->mainWindow().hide();
    p.app->tray().menu()->findChild<QAction *>(QStringLiteral("huana"))->trigger();
    QVERIFY(p.app->mainWindow().isVisible());
    QVERIFY(!Program::dialog()); // the settings dialog closed
    // The panel is the same, open, with its boxes as the operator left them.
    QCOMPARE(Program::panel(), panel.data());
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->getjd(), QStringLiteral("10111111"));
    QVERIFY(panel->findChild<QCheckBox *>(QStringLiteral("Check11"))->isChecked());
    QVERIFY(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    // A play from it still goes to the zones it shows.
    click(panel, QStringLiteral("Command4"));
    QCOMPARE(p.requestZones.masks.last(), QStringLiteral("10111111"));
}

void TestControlPanel::settingsFromPanelAndTray()
{
    // colsej=1 in [cs]: opening the dialog from the panel clears shutdownafter, and closing it
    // sets it back, as the checks below show.
    Program p(QStringLiteral("bell1"), "colsej=1");
    p.app->settings().shutdownafter = true;
    ControlPanel *panel = Program::panel();
    click(panel, QStringLiteral("Command19"));
    SettingsDialog *d = Program::dialog();
    QVERIFY(d);
    // From the panel the dialog opens on page 3 and blocks every other window.
    QCOMPARE(d->page(), 3);
    QCOMPARE(d->windowModality(), Qt::ApplicationModal);
    QVERIFY(!p.app->settings().shutdownafter);
    // A second request brings the open dialog forward on its own page.
    emit p.app->tray().settingsRequested(1);
    QCOMPARE(Program::dialog(), d);
    QCOMPARE(d->page(), 3);
    // Closing every operator window closes it the way its close button does.
    QPointer<SettingsDialog> guard = d;
    p.app->closeOperatorWindows();
    QVERIFY(!Program::dialog());
    QVERIFY(p.app->settings().shutdownafter);
    QTRY_VERIFY(!guard);

    // From the tray the dialog does not block the other windows; a request right after a
    // close opens a new dialog.
    emit p.app->tray().settingsRequested(3);
    // Closed and then requested again at once: a new, non-modal dialog opens on the requested page
    // 2.
    Program::dialog()->close();
    emit p.app->tray().settingsRequested(2);
    QVERIFY(Program::dialog());
    QCOMPARE(Program::dialog()->page(), 2);
    QCOMPARE(Program::dialog()->windowModality(), Qt::NonModal);
}

void TestControlPanel::captionsFollowQuickBellSave()
{
    Program p(QStringLiteral("bell1"));
    ControlPanel *panel = Program::panel();
    emit p.app->tray().settingsRequested(1);
    SettingsDialog *d = Program::dialog();
    QVERIFY(d);
    // Text1 renames the first quick bell (button Command4, and bell1 in today's grid), while
    // Text13 sets the third one's target.
    d->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("晨读"));
    d->findChild<QLineEdit *>(QStringLiteral("Text13"))->setText(QStringLiteral("music/q1.wav"));
    click(d, QStringLiteral("Command11"));
    // No message box appeared, so the save was accepted without complaint.
    QVERIFY(Dialogs::shown().isEmpty());
    QCOMPARE(panel->findChild<QPushButton *>(QStringLiteral("Command4"))->text(),
             QStringLiteral("晨读"));
    // The relative path typed is stored as an absolute path under the program folder.
    QCOMPARE(p.app->settings().quickbells[2].target,
             p.dir.filePath(QStringLiteral("music/q1.wav")));
    // Today's grid was reloaded with the new name.
    QCOMPARE(p.app->engine().grid().cells[1][3].text, QStringLiteral("晨读"));
}

void TestControlPanel::optionsSaveMakesPanel()
{
    Program p(QStringLiteral("music/q1.wav"));
    QVERIFY(!Program::panel());
    emit p.app->tray().settingsRequested(2);
    // Saving the options page makes the panel, hidden, even though no quick bell is in today's
    // grid.
    click(Program::dialog(), QStringLiteral("Command11"));
    QVERIFY(Program::panel());
    QVERIFY(!Program::panel()->isVisible());
}

void TestControlPanel::startupOptionsReachTheDesktop()
{
    {
        Program p(QStringLiteral("music/q1.wav"), "auto=1,csound=1");
        // auto=1 and csound=1 at start give setautorun and then setsilentsounds, in that order.
        QCOMPARE(p.integration->calls,
                 (QStringList{QStringLiteral("setautorun"), QStringLiteral("setsilentsounds")}));
    }
    {
        // A numeric 1 is not the text "1" at start-up; nothing is removed either.
        Program p(QStringLiteral("music/q1.wav"), "auto=1.0,csound=0");
        // csound=0 calls nothing either: clearautorun is not called at start.
        QCOMPARE(p.integration->calls, QStringList());
    }
}

QTEST_MAIN(TestControlPanel)
#include "test_controlpanel.moc"
