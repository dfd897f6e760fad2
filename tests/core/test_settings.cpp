// The settings file rules, the start-up reads and the path rule.
#include "core/inifile.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vododa;

namespace {

// Opens with Truncate so each call replaces any earlier content in full. QVERIFY inside this
// helper only returns from the helper on failure, so the calling test keeps running but is already
// marked failed.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A missing or unopenable file yields an empty array, so a comparison against expected bytes fails
// instead of the test stopping here.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The default encoder flags write no byte-order mark, which is why every caller prepends its own
// mark bytes in front of the result.
QByteArray utf16(const QString &text, QStringConverter::Encoding encoding)
{
    QStringEncoder enc(encoding);
    return enc.encode(text);
}

// A file as a Chinese Windows saves it: GBK for the Chinese words, CR LF line ends.
const QByteArray gbkDangqianjihua = QByteArray::fromHex("b5b1c7b0bcc6bbae"); // 当前计划
const QByteArray gbkDongjizuoxi = QByteArray::fromHex("b6acbcbed7f7cfa2");   // 冬季作息
const QByteArray gbkShangke = QByteArray::fromHex("c9cfbfce");               // 上课
const QByteArray gbkZaocao = QByteArray::fromHex("d4e7b2d9");                // 早操
// Used where a GBK file holds a line that would also decode as UTF-8; the readini rows expect that
// line to be read as GBK like its neighbours.
const QByteArray gbkXuexi = QByteArray::fromHex("d1a7cfb0"); // 学习, also valid UTF-8 ("ѧϰ")
// The first two of the three bytes of 课 in UTF-8: a character cut off at the end of a file.
const QByteArray cutKe = QByteArray::fromHex("e8af");

} // namespace

// Each private slot is one test; a slot ending in _data only builds rows, and QTest runs the slot
// of the same name once per row, where QFETCH and QTEST take the row's columns by name.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void readini_data();
    void readini();
    void missingKeyIsCreatedEmpty();
    void writeiniKeepsTheRest();
    void valueReadsBackAsWritten_data();
    void valueReadsBackAsWritten();
    void lineBreakInValueRefused_data();
    void lineBreakInValueRefused();
    void writeChangesNoOtherByte_data();
    void writeChangesNoOtherByte();
    void fileThatCannotBeReadBackIsLeftAlone();
    void oddFileRefused_data();
    void oddFileRefused();
    void refusedWriteIsReported();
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

