// When the clock is checked, in virtual time against the bell engine's own table: at start
// unless a bell is near, every hour, soon after the wall clock jumped, never from a minute
// (plus the check's own longest time) before a bell until that bell has rung, and never once
// switched off.
#include "engine/clockchecktimes.h"
#include "support/enginefixture.h"

#include <QTest>

using namespace vododa;
using namespace vododa::test;
using namespace Qt::StringLiterals;

namespace {

// A school day: lessons of 45 minutes from 8:00, breaks of 10, a long one at noon, a bell in
// the way of the hourly check at 11:00 and two close together.
const QStringList schoolDay = {u"8:00:00"_s,  u"8:45:00"_s,  u"8:55:00"_s,  u"9:40:00"_s,
                               u"9:50:00"_s,  u"10:35:00"_s, u"10:45:00"_s, u"11:00:30"_s,
                               u"11:30:00"_s, u"14:00:00"_s, u"14:45:00"_s, u"14:55:00"_s,
                               u"15:40:00"_s, u"15:41:30"_s, u"16:30:00"_s};

struct Checks {
    explicit Checks(ClockCheckTimes &times, const Clock &clock)
    {
        QObject::connect(&times, &ClockCheckTimes::checkNow, &times,
                         [this, &clock] { at << clock.now(); });
    }
    QList<QDateTime> at;
};

// The first bell of the day after t (one of the very second t has rung: the check came after it).
std::optional<QDateTime> bellAfter(const QDateTime &t)
{
    for (const QString &b : schoolDay) {
        const QDateTime bell(t.date(), QTime::fromString(b, u"H:mm:ss"_s));
        if (bell > t)
            return bell;
    }
    return std::nullopt;
}

} // namespace

class TestClockCheckTimes : public QObject {
    Q_OBJECT
private slots:
    void clearOfBells_data()
    {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<int>("longestMs");
        QTest::addColumn<bool>("clear");
        QTest::newRow("an hour before") << QTime(7, 0) << 3000 << true;
        QTest::newRow("64 s before, 3 s check") << QTime(7, 58, 56) << 3000 << true;
        QTest::newRow("63 s before, 3 s check") << QTime(7, 58, 57) << 3000 << false;
        QTest::newRow("64 s before, 5 s check") << QTime(7, 58, 56) << 5000 << false;
        QTest::newRow("a minute before") << QTime(7, 59) << 0 << false;
        QTest::newRow("in the lead time") << QTime(7, 59, 58) << 0 << false;
        QTest::newRow("the bell rang") << QTime(8, 0, 1) << 3000 << true;
        QTest::newRow("after the last bell") << QTime(17, 0) << 3000 << true;
    }

    void clearOfBells()
    {
        QFETCH(QTime, now);
        QFETCH(int, longestMs);
        QFETCH(bool, clear);
        EngineFixture f(QDateTime(QDate(2026, 9, 7), QTime(6, 0)));
        f.addBell(u"08:00:00"_s, u"a.wav"_s);
        f.addBell(u"09:00:00"_s, u"b.wav"_s);
        f.startEngine();
        ClockCheckTimes times(*f.engine, f.clock, f.clock);
        times.setLongestCheckMs(longestMs);
        times.setEnabled(true); // the check at start
        f.clock.advanceTo(QDateTime(QDate(2026, 9, 7), now));
        QCOMPARE(times.clearOfBells(), clear);
        times.forget();
        QCOMPARE(times.due(), clear);
    }

