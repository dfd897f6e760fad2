// Ringing a bell: what the player is told and in which order, what the day table and the
// stop watch are told, and what the log says. The player is a recorder here; the sound
// itself is tested with the real player in test_bellringer_sound.
#include "core/logbook.h"
#include "core/settings.h"
#include "playback/bellringer.h"
#include "playback/playlists.h"
#include "support/fakeplayer.h"
#include "support/ringfixtures.h"
#include "support/virtualclock.h"
#include "support/windowsskips.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vododa;
using vododa::test::FakePlayer;
using vododa::test::RecordingHost;
using vododa::test::writeFile;
using vododa::test::VirtualClock;

namespace {

// Expected log line after a bell starts. The fixed clock makes every line begin with 8:00:00. This
// one uses ASCII colons, where other expected lines put a full-width colon after the time.
const QString played = QStringLiteral("8:00:00:铃声播放成功！\r\n");
// Start of the failure line: the target as the ringer reports it comes next, then CRLF. An empty
// target leaves the line ending right at the last colon.
const QString failed = QStringLiteral("8:00:00:铃声播放失败!请检查下列文件:");

} // namespace

// Each test gets a fresh ringer wired to a recording player and host. So player_->calls and
// host_->calls list, in order, exactly what one ringbell or startbell call asked for.
class TestBellRinger : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyTargetIsLoggedOnly();
    void bellSettingsReachPlayerBeforeSource_data();
    void bellSettingsReachPlayerBeforeSource();
    void playingBellIsStoppedFirst();
    void dayTableMarkedOnlyForItsEntries_data();
    void dayTableMarkedOnlyForItsEntries();
    void quickBells();
    void missingTargetLeavesEverythingAsItWas();
    void folderPlaysItsPlaylist();
    void folderWithoutMusic();
    void folderWhosePlaylistCannotBeWritten();
    void streamGoesToPlayerAsIs();
    void programRunsWithoutShell();
    void programThatCannotStartIsAFailure();
    void playerErrorIsLogged();

private:
    QString home() const { return home_.path(); }
    // Holds the fixtures written once in initTestCase. The objects below are rebuilt for every
    // test in init, so state such as the player's play state does not carry over between tests.
    QTemporaryDir home_;
    std::unique_ptr<VirtualClock> clock_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<LogBook> log_;
    std::unique_ptr<FakePlayer> player_;
    std::unique_ptr<PlaylistMaker> playlists_;
    std::unique_ptr<RecordingHost> host_;
    std::unique_ptr<BellRinger> ringer_;
};

