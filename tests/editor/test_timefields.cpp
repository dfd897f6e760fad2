// The time entry rules of the bell point editor: the key rule, the spinners, the lead-time
// proposal and the time texts.
#include "editor/timefields.h"

#include <QTest>

using namespace vododa;

// Lets TimeKey be stored in a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(vododa::TimeKey)

class TestTimeFields : public QObject {
    Q_OBJECT
private slots:
    void keyRule_data();
    void keyRule();
    void spinner_data();
    void spinner();
    void yanshiNeverWraps_data();
    void yanshiNeverWraps();
    void timeTexts();
};

void TestTimeFields::keyRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selection");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QChar>("key");
    QTest::addColumn<int>("limit");
    QTest::addColumn<TimeKey>("verdict");
    const QChar bs = QLatin1Char('\b');
    QTest::newRow("letter dropped") << "1" << 0 << 1 << QChar('a') << 2 << TimeKey::Drop;
    QTest::newRow("colon dropped") << "" << 0 << 0 << QChar(':') << 5 << TimeKey::Drop;
    // limit is the largest first digit that may take a second one after it. With limit 2, a
    // leading 3 refuses another digit and a leading 2 takes 9. With limit 5, a leading 7 refuses
    // one and a leading 5 takes 9.
    QTest::newRow("hour 3 then 0 refused") << "3" << 0 << 1 << QChar('0') << 2 << TimeKey::Drop;
    QTest::newRow("hour 2 then 9 accepted") << "2" << 0 << 1 << QChar('9') << 2 << TimeKey::Pass;
    QTest::newRow("minute 7 then digit refused")
        << "7" << 0 << 1 << QChar('1') << 5 << TimeKey::Drop;
    QTest::newRow("minute 5 then 9 accepted") << "5" << 0 << 1 << QChar('9') << 5 << TimeKey::Pass;
    // With the caret at 0 the new digit would come first, so the digit already in the box sets no
    // limit.
    QTest::newRow("caret before text free") << "7" << 0 << 0 << QChar('1') << 5 << TimeKey::Pass;
    // Selection 2 covers all of "17", so backspace is answered with Zero instead of Pass or Drop.
    QTest::newRow("backspace whole selected is zero") << "17" << 2 << 0 << bs << 2 << TimeKey::Zero;
    QTest::newRow("backspace after only char dropped") << "7" << 0 << 1 << bs << 5 << TimeKey::Drop;
    QTest::newRow("backspace after two chars passes") << "12" << 0 << 2 << bs << 2 << TimeKey::Pass;
    QTest::newRow("empty box takes digit") << "" << 0 << 0 << QChar('4') << 2 << TimeKey::Pass;
}

void TestTimeFields::keyRule()
{
    QFETCH(QString, text);
    QFETCH(int, selection);
    QFETCH(int, caret);
    QFETCH(QChar, key);
    QFETCH(int, limit);
    QFETCH(TimeKey, verdict);
    QCOMPARE(timeKeyVerdict(text, selection, caret, key, limit), verdict);
}

void TestTimeFields::spinner_data()
{
    QTest::addColumn<QString>("before"); // h|m|s
    QTest::addColumn<int>("part");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("after");
    // part is 1 for hours, 2 for minutes and 3 for seconds. One second past 23:59:59 wraps to
    // 0:00:00, and back again.
    QTest::newRow("seconds up wraps midnight") << "23|59|59" << 3 << true << "0|00|00";
    QTest::newRow("seconds down wraps midnight") << "0|00|00" << 3 << false << "23|59|59";
    // Out-of-range values are not carried: minutes 75 going up give 01 in the same hour, and going
    // down give 59 in the hour before. Seconds 75 behave alike.
    QTest::newRow("minutes 75 up") << "8|75|00" << 2 << true << "8|01|00";
    QTest::newRow("minutes 75 down") << "8|75|00" << 2 << false << "7|59|00";
    QTest::newRow("minutes 59 up carries") << "23|59|10" << 2 << true << "0|00|10";
    QTest::newRow("hour up at 23") << "23|10|10" << 1 << true << "0|10|10";
    QTest::newRow("hour down at 0") << "0|10|10" << 1 << false << "23|10|10";
    QTest::newRow("hour down above 23") << "30|10|10" << 1 << false << "23|10|10";
    // The hour comes back unpadded, so 07 stepped up is 8. Empty minute and second boxes count as
    // 00.
    QTest::newRow("hour leading zero dropped") << "07|10|10" << 1 << true << "8|10|10";
    QTest::newRow("empty boxes become 00") << "7||" << 3 << true << "7|00|01";
    QTest::newRow("seconds 75 up") << "7|00|75" << 3 << true << "7|00|01";
    QTest::newRow("seconds carry to minutes") << "7|05|59" << 3 << true << "7|06|00";
    QTest::newRow("seconds borrow minutes") << "7|05|00" << 3 << false << "7|04|59";
}

void TestTimeFields::spinner()
{
    QFETCH(QString, before);
    QFETCH(int, part);
    QFETCH(bool, up);
    QFETCH(QString, after);
    QStringList b = before.split(QLatin1Char('|'));
    // spinTime changes the three strings in place through the list's elements, so joining b shows
    // its result.
    spinTime(b[0], b[1], b[2], part, up);
    QCOMPARE(b.join(QLatin1Char('|')), after);
}

void TestTimeFields::yanshiNeverWraps_data()
{
    QTest::addColumn<QString>("d");
    QTest::addColumn<int>("jg");
    QTest::addColumn<QString>("result");
    QTest::newRow("plain") << "8:00:00" << 2700 << "8:45:00";
    // The sum is kept only when it lands at 23:59:58 or earlier. 23:57:58 plus 120 s is 23:59:58
    // and is taken; 23:57:59 plus 120 s would reach 23:59:59, so d comes back as given.
    QTest::newRow("119 left, 120 asked") << "23:58:00" << 120 << "23:58:00";
    QTest::newRow("exactly jg left keeps d") << "23:57:59" << 120 << "23:57:59";
    QTest::newRow("one more than jg") << "23:57:58" << 120 << "23:59:58";
    QTest::newRow("23:50 with 600") << "23:50:00" << 600 << "23:50:00";
    QTest::newRow("23:50 with 300") << "23:50:00" << 300 << "23:55:00";
}

void TestTimeFields::yanshiNeverWraps()
{
    QFETCH(QString, d);
    QFETCH(int, jg);
    QFETCH(QString, result);
    QCOMPARE(yanshi(d, jg), result);
}

void TestTimeFields::timeTexts()
{
    // Joining pads minutes and seconds to two digits and drops a leading hour zero. Splitting
    // gives the hour unpadded and keeps the other zeros.
    QCOMPARE(boxesToTimeText("07", "05", "00"), QStringLiteral("7:05:00"));
    QCOMPARE(boxesToTimeText("0", "5", "9"), QStringLiteral("0:05:09"));
    QCOMPARE(boxesToTimeText("17", "30", "0"), QStringLiteral("17:30:00"));
    QString h, m, s;
    timeTextToBoxes(QStringLiteral("7:05:00"), h, m, s);
    QCOMPARE(QStringList({h, m, s}), QStringList({"7", "05", "00"}));
    timeTextToBoxes(QStringLiteral("17:05:00"), h, m, s);
    QCOMPARE(QStringList({h, m, s}), QStringList({"17", "05", "00"}));
}

QTEST_GUILESS_MAIN(TestTimeFields)
#include "test_timefields.moc"
