// The wake option's keys in bell.ini: what a file holds reads as, writing both keys, and a
// fresh file holding them.
#include "core/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;

class TestWakeOption : public QObject {
    Q_OBJECT
private slots:
    void read_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("lead");
        // With neither key present the option reads as off with a lead of 10 minutes.
        QTest::newRow("keys missing") << QByteArray("[cs]\nauto=0\n") << false << 10;
        QTest::newRow("on, own lead") << QByteArray("[cs]\nwakeup=1\nwakelead=25\n") << true << 25;
        QTest::newRow("off") << QByteArray("[cs]\nwakeup=0\nwakelead=5\n") << false << 5;
        // The word yes does not count as on.
        QTest::newRow("only exactly 1 is on")
            << QByteArray("[cs]\nwakeup=yes\nwakelead=5\n") << false << 5;
        // Section and key names match regardless of case, and quotes and surrounding blanks around
        // values are ignored.
        QTest::newRow("case of section and key, quotes")
            << QByteArray("[CS]\nWakeUp=\"1\"\nWAKELEAD= 15 \n") << true << 15;
        // A lead that is not a number, or is empty, falls back to 10 while the on flag still
        // holds.
        QTest::newRow("lead not a number")
            << QByteArray("[cs]\nwakeup=1\nwakelead=abc\n") << true << 10;
        QTest::newRow("lead empty") << QByteArray("[cs]\nwakeup=1\nwakelead=\n") << true << 10;
        // Leads are clamped to 1..120 minutes: 0 and -30 become 1, 600 becomes 120.
        QTest::newRow("lead 0 is the least")
            << QByteArray("[cs]\nwakeup=1\nwakelead=0\n") << true << 1;
        QTest::newRow("lead negative") << QByteArray("[cs]\nwakeup=1\nwakelead=-30\n") << true << 1;
        QTest::newRow("lead beyond two hours")
            << QByteArray("[cs]\nwakeup=1\nwakelead=600\n") << true << 120;
        // A fractional lead is rounded to the nearest minute, so 7.6 gives 8 rather than 7.
        QTest::newRow("lead with a fraction")
            << QByteArray("[cs]\nwakeup=1\nwakelead=7.6\n") << true << 8;
    }

    void read()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, on);
        QFETCH(int, lead);
        QTemporaryDir dir;
        AppSettings s(dir.path());
        // The file is written after AppSettings is built, so the read must come from the file at
        // call time.
        QFile f(s.iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        const WakeOption o = s.readWakeOption();
        QCOMPARE(o.on, on);
        QCOMPARE(o.leadMinutes, lead);
        // Reading writes nothing.
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Byte-for-byte equality shows reading adds, reorders and normalizes nothing.
        QCOMPARE(f.readAll(), ini);
    }

    void writeAndFreshFile()
    {
        QTemporaryDir dir;
        AppSettings s(dir.path());
        // A fresh file holds wakeup=0 and wakelead=10, the same values a file without the keys
        // reads as.
        QVERIFY(s.ensureDefaultIni());
        QCOMPARE(s.ini().peek(QStringLiteral("cs"), QStringLiteral("wakeup")), QStringLiteral("0"));
        QCOMPARE(s.ini().peek(QStringLiteral("cs"), QStringLiteral("wakelead")),
                 QStringLiteral("10"));
        // Writing sets both keys, the flag as 1.
        QVERIFY(s.writeWakeOption({true, 30}));
        QCOMPARE(s.ini().peek(QStringLiteral("cs"), QStringLiteral("wakeup")), QStringLiteral("1"));
        QCOMPARE(s.ini().peek(QStringLiteral("cs"), QStringLiteral("wakelead")),
                 QStringLiteral("30"));
        // A lead out of range is written as the nearest one allowed.
        QVERIFY(s.writeWakeOption({false, 1000}));
        const WakeOption o = s.readWakeOption();
        QVERIFY(!o.on);
        // 1000 comes back as maxLead and the file itself holds 120, so clamping happens on write
        // as well as on read.
        QCOMPARE(o.leadMinutes, WakeOption::maxLead);
        QCOMPARE(s.ini().peek(QStringLiteral("cs"), QStringLiteral("wakelead")),
                 QStringLiteral("120"));
    }
};

QTEST_GUILESS_MAIN(TestWakeOption)
#include "test_wakeoption.moc"