// textTest and numericTest are the expected results of textflag and numericflag for the same key.
// Across the rows only a value that reads as exactly 1 passes the text test, while a nonzero
// number such as 1.0 also passes the numeric one; 0, empty and words fail both.
void TestSettings::readini_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("textTest");
    QTest::addColumn<bool>("numericTest");

    QTest::newRow("plain 1") << QByteArray("[cs]\nmin=1\n") << "cs"
                             << "min"
                             << "1" << true << true;
    // The value comes back as the text 1.0; only the two flags tell it apart from a plain 1.
    QTest::newRow("1.0 passes only the numeric test") << QByteArray("[cs]\nmin=1.0\n") << "cs"
                                                      << "min"
                                                      << "1.0" << false << true;
    // Blanks on both sides of the key and around the value are dropped before the value is
    // compared, so "  1  " counts as 1 for both flags.
    QTest::newRow("blanks around the value are trimmed") << QByteArray("[cs]\nmin =  1  \n") << "cs"
                                                         << "min"
                                                         << "1" << true << true;
    QTest::newRow("empty value") << QByteArray("[cs]\nmin=\n") << "cs"
                                 << "min"
                                 << "" << false << false;
    QTest::newRow("not a number") << QByteArray("[cs]\nmin=yes\n") << "cs"
                                  << "min"
                                  << "yes" << false << false;
    QTest::newRow("0") << QByteArray("[cs]\nmin=0\n") << "cs"
                       << "min"
                       << "0" << false << false;
    // The lookup ignores case for both names: [CS] and MIN match the lower-case cs and min asked
    // for.
    QTest::newRow("section and key ignore case") << QByteArray("[CS]\nMIN=1\n") << "cs"
                                                 << "min"
                                                 << "1" << true << true;
    // cs exists but has no min, and the min under [other] must not be found instead. The read also
    // adds an empty min line under [cs], as missingKeyIsCreatedEmpty shows.
    QTest::newRow("key of another section is not seen")
        << QByteArray("[other]\nmin=1\n[cs]\nauto=1\n") << "cs"
        << "min"
        << "" << false << false;
    // The literals are UTF-8 source text, so the file bytes are UTF-8, and the QString columns
    // hold the same characters.
    QTest::newRow("Chinese section and value")
        << QByteArray("[当前计划]\nname=冬季作息\n") << "当前计划"
        << "name"
        << "冬季作息" << false << false;
    QTest::newRow("CR LF lines") << QByteArray("[cs]\r\nmin=1\r\nauto=0\r\n") << "cs"
                                 << "min"
                                 << "1" << true << true;
    // The three mark bytes are skipped, so the section header right after them still matches
    // bellname.
    QTest::newRow("UTF-8 with BOM")
        << QByteArray("\xEF\xBB\xBF[bellname]\nbellname1=上课\n") << "bellname"
        << "bellname1"
        << "上课" << false << false;
    // Quotes around a value written by hand or by another installation are not part of it.
    QTest::newRow("double quotes written by hand")
        << QByteArray("[music]\nbell1=\"/srv/铃声/a b.mp3\"\n") << "music"
        << "bell1"
        << "/srv/铃声/a b.mp3" << false << false;
    QTest::newRow("single quotes written by hand") << QByteArray("[cs]\nmin='1'\n") << "cs"
                                                   << "min"
                                                   << "1" << true << true;
    // Only the outer pair of double quotes is removed; the inner pair stays as part of the value.
    QTest::newRow("one pair of quotes taken off, the inner pair kept")
        << QByteArray("[当前计划]\nname=\"\"早操\"\"\n") << "当前计划"
        << "name"
        << "\"早操\"" << false << false;
    // A quote at one end only is kept as an ordinary character.
    QTest::newRow("quote at one end only") << QByteArray("[当前计划]\nname=\"早操\n") << "当前计划"
                                           << "name"
                                           << "\"早操" << false << false;
    // Encodings, decided line by line where a file mixes them.
    QTest::newRow("UTF-8 with a stray Latin-1 byte in a comment")
        << QByteArray("; r\xe9glages\n[当前计划]\nname=冬季作息\n[bellname]\nbellname1=上课\n")
        << "bellname"
        << "bellname1"
        << "上课" << false << false;
    // bellname2 holds bytes that are valid UTF-8 by themselves, yet the expected value is the GBK
    // reading.
    QTest::newRow("GBK file with a line that is also valid UTF-8")
        << QByteArray("[bellname]\r\nbellname1=" + gbkShangke + "\r\nbellname2=" + gbkXuexi +
                      "\r\n")
        << "bellname"
        << "bellname2"
        << "学习" << false << false;
    // utf16 writes no mark, so the FF FE in front is the little-endian byte-order mark the reader
    // must detect.
    QTest::newRow("UTF-16LE with BOM")
        << QByteArray(
               "\xFF\xFE" +
               utf16(QStringLiteral("[bellname]\r\nbellname1=上课\r\n"), QStringConverter::Utf16LE))
        << "bellname"
        << "bellname1"
        << "上课" << false << false;
    QTest::newRow("UTF-16BE with BOM")
        << QByteArray("\xFE\xFF" +
                      utf16(QStringLiteral("[cs]\nmin=1\n"), QStringConverter::Utf16BE))
        << "cs"
        << "min"
        << "1" << true << true;
    // The two leftover bytes of the cut character come back as a single U+FFFD, not as two, and
    // the complete character before them is kept.
    QTest::newRow("character cut off at the end of the file shows")
        << QByteArray("[bellname]\nbellname1=上" + cutKe) << "bellname"
        << "bellname1" << QStringLiteral("上\uFFFD") << false << false;
    // Appending one byte makes the byte count odd. With no line end after min=1, that byte joins
    // the value and is read as one U+FFFD.
    QTest::newRow("odd byte at the end of a UTF-16 file shows")
        << QByteArray("\xFF\xFE" + utf16(QStringLiteral("[cs]\nmin=1"), QStringConverter::Utf16LE) +
                      "\x31")
        << "cs"
        << "min" << QStringLiteral("1\uFFFD") << false << false;
}

// Each row writes its bytes into a new temporary folder and opens a new IniFile on them, so no row
// sees a file or state left by another.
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
    // readini runs first, and for absent keys it can add lines to the file. The two flag calls
    // then see the same key, now present.
    QCOMPARE(ini.readini(section, key), expected);
    QCOMPARE(ini.textflag(section, key), textTest);
    QCOMPARE(ini.numericflag(section, key), numericTest);
}

// Covers a read of a key that does not exist, starting with no file at all, and shows that readini
// writes while peek does not.
void TestSettings::missingKeyIsCreatedEmpty()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.ini"));
    IniFile ini(path);
    // No file at all: reading creates file, section and key.
    QCOMPARE(ini.readini(QStringLiteral("cs"), QStringLiteral("auto")), QString());
    QVERIFY(QFile::exists(path));
    // The created file uses LF line ends and holds only the section header and the empty key line.
    QCOMPARE(QString::fromUtf8(readBytes(path)), QStringLiteral("[cs]\nauto=\n"));
    // A default is written for a missing or empty key and returned.
    QCOMPARE(ini.readini(QStringLiteral("cs"), QStringLiteral("auto"), QStringLiteral("7")),
             QStringLiteral("7"));
    // peek sees the 7 because the previous readini wrote it.
    QCOMPARE(ini.peek(QStringLiteral("cs"), QStringLiteral("auto")), QStringLiteral("7"));
    // peek never writes.
    QCOMPARE(ini.peek(QStringLiteral("cs"), QStringLiteral("nothere")), QString());
    QVERIFY(!readBytes(path).contains("nothere"));
}

