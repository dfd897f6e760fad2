// SNTP's packets: NTP timestamps across their 2036 wrap, the request a client sends, and the
// reading of answers: the offset and round trip from the four timestamps, and every answer
// that must not be taken (too short, not ours, not a server's, a kiss-o'-death, a server whose
// own clock is not set, missing or contradictory times).
#include "core/sntp.h"

#include <QTest>
#include <QtEndian>

using namespace vododa;
using namespace Qt::StringLiterals;

namespace {

// Every time in this file is a count of microseconds since the Unix epoch. One second is 1 000 000
// of them, and t1 is the moment each request is taken to be sent.
constexpr qint64 second = 1000000; // µs
// 2026-09-07 08:00:00 UTC
constexpr qint64 t1 = 1788768000 * second;

// These are the fields of a server's answer that the tests vary. The defaults make a well-formed
// stratum-2 answer to the request sent at t1, with both server times still zero.
struct Fields {
    int leap = 0;
    int version = 4;
    int mode = 4;
    int stratum = 2;
    QByteArray refid = QByteArray("GPS", 3);
    // This equals the sent time that answers() passes to sntp::read, which is what makes the
    // answer ours.
    sntp::Timestamp origin = sntp::timestampOf(t1);
    sntp::Timestamp received = 0;
    sntp::Timestamp transmitted = 0;
    int size = sntp::packetSize;
};

QByteArray answer(const Fields &f)
{
    // A full header is always allocated so the writes up to byte 47 stay inside the array, even
    // for a short size such as 47. left(f.size) then cuts to the length asked for, and a longer
    // size keeps zero bytes after the header.
    QByteArray a(qMax(f.size, sntp::packetSize), '\0');
    // The leap indicator takes the top two bits, the version the next three and the mode the low
    // three, so the defaults 0, 4 and 4 give 0x24.
    a[0] = char((f.leap << 6) | (f.version << 3) | f.mode);
    a[1] = char(f.stratum);
    // The reference id fills bytes 12 to 15. "GPS" is padded with one zero byte, and a longer id
    // is cut to four.
    a.replace(12, 4, f.refid.leftJustified(4, '\0', true));
    qToBigEndian<quint64>(f.origin, a.data() + 24);
    qToBigEndian<quint64>(f.received, a.data() + 32);
    qToBigEndian<quint64>(f.transmitted, a.data() + 40);
    return a.left(f.size);
}

// An answer of a server `offset` µs ahead, whose request and answer took `oneWay` µs each and
// which took `held` µs to answer; it arrives at t1 + 2·oneWay + held.
Fields timed(qint64 offset, qint64 oneWay, qint64 held)
{
    Fields f;
    // The server's clock reads offset µs ahead of ours. Its receive time is the request's arrival,
    // t1 + oneWay, shifted by offset, and its transmit time also adds held.
    f.received = sntp::timestampOf(t1 + oneWay + offset);
    f.transmitted = sntp::timestampOf(t1 + oneWay + held + offset);
    return f;
}

} // namespace

Q_DECLARE_METATYPE(Fields)

class TestSntp : public QObject {
    Q_OBJECT
private slots:
    void timestamps_data()
    {
        // Each row pairs whole Unix seconds with the 32-bit NTP seconds field: 1788768000 +
        // 2208988800 = 3997756800, and 2085978496 + 2208988800 = 2^32, which wraps to 0.
        QTest::addColumn<qint64>("unixSeconds");
        QTest::addColumn<quint32>("ntpSeconds");
        QTest::newRow("1970") << qint64(0) << quint32(2208988800u);
        QTest::newRow("2026-09-07 08:00") << qint64(1788768000) << quint32(3997756800u);
        QTest::newRow("last second before the wrap") << qint64(2085978495) << quint32(0xffffffffu);
        QTest::newRow("the wrap in 2036") << qint64(2085978496) << quint32(0);
        // Here 4102444800 + 2208988800 − 2^32 = 2016466304. The first row must read 2208988800
        // back as Unix 0, so unixUsOf has to pick the era from the field's value alone.
        QTest::newRow("2100") << qint64(4102444800) << quint32(2016466304u);
    }

