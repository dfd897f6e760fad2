// The settings file rules, the start-up reads and the path rule.
#include "core/inifile.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;

namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void readini_data();
    void readini();
    void missingKeyIsCreatedEmpty();
    void writeiniKeepsTheRest();
    void gbkFileCarriedOver();
    void longValueReadWhole();
    void startupOptions_data();
    void startupOptions();
    void hangfire_data();
    void hangfire();
    void fullpath_data();
    void fullpath();
    void loadbellsMakesTargetsAbsolute();
    void defaultIniIsComplete();
    void quickBellsOfAFreshFolder_data();
    void quickBellsOfAFreshFolder();
    void programFolder_data();
    void programFolder();
    void versiontext();
};

void TestSettings::readini_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("textTest");
    QTest::addColumn<bool>("numericTest");

    QTest::newRow("plain 1") << QByteArray("[cs]\nmin=1\n") << "cs" << "min" << "1" << true << true;
    QTest::newRow("1.0 passes only the numeric test")
        << QByteArray("[cs]\nmin=1.0\n") << "cs" << "min" << "1.0" << false << true;
    QTest::newRow("blanks around the value are trimmed")
        << QByteArray("[cs]\nmin =  1  \n") << "cs" << "min" << "1" << true << true;
    QTest::newRow("empty value") << QByteArray("[cs]\nmin=\n") << "cs" << "min" << "" << false << false;
    QTest::newRow("not a number") << QByteArray("[cs]\nmin=yes\n") << "cs" << "min" << "yes" << false << false;
    QTest::newRow("0") << QByteArray("[cs]\nmin=0\n") << "cs" << "min" << "0" << false << false;
    QTest::newRow("section and key ignore case")
        << QByteArray("[CS]\nMIN=1\n") << "cs" << "min" << "1" << true << true;
    QTest::newRow("key of another section is not seen")
        << QByteArray("[other]\nmin=1\n[cs]\nauto=1\n") << "cs" << "min" << "" << false << false;
    QTest::newRow("Chinese section and value")
        << QByteArray("[当前计划]\nname=冬季作息\n") << "当前计划" << "name" << "冬季作息" << false << false;
    QTest::newRow("CR LF lines") << QByteArray("[cs]\r\nmin=1\r\nauto=0\r\n") << "cs" << "min" << "1"
                                 << true << true;
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF[bellname]\nbellname1=上课\n")
                                    << "bellname" << "bellname1" << "上课" << false << false;
}

void TestSettings::readini()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QFETCH(bool, textTest);
    QFETCH(bool, numericTest);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.ini"));
    writeBytes(path, file);
    IniFile ini(path);
    QCOMPARE(ini.readini(section, key), expected);
    QCOMPARE(ini.textflag(section, key), textTest);
    QCOMPARE(ini.numericflag(section, key), numericTest);
}

void TestSettings::missingKeyIsCreatedEmpty()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.ini"));
    IniFile ini(path);
    // No file at all: reading creates file, section and key.
    QCOMPARE(ini.readini(QStringLiteral("cs"), QStringLiteral("auto")), QString());
    QVERIFY(QFile::exists(path));
    QCOMPARE(QString::fromUtf8(readBytes(path)), QStringLiteral("[cs]\nauto=\n"));
    // A default is written for a missing or empty key and returned.
    QCOMPARE(ini.readini(QStringLiteral("cs"), QStringLiteral("auto"), QStringLiteral("7")),
             QStringLiteral("7"));
    QCOMPARE(ini.peek(QStringLiteral("cs"), QStringLiteral("auto")), QStringLiteral("7"));
    // peek never writes.
    QCOMPARE(ini.peek(QStringLiteral("cs"), QStringLiteral("nothere")), QString());
    QVERIFY(!readBytes(path).contains("nothere"));
}

