// Folder playlists built from real folder trees in a temporary program folder.
#include "core/logbook.h"
#include "core/settings.h"
#include "playback/playlists.h"
#include "support/virtualclock.h"
#include "support/windowsskips.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace vododa;
using vododa::test::VirtualClock;

namespace {

// Creates the parent folders first, so a single call can lay out a deep path such as A/S1/T/z.mp3;
// the file is truncated and given a one-byte body, because the tests only care that a file exists,
// not what is in it.
void touch(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(content);
}

// Reports a missing file as the text "<missing>" rather than as empty bytes, so comparing with an
// empty QByteArray shows that the playlist file exists and is empty, not that it was never
// written.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// The lines of a playlist file; fails the test when a line is not ended by CR LF.
QStringList playlistLines(const QString &path)
{
    // An empty file gives no lines, so a build that found nothing compares equal to an empty list.
    const QByteArray bytes = readAll(path);
    if (bytes.isEmpty())
        return {};
    // Returns a one-line sentinel instead of failing at once, so the caller's QCOMPARE prints what
    // went wrong next to the expected lines.
    if (!bytes.endsWith("\r\n"))
        return {QStringLiteral("<last line not ended by CR LF>")};
    // For "a\r\nb\r\n" the split gives "a", "b" and a trailing empty string; removeLast drops that
    // empty string.
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    lines.removeLast();
    // A CR or LF left inside a piece means some line ended with a bare line break instead of CR
    // LF.
    for (const QString &l : lines) {
        if (l.contains(QLatin1Char('\r')) || l.contains(QLatin1Char('\n')))
            return {QStringLiteral("<bare line break>")};
    }
    return lines;
}

} // namespace

// Builds each test on a fresh temporary home folder, settings, virtual clock and log, so the
// playlist slot numbering and the log text always start from nothing.
class TestPlaylists : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ismusicCases_data();
    void ismusicCases();
    void trimnameCases_data();
    void trimnameCases();
    void folderofCases_data();
    void folderofCases();

    void ownFilesOnlyWithoutSubfolders();
    void subfoldersDepthFirst();
    void onlyFirst108SubfoldersDescended();
    void hiddenLinkedAndReadOnlyFolders();
    void linkLoopEnds();
    void playlistFilesAlternate();
    void emptyFolderWritesEmptyPlaylist();
    void missingFolderIsLikeEmpty();
    void utf8AndCrLf();

    void clockSeedCases_data();
    void clockSeedCases();
    void randomindexIsUniform();
    void shuffleIsPermutation();

private:
    QString home() const { return home_->path(); }
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<VirtualClock> clock_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<LogBook> log_;
    std::unique_ptr<PlaylistMaker> maker_;
};

void TestPlaylists::init()
{
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    // The clock's 8:00:00 start time is the timestamp the tests expect in the log lines.
    clock_ = std::make_unique<VirtualClock>(QDateTime(QDate(2026, 3, 2), QTime(8, 0, 0)));
    // Settings rooted in the temporary folder put the playlist files there, as home()/temp1.m3u
    // and home()/temp2.m3u.
    settings_ = std::make_unique<AppSettings>(home());
    log_ = std::make_unique<LogBook>(*clock_);
    maker_ = std::make_unique<PlaylistMaker>(*settings_, *log_, *clock_);
}

