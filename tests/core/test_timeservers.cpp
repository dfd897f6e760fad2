// The time servers of bell.ini: the list's forms (names, addresses, ports, IPv6 in brackets,
// blanks and commas), what is refused, and the key missing (the default servers) against empty
// (no check).
#include "core/csoptions.h"
#include "core/settings.h"
#include "core/timeservers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace Qt::StringLiterals;

class TestTimeServers : public QObject {
    Q_OBJECT
private slots:
    void lists_data()
    {
        QTest::addColumn<QString>("text");
        // The default port 123 is left out and brackets are dropped when no port follows, so
        // ntp.aliyun.com:123 is written back as ntp.aliyun.com.
        QTest::addColumn<QString>("servers"); // as written back
        QTest::addColumn<QString>("refused"); // a word of the reason; empty: none
        // The built-in default must parse without a refusal and write back as these three names,
        // with no ports.
        QTest::newRow("default") << defaultTimeServersText()
                                 << u"ntp.aliyun.com ntp.tencent.com cn.pool.ntp.org"_s
                                 << QString();
        // An empty or blank list is accepted and yields no servers, not the defaults.
        QTest::newRow("empty") << QString() << QString() << QString();
        QTest::newRow("blanks only") << u"  \t "_s << QString() << QString();
        // Commas and the full-width comma both separate entries, a blank after a comma is skipped,
        // and names are written back in lower case.
        QTest::newRow("commas, full-width too, capitals")
            << u"NTP.Aliyun.com,ntp.tencent.com， 10.0.0.1"_s
            << u"ntp.aliyun.com ntp.tencent.com 10.0.0.1"_s << QString();
        // Port 123 is the default, so the second entry is written back without it while 12345
        // stays.
        QTest::newRow("ports") << u"127.0.0.1:12345 time.school.local:123"_s
                               << u"127.0.0.1:12345 time.school.local"_s << QString();
        // A bare IPv6 address is accepted; a bracketed one keeps its brackets only when a port
        // follows, so [fe80::2] is written back as fe80::2.
        QTest::newRow("IPv6") << u"::1 [2001:db8::1]:1234 [fe80::2]"_s
                              << u"::1 [2001:db8::1]:1234 fe80::2"_s << QString();
        // Duplicates are compared after the default port is applied, so ntp.aliyun.com:123 matches
        // ntp.aliyun.com and only the first survives.
        QTest::newRow("twice the same")
            << u"ntp.aliyun.com ntp.aliyun.com:123"_s << u"ntp.aliyun.com"_s << QString();
        // A refused entry does not void the list: the valid server is still returned, while the
        // reason quotes the bad entry as written.
        QTest::newRow("port 0") << u"ntp.aliyun.com:0 ntp.tencent.com"_s << u"ntp.tencent.com"_s
                                << u"ntp.aliyun.com:0"_s;
        // With the only entry refused, nothing is left and the written-back list is empty.
        QTest::newRow("port too high") << u"127.0.0.1:65536"_s << QString() << u"65536"_s;
        QTest::newRow("port not a number") << u"ntp.aliyun.com:ntp"_s << QString() << u"端口"_s;
        QTest::newRow("no host") << u":123"_s << QString() << u":123"_s;
        QTest::newRow("not a name") << u"ntp_server!"_s << QString() << u"ntp_server!"_s;
        QTest::newRow("label starting with a hyphen") << u"-ntp.org"_s << QString() << u"-ntp"_s;
        // An octet above 255 gets the entry refused.
        QTest::newRow("no IPv4 address") << u"10.0.0.256"_s << QString() << u"10.0.0.256"_s;
        QTest::newRow("unclosed bracket") << u"[::1:123"_s << QString() << u"[::1:123"_s;
        // Brackets are accepted around IPv6 only; an IPv4 address inside them is refused even with
        // a port.
        QTest::newRow("IPv4 in brackets") << u"[10.0.0.1]:123"_s << QString() << u"[10.0.0.1]"_s;
        QTest::newRow("a URL") << u"ntp://ntp.aliyun.com"_s << QString() << u"ntp://"_s;
        // At most five servers are kept: the first five are returned and the sixth brings a
        // refusal.
        QTest::newRow("six servers") << u"a.cn b.cn c.cn d.cn e.cn f.cn"_s
                                     << u"a.cn b.cn c.cn d.cn e.cn"_s << u"最多 5 个"_s;
    }

