// The GBK conversions the settings file and the plan files are read and written with. The same
// table runs on Linux (the C library's iconv) and on Windows (the system's code pages), so a
// file written on one reads back the same on the other.
#include <QByteArray>
#include <QTest>

#include <cerrno>
#include <iconv.h>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The outcome of one iconv pass: the bytes written before it stopped, plus why and where it
// stopped.
struct Result {
    QByteArray out;
    int error = 0;         // errno when the conversion stopped, 0 when it went through
    qsizetype stopAt = -1; // where in the input it stopped
};

// Runs the whole input through a single iconv call. Four output bytes per input byte plus slack is
// room enough for these inputs, so a stop is EILSEQ or EINVAL, not a full buffer. A pair
// iconv_open does not know gives error −1 with stopAt still −1.
Result convert(const char *to, const char *from, const QByteArray &in)
{
    Result r;
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports an unsupported pair as (iconv_t)-1; error −1 then fails every comparison
    // against 0 or an errno.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        r.error = -1;
        return r;
    }
    QByteArray out(in.size() * 4 + 8, '\0');
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    // On failure iconv leaves src at the first byte it did not consume and dst just past what it
    // wrote, so both the stop offset and the partial output can be recovered.
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1)) {
        r.error = errno;
        r.stopAt = src - in.constData();
    }
    iconv_close(cd);
    // Keeps only what was written: the buffer less the unused room iconv counted down in dstLeft.
    out.truncate(out.size() - qsizetype(dstLeft));
    r.out = out;
    return r;
}

// The four-byte GB18030 sequences of the BMP come from GB18030's own table, which a Windows
// without code page 54936 (Wine) does not have.
bool lacksGb18030Table()
{
#ifdef _WIN32
    // Only rows that need the four-byte BMP sequences are skipped, matched by their data tags, so
    // renaming "yen takes four bytes" or "four-byte character" would stop the skip.
    const QByteArray tag = QTest::currentDataTag();
    return !IsValidCodePage(54936) && (tag.startsWith("yen takes") || tag == "four-byte character");
#else
    return false;
#endif
}

} // namespace

class GbkCodecTest : public QObject {
    Q_OBJECT
private slots:
    // Expected bytes are given in hex so toHex output compares directly; rows pairing GB18030 with
    // GBK on the same text show where the two differ.
    void encode_data()
    {
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes"); // hex; empty when refused
        QTest::newRow("plain line") << QByteArray("GB18030") << QStringLiteral("auto=1\r\n")
                                    << QByteArray("6175746f3d310d0a");
        QTest::newRow("Chinese") << QByteArray("GB18030") << QStringLiteral("上课铃")
                                 << QByteArray("c9cfbfcec1e5");
        QTest::newRow("Chinese as GBK")
            << QByteArray("GBK") << QStringLiteral("上课铃") << QByteArray("c9cfbfcec1e5");
        QTest::newRow("euro in GB18030")
            << QByteArray("GB18030") << QStringLiteral("€") << QByteArray("a2e3");
        QTest::newRow("euro in GBK is one byte")
            << QByteArray("GBK") << QStringLiteral("€") << QByteArray("80");
        QTest::newRow("yen takes four bytes")
            << QByteArray("GB18030") << QStringLiteral("¥") << QByteArray("81308436");
        QTest::newRow("yen is no GBK character")
            << QByteArray("GBK") << QStringLiteral("¥") << QByteArray();
        QTest::newRow("emoji outside the BMP")
            << QByteArray("GB18030") << QStringLiteral("\U0001F600") << QByteArray("9439fc36");
        QTest::newRow("emoji is no GBK character")
            << QByteArray("GBK") << QStringLiteral("\U0001F600") << QByteArray();
    }
    void encode()
    {
        QFETCH(QByteArray, to);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        if (lacksGb18030Table())
            QSKIP("no GB18030 code page on this system");
        // The text goes in as UTF-8, the encoding every encode row opens iconv from.
        const Result r = convert(to.constData(), "UTF-8", text.toUtf8());
        // An empty expectation means refusal: each refused text is that one character, so iconv
        // must stop with EILSEQ at input offset 0.
        if (bytes.isEmpty()) {
            QCOMPARE(r.error, EILSEQ);
            QCOMPARE(r.stopAt, 0);
        } else {
            QCOMPARE(r.error, 0);
            QCOMPARE(r.out.toHex(), bytes);
        }
    }

    // stopAt is the input offset of the first byte iconv did not consume: where one character
    // converts first, the stop is at 1. EILSEQ marks bytes that cannot start or continue a
    // character, EINVAL input that ends inside one.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("bytes"); // hex
        QTest::addColumn<QString>("text");     // what came out before any stop
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("stopAt");
        QTest::newRow("Chinese") << QByteArray("GB18030") << QByteArray("c9cfbfcec1e5")
                                 << QStringLiteral("上课铃") << 0 << -1;
        QTest::newRow("four-byte character")
            << QByteArray("GB18030") << QByteArray("6181308436") << QStringLiteral("a¥") << 0 << -1;
        QTest::newRow("code page 936 reads 0x80 as euro")
            << QByteArray("CP936") << QByteArray("80") << QStringLiteral("€") << 0 << -1;
        QTest::newRow("GB18030 has no 0x80")
            << QByteArray("GB18030") << QByteArray("6180") << QStringLiteral("a") << EILSEQ << 1;
        QTest::newRow("bad second byte")
            << QByteArray("GB18030") << QByteArray("618120") << QStringLiteral("a") << EILSEQ << 1;
        QTest::newRow("cut after a lead byte")
            << QByteArray("GB18030") << QByteArray("61c9") << QStringLiteral("a") << EINVAL << 1;
        // Three bytes of a four-byte sequence: nothing converts, so the stop is at 0 and the text
        // is empty.
        QTest::newRow("cut inside four bytes")
            << QByteArray("GB18030") << QByteArray("813084") << QString() << EINVAL << 0;
        QTest::newRow("bad UTF-8 back to GBK")
            << QByteArray("UTF-8") << QByteArray("61ff") << QStringLiteral("a") << EILSEQ << 1;
    }
    void decode()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(int, error);
        QFETCH(int, stopAt);
        if (lacksGb18030Table())
            QSKIP("no GB18030 code page on this system");
        // The one UTF-8 row runs the other way, into GB18030, so its expected output is its text
        // put through the same helper rather than spelled out in bytes.
        const bool toGbk = from == "UTF-8";
        const Result r =
            convert(toGbk ? "GB18030" : "UTF-8", from.constData(), QByteArray::fromHex(bytes));
        QCOMPARE(r.error, error);
        // stopAt is a qsizetype; the cast matches the int column so QCOMPARE sees one type.
        QCOMPARE(int(r.stopAt), stopAt);
        const QByteArray expected =
            toGbk ? convert("GB18030", "UTF-8", text.toUtf8()).out : text.toUtf8();
        // Even after a stop the output holds what converted before it, so partial output is
        // compared too.
        QCOMPARE(r.out, expected);
    }
};

QTEST_GUILESS_MAIN(GbkCodecTest)
#include "test_gbkcodec.moc"