void TestSettings::writeiniKeepsTheRest()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.ini"));
    writeBytes(path, "; school bell PC\r\n[cs]\r\nauto=1\r\n\r\n[music]\r\nbell1=a.wav\r\n");
    IniFile ini(path);
    QVERIFY(ini.writeini(QStringLiteral("cs"), QStringLiteral("min"), QStringLiteral("0")));
    QVERIFY(ini.writeini(QStringLiteral("music"), QStringLiteral("BELL1"), QStringLiteral("b.wav")));
    QVERIFY(ini.writeini(QStringLiteral("当前计划"), QStringLiteral("name"), QStringLiteral("夏季")));
    // A line break in a value cannot smuggle in a key of its own.
    QVERIFY(ini.writeini(QStringLiteral("cs"), QStringLiteral("x"), QStringLiteral("1\nhangfire=9")));
    QCOMPARE(QString::fromUtf8(readBytes(path)),
             QStringLiteral("; school bell PC\r\n[cs]\r\nauto=1\r\nmin=0\r\nx=1 hangfire=9\r\n\r\n"
                            "[music]\r\nbell1=b.wav\r\n\r\n[当前计划]\r\nname=夏季\r\n"));
    QCOMPARE(ini.peek(QStringLiteral("cs"), QStringLiteral("hangfire")), QString());
}

void TestSettings::gbkFileCarriedOver()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.ini"));
    // "[当前计划]\r\nname=冬季作息\r\n[bellname]\r\nbellname1=上课\r\n" as a Chinese Windows saves it.
    writeBytes(path, QByteArray::fromHex("5bb5b1c7b0bcc6bbae5d0d0a") + "name="
                         + QByteArray::fromHex("b6acbcbed7f7cfa2") + "\r\n[bellname]\r\nbellname1="
                         + QByteArray::fromHex("c9cfbfce") + "\r\n");
    IniFile ini(path);
    QCOMPARE(ini.readini(QStringLiteral("当前计划"), QStringLiteral("name")), QStringLiteral("冬季作息"));
    QCOMPARE(ini.readini(QStringLiteral("bellname"), QStringLiteral("bellname1")), QStringLiteral("上课"));
    // The first write saves the whole file in UTF-8, keeping every value.
    QVERIFY(ini.writeini(QStringLiteral("cs"), QStringLiteral("min"), QStringLiteral("0")));
    const QByteArray after = readBytes(path);
    QVERIFY(after.contains(QStringLiteral("name=冬季作息").toUtf8()));
    QVERIFY(after.contains(QStringLiteral("bellname1=上课").toUtf8()));
    QCOMPARE(ini.readini(QStringLiteral("当前计划"), QStringLiteral("name")), QStringLiteral("冬季作息"));
}

void TestSettings::longValueReadWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.ini"));
    const QString longPath = QStringLiteral("/srv/音乐/") + QString(200, QLatin1Char('a'))
        + QStringLiteral("/上课铃.mp3");
    QVERIFY(longPath.toUtf8().size() > 143);
    IniFile ini(path);
    ini.writeini(QStringLiteral("music"), QStringLiteral("bell1"), longPath);
    QCOMPARE(ini.readini(QStringLiteral("music"), QStringLiteral("bell1")), longPath);
}

void TestSettings::startupOptions_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("shutdownafter");
    QTest::addColumn<bool>("zdir");
    QTest::addColumn<bool>("sequence");
    QTest::addColumn<bool>("min");
    QTest::addColumn<QString>("after"); // cs section afterwards, keys in file order

    QTest::newRow("all keys missing") << QByteArray("[cs]\n") << false << false << false << false
                                      << "colsej=0 zdir=0 sequence=0 auto= csound= min=0";
    QTest::newRow("all on") << QByteArray("[cs]\ncolsej=1\nzdir=1\nsequence=1\nauto=1\ncsound=1\nmin=1\n")
                            << true << true << true << true
                            << "colsej=1 zdir=1 sequence=1 auto=1 csound=1 min=1";
    QTest::newRow("1.0: text tests fail and write 0, min passes")
        << QByteArray("[cs]\ncolsej=1.0\nzdir=1.0\nsequence=1.0\nauto=1.0\ncsound=1.0\nmin=1.0\n")
        << false << false << false << true
        << "colsej=0 zdir=0 sequence=0 auto=1.0 csound=1.0 min=1.0";
    QTest::newRow("min not a number is written 0")
        << QByteArray("[cs]\nmin=yes\n") << false << false << false << false
        << "min=0 colsej=0 zdir=0 sequence=0 auto= csound=";
}

