// The log window (error) and the log's day files, with the whole program in virtual time.
#include "app/application.h"
#include "core/dayfiles.h"
#include "core/dialogs.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "core/store.h"
#include "engine/bellengine.h"
#include "shell/logwindow.h"
#include "shell/mainwindow.h"
#include "shell/tray.h"
#include "support/fakeplayer.h"
#include "support/ringfixtures.h"
#include "support/virtualclock.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

// A program folder whose plan has bells at the given times, every day; each rings
// music/<name>.wav, which exists unless its name starts with "missing".
void seed(const QString &folder, const QList<QPair<QString, QString>> &bells)
{
    AppSettings s(folder);
    s.ensureDefaultIni();
    s.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"), QStringLiteral("作息"));
    Store store(s.storePath());
    QVERIFY(store.prepare());
    QVERIFY(store.addPlan(QStringLiteral("作息")));
    for (const auto &[time, name] : bells) {
        const QString target = QStringLiteral("music/") + name + QStringLiteral(".wav");
        if (!name.startsWith(QStringLiteral("missing")))
            writeFile(QDir(folder).filePath(target));
        BellRow r;
        r.plan = QStringLiteral("作息");
        r.playtime = time;
        r.playname = target;
        r.endtimeNull = true;
        r.volu = 80;
        r.xq.fill(QStringLiteral("是"));
        r.playqu = QStringLiteral("10000000");
        QVERIFY(store.addPoint(r));
    }
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// What the box shows for a log text (the box shows lines, the log ends them with CR LF).
QString shown(const QString &logtext)
{
    QString t = logtext;
    return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

LogWindow *openLog(Application &app)
{
    app.tray().menu()->findChild<QAction *>(QStringLiteral("errora"))->trigger();
    auto *w = app.mainWindow().findChild<LogWindow *>(QStringLiteral("error"));
    if (w && !QTest::qWaitForWindowActive(w))
        return nullptr;
    return w;
}

// Another window takes the focus.
void activateOther(QWidget &other)
{
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
}

} // namespace

class TestLogWindow : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        Dialogs::setScripted(true);
        Dialogs::clearShown();
    }
    void showsTheDaysBellsAndHidesOnLosingFocus();
    void typingChangesNothing();
    void windowOverMidnightShowsTheNewDayWhenActivated();
    void dayFilesHoldTheSameLinesAcrossMidnight();
};

void TestLogWindow::showsTheDaysBellsAndHidesOnLosingFocus()
{
    QTemporaryDir dir;
    seed(dir.path(), {{"9:00:00", "ring"}, {"9:00:30", "missing"}});
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(8, 59, 50)));
    FakePlayer player;
    Application app(dir.path(), clock, clock, &player);
    app.start();
    QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
    clock.advanceTo(QDateTime(QDate(2026, 9, 7), QTime(9, 1)));
    const QString logtext = app.log().text();
    QCOMPARE(logtext,
             QStringLiteral("9:00:00:铃声播放成功！\r\n"
                            "9:00:30:铃声播放失败!请检查下列文件:music/missing.wav\r\n"));

    LogWindow *w = openLog(app);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("系统日志"));
    QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    auto *box = w->findChild<QPlainTextEdit *>(QStringLiteral("Text1"));
    QVERIFY(box);
    QCOMPARE(box->toPlainText(), shown(logtext));
    QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Centred on its owner (not checked on Windows: under Wine, with no window manager, the
    // frames are not where Windows puts them).
#ifndef Q_OS_WIN
    QVERIFY((w->frameGeometry().center() - app.mainWindow().frameGeometry().center())
                .manhattanLength() <= 4);
#endif

    // An entry written while the window stays active shows at its next activation; losing the
    // focus hides it.
    app.log().note(QStringLiteral("后来的一行"));
    QCOMPARE(box->toPlainText(), shown(logtext));
    activateOther(app.mainWindow());
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(openLog(app), w);
    QCOMPARE(box->toPlainText(), shown(app.log().text()));
    QVERIFY(box->toPlainText().endsWith(QStringLiteral("：后来的一行\n")));
    // The log itself is never touched by the window.
    QVERIFY(app.log().text().startsWith(logtext));
}

