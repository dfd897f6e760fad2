// Bells rung through the real player on the PulseAudio null sink, each listened to at the
// output: a normal bell is heard and logs nothing more; a muted output, an output at 2 %, a
// file of silence, an output removed as the bell starts and a missing sound server each give a
// silent bell with its reason in the log; programs and streams are counted, not judged; and
// twenty normal bells in a row with the CPU busy are all heard.
#include "core/logbook.h"
#include "core/settings.h"
#include "playback/bellringer.h"
#include "playback/belltally.h"
#include "playback/heardcheck.h"
#include "playback/playlists.h"
#include "playback/vlcplayer.h"
#include "support/ringfixtures.h"
#include "support/soundfixtures.h"
#include "support/virtualclock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vododa;
using namespace vododa::test;

namespace {

// Success line for a bell started at 8:00:00; a heard bell adds nothing after it.
const QString played = QStringLiteral("8:00:00:铃声播放成功！\r\n");

class Host final : public RingHost {
public:
    int entryCount() const override { return 3; }
    void markPlayed(int) override { }
    void armStopWatch(const QString &) override { }
    void applyLockedVolume() override { }
};

// True only if pactl finishes within ten seconds, exits normally and returns code 0. A timeout
// counts as failure.
bool pactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// How the output is spoilt before the bell rings.
enum class Spoil { Nothing, Mute, TwoPercent, RemoveSink, NoServer };

} // namespace

// Every test rings through a real player with a HeardCheck attached, on the null sink bellout.
// cleanup puts bellout back, unmuted and at 100 %, whatever a test did to it.
class TestHeardCheckSound : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void verdict_data();
    void verdict();
    void programsAndStreamsAreCountedNotJudged();
    void playlistsNamingAStreamAreNotJudged_data();
    void playlistsNamingAStreamAreNotJudged();
    void aPipeNamedLikeAPlaylistIsNotWaitedOn();
    void twentyBellsWithTheCpuBusyAreAllHeard();
    void dayCountGoesToTheDayFile();

private:
    QString home() const { return home_.path(); }
    // Rings target and waits for its verdict.
    void ringAndJudge(const QString &target, HeardCheck::Verdict *verdict,
                      HeardCheck::Reason *reason, QString *line);

    QTemporaryDir home_;
    std::unique_ptr<VirtualClock> clock_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<LogBook> log_;
    std::unique_ptr<VlcPlayer> player_;
    std::unique_ptr<PlaylistMaker> playlists_;
    std::unique_ptr<RecordingHost> host_;
    std::unique_ptr<BellRinger> ringer_;
    // Built after the ringer and attached to it in init. The no-server row replaces it.
    std::unique_ptr<HeardCheck> heard_;
};

void TestHeardCheckSound::initTestCase()
{
    QVERIFY(home_.isValid());
    QVERIFY(QDir().mkpath(home() + "/music"));
    // Same tone and length at −6 dB and at −30 dB peak; the quiet one must still be judged heard.
    QVERIFY(writeToneWav(home() + "/music/bell.wav", 660, 1.5, -6.0));
    QVERIFY(writeToneWav(home() + "/music/quiet.wav", 660, 1.5, -30.0));
    // Digital silence the length of a bell: the file plays, nothing is heard.
    QVERIFY(writeToneWav(home() + "/music/silence.wav", 660, 5.0, -400.0));
    // A program target that exits at once with success.
    writeFile(home() + "/tools/ring.sh", "#!/bin/sh\nexit 0\n", true);
}

void TestHeardCheckSound::init()
{
    clock_ = std::make_unique<VirtualClock>(QDateTime(QDate(2026, 3, 2), QTime(8, 0, 0)));
    settings_ = std::make_unique<AppSettings>(home());
    log_ = std::make_unique<LogBook>(*clock_);
    player_ = std::make_unique<VlcPlayer>();
    QVERIFY(player_->isReady());
    player_->setAutoStart(true);
    playlists_ = std::make_unique<PlaylistMaker>(*settings_, *log_, *clock_);
    host_ = std::make_unique<RecordingHost>();
    ringer_ = std::make_unique<BellRinger>(*settings_, *log_, *player_, *playlists_, *host_);
    // Writes through the same log and clock, so its lines also start with the 8:00:00 stamp.
    heard_ = std::make_unique<HeardCheck>(*log_, *clock_);
    ringer_->setHeardCheck(heard_.get());
}