void TestPlaylists::cleanup()
{
    // The maker was built from the settings, log and clock, so it is destroyed first, in the
    // reverse order of init.
    maker_.reset();
    log_.reset();
    settings_.reset();
    clock_.reset();
    // The read-only "ro" folder of hiddenLinkedAndReadOnlyFolders would otherwise block removal of
    // the tree; QDir::Hidden makes sure dot-folders get their rights back too.
    if (home_) {
        // Give back write permission so the temporary tree can be removed.
        QDirIterator it(home(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            QFile::setPermissions(it.next(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    home_.reset();
}

void TestPlaylists::ismusicCases_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("music");
    QTest::newRow("mp3") << "a.mp3" << true;
    QTest::newRow("upper WAV") << "A.WAV" << true;
    QTest::newRow("mid") << "a.mid" << true;
    QTest::newRow("song.MIDI") << "song.MIDI" << true;
    // The extension must follow a dot, so "xmidi" and a bare "midi" are rejected even though they
    // end in a music extension; extensions are matched without regard to case.
    QTest::newRow("xmidi") << "xmidi" << false;
    QTest::newRow("midi alone") << "midi" << false;
    QTest::newRow("wma") << "b.wma" << true;
    QTest::newRow("asf") << "c.asf" << true;
    QTest::newRow("wax") << "d.wax" << true;
    // A playlist file is never itself taken as music, so a folder's own lists never end up inside
    // a new list.
    QTest::newRow("m3u not taken") << "list.m3u" << false;
    QTest::newRow("txt") << "b.txt" << false;
    QTest::newRow("no dot") << "xmp3" << false;
    // Today's formats.
    QTest::newRow("ogg") << "a.ogg" << true;
    QTest::newRow("upper FLAC") << "B.FLAC" << true;
    QTest::newRow("m4a") << "c.m4a" << true;
    QTest::newRow("opus") << "d.opus" << true;
    QTest::newRow("aac") << "e.aac" << true;
    QTest::newRow("no dot before opus") << "xopus" << false;
    QTest::newRow("other container") << "f.mp4" << false;
}

void TestPlaylists::ismusicCases()
{
    QFETCH(QString, name);
    QFETCH(bool, music);
    QCOMPARE(PlaylistMaker::ismusic(name), music);
}

void TestPlaylists::trimnameCases_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("blanks") << "a.mp3   "
                            << "a.mp3";
    // Trailing NULs and blanks are cut together: "a.mp3", NUL, blank, NUL trims to "a.mp3", while
    // leading and inner blanks stay.
    QTest::newRow("nuls and blanks")
        << QString("a.mp3") + QChar(0) + QChar(' ') + QChar(0) << "a.mp3";
    QTest::newRow("inner blank kept") << "a b.mp3"
                                      << "a b.mp3";
    QTest::newRow("leading blank kept") << " a.mp3"
                                        << " a.mp3";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPlaylists::trimnameCases()
{
    QFETCH(QString, name);
    QFETCH(QString, trimmed);
    QCOMPARE(PlaylistMaker::trimname(name), trimmed);
}

void TestPlaylists::folderofCases_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    // The folder is everything up to and including the last slash; a path with no slash comes back
    // unchanged.
    QTest::newRow("file") << "/music/bells/a.mp3"
                          << "/music/bells/";
    QTest::newRow("folder with final slash") << "/music/"
                                             << "/music/";
    QTest::newRow("no separator") << "a.mp3"
                                  << "a.mp3";
    QTest::newRow("root file") << "/a.mp3"
                               << "/";
}

void TestPlaylists::folderofCases()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QCOMPARE(PlaylistMaker::folderof(path), folder);
}

void TestPlaylists::ownFilesOnlyWithoutSubfolders()
{
    const QString a = home() + "/A";
    touch(a + "/a.mp3");
    touch(a + "/b.txt");
    touch(a + "/list.m3u");
    touch(a + "/S/c.wav");
    touch(home() + "/T/x.ogg");
    touch(home() + "/T/y.FLAC");
    touch(home() + "/T/z.opus");

    settings_->includeSubfolders = false;
    // The first build goes to slot 1 and the next to slot 2; the third, with sub-folders on, goes
    // back to slot 1.
    QCOMPARE(maker_->makeplaylist(home() + "/T"), settings_->playlistPath(1));
    QStringList today = playlistLines(settings_->playlistPath(1));
    // Sorted because a folder's own files follow the file system's listing order.
    today.sort();
    QCOMPARE(today, (QStringList{home() + "/T/x.ogg", home() + "/T/y.FLAC", home() + "/T/z.opus"}));

    QCOMPARE(maker_->makeplaylist(a), settings_->playlistPath(2));
    // With sub-folders off, S/c.wav is left out, as are b.txt and list.m3u, which are not music.
    QCOMPARE(playlistLines(settings_->playlistPath(2)), QStringList{a + "/a.mp3"});

    settings_->includeSubfolders = true;
    QCOMPARE(maker_->makeplaylist(a + "/"), settings_->playlistPath(1));
    QCOMPARE(playlistLines(settings_->playlistPath(1)),
             (QStringList{a + "/a.mp3", a + "/S/c.wav"}));
    // The file list is empty after a build, and a build that finds music writes nothing to the
    // log.
    QVERIFY(maker_->filelist().isEmpty());
    QCOMPARE(log_->text(), QString());
}

void TestPlaylists::subfoldersDepthFirst()
{
    const QString a = home() + "/A";
    touch(a + "/S1/y.mp3");
    touch(a + "/S1/T/z.mp3");
    touch(a + "/S2/w.mp3");
    touch(a + "/x1.mp3");
    touch(a + "/x2.wav");
    settings_->includeSubfolders = true;

    const QString list = maker_->makeplaylist(a);
    QVERIFY(!list.isEmpty());
    const QStringList lines = playlistLines(list);
    // Two own files plus the three files under S1, S1/T and S2.
    QCOMPARE(lines.size(), 5);
    // The folder's own files first, in whatever order the file system lists them...
    QStringList own = lines.mid(0, 2);
    own.sort();
    QCOMPARE(own, (QStringList{a + "/x1.mp3", a + "/x2.wav"}));
    // ...then each sub-folder's complete result, depth first.
    const QStringList s1 = {a + "/S1/y.mp3", a + "/S1/T/z.mp3"};
    const QStringList s2 = {a + "/S2/w.mp3"};
    const QStringList rest = lines.mid(2);
    // Either order of S1 and S2 is allowed, but each sub-folder's files must stay together, with
    // y.mp3 ahead of T/z.mp3 inside S1.
    QVERIFY2(rest == s1 + s2 || rest == s2 + s1, qPrintable(rest.join(" | ")));
}

void TestPlaylists::onlyFirst108SubfoldersDescended()
{
    const QString a = home() + "/A";
    for (int i = 0; i < 120; ++i)
        touch(QStringLiteral("%1/sub%2/m.mp3").arg(a).arg(i, 3, 10, QLatin1Char('0')));
    touch(a + "/own.mp3");
    settings_->includeSubfolders = true;

    const QStringList lines = playlistLines(maker_->makeplaylist(a));
    QCOMPARE(lines.size(), 1 + PlaylistMaker::subfolderLimit);
    QCOMPARE(lines.first(), a + "/own.mp3");
    // Building a set proves that no file is listed twice.
    QCOMPARE(QSet<QString>(lines.begin(), lines.end()).size(), lines.size());

    // Which 108 are taken follows the listing order of the file system.
    QStringList listed;
    // Like the maker, this listing leaves out hidden folders, so its order is the one the maker
    // sees.
    QDirIterator it(a, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext())
        listed << it.next();
    QCOMPARE(listed.size(), 120);
    QStringList expected;
    for (const QString &sub : std::as_const(listed)) {
        if (expected.size() < PlaylistMaker::subfolderLimit)
            expected << sub + "/m.mp3";
    }
    // Compared without sorting: the descended sub-folders must be exactly the first subfolderLimit
    // ones in listing order, in that order.
    QCOMPARE(lines.mid(1), expected);
}

void TestPlaylists::hiddenLinkedAndReadOnlyFolders()
{
    SKIP_ON_WINDOWS("hidden dot-folders, symbolic links and folders without rights are Linux fixtures");
    const QString a = home() + "/A";
    const QString elsewhere = home() + "/elsewhere";
    touch(a + "/a.mp3");
    touch(a + "/.hidden/h.mp3"); // hidden folder: not descended
    touch(elsewhere + "/e.mp3");
    QVERIFY(QFile::link(elsewhere, a + "/linked"));              // linked folder: not descended
    QVERIFY(QFile::link(elsewhere, a + "/linked.mp3"));          // nor taken as music
    QVERIFY(QFile::link(a + "/a.mp3", a + "/alias.mp3"));        // link to a file: taken
    QVERIFY(QFile::link(a + "/nowhere.mp3", a + "/broken.mp3")); // broken link: skipped
    touch(a + "/._a.mp3");        // metadata file of another system: not taken
    touch(a + "/dir.mp3/in.wav"); // a folder is never music, whatever its name
    touch(a + "/ro/r.mp3");       // a folder this user cannot write is descended
    QVERIFY(QFile::setPermissions(a + "/ro", QFile::ReadOwner | QFile::ExeOwner));
    settings_->includeSubfolders = true;

    QStringList lines = playlistLines(maker_->makeplaylist(a));
    lines.sort();
    // Only the real file, the link to a file and the files in the plain and read-only sub-folders
    // remain; the hidden folder, the folder link, the broken link and the "._" file are all
    // dropped.
    QCOMPARE(lines,
             (QStringList{a + "/a.mp3", a + "/alias.mp3", a + "/dir.mp3/in.wav", a + "/ro/r.mp3"}));
}

void TestPlaylists::linkLoopEnds()
{
    const QString a = home() + "/A";
    touch(a + "/a.mp3");
    touch(a + "/S/s.mp3");
    // "back" leads to A and "self" leads to S, so descending through links would never end;
    // because links to folders are not followed, each file appears exactly once.
    QVERIFY(QFile::link(a, a + "/S/back"));
    QVERIFY(QFile::link(a + "/S", a + "/S/self"));
    settings_->includeSubfolders = true;

    QElapsedTimer timer;
    timer.start();
    const QStringList lines = playlistLines(maker_->makeplaylist(a));
    QCOMPARE(lines, (QStringList{a + "/a.mp3", a + "/S/s.mp3"}));
    // Five seconds is far above a tree of two files, so going over it means the build went round
    // the loop.
    QVERIFY(timer.elapsed() < 5000);
}

void TestPlaylists::playlistFilesAlternate()
{
    const QString a = home() + "/A";
    const QString empty = home() + "/E";
    touch(a + "/a.mp3");
    QVERIFY(QDir().mkpath(empty));
    const QString t1 = settings_->playlistPath(1);
    const QString t2 = settings_->playlistPath(2);
    QCOMPARE(t1, home() + "/temp1.m3u");
    QCOMPARE(t2, home() + "/temp2.m3u");

    QVERIFY(maker_->lastplaylist().isEmpty());
    QCOMPARE(maker_->makeplaylist(a), t1);
    QCOMPARE(maker_->makeplaylist(a), t2);
    QCOMPARE(maker_->makeplaylist(a), t1);
    // A build that finds nothing takes its turn too, and leaves its file empty.
    QCOMPARE(maker_->makeplaylist(empty), QString());
    QCOMPARE(maker_->lastplaylist(), t2);
    QCOMPARE(readAll(t2), QByteArray());
    QCOMPARE(maker_->makeplaylist(a), t1);
}

void TestPlaylists::emptyFolderWritesEmptyPlaylist()
{
    const QString a = home() + "/A";
    // A non-ASCII folder name, given below with a trailing slash, must reach the log line
    // unchanged.
    const QString empty = home() + "/空";
    touch(a + "/a.mp3");
    touch(empty + "/notes.txt");
    touch(empty + "/list.m3u");
    touch(empty + "/sub/deep.mp3"); // not reached: sub-folders are off
    settings_->includeSubfolders = false;

    QCOMPARE(maker_->makeplaylist(a), settings_->playlistPath(1));
    QCOMPARE(maker_->makeplaylist(a), settings_->playlistPath(2));
    QCOMPARE(log_->text(), QString());
    // The third build goes to temp1.m3u again and replaces its earlier content.
    QCOMPARE(maker_->makeplaylist(empty + "/"), QString());
    QVERIFY(QFileInfo::exists(settings_->playlistPath(1)));
    QCOMPARE(readAll(settings_->playlistPath(1)), QByteArray());
    // The log line carries the clock's time, the folder as it was given, and ends with CR LF.
    QCOMPARE(log_->text(), "8:00:00：" + empty + " 未发现音乐文件！\r\n");
    QVERIFY(maker_->filelist().isEmpty());
}

void TestPlaylists::missingFolderIsLikeEmpty()
{
    const QString gone = home() + "/gone";
    QCOMPARE(maker_->makeplaylist(gone), QString());
    // A first build on a folder that does not exist still creates slot 1, empty.
    QCOMPARE(readAll(settings_->playlistPath(1)), QByteArray());
    QCOMPARE(log_->text(), "8:00:00：" + gone + " 未发现音乐文件！\r\n");
}

void TestPlaylists::utf8AndCrLf()
{
    const QString a = home() + "/铃声";
    touch(a + "/上课铃.mp3");
    const QString list = maker_->makeplaylist(a);
    // The exact bytes: a UTF-8 path followed by CR LF, with nothing before it.
    QCOMPARE(readAll(list), (a + "/上课铃.mp3").toUtf8() + "\r\n");
}

void TestPlaylists::clockSeedCases_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<quint64>("seed");
    QTest::newRow("5th July 8:30:09")
        << QDateTime(QDate(2026, 7, 5), QTime(8, 30, 9)) << quint64(583079);
    // This seed is above the largest signed 32-bit value, so it is compared as a quint64.
    QTest::newRow("beyond 32 bits")
        << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)) << quint64(3123591259ULL);
    QTest::newRow("zeros") << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0)) << quint64(10010);
}

