// What is said about the clock: the offset in words, the note shown beyond 2 s, the warning
// beyond 30 s and after a day without an answer (once a day, with what the system's time
// service says), and that day counted across runs of the program.
#include "core/clockjudge.h"
#include "core/offsettext.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace Qt::StringLiterals;

namespace {

// A reading as a successful check would give it: answered, the offset, and the server name that
// the warning is expected to repeat; problems stay empty.
ClockReading answered(qint64 offsetMs)
{
    ClockReading r;
    r.answered = true;
    r.offsetMs = offsetMs;
    r.server = u"ntp.aliyun.com"_s;
    return r;
}

// A failed check with two per-server problems in the `server：reason` form; the
// day-without-an-answer warning is expected to join them with a full-width semicolon.
ClockReading unanswered()
{
    ClockReading r;
    r.problems = {u"ntp.aliyun.com：没有答复"_s, u"ntp.tencent.com：没有答复"_s};
    return r;
}

// Every time falls in one month, so a day boundary is just the day number: at(8, 7, 30) and at(9,
// 7, 29) are one minute short of 24 hours apart.
QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 9, day), QTime(hour, minute));
}

} // namespace

// ClockJudge turns each reading into a note (text kept on show) and a warning (given once), with
// state kept in a file at the path its constructor takes, so a second judge on the same path picks
// it up.
class TestClockJudge : public QObject {
    Q_OBJECT
private slots:
    // A positive offset is a slow system clock (慢), a negative one a fast clock (快). Seconds round
    // half up on the magnitude: 2500 gives 3 s, −2499 gives 2 s, and −499 gives 0, which reads as
    // matching. Units that come out zero are dropped: 3605000 is 1 hour 5 s with no minutes.
    // Minutes read 分 when seconds follow and 分钟 when they end the text.
    void offsetText_data()
    {
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("3 min 12 s slow") << qint64(192000) << u"系统时间比标准时间慢 3 分 12 秒"_s;
        QTest::newRow("3 min 12 s fast") << qint64(-192000) << u"系统时间比标准时间快 3 分 12 秒"_s;
        QTest::newRow("45 s fast") << qint64(-45000) << u"系统时间比标准时间快 45 秒"_s;
        QTest::newRow("rounded up") << qint64(2500) << u"系统时间比标准时间慢 3 秒"_s;
        QTest::newRow("rounded down") << qint64(-2499) << u"系统时间比标准时间快 2 秒"_s;
        QTest::newRow("whole minutes") << qint64(180000) << u"系统时间比标准时间慢 3 分钟"_s;
        QTest::newRow("an hour and 5 s")
            << qint64(3605000) << u"系统时间比标准时间慢 1 小时 5 秒"_s;
        QTest::newRow("a day, 2 h, 3 min")
            << qint64((26 * 3600 + 180) * 1000) << u"系统时间比标准时间慢 1 天 2 小时 3 分钟"_s;
        QTest::newRow("under half a second") << qint64(-499) << u"系统时间与标准时间一致"_s;
        QTest::newRow("none") << qint64(0) << u"系统时间与标准时间一致"_s;
    }

    void offsetText()
    {
        QFETCH(qint64, offsetMs);
        QFETCH(QString, text);
        QCOMPARE(clockOffsetText(offsetMs), text);
    }

    // Both limits are strict: exactly 2000 ms has no note and exactly 30000 ms has no warning,
    // while 2100 and 31000 cross them, in either direction.
    void shownAndWarned_data()
    {
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("warned");
        QTest::newRow("right") << qint64(0) << false << false;
        QTest::newRow("2 s slow") << qint64(2000) << false << false;
        QTest::newRow("2.1 s fast") << qint64(-2100) << true << false;
        QTest::newRow("30 s slow") << qint64(30000) << true << false;
        QTest::newRow("31 s fast") << qint64(-31000) << true << true;
        QTest::newRow("3 min 12 s slow") << qint64(192000) << true << true;
    }

    // A new temporary folder per row gives every row an empty state, so each reading is the first
    // of its day and no earlier warning can suppress one.
    void shownAndWarned()
    {
        QFETCH(qint64, offsetMs);
        QFETCH(bool, shown);
        QFETCH(bool, warned);
        QTemporaryDir dir;
        ClockJudge judge(dir.filePath(u"log/clockcheck.json"_s));
        // With false as the middle argument, each warning checked below is expected to carry the
        // phrase about the time sync service not having synchronised.
        const ClockJudge::Verdict v = judge.judge(answered(offsetMs), false, at(7, 8));
        QCOMPARE(v.note, shown ? clockOffsetText(offsetMs) : QString());
        QCOMPARE(v.warning.isEmpty(), !warned);
        if (warned) {
            // The warning leads with the same text as the note and names the server that answered.
            QVERIFY(v.warning.startsWith(clockOffsetText(offsetMs)));
            QVERIFY(v.warning.contains(u"ntp.aliyun.com"_s));
            QVERIFY2(v.warning.contains(u"时间同步服务没有同步"_s), qPrintable(v.warning));
        }
    }

