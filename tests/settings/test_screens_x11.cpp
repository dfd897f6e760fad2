// The control panel and the three settings pages on a real X display, seen the way the
// operator sees them: a shot of the root window. The panel's own colour must be on screen
// where the panel is, and each page must have drawn itself. With VODODA_SHOT_DIR set the
// shots are kept there (panel.png, page1.png, page2.png, page3.png).
#include "app/application.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/store.h"
#include "settings/controlpanel.h"
#include "settings/settingsdialog.h"
#include "shell/mainwindow.h"
#include "shell/tray.h"
#include "support/virtualclock.h"

#include <QApplication>
#include <QImage>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

// Returns the shot as saved at path, or a null QImage when import cannot run, exceeds 30 seconds
// or exits non-zero, which the callers check with isNull.
QImage shootRoot(const QString &path)
{
#ifdef Q_OS_WIN
    // The desktop as Windows draws it.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    shot.save(path);
    return shot;
#endif
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    if (!import.waitForFinished(30000) || import.exitCode() != 0)
        return QImage();
    return QImage(path);
}

// Samples every second pixel in both directions, so a 100 by 100 area reads 50 by 50 = 2500
// pixels; the area is first clipped to the shot so pixel() never reads outside it.
int distinctColours(const QImage &shot, const QRect &area)
{
    QSet<QRgb> colours;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            colours.insert(shot.pixel(x, y));
    return colours.size();
}

// Skips hidden widgets, so a dialog that has been closed but is still a top-level widget is not
// returned.
template <typename T>
T *topLevel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

} // namespace

class TestScreens : public QObject {
    Q_OBJECT
private slots:
    void panelAndPages();
};

void TestScreens::panelAndPages()
{
    Dialogs::setScripted(true);
    QTemporaryDir dir;
    {
        AppSettings s(dir.path());
        s.ensureDefaultIni();
        s.ini().writeini(QStringLiteral("cs"), QStringLiteral("volumecon"), QStringLiteral("0"));
        Store store(s.storePath());
        QVERIFY(store.prepare());
        QVERIFY(store.addHoliday({0, QStringLiteral("劳动节"), QStringLiteral("5月1日"), QStringLiteral("5月5日")}));
        QVERIFY(store.addHoliday({0, QStringLiteral("国庆节"), QStringLiteral("10月1日"), QStringLiteral("10月7日")}));
    }
    // With VODODA_SHOT_DIR unset the shots land in the temporary folder and go with it.
    const QString shots = qEnvironmentVariableIsSet("VODODA_SHOT_DIR")
                              ? qEnvironmentVariable("VODODA_SHOT_DIR")
                              : dir.path();
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(7, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    // Hidden so it cannot lie over the panel or pages in the root shot.
    app.mainWindow().hide();

    app.showControlPanel();
    ControlPanel *panel = topLevel<ControlPanel>();
    QVERIFY(panel);
    panel->move(40, 40);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    // Gives the window time to finish painting after it is exposed, before the shot is taken.
    QTest::qWait(300);
    const QImage shot = shootRoot(shots + QStringLiteral("/panel.png"));
    QVERIFY(!shot.isNull());
    const QRect frame = panel->frameGeometry();
    // Three pixels in from the client area's corner, past the frame, where the shot must hold the
    // panel's own colour 188, 203, 223.
    const QPoint inside = panel->geometry().topLeft() + QPoint(3, 3);
    QCOMPARE(QColor(shot.pixel(inside)), QColor(188, 203, 223));
    // More than 20 sampled colours inside the frame means the panel drew its contents, not one
    // flat fill.
    QVERIFY(distinctColours(shot, frame) > 20);
    panel->close();

    for (int page = 1; page <= 3; ++page) {
        // Each page is opened through the tray's signal, the way the operator opens it.
        emit app.tray().settingsRequested(page);
        SettingsDialog *d = topLevel<SettingsDialog>();
        QVERIFY(d);
        d->move(20, 20);
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QTest::qWait(300);
        const QImage pageShot = shootRoot(shots + QStringLiteral("/page%1.png").arg(page));
        QVERIFY(!pageShot.isNull());
        QVERIFY2(distinctColours(pageShot, d->geometry()) > 20, qPrintable(QString::number(page)));
        d->close();
        // Waits until the page is gone, so topLevel cannot return the previous dialog on the next
        // pass.
        QTRY_VERIFY(!topLevel<SettingsDialog>());
    }
    app.closeOperatorWindows();
}

QTEST_MAIN(TestScreens)
#include "test_screens_x11.moc"