// Checks that writes leave comments, blank lines and CR LF line ends in place, and where new lines
// land.
void TestSettings::writeiniKeepsTheRest()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.ini"));
    writeBytes(path, "; school bell PC\r\n[cs]\r\nauto=1\r\n\r\n[music]\r\nbell1=a.wav\r\n");
    IniFile ini(path);
    // min is new in [cs], so it is inserted after auto, the last key of that section, ahead of the
    // blank line that separates the sections.
    QVERIFY(ini.writeini(QStringLiteral("cs"), QStringLiteral("min"), QStringLiteral("0")));
    // BELL1 matches the existing bell1 without regard to case, and that line keeps its own
    // spelling in the file.
    QVERIFY(
        ini.writeini(QStringLiteral("music"), QStringLiteral("BELL1"), QStringLiteral("b.wav")));
    // A new section goes at the end, after one blank line, using the CR LF line ends the file
    // already has.
    QVERIFY(
        ini.writeini(QStringLiteral("当前计划"), QStringLiteral("name"), QStringLiteral("夏季")));
    QCOMPARE(QString::fromUtf8(readBytes(path)),
             QStringLiteral("; school bell PC\r\n[cs]\r\nauto=1\r\nmin=0\r\n\r\n"
                            "[music]\r\nbell1=b.wav\r\n\r\n[当前计划]\r\nname=夏季\r\n"));
}

// What is written reads back as written: quotes and blanks that reading would take off are
// kept by one more pair of quotes; a value that needs none is written as it is.
void TestSettings::valueReadsBackAsWritten_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line"); // as it stands in the file

    QTest::newRow("plain") << "早操" << QByteArray("name=早操");
    // Reading would strip one pair of quotes, so the writer adds an outer pair. The file then
    // holds ""早操"", which reads back as "早操".
    QTest::newRow("in double quotes") << "\"早操\"" << QByteArray("name=\"\"早操\"\"");
    // Single quotes are also stripped on reading, so they are protected by an added pair of double
    // quotes.
    QTest::newRow("in single quotes") << "'早操'" << QByteArray("name=\"'早操'\"");
    QTest::newRow("two quotes") << "\"\"" << QByteArray("name=\"\"\"\"");
    // A single unmatched quote is not stripped on reading, so it is written without extra quotes.
    QTest::newRow("one quote") << "\"" << QByteArray("name=\"");
    QTest::newRow("quote at the start only") << "\"早操" << QByteArray("name=\"早操");
    QTest::newRow("quotes inside") << "早操 \"二\"" << QByteArray("name=早操 \"二\"");
    // Unquoted, the blanks would be trimmed on reading; the added quotes keep them.
    QTest::newRow("blanks around") << " 早操 " << QByteArray("name=\" 早操 \"");
    QTest::newRow("empty") << "" << QByteArray("name=");
}

// Each value is checked three ways: the exact bytes on disk, readini on the same object, and peek
// on a new IniFile that can only know what the file holds.
void TestSettings::valueReadsBackAsWritten()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.ini"));
    // The [cs] section after the changed key shows that the bytes following the rewritten line
    // stay the same.
    writeBytes(path, "[当前计划]\nname=冬季作息\n[cs]\nmin=0\n");
    IniFile ini(path);
    QVERIFY(ini.writeini(QStringLiteral("当前计划"), QStringLiteral("name"), value));
    QCOMPARE(readBytes(path), "[当前计划]\n" + line + "\n[cs]\nmin=0\n");
    QCOMPARE(ini.readini(QStringLiteral("当前计划"), QStringLiteral("name")), value);
    QCOMPARE(IniFile(path).peek(QStringLiteral("当前计划"), QStringLiteral("name")), value);
}

// A line break cannot be kept in a line of the file; such a value is refused whole, and the
// file is left as it was (a line break must not smuggle in a key of its own either).
void TestSettings::lineBreakInValueRefused_data()
{
    QTest::addColumn<QString>("value");
    // Written raw, the second line would add a hangfire key of its own to the section.
    QTest::newRow("LF") << "早操\nhangfire=9";
    QTest::newRow("CR") << "早操\r二";
    QTest::newRow("CR LF") << "早操\r\n";
    QTest::newRow("LF alone") << "\n";
}

void TestSettings::lineBreakInValueRefused()
{
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.ini"));
    const QByteArray before("[当前计划]\nname=冬季作息\n");
    writeBytes(path, before);
    IniFile ini(path);
    // The value is refused both for an existing key and for a key in a section that does not exist
    // yet; each call returns false.
    QVERIFY(!ini.writeini(QStringLiteral("当前计划"), QStringLiteral("name"), value));
    QVERIFY(!ini.writeini(QStringLiteral("cs"), QStringLiteral("x"), value));
    // Neither refused call may change a single byte of the file.
    QCOMPARE(readBytes(path), before);
    // The refusal text is searched for a fixed word rather than matched whole; QVERIFY2 prints the
    // full text on failure.
    QVERIFY2(ini.problem().contains(QStringLiteral("换行")), qPrintable(ini.problem()));
    // After the refusals the old value still reads back unchanged.
    QCOMPARE(ini.readini(QStringLiteral("当前计划"), QStringLiteral("name")),
             QStringLiteral("冬季作息"));
}