void TestBellRinger::initTestCase()
{
    QVERIFY(home_.isValid());
    // Relative targets such as music/a.mp3 are resolved against this folder, as the expected
    // "source" calls with home() in front show.
    writeFile(home() + "/music/a.mp3");
    writeFile(home() + "/music/b.wav");
    writeFile(home() + "/folder/one.mp3");
    writeFile(home() + "/folder/sub/two.wav");
    // An empty folder, for the bell that finds no music to list.
    QVERIFY(QDir().mkpath(home() + "/nomusic"));
    // Writes its arguments, one a line, beside itself.
    writeFile(home() + "/tools/ring.sh",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/ran.txt.part\"\n"
              "mv \"$(dirname \"$0\")/ran.txt.part\" \"$(dirname \"$0\")/ran.txt\"\n",
              true);
    // Marked executable, but its contents cannot run here, so starting it as a program fails.
    writeFile(home() + "/tools/run.exe", "MZ not for this system", true);

    QFile ini(home() + "/bell.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Quick bells: bell1 names a file, bell2 a folder with a trailing separator, bell3 an empty
    // value and bell10 a stream. loadbells reads them in init.
    ini.write("[bellname]\nbellname1=上课\nbellname2=下课\nbellname3=空\n"
              "[music]\nbell1=music/a.mp3\nbell2=folder/\nbell3=\n"
              "bell10=http://radio.example/live\n");
}

void TestBellRinger::init()
{
    // The clock stands still at 8:00:00 unless a test advances it, which is why expected log lines
    // can be full literal strings.
    clock_ = std::make_unique<VirtualClock>(QDateTime(QDate(2026, 3, 2), QTime(8, 0, 0)));
    settings_ = std::make_unique<AppSettings>(home());
    settings_->loadbells();
    // Lets the folder playlist pick up folder/sub/two.wav as well as folder/one.mp3.
    settings_->includeSubfolders = true;
    log_ = std::make_unique<LogBook>(*clock_);
    player_ = std::make_unique<FakePlayer>();
    playlists_ = std::make_unique<PlaylistMaker>(*settings_, *log_, *clock_);
    host_ = std::make_unique<RecordingHost>();
    // The ringer takes references to everything built above, so all of it must outlive the ringer.
    ringer_ = std::make_unique<BellRinger>(*settings_, *log_, *player_, *playlists_, *host_);
}

void TestBellRinger::cleanup()
{
    // The ringer goes first because it refers to every other object. The clock goes last because
    // settings, log and playlists were built on it.
    ringer_.reset();
    host_.reset();
    playlists_.reset();
    player_.reset();
    log_.reset();
    settings_.reset();
    clock_.reset();
}

void TestBellRinger::emptyTargetIsLoggedOnly()
{
    // Even with something playing, an empty target must not stop it: the log line is the only
    // effect.
    player_->setPlayState(MediaPlayer::Playing);
    ringer_->ringbell(QString(), QStringLiteral("8:05:00"), 1, 50);
    QCOMPARE(log_->text(), QStringLiteral("8:00:00：没有指定播放的文件！\r\n"));
    QCOMPARE(player_->calls, QStringList());
    QCOMPARE(host_->calls, QStringList());
}

void TestBellRinger::bellSettingsReachPlayerBeforeSource_data()
{
    QTest::addColumn<QString>("stoptime");
    QTest::addColumn<int>("volume");
    QTest::addColumn<QStringList>("playerCalls");
    // Host calls come in a fixed order: locked volume, then the stop watch with the stop time in
    // brackets (empty brackets when there is none), then the day-table mark.
    QTest::addColumn<QStringList>("hostCalls");

    const QString a = home() + "/music/a.mp3";
    // Volume maps as 40 × volume − 4020: 100 gives −20, 50 gives −2020 and 0 gives −4020. A stop
    // time sets repeat to 200; no stop time sets it to 1.
    QTest::newRow("stop time, full volume")
        << "8:05:00" << 100
        << QStringList{"repeat 200", "volume -20", "source " + a}
        << QStringList{"lockedvolume", "stopwatch [8:05:00]", "mark 2"};
    QTest::newRow("no stop time, silent")
        << "" << 0 << QStringList{"repeat 1", "volume -4020", "source " + a}
        << QStringList{"lockedvolume", "stopwatch []", "mark 2"};
    QTest::newRow("half volume")
        << "" << 50 << QStringList{"repeat 1", "volume -2020", "source " + a}
        << QStringList{"lockedvolume", "stopwatch []", "mark 2"};
}

void TestBellRinger::bellSettingsReachPlayerBeforeSource()
{
    QFETCH(QString, stoptime);
    QFETCH(int, volume);
    QFETCH(QStringList, playerCalls);
    QFETCH(QStringList, hostCalls);

    // Blanks around the target are trimmed before it is resolved, so the source is the plain
    // absolute path.
    ringer_->ringbell(QStringLiteral("  music/a.mp3 "), stoptime, 2, volume);
    // Repeat and volume must reach the player before source, so the new bell starts with its own
    // settings rather than the previous bell's.
    QCOMPARE(player_->calls, playerCalls);
    QCOMPARE(host_->calls, hostCalls);
    QCOMPARE(log_->text(), played);
}

void TestBellRinger::playingBellIsStoppedFirst()
{
    // A bell with a stop time replaces a bell without one that is still playing.
    ringer_->ringbell(QStringLiteral("music/b.wav"), QString(), 1, 60);
    // With the first bell still in the Playing state, the second ring's calls begin with stop,
    // ahead of repeat, volume and source.
    QCOMPARE(player_->playState(), int(MediaPlayer::Playing));
    player_->calls.clear();
    host_->calls.clear();

    ringer_->ringbell(QStringLiteral("music/a.mp3"), QStringLiteral("8:10:00"), 2, 80);
    // 80 gives 40 × 80 − 4020 = −820.
    QCOMPARE(player_->calls, (QStringList{"stop", "repeat 200", "volume -820",
                                          "source " + home() + "/music/a.mp3"}));
    QCOMPARE(host_->calls, (QStringList{"lockedvolume", "stopwatch [8:10:00]", "mark 2"}));
    // The recorder kept 200, the repeat count that the stop time chose.
    QCOMPARE(player_->repeatCount, 200);
}

void TestBellRinger::dayTableMarkedOnlyForItsEntries_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("marked");
    QTest::newRow("first") << 1 << true;
    QTest::newRow("last") << 5 << true;
    QTest::newRow("one past the last") << 6 << false;
    // Only indexes 1 to count reach the host as a mark. The manual index, 0 and count + 1 never
    // do.
    QTest::newRow("manual play") << int(BellRinger::manualIndex) << false;
    QTest::newRow("no row") << 0 << false;
}

