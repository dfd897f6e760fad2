// The relay board on a serial line, seen from the far end of a pseudo-terminal pair.
#include "core/clock.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/timetext.h"
#include "engine/bellengine.h"
#include "playback/serialzones.h"
#include "support/threadtime.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using vododa::test::ThreadStopwatch;

namespace {

// Two linked pseudo-terminals made by socat: the program writes to `near`, the test reads `far`.
class PtyPair {
public:
    // Both paths sit inside the given folder and are the links socat will create. Nothing exists
    // at either path until start() runs.
    explicit PtyPair(const QString &folder)
        : near(folder + QStringLiteral("/relay-near"))
        , far(folder + QStringLiteral("/relay-far"))
    {
    }
    // Closes the reader and stops socat. Once socat has exited, its links vanish, so a later pair
    // can take the same paths.
    ~PtyPair() { stop(); }

    // Returns true only when socat starts, both links appear within 5 s and the far end opens.
    // socat creates the links some time after the process starts, so the loop polls every 20 ms.
    // QTest::qWait keeps the event loop running while it waits.
    bool start()
    {
        // The raw and echo=0 options keep the terminal layer from altering the bytes or echoing
        // them back. The far end therefore sees exactly the bytes the program wrote to the near
        // end.
        socat_.start(QStringLiteral("socat"),
                     {QStringLiteral("pty,raw,echo=0,link=") + near,
                      QStringLiteral("pty,raw,echo=0,link=") + far});
        if (!socat_.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (QFile::exists(near) && QFile::exists(far))
                return openFar();
            QTest::qWait(20);
        }
        return false;
    }
    // The reader is closed before socat is terminated. The state check means a second call only
    // closes the already closed reader and does not wait on a finished process.
    void stop()
    {
        reader_.close();
        if (socat_.state() != QProcess::NotRunning) {
            socat_.terminate();
            socat_.waitForFinished(5000);
        }
    }
    // Reads what has arrived at the far end within ms milliseconds, until want bytes are in.
    QByteArray read(int want, int ms = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (received.size() < want && t.elapsed() < ms)
            QTest::qWait(10);
        return received;
    }

    const QString near, far;
    // Grows across reads until a test clears it.
    QByteArray received;
    // Stays -1 unless arrivedClock was started before the first byte arrived.
    qint64 firstByteMs = -1; // on the clock of arrivedClock
    QElapsedTimer arrivedClock;

private:
    // Opens the far link read-only and appends every arrival to received. A first-byte time is
    // stamped only when received is empty and the clock has been started.
    bool openFar()
    {
        reader_.setPortName(far);
        if (!reader_.open(QIODevice::ReadOnly))
            return false;
        // The lambda has reader_ as its context object, so the connection ends when the reader is
        // destroyed.
        QObject::connect(&reader_, &QSerialPort::readyRead, &reader_, [this] {
            if (received.isEmpty() && arrivedClock.isValid())
                firstByteMs = arrivedClock.elapsed();
            received += reader_.readAll();
        });
        return true;
    }

    QProcess socat_;
    QSerialPort reader_;
};

// Strips the blanks and then decodes the pairs. For example, "A00101A2 A00200A2" gives 8 bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// dir is declared before settings, so it is built first, and dir.path() is valid when settings is
// initialised from it.
struct Fixture {
    Fixture()
        : settings(dir.path())
        , log(systemClock())
    {
        // Writes the default ini and reads it back. The no-port test depends on these defaults: an
        // empty com/port and a baud of 9600.
        settings.ensureDefaultIni();
        settings.loadbells();
    }
    void setPort(const QString &port)
    {
        // After each ini write, loadbells is called again so the settings reflect the new value.
        settings.ini().writeini(QStringLiteral("com"), QStringLiteral("port"), port);
        settings.loadbells();
    }
    // Writes all eight relays on each call. QStringList::value returns an empty string past the
    // end of the list, so {"A"} leaves relays 2 to 8 without texts.
    void setTexts(const QStringList &on, const QStringList &off, const QString &end)
    {
        for (int i = 0; i < 8; ++i) {
            settings.ini().writeini(QStringLiteral("com"), QStringLiteral("relay%1on").arg(i + 1),
                                    on.value(i));
            settings.ini().writeini(QStringLiteral("com"),
                                    QStringLiteral("relay%1off").arg(i + 1), off.value(i));
        }
        settings.ini().writeini(QStringLiteral("com"), QStringLiteral("dataend"), end);
        settings.loadbells();
    }
    QStringList logLines() const
    {
        // Records are split on CRLF with empty parts dropped, so an empty log gives an empty list.
        QStringList lines = log.text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        return lines;
    }
    QTemporaryDir dir;
    AppSettings settings;
    LogBook log;
};

} // namespace