void TestHeardCheckSound::cleanup()
{
    // heard_ goes first, then the ringer that was given its pointer.
    heard_.reset();
    ringer_.reset();
    host_.reset();
    playlists_.reset();
    player_.reset();
    // The player's sessions must be closed before the next test builds a new player.
    QVERIFY(VlcPlayer::waitForClosedSessions(10000));
    log_.reset();
    settings_.reset();
    clock_.reset();
    // The output as the next test expects it.
    if (QProcess::execute(QStringLiteral("sh"),
                          {QStringLiteral("-c"),
                           QStringLiteral("pactl list short sinks | grep -q bellout")}) != 0) {
        QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                       QStringLiteral("sink_name=bellout"), QStringLiteral("norewinds=1")}));
    }
    // bellout becomes the default again so the next player outputs there. It is then unmuted and
    // set to 100 %, undoing the mute and 2 % rows.
    QVERIFY(pactl({QStringLiteral("set-default-sink"), QStringLiteral("bellout")}));
    QVERIFY(
        pactl({QStringLiteral("set-sink-mute"), QStringLiteral("bellout"), QStringLiteral("0")}));
    QVERIFY(pactl(
        {QStringLiteral("set-sink-volume"), QStringLiteral("bellout"), QStringLiteral("100%")}));
}

void TestHeardCheckSound::ringAndJudge(const QString &target, HeardCheck::Verdict *verdict,
                                       HeardCheck::Reason *reason, QString *line)
{
    // The spy is set up before ringing, so a verdict emitted during ringbell itself is also
    // caught.
    QSignalSpy judged(heard_.get(), &HeardCheck::judged);
    ringer_->ringbell(target, QString(), 1, 100);
    // Waits for the one verdict for the checker's listening window plus ten seconds. The signal's
    // arguments are verdict, reason and log line, in that order.
    QTRY_COMPARE_WITH_TIMEOUT(judged.size(), 1, heard_->windowMs() + 10000);
    *verdict = judged.at(0).at(0).value<HeardCheck::Verdict>();
    *reason = judged.at(0).at(1).value<HeardCheck::Reason>();
    *line = judged.at(0).at(2).toString();
}

void TestHeardCheckSound::verdict_data()
{
    QTest::addColumn<QString>("file");
    // Enums travel as int columns and are cast back to compare.
    QTest::addColumn<int>("spoil");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("reasonText");

    const auto heard = int(HeardCheck::Verdict::Heard);
    const auto silent = int(HeardCheck::Verdict::Silent);
    QTest::newRow("normal bell") << "music/bell.wav" << int(Spoil::Nothing) << heard
                                 << int(HeardCheck::Reason::None) << QString();
    QTest::newRow("quiet recording, still heard")
        << "music/quiet.wav" << int(Spoil::Nothing) << heard << int(HeardCheck::Reason::None)
        << QString();
    QTest::newRow("output muted") << "music/bell.wav" << int(Spoil::Mute) << silent
                                  << int(HeardCheck::Reason::Muted) << QStringLiteral("输出已静音");
    QTest::newRow("output at 2 %")
        << "music/bell.wav" << int(Spoil::TwoPercent) << silent
        << int(HeardCheck::Reason::LowVolume) << QStringLiteral("输出音量为 2%");
    QTest::newRow("file of silence")
        << "music/silence.wav" << int(Spoil::Nothing) << silent << int(HeardCheck::Reason::NoSound)
        << QStringLiteral("没有声音到达输出");
    // Unloading the null-sink module removes bellout until cleanup loads it again.
    QTest::newRow("output removed")
        << "music/bell.wav" << int(Spoil::RemoveSink) << silent << int(HeardCheck::Reason::NoDevice)
        << QStringLiteral("没有输出设备");
    // Gives the same NoDevice reason as a removed output, reached by pointing the checker at a
    // socket where no server listens.
    QTest::newRow("no sound server")
        << "music/bell.wav" << int(Spoil::NoServer) << silent << int(HeardCheck::Reason::NoDevice)
        << QStringLiteral("没有输出设备");
}

