// The whole program with its check of the output: a bell on a muted output marks the tray
// icon and is logged until the operator opens the log; a heard bell marks nothing; at the end
// the day's count goes into the day file before the program's last entry.
#include "app/application.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "engine/bellengine.h"
#include "playback/bellringer.h"
#include "playback/heardcheck.h"
#include "playback/vlcplayer.h"
#include "shell/mainwindow.h"
#include "shell/tray.h"
#include "support/soundfixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

bool setMute(bool on)
{
    return QProcess::execute(QStringLiteral("pactl"),
                             {QStringLiteral("set-sink-mute"), QStringLiteral("bellout"),
                              on ? QStringLiteral("1") : QStringLiteral("0")}) == 0;
}

QImage picture(const QIcon &icon)
{
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestHeardBellSound : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Dialogs::setScripted(true); }

    void silentBellMarksTheTrayUntilTheLogIsOpened()
    {
        const QDateTime started = QDateTime::currentDateTime();
        if (started.time() > QTime(23, 59, 0))
            QSKIP("too close to midnight: the day file would change under the test");
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("music"));
        // The tone is written under music/ in the program folder so that the ringer below can be
        // handed the relative path music/bell.wav, the same text the log entries are checked for.
        QVERIFY(writeToneWav(dir.filePath(QStringLiteral("music/bell.wav")), 660, 1.0, -6.0));
        {
            AppSettings s(dir.path());
            // Kept in its own block so this AppSettings is gone before the Application below opens
            // the same folder.
            s.ensureDefaultIni();
        }

        VlcPlayer player;
        QVERIFY(player.isReady());
        {
            // The Application lives only inside this block, so the day file is read below only
            // after it has been destroyed and its closing entries could be written.
            Application app(dir.path(), systemClock(), systemTimers(), &player);
            app.setHeardCheck(true);
            app.start();
            QVERIFY(app.heardCheck());
            QVERIFY(!app.tray().warning());
            const QImage plain = picture(app.tray().icon());

            // Muting just before the ring is what makes the first verdict silent; the output is
            // unmuted right after that verdict, so the second ring below is played on an audible
            // output.
            QVERIFY(setMute(true));
            QSignalSpy judged(app.heardCheck(), &HeardCheck::judged);
            app.ringer()->ringbell(QStringLiteral("music/bell.wav"), QString(),
                                   BellRinger::manualIndex, 100);
            // Each verdict is one emission of judged, so the count reaching 1 means the first bell
            // has been judged; the check may take up to 15 seconds.
            QTRY_COMPARE_WITH_TIMEOUT(judged.size(), 1, 15000);
            QVERIFY(setMute(false));

            QVERIFY(app.tray().warning());
            QVERIFY(app.tray().warningMessage().contains(QStringLiteral("输出已静音")));
            QVERIFY2(app.log().text().contains(
                         QStringLiteral("的铃声无声：输出已静音（music/bell.wav）")),
                     qPrintable(app.log().text()));
            // The icon drawn before the mute is the reference: a marked icon must differ from it
            // in at least one pixel.
            QVERIFY2(picture(app.tray().icon()) != plain, "the tray icon shows no warning");

            // A run-mode change redraws the icon: the mark stays on it.
            app.engine().pausea();
            // After the run-mode change redraws the icon, the tray must still differ from the main
            // window's current icon, which carries no warning mark.
            QVERIFY(app.tray().warning());
            QVERIFY(picture(app.tray().icon()) != picture(app.mainWindow().currentIcon()));
            app.engine().pausea();

            // Opening the log clears the warning, and the tray icon then matches the main window's
            // icon pixel for pixel.
            app.showLog();
            QVERIFY(!app.tray().warning());
            QCOMPARE(picture(app.tray().icon()), picture(app.mainWindow().currentIcon()));

            // A heard bell marks nothing.
            app.ringer()->ringbell(QStringLiteral("music/bell.wav"), QString(),
                                   BellRinger::manualIndex, 100);
            QTRY_COMPARE_WITH_TIMEOUT(judged.size(), 2, 15000);
            // The first argument of the second emission carries the verdict of the bell rung with
            // the output unmuted.
            QCOMPARE(judged.at(1).at(0).value<HeardCheck::Verdict>(), HeardCheck::Verdict::Heard);
            QVERIFY(!app.tray().warning());

            app.settings().exitmode = 4;
            app.mainWindow().close();
        }
        // The day file is log/ plus today's ISO date plus .log under the temporary folder.
        QFile day(dir.filePath(QStringLiteral("log/") + QDate::currentDate().toString(Qt::ISODate) +
                               ".log"));
        QVERIFY(day.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(day.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 3);
        // The next-to-last entry is the day's count: two bells played in this test, one of them
        // silent.
        QVERIFY2(lines.at(lines.size() - 2).endsWith(QStringLiteral("：2 个铃声已播出，1 个无声")),
                 qPrintable(lines.join('\n')));
        QVERIFY(lines.last().endsWith(QStringLiteral("青禾vododa 退出")));
        // Exactly one silent entry: the bell rung with the output unmuted wrote none.
        QVERIFY(lines.filter(QStringLiteral("的铃声无声：输出已静音")).size() == 1);
    }
};

QTEST_MAIN(TestHeardBellSound)
#include "test_heardbell_sound.moc"
