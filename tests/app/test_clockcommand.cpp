// vododa --check-clock, the built program against stand-in time servers on 127.0.0.1: the
// offset it prints and its exit status for a clock that is right, a little off or far off
// either way, servers that do not answer, none set, and servers given on the command line.
#include "core/settings.h"
#include "support/consoletext.h"
#include "support/standinntp.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;
using namespace Qt::StringLiterals;
using Behaviour = StandInNtp::Behaviour;

namespace {

// Status stays -1 when the program was still running after the wait and was killed, and is -2 when
// it ended abnormally; out and err hold its decoded output.
struct Run {
    int status = -1;
    QString out, err;
};

// Runs the built program on the settings folder home, with every display variable removed, so
// --check-clock must work with no display at all.
Run runProgram(const QString &home, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"VODODA_HOME"_s, home);
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.remove(u"QT_QPA_PLATFORM"_s);
    // No system bus: what the time service says is unknown.
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path=/nonexistent/vododa-test-bus"_s);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VODODA_PROGRAM), args);
    Run r;
    // After a minute a run that is still going is killed and returns status -1, which no row
    // expects, so the check on the status fails.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(10000);
        return r;
    }
    r.out = consoleText(p.readAllStandardOutput());
    r.err = consoleText(p.readAllStandardError());
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    return r;
}

} // namespace

class TestClockCommand : public QObject {
    Q_OBJECT
private slots:
    // Positive offsets must be reported as slow and negative ones as fast. The rows pin both
    // rounding and status: 1200 ms slow is status 0 and printed as 1 second, 2800 ms fast is
    // status 1 and rounded to 3 seconds, and 180000 ms is given in minutes. A silent server and a
    // reply that is not from a time server both give status 3.
    void exitStatus_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said"); // on standard output, or error when status is 3
        QTest::newRow("right") << int(Behaviour::Answer) << qint64(0) << 0
                               << u"系统时间与标准时间一致"_s;
        QTest::newRow("1.2 s slow")
            << int(Behaviour::Answer) << qint64(1200) << 0 << u"系统时间比标准时间慢 1 秒"_s;
        QTest::newRow("2.8 s fast")
            << int(Behaviour::Answer) << qint64(-2800) << 1 << u"系统时间比标准时间快 3 秒"_s;
        QTest::newRow("45 s slow")
            << int(Behaviour::Answer) << qint64(45000) << 1 << u"系统时间比标准时间慢 45 秒"_s;
        QTest::newRow("3 min fast")
            << int(Behaviour::Answer) << qint64(-180000) << 1 << u"系统时间比标准时间快 3 分钟"_s;
        QTest::newRow("no answer") << int(Behaviour::Silent) << qint64(0) << 3 << u"没有答复"_s;
        QTest::newRow("garbage") << int(Behaviour::Garbage) << qint64(0) << 3
                                 << u"不是时间服务器的答复"_s;
    }

    void exitStatus()
    {
        QFETCH(int, behaviour);
        QFETCH(qint64, offsetMs);
        QFETCH(int, status);
        QFETCH(QString, said);
        StandInNtp server(Behaviour(behaviour), offsetMs, 20);
        QVERIFY(server.port() != 0);
        QTemporaryDir home;
        // Each row gets a fresh settings folder whose timeservers entry in section cs holds only
        // this server's address.
        AppSettings settings(home.path());
        QVERIFY(settings.ensureDefaultIni(QString()));
        QVERIFY(settings.ini().writeini(u"cs"_s, u"timeservers"_s, server.address()));

        const Run r = runProgram(home.path(), {u"--check-clock"_s});
        QVERIFY2(r.status == status, qPrintable(r.out + r.err));
        // In every row the one server is asked exactly once, whether it answers, stays silent or
        // sends garbage.
        QCOMPARE(server.requests(), 1);
        // On failure standard output is empty. Standard error starts with the server's address and
        // a full-width colon, gives the reason, and adds the line saying that no server answered.
        if (status == 3) {
            QCOMPARE(r.out, QString());
            QVERIFY2(r.err.startsWith(server.address() + u"："_s) && r.err.contains(said),
                     qPrintable(r.err));
            QVERIFY(r.err.contains(u"没有时间服务器答复"_s));
            return;
        }
        // One line: the offset in seconds, then in words, the server and the round trip.
        QVERIFY2(r.out.endsWith(u'\n') && r.out.count(u'\n') == 1, qPrintable(r.out));
        bool number = false;
        // The first space-separated word is the offset in seconds and must lie within 300 ms of
        // the row's offset: for 1200 ms, anything from 0.9 to 1.5 passes.
        const double seconds = r.out.section(u' ', 0, 0).toDouble(&number);
        QVERIFY(number);
        QVERIFY2(qAbs(seconds * 1000 - offsetMs) < 300, qPrintable(r.out));
        QVERIFY2(r.out.contains(said), qPrintable(r.out));
        QVERIFY2(r.out.contains(u"时间服务器 "_s + server.address()), qPrintable(r.out));
        QCOMPARE(r.err, QString());
    }

    // A silent server is listed before a good one. The program goes on to the second, exits 1 for
    // its 45 s fast reading, and still reports on standard error that the first one did not
    // answer.
    void theNextServerAnswers()
    {
        StandInNtp silent(Behaviour::Silent);
        StandInNtp good(Behaviour::Answer, -45000);
        QTemporaryDir home;
        AppSettings settings(home.path());
        QVERIFY(settings.ensureDefaultIni(QString()));
        QVERIFY(settings.ini().writeini(u"cs"_s, u"timeservers"_s,
                                        silent.address() + u" "_s + good.address()));
        const Run r = runProgram(home.path(), {u"--check-clock"_s});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains(u"快 45 秒"_s) && r.out.contains(good.address()),
                 qPrintable(r.out));
        QVERIFY2(r.err.contains(silent.address() + u"：没有答复"_s), qPrintable(r.err));
    }

    void serversOffOrGiven()
    {
        StandInNtp good(Behaviour::Answer, 0);
        QTemporaryDir home;
        AppSettings settings(home.path());
        QVERIFY(settings.ensureDefaultIni(QString()));
        QVERIFY(settings.ini().writeini(u"cs"_s, u"timeservers"_s, QString()));

        const Run off = runProgram(home.path(), {u"--check-clock"_s});
        QCOMPARE(off.status, 3);
        QVERIFY2(off.err.contains(u"没有设置时间服务器"_s), qPrintable(off.err));
        QCOMPARE(good.requests(), 0);

        // Servers given on the command line are asked instead.
        const Run given = runProgram(home.path(), {u"--check-clock"_s, good.address()});
        QCOMPARE(given.status, 0);
        QCOMPARE(good.requests(), 1);

        // A malformed address is a usage error with status 2 that names the word. No server is
        // asked, so the count stays at 1.
        const Run wrong = runProgram(home.path(), {u"--check-clock"_s, u"not_a:server"_s});
        QCOMPARE(wrong.status, 2);
        QVERIFY2(wrong.err.contains(u"not_a:server"_s), qPrintable(wrong.err));
        QCOMPARE(good.requests(), 1);
    }
};

QTEST_GUILESS_MAIN(TestClockCommand)
#include "test_clockcommand.moc"