void TestBellRinger::dayTableMarkedOnlyForItsEntries()
{
    QFETCH(int, index);
    QFETCH(bool, marked);
    // The count the host reports as day-table entries; with 5, index 5 is the last one that can be
    // marked.
    host_->count = 5;
    ringer_->ringbell(QStringLiteral("music/a.mp3"), QString(), index, 50);
    QCOMPARE(host_->calls.contains(QStringLiteral("mark %1").arg(index)), marked);
    // Exactly one mark for a marked row and none otherwise, so no mark with any other index is
    // made either.
    QCOMPARE(host_->calls.filter(QStringLiteral("mark")).size(), marked ? 1 : 0);
}

void TestBellRinger::quickBells()
{
    // bell1 is a file, bell2 a folder, bell3 has no target, bell10 is a stream.
    ringer_->ringbell(QStringLiteral("bell1"), QString(), 1000, 50);
    // bell1 resolves to the file music/a.mp3 under home.
    QCOMPARE(player_->source(), home() + "/music/a.mp3");

    ringer_->ringbell(QStringLiteral("bell2"), QString(), 1000, 50);
    // bell2 names a folder, so the player gets the first playlist file instead of the folder
    // itself.
    QCOMPARE(player_->source(), settings_->playlistPath(1));

    ringer_->ringbell(QStringLiteral("bell10"), QString(), 1000, 50);
    QCOMPARE(player_->source(), QStringLiteral("http://radio.example/live"));
    // Each of the three quick bells logged one success line.
    QCOMPARE(log_->text(), played + played + played);

    // No target: the failure line ends right after its last colon, and nothing changes.
    player_->calls.clear();
    host_->calls.clear();
    // bell3 maps to an empty target. The failure line has nothing after its colon, and the stop
    // watch is not armed despite the stop time.
    ringer_->ringbell(QStringLiteral("bell3"), QStringLiteral("8:05:00"), 1, 50);
    QCOMPARE(log_->text(), played + played + played + failed + "\r\n");
    QCOMPARE(player_->calls, QStringList());
    QCOMPARE(host_->calls, QStringList());

    // Only the exact key is a quick bell: not with a blank before it, nor a line break after.
    ringer_->ringbell(QStringLiteral(" bell1"), QString(), 1000, 50);
    // " bell1" is not the key. The failure line shows it trimmed, as bell1.
    QVERIFY(log_->text().endsWith(failed + "bell1\r\n"));
    player_->calls.clear();
    ringer_->ringbell(QStringLiteral("bell1\n"), QString(), 1000, 50);
    // The trailing line break is trimmed from the logged target too, and the player gets no call.
    QVERIFY(log_->text().endsWith(failed + "bell1\r\n"));
    QCOMPARE(player_->calls, QStringList());
}

void TestBellRinger::missingTargetLeavesEverythingAsItWas()
{
    ringer_->ringbell(QStringLiteral("music/b.wav"), QStringLiteral("8:05:00"), 1, 50);
    player_->calls.clear();
    host_->calls.clear();

    // The leading blank is trimmed before logging, as the failure line shows.
    ringer_->ringbell(QStringLiteral(" music/gone.mp3"), QStringLiteral("8:09:00"), 2, 50);
    QCOMPARE(log_->text(), played + failed + "music/gone.mp3\r\n");
    // The bell before goes on; the stop watch and the day table are not touched.
    QCOMPARE(player_->calls, QStringList());
    QCOMPARE(player_->playState(), int(MediaPlayer::Playing));
    QCOMPARE(host_->calls, QStringList());

    // startbell itself logs the target as it was given.
    QCOMPARE(ringer_->startbell(QStringLiteral(" nothing.wav ")), QString());
    // startbell logs the target untrimmed and returns an empty string on failure.
    QVERIFY(log_->text().endsWith(failed + " nothing.wav \r\n"));
}

void TestBellRinger::folderPlaysItsPlaylist()
{
    // A folder target with no stop time plays once (repeat 1), and volume 70 gives −1220.
    ringer_->ringbell(QStringLiteral("folder"), QString(), 3, 70);
    const QString list = settings_->playlistPath(1);
    QCOMPARE(player_->calls, (QStringList{"repeat 1", "volume -1220", "source " + list}));
    QCOMPARE(host_->calls, (QStringList{"lockedvolume", "stopwatch []", "mark 3"}));
    QCOMPARE(log_->text(), played);
    QFile f(list);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The playlist holds absolute paths, one per line, each ended by CRLF, including the
    // subfolder's file.
    QCOMPARE(f.readAll(), (home() + "/folder/one.mp3\r\n" + home() + "/folder/sub/two.wav\r\n").toUtf8());

    // The same folder with a final separator, as an absolute path: the other playlist file.
    ringer_->ringbell(home() + "/folder/", QString(), 3, 70);
    // A second folder bell is written to playlistPath(2) instead of overwriting playlistPath(1).
    QCOMPARE(player_->source(), settings_->playlistPath(2));
}