    void lists()
    {
        QFETCH(QString, text);
        QFETCH(QString, servers);
        QFETCH(QString, refused);
        QString why;
        // why receives the refusal reason while the list still holds whatever entries were
        // accepted, so both are checked.
        const QList<TimeServer> list = parseTimeServers(text, &why);
        QCOMPARE(timeServersText(list), servers);
        if (refused.isEmpty()) {
            QCOMPARE(why, QString());
            // The option check for the timeservers key must agree with the parser on every row.
            QCOMPARE(csOptionRefusal(u"timeservers"_s, text), QString());
            // Written back, the list reads the same.
            QCOMPARE(parseTimeServers(timeServersText(list)), list);
        } else {
            QVERIFY2(why.contains(refused), qPrintable(why));
            QVERIFY(csOptionRefusal(u"timeservers"_s, text).contains(refused));
        }
    }

    void portsAndHosts()
    {
        // Entries hold the host without brackets and a numeric port, 123 where none is given.
        const QList<TimeServer> list = parseTimeServers(u"127.0.0.1:12345 [::1]:99 ntp.org"_s);
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(0), (TimeServer{u"127.0.0.1"_s, 12345}));
        QCOMPARE(list.at(1), (TimeServer{u"::1"_s, 99}));
        QCOMPARE(list.at(2), (TimeServer{u"ntp.org"_s, 123}));
    }

    void missingKeyIsTheDefault_data()
    {
        QTest::addColumn<QByteArray>("cs"); // the [cs] section's lines
        QTest::addColumn<QString>("servers");
        // A missing key falls back to the default servers, while an empty or blank value gives no
        // servers at all.
        QTest::newRow("key missing") << "hangfire=3\n"_ba << defaultTimeServersText();
        QTest::newRow("key empty: off") << "timeservers=\n"_ba << QString();
        QTest::newRow("key blank: off") << "timeservers=   \n"_ba << QString();
        QTest::newRow("own servers")
            << "timeservers=10.1.1.1 10.1.1.2:1123\n"_ba << u"10.1.1.1 10.1.1.2:1123"_s;
        // Reading from settings keeps the valid entries and drops the bad one instead of returning
        // nothing.
        QTest::newRow("a wrong entry left out")
            << "timeservers=10.1.1.1 bad!name\n"_ba << u"10.1.1.1"_s;
    }

    void missingKeyIsTheDefault()
    {
        QFETCH(QByteArray, cs);
        QFETCH(QString, servers);
        QTemporaryDir dir;
        QFile ini(dir.filePath(u"bell.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[cs]\n" + cs);
        ini.close();
        AppSettings settings(dir.path());
        QCOMPARE(timeServersText(settings.readTimeServers()), servers);
        // Reading writes nothing: a missing key stays missing.
        QCOMPARE(settings.ini().lookup(u"cs"_s, u"timeservers"_s).has_value(),
                 cs.startsWith("timeservers"));
    }

    void defaultFileNamesTheDefaultServers()
    {
        QTemporaryDir dir;
        AppSettings settings(dir.path());
        // A freshly written default file must spell out the default servers rather than leave the
        // key out.
        QVERIFY(settings.ensureDefaultIni(QString()));
        QCOMPARE(settings.ini().peek(u"cs"_s, u"timeservers"_s), defaultTimeServersText());
    }
};

QTEST_GUILESS_MAIN(TestTimeServers)
#include "test_timeservers.moc"