// A write changes the one line of its key (or adds one) and no other byte: encodings mixed
// line by line, UTF-16 with its byte-order mark, a UTF-8 byte-order mark, the line ends as they
// are, a missing last line end, a character cut off at the end.
void TestSettings::writeChangesNoOtherByte_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // The sample text is UTF-8 source, decoded with fromUtf8 and re-encoded as UTF-16LE behind the
    // little-endian mark; be below does the same big-endian.
    const auto le = [](const char *t) {
        return QByteArray("\xFF\xFE") + utf16(QString::fromUtf8(t), QStringConverter::Utf16LE);
    };
    const auto be = [](const char *t) {
        return QByteArray("\xFE\xFF") + utf16(QString::fromUtf8(t), QStringConverter::Utf16BE);
    };

    QTest::newRow("UTF-8 with a Latin-1 byte in a comment")
        << QByteArray("; r\xe9glages\n[当前计划]\nname=冬季作息\n[bellname]\nbellname1=上课\n")
        << "当前计划"
        << "name"
        << "早操"
        << QByteArray("; r\xe9glages\n[当前计划]\nname=早操\n[bellname]\nbellname1=上课\n");
    // bellname2 goes right after bellname1, the last line of [bellname], ahead of the next section
    // header; the Latin-1 comment byte stays as it was.
    QTest::newRow("UTF-8 with a Latin-1 byte, a key added")
        << QByteArray("; r\xe9glages\n[bellname]\nbellname1=上课\n[cs]\nmin=1\n") << "bellname"
        << "bellname2"
        << "下课"
        << QByteArray("; r\xe9glages\n[bellname]\nbellname1=上课\nbellname2=下课\n[cs]\nmin=1\n");
    // A whole GBK file with CR LF line ends, built from the byte constants above and shared by the
    // next two rows.
    const QByteArray gbk = "[" + gbkDangqianjihua + "]\r\nname=" + gbkDongjizuoxi +
        "\r\n[bellname]\r\nbellname1=" + gbkShangke + "\r\n";
    // The replaced value is written in GBK (gbkZaocao) because the file's lines are GBK.
    QTest::newRow("GBK from a Windows bell PC")
        << gbk << "当前计划"
        << "name"
        << "早操"
        << QByteArray("[" + gbkDangqianjihua + "]\r\nname=" + gbkZaocao +
                      "\r\n[bellname]\r\nbellname1=" + gbkShangke + "\r\n");
    // The added line is also GBK-encoded and ends in CR LF, like the lines before it.
    QTest::newRow("GBK, a key added")
        << gbk << "bellname"
        << "bellname2"
        << "早操" << QByteArray(gbk + "bellname2=" + gbkZaocao + "\r\n");
    QTest::newRow("UTF-16LE with BOM")
        << le("[当前计划]\r\nname=冬季作息\r\n[bellname]\r\nbellname1=上课\r\n") << "当前计划"
        << "name"
        << "早操" << le("[当前计划]\r\nname=早操\r\n[bellname]\r\nbellname1=上课\r\n");
    // In UTF-16 the new section follows the same rule as in UTF-8: one blank line, then header and
    // key, all encoded in the file's own byte order.
    QTest::newRow("UTF-16LE with BOM, a section added")
        << le("[bellname]\r\nbellname1=上课\r\n") << "当前计划"
        << "name"
        << "早操" << le("[bellname]\r\nbellname1=上课\r\n\r\n[当前计划]\r\nname=早操\r\n");
    QTest::newRow("UTF-16BE with BOM")
        << be("[cs]\nmin=1\n[当前计划]\nname=冬季作息\n") << "当前计划"
        << "name"
        << "早操" << be("[cs]\nmin=1\n[当前计划]\nname=早操\n");
    QTest::newRow("UTF-8 with BOM")
        << QByteArray("\xEF\xBB\xBF[当前计划]\nname=冬季作息\n") << "当前计划"
        << "name"
        << "早操" << QByteArray("\xEF\xBB\xBF[当前计划]\nname=早操\n");
    // Line ends are kept per line: the rewritten min line keeps its LF even though its neighbours
    // end in CR LF.
    QTest::newRow("mixed line ends") << QByteArray("[cs]\r\nmin=1\nauto=0\r\n") << "cs"
                                     << "min"
                                     << "0" << QByteArray("[cs]\r\nmin=0\nauto=0\r\n");
    // The missing line end after the last line stays missing; only the min line changes.
    QTest::newRow("no line end at the end") << QByteArray("[cs]\nmin=1\nauto=0") << "cs"
                                            << "min"
                                            << "0" << QByteArray("[cs]\nmin=0\nauto=0");
    // Adding after a last line that has no end inserts the file's CR LF before the new line, and
    // the new last line again gets none.
    QTest::newRow("no line end at the end, a key added")
        << QByteArray("[cs]\r\nmin=1") << "cs"
        << "auto"
        << "1" << QByteArray("[cs]\r\nmin=1\r\nauto=1");
    // The key's case and the blanks around it are kept; only the value's text changes, from 1 to
    // 0.
    QTest::newRow("the key's own spelling and blanks") << QByteArray("[CS]\n  Min = 1\n") << "cs"
                                                       << "min"
                                                       << "0" << QByteArray("[CS]\n  Min = 0\n");
    QTest::newRow("character cut off at the end kept")
        << QByteArray("[cs]\nmin=1\n[bellname]\nbellname1=上" + cutKe) << "cs"
        << "min"
        << "0" << QByteArray("[cs]\nmin=0\n[bellname]\nbellname1=上" + cutKe);
    // "1" in quotes already reads as 1, so writing 1 changes no byte, and the quotes stay.
    QTest::newRow("same value: nothing written") << QByteArray("[cs]\r\nmin=\"1\"\nauto=0") << "cs"
                                                 << "min"
                                                 << "1" << QByteArray("[cs]\r\nmin=\"1\"\nauto=0");
}

