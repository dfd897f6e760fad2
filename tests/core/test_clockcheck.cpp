// The clock checked against a stand-in time server on 127.0.0.1: the offset it measures for a
// server ahead or behind, over a slow network; servers that never answer, answer garbage,
// answer from another port or say their own clock is not set; the next server asked when one
// fails; and the check running on a thread of its own while the caller's thread is busy.
#include "core/clockcheck.h"
#include "core/clockcheckthread.h"
#include "support/standinntp.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace vododa;
using namespace vododa::test;
using namespace Qt::StringLiterals;
using Behaviour = StandInNtp::Behaviour;

namespace {

TimeServer serverOf(const StandInNtp &standIn)
{
    return TimeServer{QStringLiteral("127.0.0.1"), standIn.port()};
}

// Runs a check to its end.
ClockReading check(const QList<TimeServer> &servers, qint64 *elapsedMs = nullptr)
{
    ClockCheck c(servers);
    QSignalSpy done(&c, &ClockCheck::finished);
    QElapsedTimer clock;
    clock.start();
    c.start();
    if (!done.wait(30000))
        return ClockReading{false, 0, 0, QStringLiteral("(no end)"), {}, {}};
    if (elapsedMs)
        *elapsedMs = clock.elapsed();
    return done.first().first().value<ClockReading>();
}

} // namespace

class TestClockCheck : public QObject {
    Q_OBJECT
private slots:
    void measuresTheOffset_data()
    {
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<int>("delayMs"); // the network's round trip
        QTest::newRow("3 minutes slow") << qint64(3 * 60 * 1000) << 300;
        QTest::newRow("45 s fast") << qint64(-45 * 1000) << 300;
        QTest::newRow("right") << qint64(0) << 300;
        QTest::newRow("right, a fast network") << qint64(0) << 0;
        QTest::newRow("a year slow") << qint64(366) * 86400 * 1000 << 100;
    }

    void measuresTheOffset()
    {
        QFETCH(qint64, offsetMs);
        QFETCH(int, delayMs);
        // The server's clock is ahead of this one by offsetMs: this clock is slow by as much.
        StandInNtp server(Behaviour::Answer, offsetMs, delayMs);
        QVERIFY(server.port() != 0);
        const ClockReading r = check({serverOf(server)});
        QVERIFY2(r.answered, qPrintable(r.problems.join(u'\n')));
        QCOMPARE(r.server, server.address());
        QVERIFY(r.problems.isEmpty());
        // The held answer is the network's round trip; the rest of it is this machine's own
        // scheduling, which bounds the error of the offset to half of it.
        QVERIFY2(r.roundTripMs >= delayMs - 1, qPrintable(QString::number(r.roundTripMs)));
        const qint64 error = qAbs(r.offsetMs - offsetMs);
        const qint64 bound = qMax<qint64>(10, (r.roundTripMs - delayMs) / 2 + 2);
        QVERIFY2(error <= bound,
                 qPrintable(QStringLiteral("measured %1 ms for %2 ms (round trip %3)")
                                .arg(r.offsetMs)
                                .arg(offsetMs)
                                .arg(r.roundTripMs)));
        QVERIFY(qAbs(r.checked.msecsTo(QDateTime::currentDateTime())) < 60000);
    }