void TestSettings::startupOptions()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("bell.ini")), file);
    AppSettings s(dir.path());
    s.readStartupOptions();
    const bool autoFlag = s.readAutoFlag();
    const bool sounds = s.readSilentSoundsFlag();
    Q_UNUSED(autoFlag);
    Q_UNUSED(sounds);
    const bool min = s.readStartMinimised();
    QTEST(s.shutdownafter, "shutdownafter");
    QTEST(s.includeSubfolders, "zdir");
    QTEST(s.shuffle, "sequence");
    QTEST(min, "min");
    QStringList lines = QString::fromUtf8(readBytes(s.iniPath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeFirst(); // [cs]
    QTEST(lines.join(QLatin1Char(' ')), "after");
}

void TestSettings::hangfire_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("0") << "0" << 1;
    QTest::newRow("-5") << "-5" << 1;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("3") << "3" << 3;
    QTest::newRow("10") << "10" << 10;
    QTest::newRow("25") << "25" << 10;
    QTest::newRow("empty keeps the shipped 3") << "" << 3;
    QTest::newRow("not a number keeps the shipped 3") << "soon" << 3;
}

void TestSettings::hangfire()
{
    QFETCH(QString, value);
    QTemporaryDir dir;
    AppSettings s(dir.path());
    s.ini().writeini(QStringLiteral("cs"), QStringLiteral("hangfire"), value);
    s.readHangfire();
    QTEST(s.hangfire, "expected");
}

void TestSettings::fullpath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString f = QStringLiteral("/opt/bell");
    QTest::newRow("relative") << "music/a.mp3" << f + "/music/a.mp3";
    QTest::newRow("relative, Chinese") << "音乐/上课.wav" << f + "/音乐/上课.wav";
    QTest::newRow("not trimmed") << " a.mp3" << f + "/ a.mp3";
    QTest::newRow("drive path") << "D:\\a.mp3" << "D:\\a.mp3";
    QTest::newRow("network path") << "\\\\server\\bells\\a.mp3" << "\\\\server\\bells\\a.mp3";
    QTest::newRow("stream") << "http://radio.example/live" << "http://radio.example/live";
    QTest::newRow("absolute Linux path") << "/srv/bells/a.mp3" << "/srv/bells/a.mp3";
    QTest::newRow("blanks") << "   " << "";
    QTest::newRow("empty") << "" << "";
}

void TestSettings::fullpath()
{
    QFETCH(QString, text);
    QTEST(vododa::fullpath(text, QStringLiteral("/opt/bell")), "expected");
}

void TestSettings::loadbellsMakesTargetsAbsolute()
{
    QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("bell.ini")),
               QStringLiteral("[bellname]\nbellname1=上课\nbellname2=\n[music]\nbell1=music/a.wav\n"
                              "bell2=/srv/b.mp3\n[com]\nrelay1on=A1\ndataend=\\r\n")
                   .toUtf8());
    AppSettings s(dir.path());
    s.loadbells();
    QCOMPARE(s.quickbells[0].name, QStringLiteral("上课"));
    QCOMPARE(s.quickbells[0].target, dir.path() + QStringLiteral("/music/a.wav"));
    QCOMPARE(s.quickbells[1].target, QStringLiteral("/srv/b.mp3"));
    QCOMPARE(s.quickbells[2].target, QString());
    QCOMPARE(s.relaycommands.on[0], QStringLiteral("A1"));
    QCOMPARE(s.relaycommands.dataend, QStringLiteral("\\r"));
    // Every key read is now present in the file.
    IniFile ini(s.iniPath());
    const QByteArray bytes = readBytes(s.iniPath());
    QVERIFY(bytes.contains("bellname10="));
    QVERIFY(bytes.contains("relay8off="));
}

void TestSettings::defaultIniIsComplete()
{
    QTemporaryDir dir;
    AppSettings s(dir.path());
    QVERIFY(s.ensureDefaultIni());
    QVERIFY(!s.ensureDefaultIni()); // never overwritten
    s.readHangfire();
    s.readEditorSteps();
    s.loadbells();
    QCOMPARE(s.hangfire, 3);
    QVERIFY(s.shi1 > 0 && s.shi2 > 0);
    for (const QuickBell &b : s.quickbells) {
        QVERIFY(!b.name.isEmpty());
        QVERIFY(b.name.size() <= 4);
        QVERIFY(b.target.startsWith(dir.path() + QStringLiteral("/music/")));
    }
}