class TestSerialZones : public QObject {
    Q_OBJECT
private slots:
    // A text becomes bytes only when every blank-separated group is exactly two hex digits. Any
    // other text is sent as its UTF-8 characters.
    void textsAreBytesOrCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("hex groups") << "A0 01 01 A2" << hex("A00101A2");
        QTest::newRow("lower-case hex, several blanks") << "a0  0f" << hex("A00F");
        QTest::newRow("line end as hex") << "0D 0A" << QByteArray("\r\n");
        QTest::newRow("one group") << "FF" << hex("FF");
        QTest::newRow("characters") << "ON1" << QByteArray("ON1");
        QTest::newRow("group of four is characters") << "A001" << QByteArray("A001");
        QTest::newRow("odd group is characters") << "A0 1" << QByteArray("A0 1");
        QTest::newRow("not hex") << "A0 0G" << QByteArray("A0 0G");
        QTest::newRow("Chinese as UTF-8") << "开" << QByteArray("\xE5\xBC\x80");
        QTest::newRow("empty") << "" << QByteArray();
    }
    void textsAreBytesOrCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(relaybytes(text), bytes);
    }

    // Mask character i selects on[i] for '1' or off[i] for '0', and each selected text is followed
    // by the end text.
    void frameFollowsTheMask()
    {
        RelayCommands c;
        for (int i = 0; i < 8; ++i) {
            c.on[i] = QStringLiteral("R%1ON").arg(i + 1);
            c.off[i] = QStringLiteral("R%1OFF").arg(i + 1);
        }
        c.dataend = QStringLiteral("0D 0A");
        QCOMPARE(relayframe(c, QStringLiteral("10100000")),
                 QByteArray("R1ON\r\nR2OFF\r\nR3ON\r\nR4OFF\r\nR5OFF\r\nR6OFF\r\nR7OFF\r\nR8OFF\r\n"));

        // Empty texts are skipped, with their end text.
        c.off.fill(QString());
        // With every off text and on[2] empty, mask "10100001" yields only relay 1 on and relay 8
        // on, each with its line end.
        c.on[2].clear();
        QCOMPARE(relayframe(c, QStringLiteral("10100001")), QByteArray("R1ON\r\nR8ON\r\n"));

        // No end text: the commands follow one another.
        c.dataend.clear();
        QCOMPARE(relayframe(c, QStringLiteral("11000000")), QByteArray("R1ONR2ON"));

        // A mask that is not eight characters 0/1 switches nothing.
        for (const char *bad : {"", "1010", "101000001", "1010000x", "10 00000"})
            QCOMPARE(relayframe(c, QString::fromLatin1(bad)), QByteArray());
    }

    // Both rows are switched with mask "10100000": relay 1 on, relay 2 off, relay 3 on, relays 4
    // to 8 off. The hex row has no end text, so its eight 4-byte commands arrive back to back, 32
    // bytes in all.
    void bytesArriveAtTheBoard_data()
    {
        QTest::addColumn<QStringList>("on");
        QTest::addColumn<QStringList>("off");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("hex board") // a common USB board: A0, relay, state, checksum
            << QStringList{"A0 01 01 A2", "A0 02 01 A3", "A0 03 01 A4", "A0 04 01 A5",
                           "A0 05 01 A6", "A0 06 01 A7", "A0 07 01 A8", "A0 08 01 A9"}
            << QStringList{"A0 01 00 A1", "A0 02 00 A2", "A0 03 00 A3", "A0 04 00 A4",
                           "A0 05 00 A5", "A0 06 00 A6", "A0 07 00 A7", "A0 08 00 A8"}
            << QString()
            << hex("A00101A2 A00200A2 A00301A4 A00400A4 A00500A5 A00600A6 A00700A7 A00800A8");
        // Relays 4 to 8 have no texts, and relay 3's off text is empty but unused here. Only three
        // commands with CRLF go out.
        QTest::newRow("text board, some relays unwired")
            << QStringList{"ON 1", "ON 2", "ON 3", "", "", "", "", ""}
            << QStringList{"OFF 1", "OFF 2", "", "", "", "", "", ""} << QStringLiteral("0D 0A")
            << QByteArray("ON 1\r\nOFF 2\r\nON 3\r\n");
    }
    void bytesArriveAtTheBoard()
    {
        QFETCH(QStringList, on);
        QFETCH(QStringList, off);
        QFETCH(QString, end);
        QFETCH(QByteArray, expected);
        Fixture f;
        PtyPair pty(f.dir.path());
        // The port and the texts are written before the switch is constructed.
        QVERIFY(pty.start());
        f.setPort(pty.near);
        f.setTexts(on, off, end);
        SerialZoneSwitch zones(f.settings, f.log);
        // The spy is created before switching so the signal cannot be missed.
        QSignalSpy sent(&zones, &SerialZoneSwitch::frameSent);
        // The switch itself never waits for the line (the thread's waits for a processor on a
        // busy machine left out).
        const ThreadStopwatch call;
        zones.switchzones(QStringLiteral("10100000"));
        QVERIFY2(call.elapsedMs() < 100, qPrintable(QString::number(call.elapsedMs())));
        QCOMPARE(pty.read(expected.size()), expected);
        // The signal may already have arrived while pty.read ran the event loop, so a count of one
        // is accepted before waiting.
        QVERIFY(sent.count() == 1 || sent.wait(2000));
        QVERIFY(zones.lastSendMs() >= 0);
        qInfo("last byte handed to the line %lld ms after the switch", zones.lastSendMs());
        // A successful send writes nothing to the log.
        QVERIFY(f.logLines().isEmpty());

        // A mask an imported point lacks switches nothing and is not an error.
        pty.received.clear();
        zones.switchzones(QString());
        // Waits 300 ms for even one byte, and none must come.
        QCOMPARE(pty.read(1, 300), QByteArray());
        QVERIFY(f.logLines().isEmpty());
        // The empty mask is recorded, replacing "10100000".
        QCOMPARE(zones.lastMask(), QString());
    }

    // No port is set, yet the mask is still recorded, nothing is sent and the log stays empty.
    void noPortDrivesNothingAndSaysNothing()
    {
        Fixture f;
        f.setTexts({"A"}, {"B"}, QString());
        SerialZoneSwitch zones(f.settings, f.log);
        zones.switchzones(QStringLiteral("11111111"));
        QCOMPARE(zones.lastMask(), QStringLiteral("11111111"));
        QVERIFY(f.logLines().isEmpty());
        // Both keys are in the file for the operator to fill in.
        QCOMPARE(f.settings.ini().peek(QStringLiteral("com"), QStringLiteral("port")), QString());
        QCOMPARE(f.settings.ini().peek(QStringLiteral("com"), QStringLiteral("baud")),
                 QStringLiteral("9600"));
    }

    void aLostPortIsSaidOnceAndComesBack()
    {
        Fixture f;
        PtyPair pty(f.dir.path());
        QVERIFY(pty.start());
        f.setPort(pty.near);
        f.setTexts({"ON1", "ON2"}, {"OFF1", "OFF2"}, QStringLiteral("0A"));
        SerialZoneSwitch zones(f.settings, f.log);
        zones.switchzones(QStringLiteral("10000000"));
        // With end text "0A", mask "10000000" sends "ON1\n" then "OFF2\n". Relays 3 to 8 have no
        // texts.
        QCOMPARE(pty.read(10), QByteArray("ON1\nOFF2\n"));

        // The board goes away: one line, however many bells follow.
        pty.stop();
        // The link disappears only once socat has exited, which is the moment the board counts as
        // gone.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(pty.near), 5000);
        const ThreadStopwatch call;
        // Two switches against the missing port must both return quickly and together produce one
        // log line.
        zones.switchzones(QStringLiteral("01000000"));
        zones.switchzones(QStringLiteral("11000000"));
        QVERIFY2(call.elapsedMs() < 100, qPrintable(QString::number(call.elapsedMs())));
        // Gives any send still in progress time to report before the lines are counted.
        QTest::qWait(200);
        QStringList lines = f.logLines();
        QCOMPARE(lines.size(), 1);
        // The line must end with the not-found message naming the near path.
        QVERIFY2(lines[0].endsWith(QStringLiteral("：继电器串口 %1 不存在，播放区域未切换").arg(pty.near)),
                 qPrintable(lines[0]));

        // It comes back under the same path: the next bell's commands arrive and it is said.
        PtyPair again(f.dir.path());
        QVERIFY(again.start());
        zones.switchzones(QStringLiteral("01000000"));
        // Mask "01000000" gives relay 1 off and relay 2 on: "OFF1\nON2\n", 9 bytes.
        QCOMPARE(again.read(10), QByteArray("OFF1\nON2\n"));
        lines = f.logLines();
        // Recovery adds exactly one more line, the restored message.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[1].endsWith(QStringLiteral("：继电器串口 %1 已恢复，播放区域切换正常").arg(pty.near)),
                 qPrintable(lines[1]));
    }

    void aPortLostWhileOpenIsReopened()
    {
        // The handle stays open across bells; a board that vanishes and returns between two
        // bells (a new device under the same path) is reached at the next bell.
        Fixture f;
        PtyPair pty(f.dir.path());
        QVERIFY(pty.start());
        f.setPort(pty.near);
        f.setTexts({"X"}, {"Y"}, QString());
        SerialZoneSwitch zones(f.settings, f.log);
        zones.switchzones(QStringLiteral("10000000"));
        QCOMPARE(pty.read(1), QByteArray("X"));
        pty.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(pty.near), 5000);
        PtyPair again(f.dir.path());
        QVERIFY(again.start());
        // Only relay 1 has texts, so mask "00000000" sends just its off text "Y".
        zones.switchzones(QStringLiteral("00000000"));
        QCOMPARE(again.read(1), QByteArray("Y"));
        // The stale handle met an error at that bell: said once, and said again as it worked.
        const QStringList lines = f.logLines();
        // The first line reports the failure on the old handle, and the second reports the
        // recovery.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].endsWith(QStringLiteral("，播放区域未切换")), qPrintable(lines[0]));
        QVERIFY2(lines[1].endsWith(QStringLiteral("已恢复，播放区域切换正常")), qPrintable(lines[1]));
    }

    void theLeadTimeReachesTheBoardBeforeTheBell()
    {
        // The real engine on the real clock: a bell a few seconds ahead, hangfire 3.
        Fixture f;
        PtyPair pty(f.dir.path());
        QVERIFY(pty.start());
        f.setPort(pty.near);
        f.setTexts({"Z1"}, {"z1"}, QStringLiteral("0D"));
        // Makes this plan current, then rereads the startup options and the hangfire value.
        const QString plan = QStringLiteral("作息");
        f.settings.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"), plan);
        f.settings.readStartupOptions();
        f.settings.readHangfire();
        Store store(f.settings.storePath());
        QVERIFY(store.prepare());
        QVERIFY(store.addPlan(plan));
        // Far enough ahead that the lead time starts after the engine has started.
        const QTime bellTime = QTime::currentTime().addSecs(6);
        // QTime::addSecs wraps past midnight. At 23:59:58, adding 6 s gives 00:00:04, which is
        // earlier than 00:00:10, so the test is skipped.
        if (bellTime < QTime(0, 0, 10))
            QSKIP("too close to midnight for a bell within the same day");
        BellRow row;
        row.plan = plan;
        row.playtime = timetext(bellTime);
        row.playname = QStringLiteral("bell1");
        row.volu = 80;
        row.xq.fill(QStringLiteral("是"));
        // Mask "10000000" asks for relay 1 on. playquNull set to false marks the mask as present.
        row.playqu = QStringLiteral("10000000");
        row.playquNull = false;
        QVERIFY(store.addPoint(row));

        // Stamps the first ring on the same clock as the serial arrival, so the two times can be
        // subtracted.
        struct Sounder final : BellSounder {
            void ringbell(const QString &, const QString &, int, int) override
            {
                if (rungMs < 0)
                    rungMs = clock->elapsed();
            }
            QElapsedTimer *clock = nullptr;
            qint64 rungMs = -1;
        } sounder;
        // The clock starts before the engine, so both stamps share one origin.
        pty.arrivedClock.start();
        sounder.clock = &pty.arrivedClock;

        SerialZoneSwitch zones(f.settings, f.log);
        BellEngine engine(f.settings, store, f.log, systemClock(), systemTimers());
        engine.setSounder(&sounder);
        engine.setZoneSwitch(&zones);
        engine.start();
        // A 12 s timeout covers the bell 6 s ahead plus start-up.
        QTRY_VERIFY_WITH_TIMEOUT(sounder.rungMs >= 0, 12000);
        // The on text "Z1" followed by the end byte 0D is 3 bytes.
        QCOMPARE(pty.read(3), QByteArray("Z1\r"));
        QVERIFY(pty.firstByteMs >= 0);
        qInfo("relay commands arrived %lld ms before the bell", sounder.rungMs - pty.firstByteMs);
        // The commands must reach the board at least 1000 ms before the bell rings.
        QVERIFY2(sounder.rungMs - pty.firstByteMs >= 1000,
                 qPrintable(QStringLiteral("commands at %1 ms, bell at %2 ms")
                                .arg(pty.firstByteMs)
                                .arg(sounder.rungMs)));
    }
};

QTEST_MAIN(TestSerialZones)
#include "test_serialzones.moc"