// Compares the whole file in hex with spaces, so a failure shows the exact byte that differs.
void TestSettings::writeChangesNoOtherByte()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.ini"));
    writeBytes(path, before);
    IniFile ini(path);
    // On failure, QVERIFY2 prints problem() so the reason for the refusal is visible.
    QVERIFY2(ini.writeini(section, key, value), qPrintable(ini.problem()));
    QCOMPARE(readBytes(path).toHex(' '), after.toHex(' '));
    QCOMPARE(ini.readini(section, key), value);
    // A successful write leaves no problem text behind.
    QVERIFY(ini.problem().isEmpty());
}

// A file that would read differently after the write is not written: here a character cut off
// at the end of the file would no longer be at the end once a key is added after it.
void TestSettings::fileThatCannotBeReadBackIsLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.ini"));
    // The cut character sits in the last line, x, with no line end after it.
    const QByteArray before("[cs]\nmin=1\nx=上" + cutKe);
    writeBytes(path, before);
    IniFile ini(path);
    // auto would be added after x, placing bytes behind the cut character so it would no longer be
    // at the end of the file; the write is refused.
    QVERIFY(!ini.writeini(QStringLiteral("cs"), QStringLiteral("auto"), QStringLiteral("1")));
    QCOMPARE(readBytes(path), before);
    // The refusal message is checked by a fixed word that it must contain.
    QVERIFY2(ini.problem().contains(QStringLiteral("未改写")), qPrintable(ini.problem()));
    // Reading goes on: the value there, the missing key as the default.
    QCOMPARE(ini.readini(QStringLiteral("cs"), QStringLiteral("min")), QStringLiteral("1"));
    // The default 0 is returned but cannot be stored; the next check shows the file is still
    // unchanged.
    QCOMPARE(ini.readini(QStringLiteral("cs"), QStringLiteral("auto"), QStringLiteral("0")),
             QStringLiteral("0"));
    QCOMPARE(readBytes(path), before);
}

// A bell.ini that is not a regular file, or far too big, is neither waited on nor read without
// bound nor replaced: it is refused with a message and the settings are the defaults.
void TestSettings::oddFileRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO without a writer") << "fifo";
    QTest::newRow("link to /dev/zero") << "zero";
    QTest::newRow("folder") << "folder";
    QTest::newRow("larger than the limit") << "large";
}

void TestSettings::oddFileRefused()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.ini"));
    // Filled only for the large kind, so that unchanged() can compare the bytes afterwards.
    QByteArray large;
#ifdef Q_OS_WIN
    if (kind == QLatin1String("fifo") || kind == QLatin1String("zero"))
        QSKIP("Windows has no FIFOs and no /dev/zero");
#endif
    if (kind == QLatin1String("fifo")) {
#ifndef Q_OS_WIN
        // A FIFO with no writer would block any open for reading, so a read that waited on it
        // would hang this test.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    } else if (kind == QLatin1String("zero")) {
        // Reading through this link would never reach an end of file.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else {
        // The padding alone is maxBytes long, so the file is larger than the limit. hangfire=7 is
        // there so that reading the file anyway would show as 7 instead of the default 3.
        large = "[cs]\nhangfire=7\n; " + QByteArray(IniFile::maxBytes, 'x') + "\n";
        writeBytes(path, large);
    }
    // Checks per kind that the object at the path is still what was made: a FIFO, the same link, a
    // folder, or the same large bytes.
    const auto unchanged = [&] {
        const QFileInfo fi(path);
#ifndef Q_OS_WIN
        struct stat st;
        // lstat rather than stat looks at the path entry itself, and it does not open the FIFO, so
        // the check cannot block.
        if (kind == QLatin1String("fifo"))
            return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
#endif
        if (kind == QLatin1String("zero"))
            return fi.isSymLink() && fi.symLinkTarget() == QLatin1String("/dev/zero");
        if (kind == QLatin1String("folder"))
            return fi.isDir();
        return readBytes(path) == large;
    };

    // Each call below must return without blocking and leave the defaults in place.
    AppSettings s(dir.path());
    // The odd file is not replaced by a default file; the call returns false.
    QVERIFY(!s.ensureDefaultIni(QString()));
    s.readStartupOptions();
    s.readEditorSteps();
    s.readHangfire();
    QVERIFY(!s.readStartMinimised());
    s.loadbells();
    // 3 is the default, not the 7 written in the large file, which shows that file was not read.
    QCOMPARE(s.hangfire, 3);
    QCOMPARE(s.quickbells[0].name, QString());
    QVERIFY2(s.ini().problem().contains(QStringLiteral("设置文件")), qPrintable(s.ini().problem()));
    // Writes are refused too, so the odd object at the path is never overwritten.
    QVERIFY(!s.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"),
                              QStringLiteral("早操")));
    QCOMPARE(s.ini().peek(QStringLiteral("当前计划"), QStringLiteral("name")), QString());
    QVERIFY(unchanged());
}

// A write refused after start-up is handed to whoever listens (the program logs it).
void TestSettings::refusedWriteIsReported()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.ini"));
    writeBytes(path, "[cs]\nmin=1\n");
    IniFile ini(path);
    QStringList heard;
    // The callback collects each refusal text so the test can count them.
    ini.setOnRefused([&heard](const QString &why) { heard << why; });
    QVERIFY(ini.writeini(QStringLiteral("cs"), QStringLiteral("min"), QStringLiteral("0")));
    // A write that succeeds does not call the callback.
    QVERIFY(heard.isEmpty());
    QVERIFY(
        !ini.writeini(QStringLiteral("当前计划"), QStringLiteral("name"), QStringLiteral("a\nb")));
    // A value with a line break is refused, and the callback hears exactly once, with the same
    // text that problem() returns.
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard.first(), ini.problem());
}

