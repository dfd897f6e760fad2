// Bells rung through the real player and heard on the PulseAudio null sink: a folder plays
// through its playlist, a bell with a stop time repeats its file, a bell without one plays it
// once, a missing target stays silent, a player error is logged, and a new bell starts at its
// own level.
#include "core/logbook.h"
#include "core/settings.h"
#include "playback/bellringer.h"
#include "playback/playlists.h"
#include "playback/vlcplayer.h"
#include "support/audiocapture.h"
#include "support/soundfixtures.h"
#include "support/virtualclock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace vododa;
using namespace vododa::test;

namespace {

constexpr double TonePeakDb = -6.0;
constexpr double ToneRmsDb = TonePeakDb - 3.0103; // the fixture tones at full volume
constexpr double HeardDb = -60.0;

const QString played = QStringLiteral("8:00:00:铃声播放成功！\r\n");
const QString failed = QStringLiteral("8:00:00:铃声播放失败!请检查下列文件:");
const QString playerError = QStringLiteral(
    "播放器产生错误，可能是音乐文件丢失或格式不对造成的！请检查下一行显示的的音乐文件");

class Host final : public RingHost {
public:
    int entryCount() const override { return 3; }
    void markPlayed(int index) override { marked << index; }
    void armStopWatch(const QString &stoptime) override { this->stoptime = stoptime; }
    void applyLockedVolume() override { }

    QList<int> marked;
    QString stoptime;
};

} // namespace

class TestBellRingerSound : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void folderPlaysThroughItsPlaylist();
    void stopTimeDecidesRepeating_data();
    void stopTimeDecidesRepeating();
    void missingFileStaysSilent();
    void playerErrorIsLogged();
    void newBellStartsAtItsOwnLevel();

private:
    QString home() const { return home_.path(); }
    // Waits until the player stopped by itself and the sink has rendered what it played.
    void waitUntilDone(int timeoutMs);

    QTemporaryDir home_;
    AudioCapture capture_;
    std::unique_ptr<VirtualClock> clock_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<LogBook> log_;
    std::unique_ptr<VlcPlayer> player_;
    std::unique_ptr<PlaylistMaker> playlists_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<BellRinger> ringer_;
};

void TestBellRingerSound::initTestCase()
{
    QVERIFY(home_.isValid());
    QVERIFY(QDir().mkpath(home() + "/music"));
    QVERIFY(QDir().mkpath(home() + "/tunes"));
    QVERIFY(writeToneWav(home() + "/tunes/low.wav", 440, 0.8, TonePeakDb));
    QVERIFY(writeToneWav(home() + "/tunes/high.wav", 880, 0.8, TonePeakDb));
    QVERIFY(writeToneWav(home() + "/music/short.wav", 660, 0.5, TonePeakDb));
    QVERIFY(writeToneWav(home() + "/music/a440.wav", 440, 1.0, TonePeakDb));
    QVERIFY(writeToneWav(home() + "/music/b880.wav", 880, 1.0, TonePeakDb));
    // Not a sound at all, named like one: the player cannot open it.
    QFile garbage(home() + "/music/garbage.mp3");
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray("这不是音乐。This is a text file, not music.\n").repeated(200));
    garbage.close();

    QString why;
    QVERIFY2(capture_.start(&why), qPrintable(why));
}

void TestBellRingerSound::init()
{
    clock_ = std::make_unique<VirtualClock>(QDateTime(QDate(2026, 3, 2), QTime(8, 0, 0)));
    settings_ = std::make_unique<AppSettings>(home());
    log_ = std::make_unique<LogBook>(*clock_);
    player_ = std::make_unique<VlcPlayer>();
    QVERIFY(player_->isReady());
    player_->setAutoStart(true);
    playlists_ = std::make_unique<PlaylistMaker>(*settings_, *log_, *clock_);
    host_ = std::make_unique<Host>();
    ringer_ = std::make_unique<BellRinger>(*settings_, *log_, *player_, *playlists_, *host_);
}

