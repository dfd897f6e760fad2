// Cueing a requested bell during the lead time: which targets reach the player as a cue, and
// that a cue does nothing else (no log line, no program run, no playlist made, nothing told
// to the day table or the stop watch). The player is a recorder here; what the real player
// does with a cue is heard in test_playercue_sound.
#include "core/logbook.h"
#include "core/settings.h"
#include "playback/bellringer.h"
#include "playback/playlists.h"
#include "support/fakeplayer.h"
#include "support/ringfixtures.h"
#include "support/virtualclock.h"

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

} // namespace

class TestBellCue : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void onlyPlayableFilesAreCued_data();
    void onlyPlayableFilesAreCued();
    void cueThenRingGivesTheSamePath();

private:
    QString home() const { return home_.path(); }
    QTemporaryDir home_;
};

void TestBellCue::initTestCase()
{
    QVERIFY(home_.isValid());
    writeFile(home() + "/music/a.mp3");
    writeFile(home() + "/music/b.wav");
    writeFile(home() + "/music/c.MID");
    writeFile(home() + "/music/list.m3u", "b.wav\r\n");
    writeFile(home() + "/music/notes.txt");
    writeFile(home() + "/folder/one.mp3");
    // Leaves a mark when it runs.
    writeFile(home() + "/tools/ring.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n", true);
    writeFile(home() + "/tools/run.exe", "MZ not for this system", true);

    QFile ini(home() + "/bell.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[bellname]\nbellname1=上课\nbellname2=下课\nbellname3=空\nbellname4=程序\n"
              "[music]\nbell1=music/a.mp3\nbell2=folder/\nbell3=\nbell4=tools/ring.sh\n"
              "bell10=http://radio.example/live\n");
}

void TestBellCue::onlyPlayableFilesAreCued_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("cued"); // relative to the program folder; empty: no cue

    QTest::newRow("wav") << "music/b.wav" << "music/b.wav";
    QTest::newRow("blanks around") << "  music/a.mp3 " << "music/a.mp3";
    QTest::newRow("MIDI, extension in capitals") << "music/c.MID" << "music/c.MID";
    QTest::newRow("absolute path") << home() + "/music/b.wav" << "music/b.wav";
    QTest::newRow("playlist file") << "music/list.m3u" << "music/list.m3u";
    QTest::newRow("quick bell of a file") << "bell1" << "music/a.mp3";
    QTest::newRow("quick bell of a folder") << "bell2" << "";
    QTest::newRow("quick bell without target") << "bell3" << "";
    QTest::newRow("quick bell of a program") << "bell4" << "";
    QTest::newRow("quick bell of a stream") << "bell10" << "";
    QTest::newRow("not a quick bell key") << " bell1" << "";
    QTest::newRow("stream") << "http://radio.example/live" << "";
    QTest::newRow("folder") << "folder" << "";
    QTest::newRow("folder with final separator") << "folder/" << "";
    QTest::newRow("program") << "tools/ring.sh -q" << "";
    QTest::newRow("Windows program") << "tools/run.exe /s" << "";
    QTest::newRow("missing file") << "music/gone.wav" << "";
    QTest::newRow("no music extension") << "music/notes.txt" << "";
    QTest::newRow("empty") << "" << "";
}

void TestBellCue::onlyPlayableFilesAreCued()
{
    QFETCH(QString, target);
    QFETCH(QString, cued);

    VirtualClock clock(QDateTime(QDate(2026, 3, 2), QTime(7, 59, 57)));
    AppSettings settings(home());
    settings.loadbells();
    LogBook log(clock);
    FakePlayer player;
    PlaylistMaker playlists(settings, log, clock);
    RecordingHost host;
    BellRinger ringer(settings, log, player, playlists, host);
    QFile::remove(home() + "/tools/ran");

    ringer.cue(target);
    QCOMPARE(player.calls, cued.isEmpty() ? QStringList() : QStringList{"cue " + home() + "/" + cued});
    QCOMPARE(log.text(), QString());
    QCOMPARE(host.calls, QStringList());
    QVERIFY(!QFileInfo::exists(settings.playlistPath(1)));
    QVERIFY(!QFileInfo::exists(settings.playlistPath(2)));
    if (target.contains(QLatin1String("tools/")) || target == QLatin1String("bell4")) {
        QTest::qWait(300); // a program started by mistake would have left its mark by now
        QVERIFY(!QFileInfo::exists(home() + "/tools/ran"));
    }
}

void TestBellCue::cueThenRingGivesTheSamePath()
{
    // The player recognises its cue by the path: ringbell must give exactly the cued one.
    VirtualClock clock(QDateTime(QDate(2026, 3, 2), QTime(7, 59, 57)));
    AppSettings settings(home());
    settings.loadbells();
    LogBook log(clock);
    FakePlayer player;
    PlaylistMaker playlists(settings, log, clock);
    RecordingHost host;
    BellRinger ringer(settings, log, player, playlists, host);

    for (const QString &target : {QStringLiteral("bell1"), QStringLiteral(" music/b.wav"), QStringLiteral("music/c.MID ")}) {
        player.calls.clear();
        ringer.cue(target);
        clock.advance(3000);
        ringer.ringbell(target, QString(), 1, 100);
        QCOMPARE(player.calls.filter(QStringLiteral("cue ")).size(), 1);
        QVERIFY(player.calls.first().startsWith(QLatin1String("cue ")));
        QVERIFY(player.calls.last().startsWith(QLatin1String("source ")));
        QCOMPARE(player.calls.first().mid(4), player.calls.last().mid(7));
    }
}

QTEST_GUILESS_MAIN(TestBellCue)
#include "test_bellcue.moc"
