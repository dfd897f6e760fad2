// The time servers the clock is checked against: key "timeservers" of section "cs", a list of
// names or addresses, each with an optional port ("ntp.aliyun.com 127.0.0.1:12345
// [2001:db8::1]:123"), separated by blanks or commas. A missing key means the default servers
// (reachable from Chinese school networks); an empty one switches the check off.
#pragma once

#include <QList>
#include <QString>

namespace vododa {

struct TimeServer {
    static constexpr quint16 defaultPort = 123;
    QString host; // a host name or an IP address (an IPv6 address without brackets)
    quint16 port = defaultPort;

    // The server as the list writes it: the port only when it is not 123, an IPv6 address in
    // brackets when a port follows.
    QString text() const;
    bool operator==(const TimeServer &other) const = default;
};

// At most this many servers are asked; a check takes at most one second for each.
constexpr int maxTimeServers = 5;

QString defaultTimeServersText();

// The servers of a list. An entry that is no server name or address, or whose port is not
// 1 … 65535, is left out, and why (Chinese) says so for the first such entry; more than
// maxTimeServers entries are refused the same way. An empty list gives no servers, no reason.
QList<TimeServer> parseTimeServers(const QString &text, QString *why = nullptr);

// The list as it is written back: the servers' texts separated by one blank.
QString timeServersText(const QList<TimeServer> &servers);

} // namespace vododa
