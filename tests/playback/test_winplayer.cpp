// The Windows player: the volume scale, the playlists it reads itself, a real file played
// through Media Foundation to its end (where the system has the decoder), and a bell cued
// ahead of its second.
#include "playback/winplayer.h"
#include "support/tonewav.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using vododa::MediaPlayer;
using vododa::WinPlayer;
using vododa::test::toneWav;

namespace {

// Writes the bytes for a test. A failed open is recorded by QVERIFY, which returns only from this
// helper, so the calling test goes on to its own checks.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class WinPlayerTest : public QObject {
    Q_OBJECT
private slots:
    // The rows follow amplitude = 10^(centibels / 2000): −2000 gives 10^−1 = 0.1, −20 gives
    // 10^−0.01 ≈ 0.977237 and −4020 gives 10^−2.01 ≈ 0.0097724. A positive value is held at 1.0.
    void amplitude_data()
    {
        QTest::addColumn<int>("centibels");
        QTest::addColumn<double>("amplitude");
        QTest::newRow("full volume") << 0 << 1.0;
        QTest::newRow("a bell at 100 %") << -20 << 0.977237;
        QTest::newRow("-20 dB is a tenth") << -2000 << 0.1;
        QTest::newRow("a bell at 0 %") << -4020 << 0.0097724;
        QTest::newRow("above full is full") << 500 << 1.0;
    }
    void amplitude()
    {
        QFETCH(int, centibels);
        QFETCH(double, amplitude);
        // Compared within 1e-5 because the expected values are rounded; the failure message shows
        // the value actually returned.
        QVERIFY2(qAbs(WinPlayer::amplitude(centibels) - amplitude) < 1e-5,
                 qPrintable(QString::number(WinPlayer::amplitude(centibels))));
    }

