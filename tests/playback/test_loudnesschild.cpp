// The lines the bell program and its measuring process exchange: every file name comes back
// as it went (spaces, line breaks, Chinese), every answer reads back as written, and a line
// that is not one of ours is refused rather than taken for a result.
#include "playback/loudnesschild.h"

#include <QTest>

using namespace vododa;
using namespace vododa::LoudnessChild;

// Registers Answer with Qt's meta-type system, which QTest::addColumn<Answer> and QFETCH(Answer,
// ...) need to carry the struct in a data row.
Q_DECLARE_METATYPE(vododa::LoudnessChild::Answer)

class TestLoudnessChild : public QObject {
    Q_OBJECT

private slots:
    void namesGoThroughUnchanged_data();
    void namesGoThroughUnchanged();
    void answersReadBack_data();
    void answersReadBack();
    void foreignLinesAreRefused_data();
    void foreignLinesAreRefused();
};

void TestLoudnessChild::namesGoThroughUnchanged_data()
{
    // Each row is one file name with characters that could split or bend a space-separated line:
    // spaces, a line break, a carriage return, and percent and plus signs.
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << QStringLiteral("/music/bell.wav");
    QTest::newRow("spaces") << QStringLiteral("/music/上课 铃 1.mp3");
    QTest::newRow("line break") << QStringLiteral("/music/two\nlines.wav");
    QTest::newRow("percent and plus") << QStringLiteral("/music/100%+50%.wav");
    QTest::newRow("carriage return") << QStringLiteral("/music/a\rb.wav");
}

void TestLoudnessChild::namesGoThroughUnchanged()
{
    QFETCH(QString, path);
    const QByteArray line = requestLine(path);
    QVERIFY(line.endsWith('\n'));
    // A name that holds a line break must not end the request early, so the only newline allowed
    // is the final one.
    QCOMPARE(line.count('\n'), 1); // one line, whatever the name holds
    // With no space left in the line, a space inside a name can never be read as a field
    // separator.
    QCOMPARE(line.count(' '), 0);
    QCOMPARE(pathOfRequest(line), std::optional<QString>(path));

    // A Changed answer is used because it carries only the path, so the name is the one thing this
    // half checks.
    Answer a;
    a.kind = Answer::Changed;
    a.record.path = path;
    const auto back = parseAnswer(answerLine(a));
    QVERIFY(back);
    QCOMPARE(back->record.path, path);
}

void TestLoudnessChild::answersReadBack_data()
{
    QTest::addColumn<Answer>("answer");
    Answer measured;
    measured.kind = Answer::Measured;
    // The fields are path, size, modified time and a reading of loudness and true peak; the
    // loudness has many decimals, so a line that kept only a few of them would fail the
    // comparison.
    measured.record = {QStringLiteral("/m/a.wav"), 123456, 1765000000123, {-18.234567891234, -0.5}};
    QTest::newRow("measured") << measured;
    Answer silent = measured;
    // A reading with a peak but no loudness must come back as an empty optional, not as a number.
    silent.record.reading = {std::nullopt, -200.0};
    QTest::newRow("measured, no sound") << silent;
    Answer failed;
    failed.kind = Answer::Failed;
    failed.record = {QStringLiteral("/m/gone.wav"), -1, 0, {}};
    QTest::newRow("failed, no file") << failed;
    Answer changed;
    changed.kind = Answer::Changed;
    changed.record.path = QStringLiteral("/m/c.wav");
    QTest::newRow("changed") << changed;
}

void TestLoudnessChild::answersReadBack()
{
    QFETCH(Answer, answer);
    const auto back = parseAnswer(answerLine(answer));
    QVERIFY(back);
    QCOMPARE(back->kind, answer.kind);
    QCOMPARE(back->record.path, answer.record.path);
    // Changed carries no size, time or reading, so only kind and path are compared.
    if (answer.kind == Answer::Changed)
        return;
    QCOMPARE(back->record.size, answer.record.size);
    QCOMPARE(back->record.modified, answer.record.modified);
    // Only Measured has a reading; Failed is checked up to size and modified time.
    if (answer.kind == Answer::Measured) {
        QCOMPARE(back->record.reading.lufs, answer.record.reading.lufs);
        QCOMPARE(back->record.reading.truePeak, answer.record.reading.truePeak);
    }
}

void TestLoudnessChild::foreignLinesAreRefused_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QByteArray("\n");
    QTest::newRow("unknown word") << QByteArray("done /m/a.wav\n");
    // A measured line needs size, time, loudness and peak, so three numbers leave one missing.
    QTest::newRow("measured, too few") << QByteArray("measured /m/a.wav 12 34 -20\n");
    QTest::newRow("measured, not a number") << QByteArray("measured /m/a.wav 12 34 loud -1\n");
    QTest::newRow("failed, size not a number") << QByteArray("failed /m/a.wav big 0\n");
    QTest::newRow("name not UTF-8") << QByteArray("changed /m/%FF%FE.wav\n");
    QTest::newRow("changed, extra") << QByteArray("changed /m/a.wav 1\n");
}

void TestLoudnessChild::foreignLinesAreRefused()
{
    QFETCH(QByteArray, line);
    // A refused line gives an empty result, never a partly filled Answer.
    QVERIFY(!parseAnswer(line));
}

// Only plain functions are tested, so no application object is made.
QTEST_APPLESS_MAIN(TestLoudnessChild)
#include "test_loudnesschild.moc"