void TestHeardCheckSound::verdict()
{
    QFETCH(QString, file);
    QFETCH(int, spoil);
    QFETCH(int, verdict);
    QFETCH(int, reason);
    QFETCH(QString, reasonText);

    switch (Spoil(spoil)) {
    case Spoil::Nothing:
        break;
    case Spoil::Mute:
        QVERIFY(pactl(
            {QStringLiteral("set-sink-mute"), QStringLiteral("bellout"), QStringLiteral("1")}));
        break;
    case Spoil::TwoPercent:
        QVERIFY(pactl(
            {QStringLiteral("set-sink-volume"), QStringLiteral("bellout"), QStringLiteral("2%")}));
        break;
    case Spoil::RemoveSink:
        QVERIFY(pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}));
        break;
    case Spoil::NoServer:
        // The checker is rebuilt with a server address under the temporary folder where nothing
        // listens, and the ringer is pointed at the new checker.
        heard_ = std::make_unique<HeardCheck>(*log_, *clock_,
                                              QStringLiteral("unix:") + home() + "/no-server");
        ringer_->setHeardCheck(heard_.get());
        break;
    }

    HeardCheck::Verdict got = HeardCheck::Verdict::NotJudged;
    HeardCheck::Reason why = HeardCheck::Reason::None;
    QString line;
    ringAndJudge(file, &got, &why, &line);

    QCOMPARE(int(got), verdict);
    QCOMPARE(int(why), reason);
    // Every judged bell counts as played, whether heard or not.
    QCOMPARE(heard_->played(), 1);
    if (got == HeardCheck::Verdict::Heard) {
        // A heard bell adds nothing to the operator's log.
        QCOMPARE(line, QString());
        QCOMPARE(heard_->silent(), 0);
        QCOMPARE(log_->text(), played);
        return;
    }
    QCOMPARE(heard_->silent(), 1);
    // The checker's line holds the reason text and the target as given. The log holds the same
    // text after the time and a full-width colon.
    const QString expected = QStringLiteral("8:00:00 的铃声无声：%1（%2）").arg(reasonText, file);
    QCOMPARE(line, expected);
    QVERIFY2(log_->text().contains(QStringLiteral("8:00:00：") + expected + QStringLiteral("\r\n")),
             qPrintable(log_->text()));
}

void TestHeardCheckSound::programsAndStreamsAreCountedNotJudged()
{
    QSignalSpy judged(heard_.get(), &HeardCheck::judged);
    ringer_->ringbell(QStringLiteral("tools/ring.sh"), QString(), 1, 100);
    // A stream that never answers: the player fails, but no verdict is made on its sound.
    ringer_->ringbell(QStringLiteral("http://127.0.0.1:9/radio"), QString(), 2, 100);
    // Both verdicts arrive during the ringbell calls themselves, with no wait, and each one is
    // NotJudged.
    QCOMPARE(judged.size(), 2);
    for (const auto &call : judged)
        QCOMPARE(call.at(0).value<HeardCheck::Verdict>(), HeardCheck::Verdict::NotJudged);
    QCOMPARE(heard_->played(), 2);
    QCOMPARE(heard_->silent(), 0);
    // No listening is still under way after either ring.
    QVERIFY(!heard_->checking());
    // Waiting past the window shows that no late verdict follows and no silent line is logged.
    QTest::qWait(heard_->windowMs() + 500);
    QCOMPARE(judged.size(), 2);
    QVERIFY(!log_->text().contains(QStringLiteral("无声")));
}

void TestHeardCheckSound::playlistsNamingAStreamAreNotJudged_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("judged");
    // A playlist naming only local files is judgeable. Any entry with a scheme makes it not
    // judgeable, whether http written in capitals or mms.
    QTest::newRow("m3u of files") << "files.m3u" << QStringList{home() + "/music/bell.wav"} << true;
    QTest::newRow("m3u with a web radio")
        << "radio.m3u" << QStringList{home() + "/music/bell.wav", "HTTP://radio.example/live"}
        << false;
    QTest::newRow("asx with mms") << "radio.asx" << QStringList{"mms://media.example/bell"}
                                  << false;
    QTest::newRow("wax of files") << "files.wax" << QStringList{home() + "/music/bell.wav"} << true;
}

void TestHeardCheckSound::playlistsNamingAStreamAreNotJudged()
{
    QFETCH(QString, name);
    QFETCH(QStringList, entries);
    QFETCH(bool, judged);
    const QString path = home() + "/" + name;
    // .m3u names get M3U text; the .asx and .wax rows are written in ASX form.
    QVERIFY(name.endsWith(QLatin1String(".m3u")) ? writeM3u(path, entries)
                                                 : writeAsx(path, entries));
    QCOMPARE(HeardCheck::judgeable(path), judged);
    // A URL given directly and an empty name are never judgeable.
    QVERIFY(!HeardCheck::judgeable(QStringLiteral("https://radio.example/live")));
    QVERIFY(!HeardCheck::judgeable(QString()));
}

void TestHeardCheckSound::aPipeNamedLikeAPlaylistIsNotWaitedOn()
{
    // A FIFO with nobody writing to it: opening it to read would wait for a writer for ever.
    const QString path = home() + "/pipe.m3u";
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Runs on its own thread so the test can give up on it. A std::async future waits for its task
    // when destroyed, so a stuck task must be released before the test ends.
    auto judged = std::async(std::launch::async, [&] { return HeardCheck::judgeable(path); });
    // Far longer than reading a name takes however busy the machine; a reader still waiting
    // then is stuck, and is let go by a writer that opens and closes the pipe.
    if (judged.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Opening the write end wakes the blocked reader, and closing it at once gives that reader
        // end of file.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        ::close(fd);
        judged.wait();
        QFAIL("the playlist check waited on a pipe");
    }
    // The pipe itself is expected to count as judgeable.
    QVERIFY(judged.get());
}