    // Each row writes a file named `name` holding `text` into a fresh folder. An expected entry
    // starting with '@' stands for that folder, so relative entries must come back joined to the
    // playlist's own folder.
    void playlistEntries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("entries"); // relative ones beside the playlist
        // Comment lines, blank lines and the blanks around an entry are dropped, and a backslash
        // in a relative entry becomes a folder separator.
        QTest::newRow("m3u with comments and blank lines")
            << "list.m3u"
            << QByteArray("#EXTM3U\r\n#EXTINF:3,上课\r\n上课.wav\r\n\r\n  sub\\b.mp3  \r\n")
            << QStringList{"@/上课.wav", "@/sub/b.mp3"};
        QTest::newRow("m3u with a drive path and a stream")
            << "x.m3u" << QByteArray("C:\\music\\a.wav\nhttp://radio.example/live\n")
            << QStringList{"C:\\music\\a.wav", "http://radio.example/live"};
        // References are found whatever the case of the tag and attribute names, with blanks
        // around the equals sign, and in the order of the file.
        QTest::newRow("wax references in order")
            << "list.wax"
            << QByteArray("<ASX version=\"3.0\"><Entry><REF HREF=\"one.wma\"/></Entry>"
                          "<Entry><ref href = \"two.wav\" /></Entry></ASX>")
            << QStringList{"@/one.wma", "@/two.wav"};
        QTest::newRow("an empty playlist has no entries")
            << "none.m3u" << QByteArray("#EXTM3U\n") << QStringList();
        // A file that is not a playlist by its name comes back as its single entry, whatever its
        // bytes.
        QTest::newRow("a sound file is its own entry")
            << "bell.wav" << QByteArray("RIFF") << QStringList{"@/bell.wav"};
    }
    void playlistEntries()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, text);
        QFETCH(QStringList, entries);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QDir().mkpath(dir.filePath("sub"));
        write(dir.filePath(name), text);
        QStringList expected;
        for (const QString &e : entries)
            expected << (e.startsWith('@') ? dir.path() + e.mid(1) : e);
        QStringList got = WinPlayer::entriesOf(dir.filePath(name));
        // Converts only relative results to '/' separators; a stream address and a drive path are
        // compared exactly as written.
        for (QString &g : got)
            if (!g.contains("://") && !g.startsWith("C:\\"))
                g = QDir::fromNativeSeparators(g);
        QCOMPARE(got, expected);
    }

    // A missing file must end in exactly one error signal and a stopped player. The wait allows
    // ten seconds because the error can come after setSource has returned.
    void missingFileReportsAnError()
    {
        WinPlayer player;
        QSignalSpy errors(&player, &MediaPlayer::error);
        player.setAutoStart(true);
        player.setSource(QStringLiteral("C:/no/such/bell.wav"));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 10000);
        QCOMPARE(player.playState(), int(MediaPlayer::Stopped));
    }

    // A file that cannot be opened ends as failed only after the call that gave it: when
    // another source is given first, that failure is stale and must not end the new bell.
    void aStaleFailureEndsNothing()
    {
        QTemporaryDir dir;
        const QString bell = dir.filePath("bell.wav");
        write(bell, toneWav(1500));
        WinPlayer player;
        QSignalSpy errors(&player, &MediaPlayer::error);
        player.setAutoStart(true);
        player.setSource(dir.filePath("missing.mid")); // fails at once: its end is queued
        player.setSource(bell);
        // setSource starts the new bell at once, before the queued end of the earlier source has
        // run.
        QCOMPARE(player.playState(), int(MediaPlayer::Playing));
        QTest::qWait(100); // the queued end has run
        QCOMPARE(errors.size(), 0);
        QCOMPARE(player.playState(), int(MediaPlayer::Playing));
        // The 1500 ms tone then ends on its own, still without any error.
        QTRY_VERIFY_WITH_TIMEOUT(player.playState() == MediaPlayer::Stopped, 20000);
        QCOMPARE(errors.size(), 0);
    }

    // A 300 ms tone played once and three times; the repeat count must still let the player stop.
    void fileIsPlayedToItsEnd_data()
    {
        QTest::addColumn<int>("repeats");
        QTest::newRow("once") << 1;
        QTest::newRow("three times") << 3;
    }
    void fileIsPlayedToItsEnd()
    {
        QFETCH(int, repeats);
        QTemporaryDir dir;
        const QString bell = dir.filePath("bell.wav");
        write(bell, toneWav(300));
        WinPlayer player;
        QSignalSpy errors(&player, &MediaPlayer::error);
        player.setAutoStart(true);
        player.setRepeatCount(repeats);
        // −2000 centibels is a tenth of full amplitude, so the tone is quiet, and volume() must
        // give back the value set.
        player.setVolume(-2000);
        player.setSource(bell);
        QCOMPARE(player.playState(), int(MediaPlayer::Playing));
        QCOMPARE(player.volume(), -2000);
        QTRY_VERIFY_WITH_TIMEOUT(player.playState() == MediaPlayer::Stopped, 20000);
        // An error during the play means the system could not decode the file, which skips the
        // test rather than failing it. Only after that check is the kept source compared.
        if (!errors.isEmpty())
            QSKIP("this system has no decoder for WAV files through Media Foundation");
        QCOMPARE(player.source(), bell);
    }

    // A cued file is played by the player that opened it: nothing is opened when its source
    // is given, whether the cue is ready by then or not.
    void cuedFileStartsWithoutOpening_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("not cued") << "none";
        QTest::newRow("cued and ready") << "ready";
        QTest::newRow("given at once after its cue") << "at once";
    }
    void cuedFileStartsWithoutOpening()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QString bell = dir.filePath("bell.wav");
        write(bell, toneWav(300));
        WinPlayer player;
        QSignalSpy errors(&player, &MediaPlayer::error);
        player.setAutoStart(true);
        player.setVolume(-2000);
        // Cueing opens the file once, as counted by filesOpened, but leaves the player stopped.
        if (how != QLatin1String("none")) {
            player.cue(bell);
            QCOMPARE(player.cuedSource(), bell);
            QCOMPARE(player.filesOpened(), 1);
            QCOMPARE(player.playState(), int(MediaPlayer::Stopped));
        }
        // 'ready' waits until the cue has finished opening; 'at once' gives the source while the
        // cue may still be opening.
        if (how == QLatin1String("ready"))
            QTRY_VERIFY_WITH_TIMEOUT(player.cueReady(), 10000);
        player.setSource(bell);
        // In all three cases setSource opens nothing more: the cue is taken, cuedSource is cleared
        // and playing begins.
        QCOMPARE(player.filesOpened(), 1);
        QCOMPARE(player.cuedSource(), QString());
        QCOMPARE(player.playState(), int(MediaPlayer::Playing));
        // Waits until startDelay is zero or more, then logs it as the time from setSource to
        // playing.
        QTRY_VERIFY_WITH_TIMEOUT(player.startDelay() >= 0, 10000);
        qInfo("from the source given to its player playing: %lld ms", player.startDelay());
        QTRY_VERIFY_WITH_TIMEOUT(player.playState() == MediaPlayer::Stopped, 20000);
        QVERIFY(errors.isEmpty());
        QCOMPARE(player.filesOpened(), 1);
    }

    // A cue that is not taken goes, silently: its source may still be given later (and is then
    // opened and its trouble reported as usual).
    void cueIsDropped_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("another source given") << "another";
        QTest::newRow("no source given") << "empty";
        QTest::newRow("nothing comes in time") << "timeout";
        QTest::newRow("its file is missing") << "missing";
    }
    void cueIsDropped()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QString bell = dir.filePath("bell.wav");
        const QString other = dir.filePath("other.wav");
        write(bell, toneWav(300));
        write(other, toneWav(300));
        WinPlayer player;
        QSignalSpy errors(&player, &MediaPlayer::error);
        player.setAutoStart(true);
        // 'timeout' gives the cue 300 ms to be taken. The other rows have 60 s, so their cue is
        // dropped by the source given or by the missing file.
        player.setCueTimeout(how == QLatin1String("timeout") ? 300 : 60000);
        const QString cued = how == QLatin1String("missing") ? dir.filePath("gone.wav") : bell;
        player.cue(cued);
        QCOMPARE(player.cuedSource(), cued);
        if (how == QLatin1String("another"))
            player.setSource(other);
        else if (how == QLatin1String("empty"))
            player.setSource(QString());
        // Every row must end with no cue, no ready cue and no error, the missing file included.
        QTRY_COMPARE_WITH_TIMEOUT(player.cuedSource(), QString(), 10000);
        QVERIFY(!player.cueReady());
        QVERIFY(errors.isEmpty());
        if (how == QLatin1String("another")) {
            // The other file is opened as a second file and played to its end, and a start delay
            // is recorded for it.
            QCOMPARE(player.filesOpened(), 2);
            QTRY_VERIFY_WITH_TIMEOUT(player.playState() == MediaPlayer::Stopped, 20000);
            QVERIFY(player.startDelay() >= 0);
        }
        // The dropped cue's source given now is opened afresh.
        player.setSource(cued);
        // The cue is the first open. 'another' adds the other file, so opening the cued source
        // again makes 3; every other row makes 2.
        QCOMPARE(player.filesOpened(), how == QLatin1String("another") ? 3 : 2);
        // Only now, given as a source, does the missing file report its error, once.
        if (how == QLatin1String("missing"))
            QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 10000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(player.playState() == MediaPlayer::Stopped, 20000);
    }

    // Only a single playable file is cued.
    void notCued_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("a playlist") << "list.m3u" << QByteArray("bell.wav\n");
        QTest::newRow("a MIDI file") << "bell.mid" << QByteArray("MThd");
        QTest::newRow("a stream") << "http://radio.example/live" << QByteArray();
    }
    // A stream row has no bytes, so its name is used as the source as it stands. Every row must
    // leave no cue and no file opened.
    void notCued()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        write(dir.filePath("bell.wav"), toneWav(300));
        QString source = name;
        if (!text.isEmpty()) {
            source = dir.filePath(name);
            write(source, text);
        }
        WinPlayer player;
        player.cue(source);
        QCOMPARE(player.cuedSource(), QString());
        QCOMPARE(player.filesOpened(), 0);
    }

    // A 5 s tone repeated 200 times would play long past the test. stop must report Stopped at
    // once.
    void stopEndsAtOnce()
    {
        QTemporaryDir dir;
        const QString bell = dir.filePath("long.wav");
        write(bell, toneWav(5000));
        WinPlayer player;
        player.setAutoStart(true);
        player.setRepeatCount(200);
        player.setSource(bell);
        player.stop();
        QCOMPARE(player.playState(), int(MediaPlayer::Stopped));
        QTest::qWait(300); // no late end of the stopped item starts it again
        QCOMPARE(player.playState(), int(MediaPlayer::Stopped));
    }
};

QTEST_MAIN(WinPlayerTest)
#include "test_winplayer.moc"