    void unusableServers_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("problem");
        QTest::newRow("never answers") << int(Behaviour::Silent) << u"没有答复"_s;
        QTest::newRow("answers garbage") << int(Behaviour::Garbage) << u"不是时间服务器的答复"_s;
        QTest::newRow("answers from another port")
            << int(Behaviour::WrongPort) << u"只收到来自其他地址"_s;
        QTest::newRow("its own clock not set")
            << int(Behaviour::Unsynchronised) << u"时间服务器自身的时间未同步"_s;
    }

    void unusableServers()
    {
        QFETCH(int, behaviour);
        QFETCH(QString, problem);
        StandInNtp server(Behaviour(behaviour), 45000);
        qint64 elapsed = 0;
        const ClockReading r = check({serverOf(server)}, &elapsed);
        QVERIFY(!r.answered);
        QCOMPARE(r.problems.size(), 1);
        QVERIFY2(r.problems.first().startsWith(server.address() + u"："_s) &&
                     r.problems.first().contains(problem),
                 qPrintable(r.problems.first()));
        QCOMPARE(server.requests(), 1);
        // A second at most for the server: the end comes from the check's own deadline (the
        // bound above it is only this machine's slowness).
        QVERIFY2(elapsed < ClockCheck::perServerMs + 3000, qPrintable(QString::number(elapsed)));
        if (Behaviour(behaviour) == Behaviour::Silent)
            QVERIFY2(elapsed >= ClockCheck::perServerMs, qPrintable(QString::number(elapsed)));
    }

    void nextServerWhenOneFails()
    {
        StandInNtp silent(Behaviour::Silent);
        StandInNtp garbage(Behaviour::Garbage);
        StandInNtp good(Behaviour::Answer, -45000, 50);
        qint64 elapsed = 0;
        const ClockReading r =
            check({serverOf(silent), serverOf(garbage), serverOf(good)}, &elapsed);
        QVERIFY2(r.answered, qPrintable(r.problems.join(u'\n')));
        QCOMPARE(r.server, good.address());
        QVERIFY(qAbs(r.offsetMs + 45000) < 1000);
        QCOMPARE(r.problems.size(), 2);
        QVERIFY(r.problems.at(0).startsWith(silent.address()));
        QVERIFY(r.problems.at(1).startsWith(garbage.address()));
        // Each server had its second, the good one answered at once.
        QVERIFY(elapsed >= 2 * ClockCheck::perServerMs);
        QVERIFY2(elapsed < 3 * ClockCheck::perServerMs + 3000,
                 qPrintable(QString::number(elapsed)));
    }

    void noServerNoWait()
    {
        qint64 elapsed = 0;
        const ClockReading r = check({}, &elapsed);
        QVERIFY(!r.answered);
        QVERIFY(r.problems.isEmpty());
        QVERIFY(elapsed < 3000);
    }

    void nameThatDoesNotResolve()
    {
        // ".invalid" never resolves (RFC 2606); what the resolver says varies, the end does not.
        const ClockReading r = check({TimeServer{QStringLiteral("vododa-test.invalid"), 123}});
        QVERIFY(!r.answered);
        QCOMPARE(r.problems.size(), 1);
        QVERIFY2(r.problems.first().contains(u"无法解析服务器名称"_s) ||
                     r.problems.first().contains(u"名称解析超时"_s),
                 qPrintable(r.problems.first()));
    }

    void measuredOffTheCallersThread()
    {
        // The caller's thread is held up right after asking, as a busy window would hold it:
        // the answer is read on the check's own thread meanwhile.
        StandInNtp server(Behaviour::Answer, 192000);
        ClockCheckThread thread;
        QSignalSpy answered(&thread, &ClockCheckThread::answered);
        QVERIFY(thread.ask({serverOf(server)}));
        QVERIFY(thread.busy());
        QVERIFY(!thread.ask({serverOf(server)})); // one check at a time
        QThread::msleep(1500);
        const QDateTime free = QDateTime::currentDateTime();
        QVERIFY(answered.wait(30000));
        const ClockReading r = answered.first().first().value<ClockReading>();
        QVERIFY2(r.answered, qPrintable(r.problems.join(u'\n')));
        QVERIFY2(r.checked < free, qPrintable(r.checked.toString(Qt::ISODateWithMs)));
        QVERIFY(qAbs(r.offsetMs - 192000) < 1000);
        QVERIFY(!thread.busy());
        QCOMPARE(server.requests(), 1);
    }
};

QTEST_GUILESS_MAIN(TestClockCheck)
#include "test_clockcheck.moc"
