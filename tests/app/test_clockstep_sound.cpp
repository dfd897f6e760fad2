// A bell in real time with the real engine and player, while the desktop's clock is stepped
// forward by 5 s in the middle of it past its stop time: the recording of the null sink is
// silent from there on (the bell is not left to repeat through the loudspeakers).
#include "app/application.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/timetext.h"
#include "engine/bellengine.h"
#include "playback/vlcplayer.h"
#include "shell/mainwindow.h"
#include "support/audiocapture.h"
#include "support/soundfixtures.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>

using namespace vododa;
using namespace vododa::test;

namespace {

// The real clock, whose wall reading a test can step as time synchronisation would.
class SteppedClock final : public Clock {
public:
    QDateTime now() const override { return systemClock().now().addMSecs(offset); }
    qint64 monotonicMs() const override { return systemClock().monotonicMs(); }
    qint64 offset = 0;
};

} // namespace

class TestClockStepSound : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Dialogs::setScripted(true); }

    void forwardStepPastTheStopTimeSilencesTheBell()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("music"));
        QVERIFY(writeToneWav(dir.filePath(QStringLiteral("music/bell.wav")), 660, 1.0, -6.0));

        // A 1 s tone repeated until its stop time 6 s after the bell.
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime bellAt =
            QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(),
                                        now.time().second()))
                .addSecs(6);
        const QDateTime stopAt = bellAt.addSecs(6);
        if (bellAt.date() != now.date() || stopAt.addSecs(10).date() != now.date())
            QSKIP("too close to midnight for a bell a few seconds ahead");
        {
            AppSettings s(dir.path());
            s.ensureDefaultIni();
            s.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"), QStringLiteral("测试"));
            Store store(s.storePath());
            QVERIFY(store.prepare());
            QVERIFY(store.addPlan(QStringLiteral("测试")));
            BellRow row;
            row.plan = QStringLiteral("测试");
            row.playtime = timetext(bellAt.time());
            row.playname = QStringLiteral("music/bell.wav");
            row.endtime = timetext(stopAt.time());
            row.endtimeNull = false;
            row.volu = 100;
            row.xq.fill(QStringLiteral("是"));
            row.playqu = QStringLiteral("11111111");
            row.playquNull = false;
            QVERIFY(store.addPoint(row));
        }

        AudioCapture capture(AudioCapture::Mode::KeepsSinkAwake);
        QString error;
        QVERIFY2(capture.start(&error), qPrintable(error));
        capture.mark();
        const qint64 wallAtMark = QDateTime::currentMSecsSinceEpoch();
        const auto at = [&](const QDateTime &t) {
            return (t.toMSecsSinceEpoch() - wallAtMark) / 1000.0;
        };
        const auto waitUntil = [&](double t) {
            while (capture.elapsed() < t)
                QTest::qWait(20);
        };

        SteppedClock clock;
        VlcPlayer player;
        QVERIFY(player.isReady());
        Application app(dir.path(), clock, systemTimers(), &player);
        app.start();
        QCOMPARE(app.engine().daytable().size(), 1);

        // Two seconds into the bell the clock is stepped 5 s forward: its stop time (4 s
        // ahead) is behind the clock now.
        const double stepAt = at(bellAt) + 2.0;
        waitUntil(stepAt);
        clock.offset = 5000;
        waitUntil(stepAt + 4.0);

        const auto onset = capture.onset(-50.0, at(bellAt) - 2.0);
        if (!onset)
            capture.saveWav(QStringLiteral("/tmp/clockstep.wav"));
        QVERIFY2(onset.has_value(), "the bell was not heard");
        QVERIFY2(capture.peakWindowDb(at(bellAt) + 0.2, stepAt - 0.2) > -30.0,
                 "the bell was not heard up to the step");
        // The step is seen at the next tick (at most a second), and the bell stops then.
        QVERIFY2(capture.silentBetween(stepAt + 1.3, capture.recordedUntil(), -60.0),
                 "the bell went on after the clock passed its stop time");
        const QString log = app.log().text();
        QVERIFY2(log.contains(QStringLiteral("：成功停止铃声播放!\r\n")), qPrintable(log));
        QCOMPARE(app.engine().daytable().at(0).state, int(Played));
        app.settings().exitmode = 4;
        app.mainWindow().close();
    }
};

QTEST_MAIN(TestClockStepSound)
#include "test_clockstep_sound.moc"