void TestBellRingerSound::cleanup()
{
    if (QTest::currentTestFailed()) {
        const QString path = QStringLiteral("%1/bellringer_sound_%2.wav")
                                 .arg(QStringLiteral(VODODA_BINARY_DIR),
                                      QString::fromLatin1(QTest::currentTestFunction()));
        if (capture_.saveWav(path))
            qWarning("recording kept in %s", qPrintable(path));
    }
    ringer_.reset();
    host_.reset();
    playlists_.reset();
    player_.reset();
    // The next test starts on a player of its own once this one has been let go entirely
    // (the program has one player for its life; here libVLC would unload behind the next).
    QVERIFY(VlcPlayer::waitForClosedSessions(10000));
    log_.reset();
    settings_.reset();
    clock_.reset();
    QTest::qWait(100);
}

void TestBellRingerSound::waitUntilDone(int timeoutMs)
{
    QTRY_COMPARE_WITH_TIMEOUT(player_->playState(), 0, timeoutMs);
    const double until = capture_.elapsed() + 0.3;
    QTRY_VERIFY(capture_.recordedUntil() >= until);
}

void TestBellRingerSound::folderPlaysThroughItsPlaylist()
{
    capture_.mark();
    ringer_->ringbell(QStringLiteral("tunes/"), QString(), 2, 100);
    QCOMPARE(player_->source(), settings_->playlistPath(1));
    QCOMPARE(log_->text(), played);
    QCOMPARE(host_->marked, QList<int>{2});

    // The playlist's order is the folder's listing order; the tones follow it.
    QFile list(settings_->playlistPath(1));
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = list.readAll().split('\n');
    QCOMPARE(lines.size(), 3);
    const double first = lines.at(0).contains("low.wav") ? 440 : 880;
    const double second = first == 440 ? 880 : 440;

    waitUntilDone(8000);
    const auto start = capture_.onset(HeardDb);
    const auto end = capture_.lastSound(HeardDb);
    QVERIFY(start && end);
    QVERIFY2(*end - *start > 1.5, qPrintable(QString::number(*end - *start)));
    QCOMPARE(std::round(capture_.zeroCrossingFrequency(*start + 0.2, *start + 0.6)), first);
    QCOMPARE(std::round(capture_.zeroCrossingFrequency(*end - 0.6, *end - 0.2)), second);
    QVERIFY(std::abs(capture_.rmsDb(*start + 0.2, *start + 0.6) - ToneRmsDb) < 1.5);
}

void TestBellRingerSound::stopTimeDecidesRepeating_data()
{
    QTest::addColumn<QString>("stoptime");
    QTest::addColumn<bool>("repeats");
    QTest::newRow("stop time: repeats until stopped") << "8:05:00" << true;
    QTest::newRow("no stop time: plays once") << "" << false;
}

