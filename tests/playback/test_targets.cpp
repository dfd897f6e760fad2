// Target kinds, stored forms and descriptions against a real program folder.
#include "core/settings.h"
#include "playback/targets.h"
#include "support/windowsskips.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vododa;

namespace {

// Creates the parent folders, truncates the file and writes content, then adds any extra
// permission bits. A failing QVERIFY returns only from this helper, but the test is still marked
// failed.
void writeFile(const QString &path, const QByteArray &content = "x", QFile::Permissions extra = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(content);
    f.close();
    if (extra)
        QVERIFY(f.setPermissions(f.permissions() | extra));
}

const QFile::Permissions execBits =
    QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;

} // namespace

class TestTargets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void targetkindCases_data();
    void targetkindCases();
    void targetkeyCases_data();
    void targetkeyCases();
    void describetargetCases_data();
    void describetargetCases();
    void splitKeepsProgramWithBlanksWhole();

private:
    // Replaces every '@' with the temporary folder, so rows can spell out absolute paths.
    QString at(const QString &text) const
    {
        QString t = text;
        return t.replace(QLatin1Char('@'), home_.path());
    }

    QTemporaryDir home_;
    // Declared after home_, so it is destroyed first, while the folder still exists.
    std::unique_ptr<AppSettings> settings_;
};