    void timestamps()
    {
        QFETCH(qint64, unixSeconds);
        QFETCH(quint32, ntpSeconds);
        // No fraction, from zero to the last microsecond of the second, may change the seconds
        // field, and each must come back exactly through unixUsOf.
        for (const qint64 us : {qint64(0), qint64(1), qint64(250000), qint64(999999)}) {
            const qint64 at = unixSeconds * second + us;
            const sntp::Timestamp t = sntp::timestampOf(at);
            QCOMPARE(quint32(t >> 32), ntpSeconds);
            QCOMPARE(sntp::unixUsOf(t), at);
        }
        // Half a second is 2^31 out of the 2^32-part fraction.
        QCOMPARE(sntp::timestampOf(unixSeconds * second + 500000) & 0xffffffffu, 0x80000000u);
    }

    void request()
    {
        const sntp::Timestamp sent = sntp::timestampOf(t1 + 123456);
        const QByteArray r = sntp::request(sent);
        QCOMPARE(r.size(), sntp::packetSize);
        // (0 << 6) | (4 << 3) | 3 = 35 = 0x23.
        QCOMPARE(quint8(r.at(0)), quint8(0x23)); // no leap warning, version 4, client
        QCOMPARE(qFromBigEndian<quint64>(r.constData() + 40), sent);
        QCOMPARE(r.mid(1, 39), QByteArray(39, '\0'));
    }