void TestBellRingerSound::stopTimeDecidesRepeating()
{
    QFETCH(QString, stoptime);
    QFETCH(bool, repeats);

    capture_.mark();
    ringer_->ringbell(QStringLiteral("music/short.wav"), stoptime, 1000, 100);
    QCOMPARE(host_->stoptime, stoptime);
    QVERIFY(host_->marked.isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(capture_.onset(HeardDb).has_value(), 5000);
    const double start = *capture_.onset(HeardDb);
    // The file is half a second long: look well past its third end.
    QTRY_VERIFY_WITH_TIMEOUT(capture_.recordedUntil() > start + 2.0, 5000);
    if (repeats) {
        QCOMPARE(player_->playState(), int(MediaPlayer::Playing));
        // Still sounding past three lengths of the file, and it is the file's tone at its
        // level. (Measured as the tone's share of what sounds and the loudest stretch, not
        // as an average, which any pause between two repetitions would thin out.)
        const auto last = capture_.lastSound(HeardDb, start);
        QVERIFY(last && *last > start + 1.9);
        const double from = start + 1.2, to = start + 2.0;
        const double loudest = capture_.peakWindowDb(from, to, 0.05);
        QVERIFY2(std::abs(loudest - ToneRmsDb) < 1.5, qPrintable(QString::number(loudest)));
        // Taken frame by frame: each repetition starts at a phase of its own, and over one long
        // window the repetitions would partly cancel out however well they play.
        QList<double> shares;
        for (double t = from; t + 0.1 <= to + 1e-9; t += 0.1) {
            if (capture_.rmsDb(t, t + 0.1) > HeardDb)
                shares << capture_.toneDb(660, t, t + 0.1) - capture_.rmsDb(t, t + 0.1);
        }
        QVERIFY2(shares.size() >= 4, qPrintable(QString::number(shares.size())));
        std::sort(shares.begin(), shares.end());
        const double share = shares.at(shares.size() / 2);
        QVERIFY2(share > -6.0,
                 qPrintable(QString::number(share))); // another tone reads -20 dB or less
        player_->stop();
    } else {
        QVERIFY(capture_.silentBetween(start + 0.7, start + 2.0));
        QCOMPARE(player_->playState(), 0);
    }
    QCOMPARE(log_->text(), played);
}

void TestBellRingerSound::missingFileStaysSilent()
{
    capture_.mark();
    ringer_->ringbell(QStringLiteral("music/gone.wav"), QStringLiteral("8:05:00"), 1, 100);
    QCOMPARE(log_->text(), failed + "music/gone.wav\r\n");
    QVERIFY(host_->marked.isEmpty());
    QVERIFY(host_->stoptime.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(capture_.recordedUntil() > 1.0, 5000);
    QVERIFY(capture_.silentBetween(0.0, 1.0));
    QCOMPARE(player_->playState(), 0);
}

void TestBellRingerSound::playerErrorIsLogged()
{
    capture_.mark();
    ringer_->ringbell(QStringLiteral("music/garbage.mp3"), QString(), 1, 100);
    QCOMPARE(log_->text().left(played.size()), played);
    QTRY_VERIFY_WITH_TIMEOUT(log_->text().contains(playerError), 5000);
    QCOMPARE(log_->text(), played + "8:00:00：" + playerError + "\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(capture_.recordedUntil() > 1.0, 5000);
    QVERIFY(capture_.silentBetween(0.0, 1.0));
    // The bell was started and stays marked.
    QCOMPARE(host_->marked, QList<int>{1});
}

void TestBellRingerSound::newBellStartsAtItsOwnLevel()
{
    // A loud bell with a stop time is playing when a quiet one replaces it: the quiet bell is
    // heard at its own level from its first sound on. (The order in which the ringer gives
    // the player level and source is pinned by test_bellringer; this player starts a source
    // a little after it is given, so the order alone is not audible here.)
    ringer_->ringbell(QStringLiteral("music/a440.wav"), QStringLiteral("8:05:00"), 1000, 100);
    QTRY_COMPARE_WITH_TIMEOUT(player_->playState(), int(MediaPlayer::Playing), 5000);
    QTest::qWait(600);

    capture_.mark();
    ringer_->ringbell(QStringLiteral("music/b880.wav"), QString(), 1000, 25);
    waitUntilDone(6000);

    const double quietDb = ToneRmsDb + (40 * 25 - 4020) / 100.0; // -30.2 dB below full
    // Strongest 880 Hz in any 50 ms stretch after the change, and its level in the middle.
    double loudest = AudioCapture::SilenceDb;
    for (double t = 0.0; t < 1.5; t += 0.025)
        loudest = std::max(loudest, capture_.toneDb(880, t, t + 0.05));
    const auto end = capture_.lastSound(HeardDb);
    QVERIFY(end);
    const double middle = capture_.toneDb(880, *end - 0.7, *end - 0.3);
    QVERIFY2(std::abs(middle - quietDb) < 2.0, qPrintable(QString::number(middle)));
    QVERIFY2(loudest < quietDb + 3.0, qPrintable(QString::number(loudest)));
}

QTEST_GUILESS_MAIN(TestBellRingerSound)
#include "test_bellringer_sound.moc"
