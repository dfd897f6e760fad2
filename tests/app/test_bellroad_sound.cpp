// The road of one bell in real time: the real engine and the real player ring a bell a few
// seconds ahead into the null sink; the recording of the sink's monitor shows the sound
// starting at the bell's second and silent again by its stop time. Also on a sound server
// that suspends an idle output (as desktops do): the sink is asleep when the bell is
// requested, and the recorder does not keep it awake.
#include "app/application.h"
#include "engine/bellengine.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/logbook.h"
#include "shell/mainwindow.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/timetext.h"
#include "playback/vlcplayer.h"
#include "support/audiocapture.h"
#include "support/soundfixtures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

QString pactlOutput(const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    const bool done = p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool sinkSuspended()
{
    return pactlOutput({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
        .contains(QStringLiteral("SUSPENDED"));
}

} // namespace

class TestBellRoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void bellSoundsOnItsSecond_data();
    void bellSoundsOnItsSecond();

private:
    // Loads or unloads the sound server's suspend-on-idle module.
    bool suspendOnIdle(bool on);
    QString suspendModule_; // index of the module we loaded
};

void TestBellRoad::initTestCase()
{
    Dialogs::setScripted(true);
}

bool TestBellRoad::suspendOnIdle(bool on)
{
    bool ok = true;
    if (on && suspendModule_.isEmpty()) {
        suspendModule_ = pactlOutput({QStringLiteral("load-module"), QStringLiteral("module-suspend-on-idle"),
                                      QStringLiteral("timeout=1")},
                                     &ok);
        return ok && !suspendModule_.isEmpty();
    }
    if (!on && !suspendModule_.isEmpty()) {
        pactlOutput({QStringLiteral("unload-module"), suspendModule_}, &ok);
        suspendModule_.clear();
    }
    return ok;
}

void TestBellRoad::bellSoundsOnItsSecond_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("suspendOnIdle");
    QTest::newRow("wav") << "wav" << false;
    QTest::newRow("MIDI") << "mid" << false;
    QTest::newRow("wav, output suspended when idle") << "wav" << true;
    QTest::newRow("MIDI, output suspended when idle") << "mid" << true;
}

void TestBellRoad::bellSoundsOnItsSecond()
{
    QFETCH(QString, kind);
    QFETCH(bool, suspendOnIdle);

    QVERIFY(this->suspendOnIdle(suspendOnIdle));

    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("music"));
    const QString file = dir.filePath(QStringLiteral("music/bell.") + kind);
    if (kind == QLatin1String("wav")) {
        QVERIFY(writeToneWav(file, 660, 1.0, -6.0));
    } else {
        QList<MidiNote> notes;
        for (int i = 0; i < 8; ++i)
            notes.append({72 + (i % 3) * 4, 110, 240});
        QVERIFY(writeMidiFile(file, notes, 0));
    }

    // A bell at a whole second well beyond the lead time (3 s), with a stop time 4 s later.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime bellAt = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second())).addSecs(6);
    const QDateTime requestAt = bellAt.addSecs(-3);
    const QDateTime stopAt = bellAt.addSecs(4);
    if (bellAt.date() != now.date() || stopAt.date() != now.date())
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
        row.playname = QStringLiteral("music/bell.") + kind;
        row.endtime = timetext(stopAt.time());
        row.volu = 100;
        row.xq.fill(QStringLiteral("是"));
        row.playqu = QStringLiteral("01000000");
        QVERIFY(store.addPoint(row));
    }

    // A recorder that keeps the sink awake would make the suspended output a fiction.
    AudioCapture capture(suspendOnIdle ? AudioCapture::Mode::LetsSinkSuspend : AudioCapture::Mode::KeepsSinkAwake);
    QString error;
    QVERIFY2(capture.start(&error), qPrintable(error));
    capture.mark();
    const qint64 wallAtMark = QDateTime::currentMSecsSinceEpoch();
    const auto at = [&](const QDateTime &t) { return (t.toMSecsSinceEpoch() - wallAtMark) / 1000.0; };

    VlcPlayer player;
    QVERIFY(player.isReady());
    Application app(dir.path(), systemClock(), systemTimers(), &player);
    app.start();
    QCOMPARE(app.engine().daytable().size(), 1);
    QCOMPARE(app.engine().nextbell().position, 1);

    const auto waitUntil = [&](double t) {
        while (capture.elapsed() < t)
            QTest::qWait(20);
    };
    if (suspendOnIdle) {
        // Asleep before the bell is requested, while recording...
        QTRY_VERIFY_WITH_TIMEOUT(sinkSuspended() || capture.elapsed() > at(requestAt) - 0.3, 4000);
        QVERIFY2(sinkSuspended(), "the sink did not suspend before the bell was requested");
        QVERIFY(capture.sinkSuspended());
        // ...and woken during the lead time, ahead of the bell.
        waitUntil(at(bellAt) - 0.5);
        QVERIFY2(!sinkSuspended(), "the sink still sleeps half a second before the bell");
    }

    // Wait until a little after the stop time.
    waitUntil(at(stopAt) + 1.0);

    const auto onset = capture.onset(-50.0, at(bellAt) - 2.0);
    if (!onset)
        capture.saveWav(QStringLiteral("/tmp/bellroad-%1.wav").arg(kind));
    QVERIFY2(onset.has_value(), "the bell was not heard");
    const double late = *onset - at(bellAt);
    qInfo("%s%s: sound began %+.0f ms from the bell's second", qPrintable(kind),
          suspendOnIdle ? " (suspend on idle)" : "", late * 1000);
    QVERIFY2(late > -0.05 && late < 0.3, qPrintable(QStringLiteral("onset %1 ms").arg(late * 1000)));
    // Nothing was heard while the bell was requested and readied.
    QVERIFY(capture.silentBetween(at(requestAt) - 0.5, at(bellAt) - 0.05));

    // Heard through the bell, silent from the stop time on (the fade ends there).
    QVERIFY(capture.peakWindowDb(at(bellAt) + 0.1, at(stopAt) - 1.0) > -30.0);
    QVERIFY(capture.silentBetween(at(stopAt) + 0.25, capture.recordedUntil(), -60.0));

    QCOMPARE(app.engine().daytable().at(0).state, int(Played));
    QCOMPARE(app.lastZoneMask(), QStringLiteral("01000000"));
    const QString log = app.log().text();
    QVERIFY2(log.contains(timetext(bellAt.time()) + QStringLiteral(":铃声播放成功！\r\n")), qPrintable(log));
    QVERIFY2(log.contains(timetext(stopAt.time()) + QStringLiteral("：成功停止铃声播放!\r\n")), qPrintable(log));
    app.settings().exitmode = 4;
    app.mainWindow().close();
}

QTEST_MAIN(TestBellRoad)
#include "test_bellroad_sound.moc"
