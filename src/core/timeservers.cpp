/*
 * Reads and writes the time-server list. parseTimeServers splits the text into entries, and
 * serverOf turns each into a host and port or refuses it. It splits off a port, checks the host as
 * an IP address or a host name, and lower-cases it. Duplicates are dropped and at most
 * maxTimeServers are kept; only the first problem is reported. TimeServer::text and
 * timeServersText write servers back in the forms serverOf reads.
 */
#include "core/timeservers.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <optional>

namespace vododa {

namespace {

// A host name: dot-separated labels of letters, digits and hyphens, none starting or ending
// with a hyphen, at most 63 characters each and 253 in all.
bool isHostName(const QString &host)
{
    // Each label holds 1 to 63 characters. "ntp-1" matches; "-ntp", "ntp-" and the empty label of
    // "a..b" or of a trailing dot do not.
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    if (host.isEmpty() || host.size() > 253)
        return false;
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString &l : labels)
        if (!label.match(l).hasMatch())
            return false;
    return true;
}

bool isAddress(const QString &host)
{
    QHostAddress address;
    return address.setAddress(host);
}

std::optional<quint16> portOf(const QString &text)
{
    // One to five digits only, so "+123" and "0x7b" are refused before toInt, and toInt cannot
    // overflow. The range check then refuses 0 and 65536 to 99999.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int port = text.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

std::optional<TimeServer> serverOf(const QString &entry)
{
    TimeServer server;
    QString host = entry;
    if (entry.startsWith(QLatin1Char('['))) {
        // [IPv6 address] or [IPv6 address]:port
        const qsizetype close = entry.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        // "[::1]:8123" gives host "::1" and rest ":8123"; "[::1]" gives an empty rest and keeps
        // port 123.
        host = entry.mid(1, close - 1);
        const QString rest = entry.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            const auto port = portOf(rest.mid(1));
            if (!port)
                return std::nullopt;
            server.port = *port;
        }
        if (!host.contains(QLatin1Char(':')) || !isAddress(host))
            return std::nullopt;
    } else if (entry.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        host = entry.left(colon);
        const auto port = portOf(entry.mid(colon + 1));
        if (!port)
            return std::nullopt;
        server.port = *port;
    } else if (entry.contains(QLatin1Char(':'))) {
        // A bare IPv6 address, on the default port.
        if (!isAddress(entry))
            return std::nullopt;
    }
    // A host with a colon comes only from the IPv6 branches, which already checked it as an
    // address.
    if (!host.contains(QLatin1Char(':')) && !isAddress(host) && !isHostName(host))
        return std::nullopt;
    // A name made only of digits and dots that is no IPv4 address ("10.0.0.256") is a typo.
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    if (numeric.match(host).hasMatch() && !isAddress(host))
        return std::nullopt;
    // Lower-cased, so "NTP.Aliyun.com" and "ntp.aliyun.com" compare equal in the duplicate check.
    server.host = host.toLower();
    return server;
}

} // namespace

QString TimeServer::text() const
{
    const bool v6 = host.contains(QLatin1Char(':'));
    // At port 123 the host is written bare, an IPv6 address included, which serverOf reads back as
    // a bare IPv6 address on the default port.
    if (port == defaultPort)
        return host;
    return (v6 ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') +
        QString::number(port);
}

QString defaultTimeServersText()
{
    return QStringLiteral("ntp.aliyun.com ntp.tencent.com cn.pool.ntp.org");
}

QList<TimeServer> parseTimeServers(const QString &text, QString *why)
{
    // Blanks, ASCII and full-width commas and semicolons, and the enumeration comma all separate
    // entries. Skipping empty parts means "a,,b" or leading blanks yield no empty entries.
    static const QRegularExpression separators(QStringLiteral("[\\s,;，；、]+"));
    const QStringList entries = text.split(separators, Qt::SkipEmptyParts);
    QList<TimeServer> servers;
    QString first;
    for (const QString &entry : entries) {
        const std::optional<TimeServer> server = serverOf(entry);
        if (!server) {
            if (first.isEmpty())
                first = QStringLiteral("“%1”不是时间服务器的名称或地址（可写作 名称、名称:端口 "
                                       "或 IP 地址，端口为 1 到 65535）")
                            .arg(entry);
            continue;
        }
        // Equality covers host and port, so "a.org" and "a.org:123" count as one server.
        if (servers.contains(*server))
            continue;
        // Once the limit is reached, every further distinct server is dropped. The limit message
        // is kept only if no bad entry came first.
        if (servers.size() == maxTimeServers) {
            if (first.isEmpty())
                first = QStringLiteral("时间服务器最多 %1 个").arg(maxTimeServers);
            continue;
        }
        servers.append(*server);
    }
    // why is always written, to an empty string when nothing was refused, so an earlier reason
    // does not survive.
    if (why)
        *why = first;
    return servers;
}

QString timeServersText(const QList<TimeServer> &servers)
{
    QStringList texts;
    for (const TimeServer &s : servers)
        texts << s.text();
    return texts.join(QLatin1Char(' '));
}

} // namespace vododa