// Builds a single folder tree shared by all rows.
void TestTargets::initTestCase()
{
    QVERIFY(home_.isValid());
    const QString h = home_.path();
    writeFile(h + "/music/a.mp3");
    writeFile(h + "/music/song.MIDI");
    writeFile(h + "/music/tune.midi");
    writeFile(h + "/music/xmidi");
    writeFile(h + "/music/list.m3u");
    writeFile(h + "/music/readme.txt");
    for (const char *name :
         {"tone.ogg", "tone.flac", "tone.m4a", "tone.opus", "tone.aac", "TONE.OGG"})
        writeFile(h + "/music/" + QLatin1String(name));
    writeFile(h + "/music/film.mp4");
    // Files on FAT media carry execute permission: still music, or nothing, never programs.
    writeFile(h + "/music/exec.mp3", "ID3", execBits);
    writeFile(h + "/music/data.bin", "\x01\x02\x03\x04", execBits);
    writeFile(h + "/bells/b.wav");
    writeFile(h + "/.hidden/c.wav");
    writeFile(h + "/ro/d.wav");
    // Leaves the owner only read and enter rights on the folder. cleanupTestCase restores write
    // access so the temporary folder can be removed.
    QVERIFY(QFile::setPermissions(h + "/ro", QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(QFile::link(h + "/bells", h + "/linkdir"));
    QVERIFY(QDir().mkpath(h + "/Bach - Suites"));
    // A folder whose name ends like a music file.
    QVERIFY(QDir().mkpath(h + "/dir.mp3"));
    writeFile(h + "/tools/run.exe", "MZ");
    writeFile(h + "/tools/RUN.BAT", "@echo off");
    writeFile(h + "/tools/ring.sh", "#!/bin/sh\nexit 0\n", execBits);
    writeFile(h + "/tools/notexec.sh", "#!/bin/sh\nexit 0\n");
    writeFile(h + "/My Tools/prog.sh", "#!/bin/sh\nexit 0\n", execBits);

    QFile ini(h + "/bell.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // bellname3 and bellname5 are empty. Quick bells 1 to 5 point at a file, a folder, nothing, a
    // stream and a script.
    ini.write("[bellname]\nbellname1=上课\nbellname2=下课\nbellname3=\nbellname4=广播\n"
              "bellname5=\nbellname6=眼操\nbellname7=七\nbellname8=八\nbellname9=九\n"
              "bellname10=十\n"
              "[music]\nbell1=music/a.mp3\nbell2=bells/\nbell3=\nbell4=http://radio.example/live\n"
              "bell5=tools/ring.sh\n");
    ini.close();
    // Settings are built only after the ini is written, and loadbells reads it.
    settings_ = std::make_unique<AppSettings>(h);
    settings_->loadbells();
}

void TestTargets::cleanupTestCase()
{
    QFile::setPermissions(home_.path() + "/ro",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// In these rows, 1 is a playable file or stream, 2 a folder, -1 a program, and 0 nothing usable.
// The rewritten column shows how targetkind changes its argument in place.
void TestTargets::targetkindCases_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("rewritten"); // "@" = the program folder

    QTest::newRow("stream unchanged")
        << "http://radio.example/live" << 1 << "http://radio.example/live";
    QTest::newRow("empty") << "" << 0 << "";
    QTest::newRow("blanks") << "   " << 0 << "";
    QTest::newRow("relative file") << "music/a.mp3" << 1 << "@/music/a.mp3";
    QTest::newRow("absolute file") << "@/music/a.mp3" << 1 << "@/music/a.mp3";
    QTest::newRow("upper-case MIDI") << "music/song.MIDI" << 1 << "@/music/song.MIDI";
    QTest::newRow(".midi") << "music/tune.midi" << 1 << "@/music/tune.midi";
    // No dot before "midi", so this is not a MIDI extension.
    QTest::newRow("xmidi") << "music/xmidi" << 0 << "@/music/xmidi";
    QTest::newRow("playlist") << "music/list.m3u" << 1 << "@/music/list.m3u";
    // Today's formats play as the older ones do.
    QTest::newRow("ogg") << "music/tone.ogg" << 1 << "@/music/tone.ogg";
    QTest::newRow("flac") << "music/tone.flac" << 1 << "@/music/tone.flac";
    QTest::newRow("m4a") << "music/tone.m4a" << 1 << "@/music/tone.m4a";
    QTest::newRow("opus") << "music/tone.opus" << 1 << "@/music/tone.opus";
    QTest::newRow("aac") << "music/tone.aac" << 1 << "@/music/tone.aac";
    QTest::newRow("upper-case OGG") << "music/TONE.OGG" << 1 << "@/music/TONE.OGG";
    QTest::newRow("missing ogg") << "music/gone.ogg" << 0 << "@/music/gone.ogg";
    QTest::newRow("video container") << "music/film.mp4" << 0 << "@/music/film.mp4";
    QTest::newRow("other extension") << "music/readme.txt" << 0 << "@/music/readme.txt";
    QTest::newRow("missing file") << "music/gone.mp3" << 0 << "@/music/gone.mp3";
    QTest::newRow("executable music file") << "music/exec.mp3" << 1 << "@/music/exec.mp3";
    QTest::newRow("executable data file") << "music/data.bin" << 0 << "@/music/data.bin";
    QTest::newRow("folder") << "bells" << 2 << "@/bells";
    // A final slash is dropped from a folder.
    QTest::newRow("folder, final slash") << "bells/" << 2 << "@/bells";
    QTest::newRow("absolute folder, final slash") << "@/bells/" << 2 << "@/bells";
    QTest::newRow("hidden folder") << ".hidden" << 2 << "@/.hidden";
    QTest::newRow("read-only folder") << "ro" << 2 << "@/ro";
    QTest::newRow("linked folder") << "linkdir" << 2 << "@/linkdir";
    QTest::newRow("folder named like music") << "dir.mp3" << 2 << "@/dir.mp3";
    QTest::newRow("folder with blank dash") << "Bach - Suites" << 2 << "@/Bach - Suites";
    QTest::newRow("exe") << "tools/run.exe" << -1 << "@/tools/run.exe";
    // For programs, the rewritten text keeps only the program path, without its switches.
    QTest::newRow("exe with switches") << "tools/run.exe /s" << -1 << "@/tools/run.exe";
    QTest::newRow("exe, blanks before switches")
        << "tools/run.exe    /s /q" << -1 << "@/tools/run.exe";
    QTest::newRow("bat upper case") << "tools/RUN.BAT" << -1 << "@/tools/RUN.BAT";
    QTest::newRow("script") << "tools/ring.sh" << -1 << "@/tools/ring.sh";
    QTest::newRow("script with switches") << "@/tools/ring.sh -q /srv/x" << -1 << "@/tools/ring.sh";
    QTest::newRow("program path with blank") << "My Tools/prog.sh /s" << -1 << "@/My Tools/prog.sh";
    // A script without execute permission is not a program.
    QTest::newRow("script without execute permission")
        << "tools/notexec.sh" << 0 << "@/tools/notexec.sh";
    QTest::newRow("missing exe") << "tools/gone.exe /s" << 0 << "@/tools/gone.exe";
    // Only a program has switches: anything else is a name as a whole.
    QTest::newRow("music file with slash word") << "music/a.mp3 /x" << 0 << "@/music/a.mp3 /x";
}

void TestTargets::targetkindCases()
{
    SKIP_ROWS_ON_WINDOWS(
        (QStringList{"linked folder", "script", "script with switches", "program path with blank"}),
        "an executable script and a symbolic link are Linux fixtures");
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, rewritten);

    // targetkind takes t by reference and rewrites it, so t is compared afterwards.
    QString t = at(text);
    QCOMPARE(targetkind(t, *settings_), kind);
    QCOMPARE(t, at(rewritten));
}

void TestTargets::targetkeyCases_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");

    // A quick-bell name maps to "bell" plus its position in [bellname].
    QTest::newRow("quick-bell name") << "上课"
                                     << "bell1";
    QTest::newRow("second name") << "下课"
                                 << "bell2";
    QTest::newRow("tenth name") << "十"
                                << "bell10";
    // The empty text matches bellname3, the first empty name, ahead of bellname5.
    QTest::newRow("empty matches first empty name") << ""
                                                    << "bell3";
    QTest::newRow("stream cut before its first slash") << "http://radio.example/live"
                                                       << "http:";
    QTest::newRow("relative file") << "music/a.mp3"
                                   << "music/a.mp3";
    QTest::newRow("absolute file kept whole") << "@/music/a.mp3"
                                              << "@/music/a.mp3";
    QTest::newRow("folder with final slash") << "@/bells/"
                                             << "@/bells/";
    QTest::newRow("folder with blank dash") << "Bach - Suites"
                                            << "Bach - Suites";
    // Blanks between a program and its switches collapse to one, and trailing blanks are trimmed.
    QTest::newRow("windows program, blanks squeezed") << "C:\\run.exe   /s"
                                                      << "C:\\run.exe /s";
    QTest::newRow("program, switches trimmed") << "tools/run.exe  /s /q  "
                                               << "tools/run.exe /s /q";
    // Blanks inside the switches are kept as written.
    QTest::newRow("script switches") << "tools/ring.sh    -q   /x"
                                     << "tools/ring.sh -q   /x";
    QTest::newRow("program without switches") << "tools/run.exe"
                                              << "tools/run.exe";
    QTest::newRow("not a program: no cut") << "music/a.mp3 /x"
                                           << "music/a.mp3 /x";
    // A text that is already a key comes back unchanged.
    QTest::newRow("name is not a key") << "bell3"
                                       << "bell3";
}

void TestTargets::targetkeyCases()
{
    SKIP_ROWS_ON_WINDOWS(QStringList{"script switches"}, "an executable script and a symbolic link are Linux fixtures");
    QFETCH(QString, text);
    QFETCH(QString, key);
    // at is applied to both sides, so absolute rows compare against the real folder.
    QCOMPARE(targetkey(at(text), *settings_), at(key));
}

void TestTargets::describetargetCases_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("kind");

    // The description's leading and trailing blanks are trimmed. 文件 prefixes a file, stream or
    // program, and 文件夹 prefixes a folder.
    QTest::newRow("file") << "  music/a.mp3 "
                          << "文件：@/music/a.mp3" << 1;
    QTest::newRow("quick bell by name") << "上课"
                                        << "文件：@/music/a.mp3" << 1;
    // A quick bell named by key resolves through [music]: bell2 points to bells/.
    QTest::newRow("quick bell by key") << "bell2"
                                       << "文件夹：@/bells" << 2;
    // A quick bell with an empty target gets the not-found text and kind 0.
    QTest::newRow("quick bell without target") << "bell3"
                                               << "文件：找不到该文件!" << 0;
    QTest::newRow("quick-bell stream") << "广播"
                                       << "文件：http://radio.example/live" << 1;
    QTest::newRow("folder") << "bells/"
                            << "文件夹：@/bells" << 2;
    // Only the program path is shown, not its switches.
    QTest::newRow("program with switches") << "tools/run.exe /s"
                                           << "文件：@/tools/run.exe" << -1;
    QTest::newRow("quick-bell program") << "bell5"
                                        << "文件：@/tools/ring.sh" << -1;
    QTest::newRow("missing") << "nothing.mp3"
                             << "文件：找不到该文件!" << 0;
    QTest::newRow("flac file") << "music/tone.flac"
                               << "文件：@/music/tone.flac" << 1;
}

void TestTargets::describetargetCases()
{
    SKIP_ROWS_ON_WINDOWS(QStringList{"quick-bell program"}, "an executable script and a symbolic link are Linux fixtures");
    QFETCH(QString, text);
    QFETCH(QString, description);
    QFETCH(int, kind);

    const TargetDescription d = describetarget(at(text), *settings_);
    QCOMPARE(d.text, at(description));
    QCOMPARE(d.kind, kind);
}

void TestTargets::splitKeepsProgramWithBlanksWhole()
{
    SKIP_ON_WINDOWS("an executable script and a symbolic link are Linux fixtures");
    // The program keeps its blanks; only what follows the program is split off.
    const TargetParts p = splitswitches(at("@/My Tools/prog.sh  -a 'two words' /x"), *settings_);
    QVERIFY(p.hasSwitches);
    QCOMPARE(p.program, at("@/My Tools/prog.sh"));
    QCOMPARE(p.switches, QStringLiteral("-a 'two words' /x"));

    // A folder with blanks is not a program, so nothing is split off.
    const TargetParts none = splitswitches(at("@/Bach - Suites"), *settings_);
    QVERIFY(!none.hasSwitches);
    QCOMPARE(none.program, at("@/Bach - Suites"));
}

QTEST_GUILESS_MAIN(TestTargets)
#include "test_targets.moc"
