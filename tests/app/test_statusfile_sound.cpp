// The whole program after a few real bells, one of them on a muted output: log/vododa.prom
// read back by the parser of prometheus_client, and `vododa --status` on the same folder,
// both with the right counts and verdicts; the file says vododa_up 0 once the program ends.
#include "app/application.h"
#include "app/singleinstance.h"
#include "app/statusfile.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "engine/bellengine.h"
#include "playback/bellringer.h"
#include "playback/heardcheck.h"
#include "playback/vlcplayer.h"
#include "shell/mainwindow.h"
#include "support/bellprogram.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;
using namespace Qt::StringLiterals;

namespace {

bool setMute(bool on)
{
    return QProcess::execute(u"pactl"_s,
                             {u"set-sink-mute"_s, u"bellout"_s, on ? u"1"_s : u"0"_s}) == 0;
}

// The samples of a Prometheus text file as the parser of prometheus_client reads them.
QJsonObject promSamples(const QString &path)
{
    QProcess parse;
    parse.start(u"/usr/bin/python3"_s,
                {QStringLiteral(VODODA_SOURCE_DIR "/tests/app/promsamples.py"), path});
    if (!parse.waitForFinished(60000) || parse.exitCode() != 0) {
        qWarning() << parse.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(parse.readAllStandardOutput())
        .object()
        .value(u"samples"_s)
        .toObject();
}

} // namespace

class TestStatusFileSound : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Dialogs::setScripted(true);
        // A desktop of this test's own: copies are told apart per account and desktop, and
        // other tests running at the same time under this account hold copies of their own.
        qputenv("WAYLAND_DISPLAY",
                "vododa-test-" + QByteArray::number(QCoreApplication::applicationPid()));
    }

    void figuresAfterRealBells()
    {
        const QDateTime started = QDateTime::currentDateTime();
        if (started.time() < QTime(0, 1) || started.time() > QTime(23, 58))
            QSKIP("too close to midnight: the day's file would change under the test");
        QTemporaryDir dir;
        // The next bell is tomorrow's first minute.
        QVERIFY(makeBellFolder(dir.path(), {{u"作息"_s, {QTime(0, 0, 30)}}}, u"作息"_s));
        const qint64 nextBell =
            QDateTime(started.date().addDays(1), QTime(0, 0, 30)).toSecsSinceEpoch();
        // The program holds its folder's lock, as it does when started from main().
        SingleInstance copy(dir.path());
        QVERIFY(copy.acquire());

        VlcPlayer player;
        QVERIFY(player.isReady());
        QString prom;
        QDateTime lastBell;
        {
            Application app(dir.path(), systemClock(), systemTimers(), &player);
            app.setHeardCheck(true);
            app.start();
            QVERIFY(app.statusFile());
            prom = app.statusFile()->path();
            QCOMPARE(prom, dir.filePath(u"log/vododa.prom"_s));

            // Written at start: no bell yet, the next one known.
            QJsonObject s = promSamples(prom);
            QCOMPARE(s.value(u"vododa_up"_s).toDouble(), 1.0);
            QCOMPARE(s.value(u"vododa_bells_today{state=started}"_s).toDouble(), 0.0);
            QCOMPARE(s.value(u"vododa_next_bell_timestamp_seconds"_s).toDouble(), double(nextBell));
            QVERIFY(!s.contains(u"vododa_last_bell_timestamp_seconds"_s));

            // Three bells: heard, muted, heard.
            QSignalSpy judged(app.heardCheck(), &HeardCheck::judged);
            for (int i = 0; i < 3; ++i) {
                if (i == 1)
                    QVERIFY(setMute(true));
                app.ringer()->ringbell(u"music/bell.wav"_s, QString(), BellRinger::manualIndex,
                                       100);
                QTRY_COMPARE_WITH_TIMEOUT(judged.size(), i + 1, 15000);
                if (i == 1)
                    QVERIFY(setMute(false));
                // Each verdict is in the file at once.
                s = promSamples(prom);
                QCOMPARE(s.value(u"vododa_bells_today{state=started}"_s).toDouble(), i + 1.0);
                QCOMPARE(s.value(u"vododa_last_bell_silent"_s).toDouble(), i == 1 ? 1.0 : 0.0);
            }
            QCOMPARE(judged.at(1).at(0).value<HeardCheck::Verdict>(), HeardCheck::Verdict::Silent);
            lastBell = app.heardCheck()->judgedBellAt();

            s = promSamples(prom);
            QCOMPARE(s.value(u"vododa_up"_s).toDouble(), 1.0);
            QCOMPARE(s.value(u"vododa_bells_today{state=started}"_s).toDouble(), 3.0);
            QCOMPARE(s.value(u"vododa_bells_today{state=heard}"_s).toDouble(), 2.0);
            QCOMPARE(s.value(u"vododa_bells_today{state=silent}"_s).toDouble(), 1.0);
            QCOMPARE(s.value(u"vododa_last_bell_silent"_s).toDouble(), 0.0);
            QCOMPARE(s.value(u"vododa_last_bell_timestamp_seconds"_s).toDouble(),
                     double(lastBell.toSecsSinceEpoch()));
            QCOMPARE(s.value(u"vododa_next_bell_timestamp_seconds"_s).toDouble(), double(nextBell));
            // A heard bell goes to the day file only, not to the operator's log.
            QVERIFY(!app.log().text().contains(u"已听到"_s));

            // The command line reads the same figures from the day file.
            QVERIFY(app.log().flushDayFiles(10000));
            QProcess status;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"VODODA_HOME"_s, dir.path());
            env.remove(u"QT_QPA_PLATFORM"_s);
            status.setProcessEnvironment(env);
            status.start(QStringLiteral(VODODA_PROGRAM), {u"--status"_s});
            QVERIFY(status.waitForFinished(60000));
            QCOMPARE(status.exitCode(), 1); // a silent bell today
            const QJsonObject o = QJsonDocument::fromJson(status.readAllStandardOutput()).object();
            const QJsonObject bells = o.value(u"bells"_s).toObject();
            QCOMPARE(bells.value(u"started"_s).toInt(), 3);
            QCOMPARE(bells.value(u"heard"_s).toInt(), 2);
            QCOMPARE(bells.value(u"silent"_s).toInt(), 1);
            QCOMPARE(o.value(u"last_bell"_s).toObject().value(u"verdict"_s).toString(), u"heard"_s);
            QCOMPARE(o.value(u"last_bell"_s).toObject().value(u"at"_s).toString(),
                     lastBell.toString(u"yyyy-MM-ddTHH:mm:ss"_s));
            QCOMPARE(o.value(u"next_bell"_s).toObject().value(u"at"_s).toString(),
                     started.date().addDays(1).toString(Qt::ISODate) + u"T00:00:30"_s);
            QCOMPARE(o.value(u"running"_s).toBool(), true);
            QCOMPARE(o.value(u"plan"_s).toString(), u"作息"_s);
            QCOMPARE(o.value(u"mode"_s).toString(), u"normal"_s);

            // What the copy runs is what --status says: paused in the window, it is paused
            // there too, at once.
            app.engine().pausea();
            status.start(QStringLiteral(VODODA_PROGRAM), {u"--status"_s});
            QVERIFY(status.waitForFinished(60000));
            const QJsonObject paused =
                QJsonDocument::fromJson(status.readAllStandardOutput()).object();
            QCOMPARE(paused.value(u"mode"_s).toString(), u"paused"_s);
            QVERIFY(paused.value(u"warning"_s).isNull());
            QCOMPARE(promSamples(prom).value(u"vododa_paused"_s).toDouble(), 1.0);
            app.engine().pausea();
            QVERIFY(QFile::exists(dir.filePath(u"log/running.json"_s)));

            app.settings().exitmode = 4;
            app.mainWindow().close();
        }
        const QJsonObject end = promSamples(prom);
        QCOMPARE(end.value(u"vododa_up"_s).toDouble(), 0.0);
        QVERIFY(!QFile::exists(dir.filePath(u"log/running.json"_s)));
        QCOMPARE(end.value(u"vododa_bells_today{state=started}"_s).toDouble(), 3.0);

        // A new start the same day counts the bells of the earlier run from the day file.
        {
            Application again(dir.path(), systemClock(), systemTimers(), &player);
            again.setHeardCheck(true);
            again.start();
            const QJsonObject s = promSamples(prom);
            QCOMPARE(s.value(u"vododa_up"_s).toDouble(), 1.0);
            QCOMPARE(s.value(u"vododa_bells_today{state=heard}"_s).toDouble(), 2.0);
            QCOMPARE(s.value(u"vododa_bells_today{state=silent}"_s).toDouble(), 1.0);
            again.settings().exitmode = 4;
            again.mainWindow().close();
        }
    }
};

QTEST_MAIN(TestStatusFileSound)
#include "test_statusfile_sound.moc"