void TestSettings::gbkFileCarriedOver()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.ini"));
    // "[当前计划]\r\nname=冬季作息\r\n[bellname]\r\nbellname1=上课\r\n" as a Chinese Windows saves
    // it.
    writeBytes(path,
               QByteArray::fromHex("5bb5b1c7b0bcc6bbae5d0d0a") +
                   "name=" + QByteArray::fromHex("b6acbcbed7f7cfa2") +
                   "\r\n[bellname]\r\nbellname1=" + QByteArray::fromHex("c9cfbfce") + "\r\n");
    // Both GBK values must read back as the Chinese text shown in the comment above.
    IniFile ini(path);
    QCOMPARE(ini.readini(QStringLiteral("当前计划"), QStringLiteral("name")),
             QStringLiteral("冬季作息"));
    QCOMPARE(ini.readini(QStringLiteral("bellname"), QStringLiteral("bellname1")),
             QStringLiteral("上课"));
    // A write adds its own line and leaves the GBK lines as they are, every value readable.
    const QByteArray before = readBytes(path);
    QVERIFY(ini.writeini(QStringLiteral("cs"), QStringLiteral("min"), QStringLiteral("0")));
    // The whole new section, including the blank line before it, uses the file's CR LF line ends;
    // the GBK bytes before it stay the same.
    QCOMPARE(readBytes(path), before + "\r\n[cs]\r\nmin=0\r\n");
    // The GBK lines still decode after the UTF-8-compatible text has been added.
    QCOMPARE(ini.readini(QStringLiteral("当前计划"), QStringLiteral("name")),
             QStringLiteral("冬季作息"));
    QCOMPARE(ini.readini(QStringLiteral("bellname"), QStringLiteral("bellname1")),
             QStringLiteral("上课"));
}

void TestSettings::longValueReadWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.ini"));
    const QString longPath = QStringLiteral("/srv/音乐/") + QString(200, QLatin1Char('a')) +
        QStringLiteral("/上课铃.mp3");
    // The check keeps the path above 143 bytes in UTF-8; the 200 ASCII letters alone already
    // exceed that.
    QVERIFY(longPath.toUtf8().size() > 143);
    // No file exists yet, so the write has to create it; the value must then come back whole.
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
    // after lists the cs lines in file order after the reads. The order shows which keys were
    // already there and which were added, and in what order.
    QTest::addColumn<QString>("after"); // cs section afterwards, keys in file order

    // With every key missing, colsej, zdir, sequence and min are added as 0, while auto and csound
    // are added empty.
    QTest::newRow("all keys missing") << QByteArray("[cs]\n") << false << false << false << false
                                      << "colsej=0 zdir=0 sequence=0 auto= csound= min=0";
    QTest::newRow("all on") << QByteArray(
                                   "[cs]\ncolsej=1\nzdir=1\nsequence=1\nauto=1\ncsound=1\nmin=1\n")
                            << true << true << true << true
                            << "colsej=1 zdir=1 sequence=1 auto=1 csound=1 min=1";
    // The text-tested keys read 1.0 as off and overwrite it with 0. min uses the numeric test, so
    // 1.0 counts as on and stays; auto and csound keep their 1.0.
    QTest::newRow("1.0: text tests fail and write 0, min passes")
        << QByteArray("[cs]\ncolsej=1.0\nzdir=1.0\nsequence=1.0\nauto=1.0\ncsound=1.0\nmin=1.0\n")
        << false << false << false << true
        << "colsej=0 zdir=0 sequence=0 auto=1.0 csound=1.0 min=1.0";
    // min stays in its first place but is rewritten as 0; the other keys are appended after it in
    // the order they are read.
    QTest::newRow("min not a number is written 0")
        << QByteArray("[cs]\nmin=yes\n") << false << false << false << false
        << "min=0 colsej=0 zdir=0 sequence=0 auto= csound=";
}