void TestPlaylists::clockSeedCases()
{
    QFETCH(QDateTime, when);
    QFETCH(quint64, seed);
    QCOMPARE(quint64(PlaylistMaker::clockseed(when)), seed);
}

void TestPlaylists::randomindexIsUniform()
{
    QCOMPARE(maker_->randomindex(1), 0);
    // A single choice and an empty range both give index 0.
    QCOMPARE(maker_->randomindex(0), 0);

    // Many draws within one second of the clock: each draw must be new, not the same draw
    // from a generator seeded again with the same seed.
    constexpr int count = 10;
    constexpr int draws = 20000;
    std::array<int, count> buckets{};
    for (int i = 0; i < draws; ++i) {
        const int r = maker_->randomindex(count);
        QVERIFY(r >= 0 && r < count);
        ++buckets[r];
    }
    for (int b : buckets)
        QVERIFY2(b > 1700 && b < 2300, qPrintable(QString::number(b))); // 2000 ± 7 sd
}

void TestPlaylists::shuffleIsPermutation()
{
    const QString a = home() + "/A";
    for (int i = 0; i < 50; ++i)
        touch(QStringLiteral("%1/%2.mp3").arg(a).arg(i));

    settings_->shuffle = false;
    QStringList plain = playlistLines(maker_->makeplaylist(a));
    QCOMPARE(plain.size(), 50);
    settings_->shuffle = true;
    QStringList shuffled = playlistLines(maker_->makeplaylist(a));
    // With 50 files, a shuffle that leaves the order unchanged has a chance of 1 in 50!, so this
    // does not fail by chance.
    QVERIFY(shuffled != plain);
    // A build a second later (another seed) gives another order.
    clock_->advance(1000);
    QStringList again = playlistLines(maker_->makeplaylist(a));
    QVERIFY(again != shuffled);

    std::sort(plain.begin(), plain.end());
    std::sort(shuffled.begin(), shuffled.end());
    std::sort(again.begin(), again.end());
    // After sorting, both shuffled lists equal the plain one, so each is a permutation with no
    // file lost or repeated.
    QCOMPARE(shuffled, plain);
    QCOMPARE(again, plain);
}

QTEST_GUILESS_MAIN(TestPlaylists)
#include "test_playlists.moc"