// An installed program: <prefix>/bin/vododa with the sample sounds in <prefix>/share/vododa/music.
// Its fresh program folder (in the user's data folder) has no music/ of its own, so the quick
// bells point at the installed sounds; a folder's own sample sound goes first.
void TestSettings::quickBellsOfAFreshFolder_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("ownShangke"); // music/shangke.wav in the program folder
    QTest::addColumn<QString>("bell1");   // as written, "<samples>" for the installed folder
    QTest::addColumn<QString>("bell2");

    QTest::newRow("build folder") << false << false << "music/shangke.wav"
                                  << "music/xiake.wav";
    QTest::newRow("installed") << true << false << "<samples>/shangke.wav"
                               << "<samples>/xiake.wav";
    QTest::newRow("installed, a sample of its own") << true << true << "music/shangke.wav"
                                                    << "<samples>/xiake.wav";
}

void TestSettings::quickBellsOfAFreshFolder()
{
    QFETCH(bool, installed);
    QFETCH(bool, ownShangke);
    QFETCH(QString, bell1);
    QFETCH(QString, bell2);

    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("usr/bin"));
    QVERIFY(QDir().mkpath(bin));
    if (installed)
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("usr/share/vododa/music"))));
    const QString samples = installedSamplesFolder(bin);
    QCOMPARE(samples.isEmpty(), !installed);
    if (installed)
        QCOMPARE(samples,
                 QDir(root.filePath(QStringLiteral("usr/share/vododa/music"))).canonicalPath());

    const QString folder = root.filePath(QStringLiteral("home/.local/share/vododa"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/music")));
    if (ownShangke)
        writeBytes(folder + QStringLiteral("/music/shangke.wav"), "RIFF");
    AppSettings s(folder);
    QVERIFY(s.ensureDefaultIni(samples));
    bell1.replace(QStringLiteral("<samples>"), samples);
    bell2.replace(QStringLiteral("<samples>"), samples);
    QCOMPARE(s.ini().readini(QStringLiteral("music"), QStringLiteral("bell1")), bell1);
    QCOMPARE(s.ini().readini(QStringLiteral("music"), QStringLiteral("bell2")), bell2);
    s.loadbells();
    QCOMPARE(s.quickbells[1].target, s.fullpath(bell2));
    for (const QuickBell &b : s.quickbells)
        QVERIFY2(b.target.startsWith(folder + QStringLiteral("/music/")) ||
                     (installed && b.target.startsWith(samples + u'/')),
                 qPrintable(b.target));
}

// VODODA_HOME first; then the executable's folder when it can be written; otherwise (an
// installed program) $XDG_DATA_HOME/vododa, made when missing. /proc stands for a folder
// that cannot be written, even by root.
void TestSettings::programFolder_data()
{
    QTest::addColumn<bool>("withHome");
    QTest::addColumn<bool>("writableExeDir");
    QTest::addColumn<QString>("expected"); // "home", "exe" or "data"

    QTest::newRow("VODODA_HOME wins") << true << false << "home";
    QTest::newRow("writable executable folder") << false << true << "exe";
    QTest::newRow("installed program") << false << false << "data";
}

void TestSettings::programFolder()
{
    QFETCH(bool, withHome);
    QFETCH(bool, writableExeDir);
    QFETCH(QString, expected);

    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString exe = writableExeDir ? root.path() : QStringLiteral("/proc");
    const QString data = root.filePath(QStringLiteral("data"));
    const QByteArray oldHome = qgetenv("VODODA_HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    if (withHome)
        qputenv("VODODA_HOME", home.toUtf8());
    else
        qunsetenv("VODODA_HOME");
    qputenv("XDG_DATA_HOME", data.toUtf8());
    const QString folder = resolveProgramFolder(exe);
    const auto restore = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("VODODA_HOME", oldHome);
    restore("XDG_DATA_HOME", oldData);

    const QString want = expected == QLatin1String("home") ? home
        : expected == QLatin1String("exe")                 ? root.path()
                                                           : data + QStringLiteral("/vododa");
    QCOMPARE(folder, want);
    QVERIFY(QFileInfo(folder).isDir());
}

void TestSettings::versiontext()
{
    QCOMPARE(AppSettings::versiontext(), QStringLiteral("版本:3.7.0"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