    void aSchoolDay()
    {
        EngineFixture f(QDateTime(QDate(2026, 9, 7), QTime(7, 59, 20))); // a Monday
        for (const QString &b : schoolDay)
            f.addBell(b, u"bell.wav"_s, QString(), 80, u"0111110"_s);
        f.startEngine();
        ClockCheckTimes times(*f.engine, f.clock, f.clock);
        const qint64 longest = 3 * 1000;
        times.setLongestCheckMs(longest);
        Checks checks(times, f.clock);
        times.setEnabled(true);
        // Started 40 s before the first bell: the check waits until it has rung.
        QVERIFY(checks.at.isEmpty());
        f.clock.advanceTo(QDateTime(QDate(2026, 9, 7), QTime(23, 59)));
        QCOMPARE(f.sounder.calls.size(), schoolDay.size()); // every bell rang
        QVERIFY(!checks.at.isEmpty());
        QVERIFY(checks.at.first() >= QDateTime(QDate(2026, 9, 7), QTime(8, 0)));
        QVERIFY(checks.at.first() <= QDateTime(QDate(2026, 9, 7), QTime(8, 0, 10)));
        for (qsizetype i = 0; i < checks.at.size(); ++i) {
            const QDateTime t = checks.at.at(i);
            if (const auto bell = bellAfter(t))
                QVERIFY2(t.msecsTo(*bell) >
                             ClockCheckTimes::quietBeforeBellSeconds * 1000 + longest,
                         qPrintable(t.toString() + u" before "_s + bell->toString()));
            if (i == 0)
                continue;
            // Hourly, put off by a bell at most by its quiet minute and a look.
            const qint64 gap = checks.at.at(i - 1).msecsTo(t);
            QVERIFY2(gap >= ClockCheckTimes::intervalMs, qPrintable(t.toString()));
            QVERIFY2(gap <= ClockCheckTimes::intervalMs + 63000 + 2 * ClockCheckTimes::lookMs,
                     qPrintable(t.toString()));
        }
        // 8:00 to 23:59, hourly; the one of 11:00 waited for its bell.
        QCOMPARE(checks.at.size(), 16);
        QVERIFY(std::any_of(checks.at.cbegin(), checks.at.cend(), [](const QDateTime &t) {
            return t.time() >= QTime(11, 0, 30) && t.time() <= QTime(11, 0, 40);
        }));
    }

    void aStepOfTheClockIsCheckedSoon()
    {
        EngineFixture f(QDateTime(QDate(2026, 9, 7), QTime(6, 0)));
        f.addBell(u"08:00:00"_s, u"a.wav"_s);
        f.startEngine();
        ClockCheckTimes times(*f.engine, f.clock, f.clock);
        Checks checks(times, f.clock);
        times.setEnabled(true);
        QCOMPARE(checks.at.size(), 1);
        f.clock.advance(20 * 60 * 1000);
        f.clock.step(1500); // a small correction: no new check
        f.clock.advance(ClockCheckTimes::lookMs);
        QCOMPARE(checks.at.size(), 1);
        f.clock.step(-5 * 60 * 1000); // set back five minutes
        f.clock.advance(ClockCheckTimes::lookMs);
        QCOMPARE(checks.at.size(), 2);
        // Then hourly from there.
        f.clock.advance(ClockCheckTimes::intervalMs - ClockCheckTimes::lookMs);
        QCOMPARE(checks.at.size(), 2);
        f.clock.advance(ClockCheckTimes::lookMs);
        QCOMPARE(checks.at.size(), 3);
        // A sleep moves the wall clock too: checked on waking.
        f.clock.sleep(10 * 60 * 1000);
        f.clock.advance(ClockCheckTimes::lookMs);
        QCOMPARE(checks.at.size(), 4);
    }

    void switchedOffNothingIsDue()
    {
        EngineFixture f(QDateTime(QDate(2026, 9, 7), QTime(6, 0)));
        f.startEngine();
        ClockCheckTimes times(*f.engine, f.clock, f.clock);
        Checks checks(times, f.clock);
        times.setEnabled(true);
        times.setEnabled(false);
        f.clock.advance(3 * ClockCheckTimes::intervalMs);
        QCOMPARE(checks.at.size(), 1);
        QVERIFY(!times.due());
    }
};

QTEST_GUILESS_MAIN(TestClockCheckTimes)
#include "test_clockchecktimes.moc"