void TestLogWindow::typingChangesNothing()
{
    QTemporaryDir dir;
    seed(dir.path(), {});
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(8, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    app.log().note(QStringLiteral("第一行"));
    app.log().note(QStringLiteral("第二行"));
    const QString full = shown(app.log().text());
    LogWindow *w = openLog(app);
    QVERIFY(w);
    auto *box = w->findChild<QPlainTextEdit *>(QStringLiteral("Text1"));
    box->setFocus();
    box->moveCursor(QTextCursor::End);

    // Characters, Backspace, Enter, paste and cut are all dropped.
    QTest::keyClicks(box, QStringLiteral("abc 1"));
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::clipboard()->setText(QStringLiteral("粘贴的文字"));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(box->toPlainText(), full);
    box->paste();
    QCOMPARE(box->toPlainText(), full);

    // Delete changes the shown copy only; the next activation shows the whole log again.
    box->moveCursor(QTextCursor::Start);
    QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->toPlainText(), full.mid(1));
    QCOMPARE(shown(app.log().text()), full);
    activateOther(app.mainWindow());
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(openLog(app), w);
    QCOMPARE(box->toPlainText(), full);
}

void TestLogWindow::windowOverMidnightShowsTheNewDayWhenActivated()
{
    QTemporaryDir dir;
    seed(dir.path(), {});
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(23, 59, 50)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    app.log().note(QStringLiteral("昨天的一行"));
    const QString yesterday = shown(app.log().text());
    LogWindow *w = openLog(app);
    QVERIFY(w);
    auto *box = w->findChild<QPlainTextEdit *>(QStringLiteral("Text1"));
    clock.advance(15000); // past midnight: the log starts empty
    QCOMPARE(app.log().text(), QString());
    QCOMPARE(box->toPlainText(), yesterday);
    activateOther(app.mainWindow());
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(openLog(app), w);
    QCOMPARE(box->toPlainText(), QString());
}

void TestLogWindow::dayFilesHoldTheSameLinesAcrossMidnight()
{
    QTemporaryDir dir;
    seed(dir.path(), {{"23:59:55", "late"}, {"0:00:20", "missing"}, {"0:00:40", "early"}});
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(23, 59, 40)));
    const QString folder = dir.filePath(QStringLiteral("log"));
    const QString day1 = folder + QLatin1Char('/') + DayFiles::fileName(QDate(2026, 9, 7));
    const QString day2 = folder + QLatin1Char('/') + DayFiles::fileName(QDate(2026, 9, 8));
    const QByteArray start = QStringLiteral("23:59:40：青禾vododa 启动，版本:3.7.0\r\n").toUtf8();
    QString before;
    QString after;
    {
        FakePlayer player;
        Application app(dir.path(), clock, clock, &player);
        app.start();
        clock.advanceTo(QDateTime(QDate(2026, 9, 7), QTime(23, 59, 59)));
        before = app.log().text();
        QCOMPARE(before, QStringLiteral("23:59:55:铃声播放成功！\r\n"));
        clock.advanceTo(QDateTime(QDate(2026, 9, 8), QTime(0, 1)));
        after = app.log().text();
        QCOMPARE(after,
                 QStringLiteral("0:00:20:铃声播放失败!请检查下列文件:music/missing.wav\r\n"
                                "0:00:40:铃声播放成功！\r\n"));
        QVERIFY(app.log().flushDayFiles());
        QCOMPARE(readFile(day1), start + before.toUtf8());
        QCOMPARE(readFile(day2), after.toUtf8());
        clock.advance(30000);
    }
    // The program's end is the last entry of the day it ended on.
    QCOMPARE(readFile(day2),
             after.toUtf8() + QStringLiteral("0:01:30：青禾vododa 退出\r\n").toUtf8());
    QCOMPARE(readFile(day1), start + before.toUtf8());
}

QTEST_MAIN(TestLogWindow)
#include "test_logwindow.moc"
