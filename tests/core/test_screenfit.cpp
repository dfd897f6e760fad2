// Windows open wholly on their screen: the rule for a frame and its screen's free area by a
// table of screen and window sizes, and plain windows shown on a desktop of two screens
// (1280 × 800 beside 1024 × 768, the offscreen platform's screens set before start).
#include "core/screenfit.h"

#include "support/offscreenscreens.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace vododa;

class TestScreenFit : public QObject {
    Q_OBJECT
private slots:
    void fitframeCases_data();
    void fitframeCases();
    void windowsShownOnTheirScreen_data();
    void windowsShownOnTheirScreen();
    void shownAgainAfterBeingPutOff();
};

void TestScreenFit::fitframeCases_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("fitted");

    const QRect small(0, 0, 1280, 800);
    const QRect panels(0, 27, 1280, 733); // 1280 × 800 with a top and a bottom panel
    const QRect tiny(0, 0, 1024, 600);    // a netbook
    const QRect large(0, 0, 1920, 1080);
    const QRect right(1280, 0, 1024, 768); // a second screen on the right
    QTest::newRow("inside stays") << small << QRect(100, 100, 800, 460)
                                  << QRect(100, 100, 800, 460);
    QTest::newRow("bottom off moves up")
        << small << QRect(240, 500, 800, 460) << QRect(240, 340, 800, 460);
    QTest::newRow("right off moves left")
        << small << QRect(900, 10, 514, 442) << QRect(766, 10, 514, 442);
    QTest::newRow("above the top moves down")
        << panels << QRect(10, 0, 300, 230) << QRect(10, 27, 300, 230);
    QTest::newRow("below the bottom panel")
        << panels << QRect(10, 600, 300, 230) << QRect(10, 530, 300, 230);
    QTest::newRow("left of the screen")
        << small << QRect(-50, 100, 300, 200) << QRect(0, 100, 300, 200);
    QTest::newRow("exactly the free area") << panels << panels << panels;
    QTest::newRow("taller than the free area")
        << panels << QRect(100, 50, 800, 900) << QRect(100, 27, 800, 733);
    QTest::newRow("wider and taller")
        << tiny << QRect(-10, -10, 1100, 700) << QRect(0, 0, 1024, 600);
    QTest::newRow("large screen leaves it")
        << large << QRect(560, 310, 800, 460) << QRect(560, 310, 800, 460);
    QTest::newRow("second screen")
        << right << QRect(2200, 600, 300, 300) << QRect(2004, 468, 300, 300);
    QTest::newRow("half on the first screen")
        << right << QRect(1200, 100, 300, 300) << QRect(1280, 100, 300, 300);
}

void TestScreenFit::fitframeCases()
{
    QFETCH(QRect, available);
    QFETCH(QRect, frame);
    QFETCH(QRect, fitted);
    QCOMPARE(fitframe(frame, available), fitted);
    QVERIFY(available.contains(fitframe(frame, available)));
}

void TestScreenFit::windowsShownOnTheirScreen_data()
{
    QTest::addColumn<QRect>("placed"); // the window's own area (without frame) asked for
    QTest::addColumn<bool>("resizable");
    QTest::addColumn<int>("screen"); // the screen its middle is on
    QTest::addColumn<QSize>("size"); // its own area's size once shown; height 0: the free height

    QTest::newRow("fits") << QRect(100, 100, 800, 460) << true << 0 << QSize(800, 460);
    QTest::newRow("bottom off, fixed")
        << QRect(300, 600, 500, 300) << false << 0 << QSize(500, 300);
    QTest::newRow("too tall, resizable")
        << QRect(100, 100, 800, 1000) << true << 0 << QSize(800, 0);
    QTest::newRow("second screen, right off")
        << QRect(2100, 300, 400, 300) << false << 1 << QSize(400, 300);
    QTest::newRow("too large, fixed") << QRect(50, 50, 1400, 900) << false << 0 << QSize(1400, 900);
}

void TestScreenFit::windowsShownOnTheirScreen()
{
    QFETCH(QRect, placed);
    QFETCH(bool, resizable);
    QFETCH(int, screen);
    QFETCH(QSize, size);

    const QList<QScreen *> screens = QGuiApplication::screens();
    QCOMPARE(screens.size(), 2);
    const QRect available = screens.at(screen)->availableGeometry();

    QWidget w;
    keeponscreen(&w);
    if (resizable)
        w.setMinimumSize(200, 150);
    else
        w.setFixedSize(placed.size());
    w.setGeometry(placed);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int decoration = w.frameGeometry().height() - w.height(); // title bar and borders
    QCOMPARE(w.size(),
             QSize(size.width(), size.height() ? size.height() : available.height() - decoration));
    // The frame (title bar and borders) is on that screen, wholly when it can be, otherwise
    // with its top left corner, where the title bar begins.
    const QRect frame = w.frameGeometry();
    if (frame.width() <= available.width() && frame.height() <= available.height())
        QVERIFY2(available.contains(frame),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())));
    else
        QCOMPARE(frame.topLeft(), available.topLeft());
    // It was moved no further than needed: a side that was in view stays where it was.
    if (placed.left() >= available.left() && placed.right() <= available.right())
        QCOMPARE(w.geometry().left(), placed.left());
}

void TestScreenFit::shownAgainAfterBeingPutOff()
{
    QWidget w;
    keeponscreen(&w);
    w.setFixedSize(400, 300);
    w.move(100, 100);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.hide();
    w.move(1100, 700); // off the bottom right of the first screen
    w.show();
    const QRect available = QGuiApplication::screens().at(0)->availableGeometry();
    QVERIFY(available.contains(w.frameGeometry()));
}

int main(int argc, char *argv[])
{
    // Two screens side by side, before the platform starts.
    QTemporaryDir dir(QStringLiteral("screens-XXXXXX"));
    if (!test::useOffscreenScreens(dir, R"({"screens": [
        {"name": "left", "x": 0, "y": 0, "width": 1280, "height": 800},
        {"name": "right", "x": 1280, "y": 0, "width": 1024, "height": 768}]})"))
        return 1;
    QApplication app(argc, argv);
    TestScreenFit t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_screenfit.moc"