void TestBellRinger::folderWithoutMusic()
{
    ringer_->ringbell(QStringLiteral("nomusic"), QStringLiteral("8:05:00"), 1, 50);
    // The empty-folder line carries the absolute folder path. The expected log still holds the
    // success line after it, while player and host get no calls.
    QCOMPARE(log_->text(),
             "8:00:00：" + home() + "/nomusic 未发现音乐文件！\r\n" + played);
    QCOMPARE(player_->calls, QStringList());
    QCOMPARE(host_->calls, QStringList());
}

void TestBellRinger::folderWhosePlaylistCannotBeWritten()
{
    // Neither playlist file can be written (here: folders stand in their place).
    QFile::remove(settings_->playlistPath(1));
    QFile::remove(settings_->playlistPath(2));
    // A directory at each playlist path makes writing either file fail.
    QVERIFY(QDir().mkpath(settings_->playlistPath(1)));
    QVERIFY(QDir().mkpath(settings_->playlistPath(2)));
    ringer_->ringbell(QStringLiteral("folder"), QStringLiteral("8:05:00"), 1, 50);
    // The directories are removed before the checks, so a failing check cannot leave them in place
    // for the second ring or later tests.
    QVERIFY(QDir(settings_->playlistPath(1)).removeRecursively());
    QVERIFY(QDir(settings_->playlistPath(2)).removeRecursively());
    // The failure line names the target as given, and no success line follows.
    QCOMPARE(log_->text(), failed + "folder\r\n");
    QCOMPARE(player_->calls, QStringList());
    QCOMPARE(host_->calls, QStringList());

    // Writable again: the folder plays as usual.
    ringer_->ringbell(QStringLiteral("folder"), QString(), 1, 50);
    QVERIFY(log_->text().endsWith(played));
    // With the files writable again, the player gets a playlist source.
    QVERIFY(!player_->source().isEmpty());
}

void TestBellRinger::streamGoesToPlayerAsIs()
{
    // A stream is trimmed and handed back as the source, with the success line logged.
    QCOMPARE(ringer_->startbell(QStringLiteral(" http://radio.example/live ")),
             QStringLiteral("http://radio.example/live"));
    QCOMPARE(log_->text(), played);
}

void TestBellRinger::programRunsWithoutShell()
{
    SKIP_ON_WINDOWS("an executable script and a symbolic link are Linux fixtures");
    const QString ran = home() + "/tools/ran.txt";
    QFile::remove(ran);
    // Extra blanks between arguments, and a quoted $(...) that a shell would run.
    const QString target = QStringLiteral("tools/ring.sh   -q /x \"$(touch pwned)\"");

    ringer_->ringbell(target, QStringLiteral("8:05:00"), 1, 50);
    // A program logs its own line with the whole target as given, and neither player nor host is
    // called.
    QCOMPARE(log_->text(), "8:00:00：" + target + " 执行成功！\r\n");
    QCOMPARE(player_->calls, QStringList());
    QCOMPARE(host_->calls, QStringList());

    // The script writes ran.txt.part and then renames it, so once ran.txt exists its contents are
    // complete. The program may finish after ringbell returns, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ran), 10000);
    QFile f(ran);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Split on runs of blanks, with the quotes dropped and $(touch pwned) passed as one literal
    // argument.
    QCOMPARE(f.readAll(), QByteArray("-q\n/x\n$(touch pwned)\n"));
    // No file named pwned appears where the command could have run, so no shell expanded anything.
    QVERIFY(!QFileInfo::exists(home() + "/pwned"));
    QVERIFY(!QFileInfo::exists(QDir::currentPath() + "/pwned"));
}

void TestBellRinger::programThatCannotStartIsAFailure()
{
    // A Windows program is recognised by its name but cannot start here.
    const QString target = QStringLiteral("tools/run.exe /s");
    // Recognised as a program by its name, but it cannot start here, so startbell returns an empty
    // string and logs the failure with the target as given.
    QCOMPARE(ringer_->startbell(target), QString());
    QCOMPARE(log_->text(), failed + target + "\r\n");
}

void TestBellRinger::playerErrorIsLogged()
{
    ringer_->ringbell(QStringLiteral("music/a.mp3"), QString(), 1, 50);
    host_->calls.clear();
    // Two seconds later, the error line must carry 8:00:02: the time comes from the clock when the
    // error arrives, not when the bell started.
    clock_->advance(2000);
    player_->raiseError();
    QCOMPARE(log_->text(),
             played
                 + "8:00:02：播放器产生错误，可能是音乐文件丢失或格式不对造成的！请检查下一行显示的的音乐文件\r\n");
    // The bell stays marked: nothing is undone.
    QCOMPARE(host_->calls, QStringList());
}

// Runs on a core application only, with no GUI.
QTEST_GUILESS_MAIN(TestBellRinger)
#include "test_bellringer.moc"
