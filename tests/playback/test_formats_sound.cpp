// Music in today's formats rung as a bell through the real player and heard on the PulseAudio
// null sink: an Ogg Vorbis and a FLAC file made by sox from a tone play as a .wav does.
#include "core/logbook.h"
#include "core/settings.h"
#include "playback/bellringer.h"
#include "playback/playlists.h"
#include "playback/vlcplayer.h"
#include "support/audiocapture.h"
#include "support/soundfixtures.h"
#include "support/virtualclock.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace vododa;
using namespace vododa::test;

namespace {

constexpr double TonePeakDb = -6.0;
constexpr double ToneRmsDb = TonePeakDb - 3.0103;
constexpr double HeardDb = -60.0;

class Host final : public RingHost {
public:
    int entryCount() const override { return 3; }
    void markPlayed(int index) override { marked << index; }
    void armStopWatch(const QString &) override { }
    void applyLockedVolume() override { }
    QList<int> marked;
};

} // namespace

class TestFormatsSound : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void todaysFormatsPlay_data();
    void todaysFormatsPlay();

private:
    QTemporaryDir home_;
    AudioCapture capture_;
};

void TestFormatsSound::initTestCase()
{
    QVERIFY(home_.isValid());
    const QString music = home_.filePath(QStringLiteral("music"));
    QVERIFY(QDir().mkpath(music));
    QVERIFY(writeToneWav(music + "/tone.wav", 440, 1.0, TonePeakDb));
    // sox encodes: Ogg Vorbis at its default quality, FLAC losslessly.
    for (const char *name : {"tone.ogg", "TONE.FLAC"}) {
        QProcess sox;
        sox.start(QStringLiteral("sox"), {music + "/tone.wav", music + "/" + QLatin1String(name)});
        QVERIFY2(sox.waitForFinished(60000), "sox did not finish");
        QVERIFY2(sox.exitCode() == 0, sox.readAllStandardError().constData());
        QVERIFY(QFileInfo(music + "/" + QLatin1String(name)).size() > 1000);
    }
    QString why;
    QVERIFY2(capture_.start(&why), qPrintable(why));
}

void TestFormatsSound::todaysFormatsPlay_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("ogg") << "music/tone.ogg";
    QTest::newRow("flac, named in capitals") << "music/TONE.FLAC";
}

void TestFormatsSound::todaysFormatsPlay()
{
    QFETCH(QString, target);

    VirtualClock clock(QDateTime(QDate(2026, 3, 2), QTime(8, 0, 0)));
    AppSettings settings(home_.path());
    LogBook log(clock);
    Host host;
    {
        VlcPlayer player;
        QVERIFY(player.isReady());
        player.setAutoStart(true);
        PlaylistMaker playlists(settings, log, clock);
        BellRinger ringer(settings, log, player, playlists, host);

        capture_.mark();
        ringer.ringbell(target, QString(), 1, 100);
        QCOMPARE(log.text(), QStringLiteral("8:00:00:铃声播放成功！\r\n"));
        QCOMPARE(host.marked, QList<int>{1});
        QTRY_COMPARE_WITH_TIMEOUT(player.playState(), 0, 10000);
        const double until = capture_.elapsed() + 0.3;
        QTRY_VERIFY_WITH_TIMEOUT(capture_.recordedUntil() >= until, 5000);

        // The file's tone, at its level, for about its length.
        const auto start = capture_.onset(HeardDb);
        const auto end = capture_.lastSound(HeardDb);
        QVERIFY2(start && end, "nothing was heard");
        QVERIFY2(std::abs(*end - *start - 1.0) < 0.2, qPrintable(QString::number(*end - *start)));
        QCOMPARE(std::round(capture_.zeroCrossingFrequency(*start + 0.2, *start + 0.8)), 440.0);
        const double level = capture_.rmsDb(*start + 0.2, *start + 0.8);
        QVERIFY2(std::abs(level - ToneRmsDb) < 1.5, qPrintable(QString::number(level)));
        QVERIFY(log.text().indexOf(QStringLiteral("错误")) < 0);
    }
    // The next row starts on a player of its own once this one has been let go entirely.
    QVERIFY(VlcPlayer::waitForClosedSessions(10000));
}

QTEST_GUILESS_MAIN(TestFormatsSound)
#include "test_formats_sound.moc"