    void answers_data()
    {
        QTest::addColumn<Fields>("fields");
        // read is given t1 + arrived as the local moment the answer came in.
        QTest::addColumn<qint64>("arrived"); // µs after t1
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("roundTrip");
        QTest::addColumn<QString>("why");
        using A = sntp::Answer;
        const qint64 ms = 1000;

        // Traced: T2 = t1 + 40 ms + 192 s, T3 = t1 + 45 ms + 192 s, T4 = t1 + 85 ms. The offset
        // ((T2 − T1) + (T3 − T4)) / 2 is 192 s, and the round trip (T4 − T1) − (T3 − T2) is 85 − 5
        // = 80 ms.
        QTest::newRow("slow by 3 min 12 s, 40 ms each way, 5 ms held")
            << timed(192 * second, 40 * ms, 5 * ms) << 85 * ms << int(A::Good) << 192 * second
            << 80 * ms << QString();
        QTest::newRow("fast by 45 s") << timed(-45 * second, 10 * ms, 0) << 20 * ms << int(A::Good)
                                      << -45 * second << 20 * ms << QString();
        // 30 ms out, 10 ms back: the offset is off by half the difference, never more than
        // half the round trip.
        QTest::newRow("uneven ways")
            << timed(0, 30 * ms, 0) << 40 * ms << int(A::Good) << 10 * ms << 40 * ms << QString();
        QTest::newRow("right, on the same machine")
            << timed(0, 0, 0) << qint64(0) << int(A::Good) << qint64(0) << qint64(0) << QString();
        Fields v3 = timed(5 * second, 0, 0);
        v3.version = 3;
        QTest::newRow("version 3 server")
            << v3 << qint64(0) << int(A::Good) << 5 * second << qint64(0) << QString();
        Fields extended = timed(0, 0, 0);
        extended.size = 68; // with a key and digest after it
        QTest::newRow("longer than the header")
            << extended << qint64(0) << int(A::Good) << qint64(0) << qint64(0) << QString();

        // Cut to 47 bytes, the answer is not read at all, and the reason quotes its length.
        Fields shortOne = timed(0, 0, 0);
        shortOne.size = 47;
        QTest::newRow("too short")
            << shortOne << qint64(0) << int(A::NotOurs) << qint64(0) << qint64(0) << u"47 个字节"_s;
        Fields notOurs = timed(0, 0, 0);
        // An origin one second away from the sent time t1 marks an answer to some other request.
        notOurs.origin = sntp::timestampOf(t1 - second);
        QTest::newRow("answers another request") << notOurs << qint64(0) << int(A::NotOurs)
                                                 << qint64(0) << qint64(0) << u"不是对本次请求"_s;
        Fields client = timed(0, 0, 0);
        client.mode = 3;
        QTest::newRow("a client's packet")
            << client << qint64(0) << int(A::Refused) << qint64(0) << qint64(0) << u"模式 3"_s;
        Fields broadcast = timed(0, 0, 0);
        broadcast.mode = 5;
        QTest::newRow("a broadcast")
            << broadcast << qint64(0) << int(A::Refused) << qint64(0) << qint64(0) << u"模式 5"_s;
        Fields v0 = timed(0, 0, 0);
        v0.version = 0;
        QTest::newRow("version 0")
            << v0 << qint64(0) << int(A::Refused) << qint64(0) << qint64(0) << u"版本 0"_s;
        // Stratum 0 with a four-letter reference id is a kiss-o'-death, and the reason quotes the
        // code.
        Fields kiss = timed(0, 0, 0);
        kiss.stratum = 0;
        kiss.refid = "RATE";
        QTest::newRow("kiss-o'-death") << kiss << qint64(0) << int(A::Refused) << qint64(0)
                                       << qint64(0) << u"拒绝了请求（RATE）"_s;
        Fields alarm = timed(0, 0, 0);
        // Leap value 3 and stratum 16 both mean the server's own clock is unset, and both give the
        // same reason.
        alarm.leap = 3;
        QTest::newRow("leap: not synchronised")
            << alarm << qint64(0) << int(A::Refused) << qint64(0) << qint64(0) << u"未同步"_s;
        Fields stratum16 = timed(0, 0, 0);
        stratum16.stratum = 16;
        QTest::newRow("stratum 16")
            << stratum16 << qint64(0) << int(A::Refused) << qint64(0) << qint64(0) << u"未同步"_s;
        Fields noTransmit = timed(0, 0, 0);
        noTransmit.transmitted = 0;
        QTest::newRow("no transmit time") << noTransmit << qint64(0) << int(A::Refused) << qint64(0)
                                          << qint64(0) << u"没有时间"_s;
        Fields noReceive = timed(0, 0, 0);
        noReceive.received = 0;
        QTest::newRow("no receive time")
            << noReceive << qint64(0) << int(A::Refused) << qint64(0) << qint64(0) << u"没有时间"_s;
        // A held time of −5 ms puts the transmit time before the receive time.
        QTest::newRow("sent before received")
            << timed(0, 0, -5 * ms) << qint64(0) << int(A::Refused) << qint64(0) << qint64(0)
            << u"自相矛盾"_s;
        // Holding for 50 ms against an arrival at 10 ms gives a round trip of 10 − 50 = −40 ms.
        QTest::newRow("held longer than the round trip")
            << timed(0, 0, 50 * ms) << 10 * ms << int(A::Refused) << qint64(0) << qint64(0)
            << u"自相矛盾"_s;
    }

    void answers()
    {
        QFETCH(Fields, fields);
        QFETCH(qint64, arrived);
        QFETCH(int, kind);
        QFETCH(qint64, offset);
        QFETCH(qint64, roundTrip);
        QFETCH(QString, why);
        const sntp::Answer a = sntp::read(answer(fields), sntp::timestampOf(t1), t1 + arrived);
        QCOMPARE(int(a.kind), kind);
        // For refused and foreign answers only the reason is checked, so their offset and
        // round-trip columns go unused.
        if (kind != sntp::Answer::Good) {
            QVERIFY2(a.why.contains(why), qPrintable(a.why));
            return;
        }
        // The timestamps' fractions are 2^-32 s: exact to the microsecond.
        QVERIFY2(qAbs(a.offsetUs - offset) <= 1, qPrintable(QString::number(a.offsetUs)));
        QVERIFY2(qAbs(a.roundTripUs - roundTrip) <= 1, qPrintable(QString::number(a.roundTripUs)));
    }
};

QTEST_GUILESS_MAIN(TestSntp)
#include "test_sntp.moc"