    // One judge across two days: the warning is tied to the calendar day, and within a day only a
    // return to a small offset lets a new one come.
    void warnedOnceADayWhileItLasts()
    {
        QTemporaryDir dir;
        ClockJudge judge(dir.filePath(u"log/clockcheck.json"_s));
        // std::nullopt leaves the middle argument unset; the first reading of the day still warns.
        QVERIFY(!judge.judge(answered(192000), std::nullopt, at(7, 8)).warning.isEmpty());
        // An hour later, still off: shown, not warned again.
        const ClockJudge::Verdict later = judge.judge(answered(193000), std::nullopt, at(7, 9));
        QVERIFY(later.warning.isEmpty());
        QCOMPARE(later.note, u"系统时间比标准时间慢 3 分 13 秒"_s);
        // No answer now: the last offset stays shown.
        QCOMPARE(judge.judge(unanswered(), std::nullopt, at(7, 10)).note, later.note);
        // The next day it is said again.
        QVERIFY(!judge.judge(answered(193000), std::nullopt, at(8, 8)).warning.isEmpty());
        // Set right, then off again the same day: a new warning.
        QVERIFY(judge.judge(answered(100), std::nullopt, at(8, 9)).note.isEmpty());
        QVERIFY(!judge.judge(answered(-60000), true, at(8, 10)).warning.isEmpty());
    }

    // Unanswered time starts at the first failure after an answer and later failures do not move
    // it; the start survives into a new ClockJudge on the same file, and the warning is due once
    // 24 hours have passed.
    void aDayWithoutAnAnswer()
    {
        QTemporaryDir dir;
        const QString state = dir.filePath(u"log/clockcheck.json"_s);
        {
            ClockJudge judge(state);
            QVERIFY(judge.judge(answered(0), std::nullopt, at(7, 17)).warning.isEmpty());
            QVERIFY(judge.judge(unanswered(), std::nullopt, at(8, 7, 30)).warning.isEmpty());
            // Only the first failure sets this; the 17:00 failure below leaves it at 7:30.
            QCOMPARE(judge.unansweredSince(), at(8, 7, 30));
            QVERIFY(judge.judge(unanswered(), std::nullopt, at(8, 17)).warning.isEmpty());
        }
        // The computer was off overnight: the program starts again, still no answer.
        ClockJudge judge(state);
        // Read back from the file written by the judge that went out of scope at the closing
        // brace.
        QCOMPARE(judge.unansweredSince(), at(8, 7, 30));
        // 23 h 59 min after the start: not yet a day.
        QVERIFY(judge.judge(unanswered(), std::nullopt, at(9, 7, 29)).warning.isEmpty());
        // Exactly 24 hours after the start: the warning comes.
        const QString warning = judge.judge(unanswered(), false, at(9, 7, 30)).warning;
        QVERIFY2(warning.contains(u"自 2026-09-08 07:30 以来没有一个时间服务器答复"_s),
                 qPrintable(warning));
        QVERIFY(warning.contains(u"ntp.aliyun.com：没有答复；ntp.tencent.com：没有答复"_s));
        QVERIFY(warning.contains(u"timeservers"_s));
        QVERIFY(warning.contains(u"时间同步服务没有同步"_s));
        // Once that day; again the next.
        QVERIFY(judge.judge(unanswered(), std::nullopt, at(9, 8, 30)).warning.isEmpty());
        // Only 23.5 hours after the last warning, yet it warns again: after the first it is once
        // per calendar day, not once per 24 hours.
        QVERIFY(!judge.judge(unanswered(), std::nullopt, at(10, 7)).warning.isEmpty());
        // An answer ends it, also for the next run.
        QVERIFY(judge.judge(answered(0), std::nullopt, at(10, 8)).warning.isEmpty());
        // A new judge finds no start, so the answer at 8:00 cleared it in the file, not only in
        // memory.
        QVERIFY(!ClockJudge(state).unansweredSince().isValid());
    }

    // A cut-off JSON file with a number where a time would be is taken as no state, not as an
    // error.
    void stateFileThatIsNoState()
    {
        QTemporaryDir dir;
        const QString state = dir.filePath(u"clockcheck.json"_s);
        QFile f(state);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"unanswered_since\": 12, \"last_answer\": [");
        f.close();
        ClockJudge judge(state);
        QVERIFY(!judge.unansweredSince().isValid());
        // No start was known, so this failure sets one and no day has passed yet.
        QVERIFY(judge.judge(unanswered(), std::nullopt, at(9, 8)).warning.isEmpty());
        // The failure rewrote the file, so a new judge reads the start back.
        QCOMPARE(ClockJudge(state).unansweredSince(), at(9, 8));
    }
};

QTEST_GUILESS_MAIN(TestClockJudge)
#include "test_clockjudge.moc"