// The call order matters because it decides the order in which missing keys are appended, which
// the after column checks.
void TestSettings::startupOptions()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("bell.ini")), file);
    AppSettings s(dir.path());
    s.readStartupOptions();
    // These two reads are done for the keys they add to the file; their results are not checked
    // here.
    const bool autoFlag = s.readAutoFlag();
    const bool sounds = s.readSilentSoundsFlag();
    Q_UNUSED(autoFlag);
    Q_UNUSED(sounds);
    const bool min = s.readStartMinimised();
    QTEST(s.shutdownafter, "shutdownafter");
    QTEST(s.includeSubfolders, "zdir");
    QTEST(s.shuffle, "sequence");
    QTEST(min, "min");
    // Splitting on LF and skipping empty parts gives one entry per line. The file is all LF, since
    // only the reads above wrote to it.
    QStringList lines =
        QString::fromUtf8(readBytes(s.iniPath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The file holds only the [cs] section, so dropping the first entry leaves just its keys.
    lines.removeFirst(); // [cs]
    QTEST(lines.join(QLatin1Char(' ')), "after");
}

// The rows expect hangfire clamped to the range 1 to 10 (0 and -5 become 1, 25 becomes 10), while
// an empty value or non-numeric text keeps the default 3.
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

// The temporary folder starts empty, so writeini creates bell.ini holding just this key before
// readHangfire reads it.
void TestSettings::hangfire()
{
    QFETCH(QString, value);
    QTemporaryDir dir;
    AppSettings s(dir.path());
    s.ini().writeini(QStringLiteral("cs"), QStringLiteral("hangfire"), value);
    s.readHangfire();
    QTEST(s.hangfire, "expected");
}

// A relative text is joined to the folder with a slash, and drive, network, stream and absolute
// forms are returned as given. An all-blank text gives empty, but the leading blank in " a.mp3" is
// kept.
void TestSettings::fullpath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString f = QStringLiteral("/opt/bell");
    QTest::newRow("relative") << "music/a.mp3" << f + "/music/a.mp3";
    QTest::newRow("relative, Chinese") << "音乐/上课.wav" << f + "/音乐/上课.wav";
    QTest::newRow("not trimmed") << " a.mp3" << f + "/ a.mp3";
    QTest::newRow("drive path") << "D:\\a.mp3"
                                << "D:\\a.mp3";
    QTest::newRow("network path") << "\\\\server\\bells\\a.mp3"
                                  << "\\\\server\\bells\\a.mp3";
    QTest::newRow("stream") << "http://radio.example/live"
                            << "http://radio.example/live";
    QTest::newRow("absolute Linux path") << "/srv/bells/a.mp3"
                                         << "/srv/bells/a.mp3";
    QTest::newRow("blanks") << "   "
                            << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestSettings::fullpath()
{
    QFETCH(QString, text);
    QTEST(vododa::fullpath(text, QStringLiteral("/opt/bell")), "expected");
}

// Covers the quick bell names and targets, the relay commands, and the keys loadbells adds to the
// file.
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
    // bell3 is not in the file, so the third quick bell has no target.
    QCOMPARE(s.quickbells[2].target, QString());
    QCOMPARE(s.relaycommands.on[0], QStringLiteral("A1"));
    QCOMPARE(s.relaycommands.dataend, QStringLiteral("\\r"));
    // Every key read is now present in the file.
    IniFile ini(s.iniPath());
    const QByteArray bytes = readBytes(s.iniPath());
    // bellname10 and relay8off are not in the written file; they are present afterwards only
    // because loadbells read them and added them.
    QVERIFY(bytes.contains("bellname10="));
    QVERIFY(bytes.contains("relay8off="));
}

void TestSettings::defaultIniIsComplete()
{
    QTemporaryDir dir;
    AppSettings s(dir.path());
    // The first call writes the default file and returns true; the second finds it there and
    // returns false without writing.
    QVERIFY(s.ensureDefaultIni());
    QVERIFY(!s.ensureDefaultIni()); // never overwritten
    s.readHangfire();
    s.readEditorSteps();
    s.loadbells();
    QCOMPARE(s.hangfire, 3);
    QVERIFY(s.shi1 > 0 && s.shi2 > 0);
    for (const QuickBell &b : s.quickbells) {
        QVERIFY(!b.name.isEmpty());
        // Each default name has at least one character and at most four.
        QVERIFY(b.name.size() <= 4);
        // With no samples folder given, every default target points into music/ under the program
        // folder.
        QVERIFY(b.target.startsWith(dir.path() + QStringLiteral("/music/")));
    }
}

// An installed program: <prefix>/bin/vododa with the sample sounds in <prefix>/share/vododa/music
// (the Debian package), or vododa.exe marked by the Windows installers with music\ beside it.
// Its fresh program folder (in the user's data folder) has no music/ of its own, so the quick
// bells point at the installed sounds; a folder's own sample sound goes first. A folder that
// is not marked (a build, the portable zip) is its own program folder: nothing installed.
void TestSettings::quickBellsOfAFreshFolder_data()
{
    QTest::addColumn<QString>("layout");  // "build", "package", "installer", "unmarked"
    QTest::addColumn<bool>("ownShangke"); // music/shangke.wav in the program folder
    QTest::addColumn<QString>("bell1");   // as written, "<samples>" for the installed folder
    QTest::addColumn<QString>("bell2");

    // A build folder has no installed samples, so both bells are written as paths relative to the
    // program folder.
    QTest::newRow("build folder") << "build" << false << "music/shangke.wav"
                                  << "music/xiake.wav";
    QTest::newRow("installed") << "package" << false << "<samples>/shangke.wav"
                               << "<samples>/xiake.wav";
    // The folder's own shangke.wav takes bell1, while bell2 still points at the installed samples.
    QTest::newRow("installed, a sample of its own") << "package" << true << "music/shangke.wav"
                                                    << "<samples>/xiake.wav";
    QTest::newRow("Windows installer") << "installer" << false << "<samples>/shangke.wav"
                                       << "<samples>/xiake.wav";
    // The Windows layout without the installer's mark file counts as not installed.
    QTest::newRow("music beside an unmarked program") << "unmarked" << false << "music/shangke.wav"
                                                      << "music/xiake.wav";
}