void TestHeardCheckSound::twentyBellsWithTheCpuBusyAreAllHeard()
{
    // As many busy threads as the machine has cores, and one more.
    std::atomic<bool> busy{true};
    std::vector<std::thread> burners;
    // hardware_concurrency may report 0, hence at least one core.
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    // <= starts cores + 1 threads.
    for (unsigned i = 0; i <= cores; ++i)
        burners.emplace_back([&busy] {
            // volatile keeps the loop from being optimised away. A relaxed load is enough for a
            // flag that only tells the threads to stop.
            volatile double x = 1.0;
            while (busy.load(std::memory_order_relaxed))
                x = x * 1.0000001 + 0.5;
        });

    QStringList verdicts;
    // Each ring waits for its own verdict before the next starts, so listening windows never
    // overlap.
    for (int i = 0; i < 20; ++i) {
        HeardCheck::Verdict got = HeardCheck::Verdict::NotJudged;
        HeardCheck::Reason why = HeardCheck::Reason::None;
        QString line;
        ringAndJudge(QStringLiteral("music/bell.wav"), &got, &why, &line);
        // Only bells not heard are kept, with the bell's number and the checker's line.
        if (got != HeardCheck::Verdict::Heard)
            verdicts << QStringLiteral("bell %1: %2").arg(i + 1).arg(line);
    }
    // Threads are stopped and joined before any check can return early. A joinable std::thread
    // destroyed at return would call std::terminate.
    busy = false;
    for (auto &t : burners)
        t.join();
    QVERIFY2(verdicts.isEmpty(), qPrintable(verdicts.join('\n')));
    QCOMPARE(heard_->played(), 20);
    QCOMPARE(heard_->silent(), 0);
}

void TestHeardCheckSound::dayCountGoesToTheDayFile()
{
    const QString folder = home() + "/log";
    // From here on, log lines also go to one file per date in this folder, named yyyy-MM-dd.log.
    log_->openDayFiles(folder);
    HeardCheck::Verdict got;
    HeardCheck::Reason why;
    QString line;
    ringAndJudge(QStringLiteral("music/bell.wav"), &got, &why, &line);
    // Muting after the first bell makes the second one silent: one heard and one silent on that
    // day.
    QVERIFY(
        pactl({QStringLiteral("set-sink-mute"), QStringLiteral("bellout"), QStringLiteral("1")}));
    ringAndJudge(QStringLiteral("music/bell.wav"), &got, &why, &line);
    QCOMPARE(got, HeardCheck::Verdict::Silent);

    // Past midnight the day's count goes into that day's file, and the new day counts anew.
    clock_->setNow(QDateTime(QDate(2026, 3, 3), QTime(0, 0, 1)));
    // The date change writes the previous day's totals into that day's file, stamped with the new
    // time, and starts counting from zero.
    heard_->dateChanged();
    QCOMPARE(heard_->played(), 0);
    heard_->dateChanged(); // the same date again writes nothing more
    // closeDay writes the current day's totals, 0 and 0, into the new day's file.
    heard_->closeDay();    // the end of the program: the new day's count
    // The day files are written out before they are read back.
    QVERIFY(log_->flushDayFiles());

    const auto read = [&](const QString &file) {
        QFile f(folder + "/" + file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QString first = read(QStringLiteral("2026-03-02.log"));
    QVERIFY2(first.contains(QStringLiteral("的铃声无声：输出已静音（music/bell.wav）\r\n")),
             qPrintable(first));
    QVERIFY2(first.endsWith(QStringLiteral("0:00:01：2 个铃声已播出，1 个无声\r\n")),
             qPrintable(first));
    // Calling dateChanged twice still wrote the totals line only once.
    QCOMPARE(first.count(QStringLiteral("个铃声已播出")), 1);
    // Each verdict has its line, so the day can be counted from the file.
    QCOMPARE(first.count(QStringLiteral("的铃声已听到（music/bell.wav）\r\n")), 1);
    // BellTally rebuilds the day from the per-verdict lines in the file: 2 started, 1 heard, 1
    // silent, and the last verdict silent.
    const BellTally tally = BellTally::fromFolder(folder, QDate(2026, 3, 2));
    QCOMPARE(tally.started, 2);
    QCOMPARE(tally.heard, 1);
    QCOMPARE(tally.silent, 1);
    QCOMPARE(tally.lastVerdict, HeardCheck::Verdict::Silent);
    QCOMPARE(read(QStringLiteral("2026-03-03.log")),
             QStringLiteral("0:00:01：0 个铃声已播出，0 个无声\r\n"));
}

QTEST_MAIN(TestHeardCheckSound)
#include "test_heardcheck_sound.moc"
