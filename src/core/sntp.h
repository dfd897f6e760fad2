// SNTP (RFC 4330): the request a client sends and the reading of a server's answer. One UDP
// packet each way; four timestamps give the clock's offset and the round trip:
//   T1 the request left (this computer's clock)   T2 it arrived (the server's clock)
//   T4 the answer arrived (this computer's clock) T3 the answer left (the server's clock)
//   offset     = ((T2 − T1) + (T3 − T4)) / 2   what must be added to this clock (positive: slow)
//   round trip = (T4 − T1) − (T3 − T2)         the time on the wire, the server's own left out
// The offset is exact when the two directions take equally long; its error is at most half
// the round trip.
#pragma once

#include <QByteArray>
#include <QString>

namespace vododa::sntp {

constexpr int packetSize = 48;

// An NTP timestamp: seconds since 1900-01-01 00:00 UTC in the high 32 bits, their fraction in
// the low 32. The seconds wrap in 2036: a value with its highest bit clear is read as a time
// from 7 February 2036 on.
using Timestamp = quint64;
Timestamp timestampOf(qint64 unixUs);
qint64 unixUsOf(Timestamp t);

// The system's wall clock in microseconds since 1970-01-01 00:00 UTC.
qint64 wallUs();

// A client request (version 4, mode 3) whose transmit timestamp is `transmit`: the server
// answers with it as its originate timestamp.
QByteArray request(Timestamp transmit);

struct Answer {
    enum Kind {
        Good,
        // Not an answer to our request (another originate timestamp, too short to tell): it
        // is ignored, and the answer is waited for further.
        NotOurs,
        // An answer to our request that cannot be used: the server is not synchronised, turns
        // the client away (a kiss-o'-death), or sent times that contradict one another.
        Refused,
    };
    Kind kind = Refused;
    QString why;         // for NotOurs and Refused (Chinese)
    qint64 offsetUs = 0; // standard time minus this computer's time
    qint64 roundTripUs = 0;
    int stratum = 0;
};

// Reads a datagram as the answer to the request sent with transmit timestamp `sent` (T1),
// received at arrivedUs (T4, wallUs()).
Answer read(const QByteArray &datagram, Timestamp sent, qint64 arrivedUs);

} // namespace vododa::sntp