void TestSettings::quickBellsOfAFreshFolder()
{
    QFETCH(QString, layout);
    QFETCH(bool, ownShangke);
    QFETCH(QString, bell1);
    QFETCH(QString, bell2);

    QTemporaryDir root;
    // Both Windows-style layouts put the program and its music folder under one folder; the other
    // two use usr/bin.
    const bool windows = layout == u"installer" || layout == u"unmarked";
    const QString bin =
        root.filePath(windows ? QStringLiteral("Program Files/vododa") : QStringLiteral("usr/bin"));
    QVERIFY(QDir().mkpath(bin));
    QString installedMusic;
    if (layout == u"package")
        installedMusic = root.filePath(QStringLiteral("usr/share/vododa/music"));
    if (windows)
        installedMusic = bin + QStringLiteral("/music");
    if (!installedMusic.isEmpty())
        QVERIFY(QDir().mkpath(installedMusic));
    // The file named installed beside the executable is what marks the Windows layout as
    // installed.
    if (layout == u"installer")
        writeBytes(bin + QStringLiteral("/installed"), "nsis");
    const bool installed = layout == u"package" || layout == u"installer";
    // installedSamplesFolder returns empty when nothing is installed, and otherwise the canonical
    // music path, which is why the expected value goes through canonicalPath.
    const QString samples = installedSamplesFolder(bin);
    QCOMPARE(samples.isEmpty(), !installed);
    if (installed)
        QCOMPARE(samples, QDir(installedMusic).canonicalPath());

    const QString folder = root.filePath(QStringLiteral("home/.local/share/vododa"));
    // The program folder has an empty music folder, or one holding only the file written below, so
    // any other sample has to come from the installed folder.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/music")));
    if (ownShangke)
        writeBytes(folder + QStringLiteral("/music/shangke.wav"), "RIFF");
    AppSettings s(folder);
    QVERIFY(s.ensureDefaultIni(samples));
    // Swaps the placeholder for the actual samples folder before comparing with what was written.
    bell1.replace(QStringLiteral("<samples>"), samples);
    bell2.replace(QStringLiteral("<samples>"), samples);
    QCOMPARE(s.ini().readini(QStringLiteral("music"), QStringLiteral("bell1")), bell1);
    QCOMPARE(s.ini().readini(QStringLiteral("music"), QStringLiteral("bell2")), bell2);
    s.loadbells();
    // loadbells turns the stored bell2 into its target by applying fullpath.
    QCOMPARE(s.quickbells[1].target, s.fullpath(bell2));
    // Every target must lie in the program folder's music folder or, when installed, in the
    // samples folder.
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

    // Declared after expected, so each row gives its values in the order withHome, writableExeDir,
    // expected, marked.
    QTest::addColumn<bool>("marked"); // an installer's mark beside the executable
    QTest::newRow("VODODA_HOME wins") << true << false << "home" << false;
    QTest::newRow("VODODA_HOME wins over the mark") << true << true << "home" << true;
    QTest::newRow("writable executable folder") << false << true << "exe" << false;
    QTest::newRow("installed program") << false << false << "data" << false;
    // An installed program run as an administrator can write its own folder: it still keeps
    // its files where a normal run finds them.
    QTest::newRow("installed, folder writable") << false << true << "data" << true;
}

void TestSettings::programFolder()
{
    QFETCH(bool, withHome);
    QFETCH(bool, writableExeDir);
    QFETCH(QString, expected);
    QFETCH(bool, marked);

    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    // root is writable; /proc is used as a folder no one can write, root included.
    const QString exe = writableExeDir ? root.path() : QStringLiteral("/proc");
    if (marked)
        writeBytes(root.filePath(QStringLiteral("installed")), "nsis");
    const QString data = root.filePath(QStringLiteral("data"));
    // The old values are saved so the process environment can be restored before any check runs.
    const QByteArray oldHome = qgetenv("VODODA_HOME");
    if (withHome)
        qputenv("VODODA_HOME", home.toUtf8());
    else
        qunsetenv("VODODA_HOME");
        // Where an installed program keeps its files: the user's application-data folder on
        // Windows, named with the system's separators.
#ifdef Q_OS_WIN
    const char *const dataVariable = "APPDATA";
#else
    const char *const dataVariable = "XDG_DATA_HOME";
#endif
    const QByteArray oldData = qgetenv(dataVariable);
    // The data folder is set with native separators, as the platform itself would set it.
    qputenv(dataVariable, QDir::toNativeSeparators(data).toUtf8());
    const QString folder = resolveProgramFolder(exe);
    // A null value stands for a variable that was unset and is unset again; any other value, even
    // empty, is put back.
    const auto restore = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    // Restoring before the QCOMPAREs matters because a failed check returns at once, and the
    // changed variables would otherwise reach later tests.
    restore("VODODA_HOME", oldHome);
    restore(dataVariable, oldData);

    // For the data case the expected folder is the vododa folder under the data variable's folder,
    // not the data folder itself.
    const QString want = expected == QLatin1String("home") ? home
        : expected == QLatin1String("exe")                 ? root.path()
                                                           : data + QStringLiteral("/vododa");
    QCOMPARE(folder, want);
    // The chosen folder must exist afterwards; in the data case it did not exist beforehand.
    QVERIFY(QFileInfo(folder).isDir());
}

void TestSettings::versiontext()
{
    // The text has to match exactly, including the label and the colon before the number.
    QCOMPARE(AppSettings::versiontext(), QStringLiteral("版本:3.7.0"));
}

// Builds main with a non-GUI application object, since none of these tests need windows.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
