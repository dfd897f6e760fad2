/*
 * Converts between Unix microseconds and NTP timestamps, builds the 48-byte client request and
 * judges a server's answer. read checks, in order, the length, the echoed originate timestamp,
 * mode and version, a kiss-o'-death, the server's own synchronisation and the presence of times,
 * and only then derives offset and round trip. The caller must pass read the same timestamp it
 * gave request, and T4 taken from wallUs.
 */
#include "core/sntp.h"

#include <QtEndian>

#include <chrono>

namespace vododa::sntp {

namespace {

// Seconds from 1900-01-01 to 1970-01-01.
constexpr qint64 unixEpoch = 2208988800LL;
// 2^32 seconds, added when a timestamp's top bit is clear so that times from 2036 on come after
// 1900-based ones.
constexpr qint64 era = qint64(1) << 32;
constexpr qint64 million = 1000000;

constexpr int modeClient = 3;
constexpr int modeServer = 4;
constexpr int version = 4;
constexpr int leapAlarm = 3; // leap indicator: the server's clock is not synchronised

// Callers have already checked the datagram is at least 48 bytes, so the offsets 24, 32 and 40
// always fit.
quint64 field(const QByteArray &d, int at)
{
    return qFromBigEndian<quint64>(d.constData() + at);
}

} // namespace

Timestamp timestampOf(qint64 unixUs)
{
    qint64 seconds = unixUs / million;
    // Floors toward minus infinity: -1 µs becomes second -1 with 999999 µs.
    qint64 us = unixUs % million;
    if (us < 0) {
        us += million;
        --seconds;
    }
    const quint64 ntpSeconds = quint64(seconds + unixEpoch) & 0xffffffffULL;
    // Scales microseconds to 2^32ths of a second: 500000 µs gives 2^31.
    const quint64 fraction = (quint64(us) << 32) / million;
    return (ntpSeconds << 32) | fraction;
}

qint64 unixUsOf(Timestamp t)
{
    qint64 seconds = qint64(t >> 32);
    if ((seconds & 0x80000000LL) == 0)
        seconds += era; // 2036 and later
    // Adding 2^31 before the shift rounds to the nearest microsecond; 2^31 gives back 500000.
    const qint64 us = qint64(((t & 0xffffffffULL) * million + (1ULL << 31)) >> 32);
    return (seconds - unixEpoch) * million + us;
}

qint64 wallUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QByteArray request(Timestamp transmit)
{
    QByteArray packet(packetSize, '\0');
    // Leap 0, version 4, mode 3: (4 << 3) | 3 = 35.
    packet[0] = char((version << 3) | modeClient);
    qToBigEndian<quint64>(transmit, packet.data() + 40);
    return packet;
}

Answer read(const QByteArray &datagram, Timestamp sent, qint64 arrivedUs)
{
    Answer a;
    const auto refuse = [&a](Answer::Kind kind, const QString &why) {
        a.kind = kind;
        a.why = why;
        return a;
    };
    if (datagram.size() < packetSize)
        return refuse(
            Answer::NotOurs,
            QStringLiteral("答复只有 %1 个字节，不是时间服务器的答复").arg(datagram.size()));
    // A late answer to an earlier request fails here as NotOurs, so waiting goes on.
    if (field(datagram, 24) != sent)
        return refuse(Answer::NotOurs, QStringLiteral("答复不是对本次请求的答复"));
    const int first = quint8(datagram.at(0));
    const int leap = first >> 6;
    const int vn = (first >> 3) & 7;
    const int mode = first & 7;
    a.stratum = quint8(datagram.at(1));
    if (mode != modeServer || vn < 1 || vn > 4)
        return refuse(
            Answer::Refused,
            QStringLiteral("答复不是时间服务器的答复（版本 %1，模式 %2）").arg(vn).arg(mode));
    if (a.stratum == 0) {
        // A kiss-o'-death: the reference identifier holds the reason, four ASCII letters.
        QString code;
        for (int i = 12; i < 16; ++i) {
            const char c = datagram.at(i);
            if (c >= 0x20 && c < 0x7f)
                code += QLatin1Char(c);
        }
        return refuse(Answer::Refused,
                      QStringLiteral("时间服务器拒绝了请求（%1）").arg(code.trimmed()));
    }
    if (leap == leapAlarm || a.stratum > 15)
        return refuse(Answer::Refused, QStringLiteral("时间服务器自身的时间未同步"));
    const Timestamp received = field(datagram, 32);
    const Timestamp transmitted = field(datagram, 40);
    if (received == 0 || transmitted == 0)
        return refuse(Answer::Refused, QStringLiteral("答复中没有时间"));
    const qint64 t1 = unixUsOf(sent);
    const qint64 t2 = unixUsOf(received);
    const qint64 t3 = unixUsOf(transmitted);
    const qint64 t4 = arrivedUs;
    // T1=0, T2=1000, T3=1200, T4=2000 gives a round trip of 1800 µs and an offset of (1000 − 800)
    // / 2 = 100 µs.
    a.roundTripUs = (t4 - t1) - (t3 - t2);
    // The two clocks' reading steps may make a round trip on one machine a little below 0.
    if (t3 < t2 || a.roundTripUs < -1000)
        return refuse(Answer::Refused, QStringLiteral("答复中的时间自相矛盾"));
    a.roundTripUs = qMax<qint64>(a.roundTripUs, 0);
    a.offsetUs = ((t2 - t1) + (t3 - t4)) / 2;
    a.kind = Answer::Good;
    return a;
}

} // namespace vododa::sntp
