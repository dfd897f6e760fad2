// The whole program running, changed from outside as an IT teacher does it over SSH: another
// plan made active with `vododa --use-plan` rings its bell a few seconds later, and a day off
// added for today with `vododa --add-day` silences the next bell; the day file says each time
// that today's bells were loaded again, and `vododa --status` says what the running copy
// now rings.
#include "core/timetext.h"
#include "support/bellprogram.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;
using namespace Qt::StringLiterals;

namespace {

// The seconds the day file says a bell started at.
QStringList started(const QString &dayText)
{
    static const QRegularExpression re(u"^(\\d+:\\d\\d:\\d\\d):铃声播放成功"_s,
                                       QRegularExpression::MultilineOption);
    QStringList out;
    for (auto it = re.globalMatch(dayText); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

} // namespace

class TestOutsideChangeSound : public QObject {
    Q_OBJECT
private slots:
    void commandsOverSshReachTheRunningProgram()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime second(now.date(), QTime(now.time().hour(), now.time().minute(),
                                                 now.time().second()));
        const QTime examBell = second.addSecs(15).time();
        const QTime oldBell = second.addSecs(20).time();
        const QTime laterExamBell = second.addSecs(30).time();
        if (second.addSecs(45).date() != now.date())
            QSKIP("too close to midnight for bells a few seconds ahead");
        QTemporaryDir dir;
        QVERIFY(makeBellFolder(dir.path(),
                               {{u"作息"_s, {oldBell}}, {u"考试"_s, {examBell, laterExamBell}}},
                               u"作息"_s));
        const QProcessEnvironment env = bellProgramEnvironment(dir.path(), u"outside"_s);
        const auto command = [&](const QStringList &args) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(VODODA_PROGRAM), args);
            if (!p.waitForFinished(60000))
                return -1;
            return p.exitCode();
        };

        // What --status says of the running copy.
        const auto status = [&]() {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(VODODA_PROGRAM), {u"--status"_s});
            p.waitForFinished(60000);
            return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        };

        const StartedBellProgram program(QStringLiteral(VODODA_PROGRAM), env);
        QVERIFY(program.started());
        const QString dayFile = dayFileOf(dir.path(), now.date());
        QTRY_VERIFY_WITH_TIMEOUT(readText(dayFile).contains(u"启动"_s), 20000);
        // Today's bells are loaded once the program says what it runs.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(u"log/running.json"_s)), 20000);
        QCOMPARE(status().value(u"plan"_s).toString(), u"作息"_s);

        // Another plan made active from outside: its bell rings, the old plan's does not.
        QCOMPARE(command({u"--use-plan"_s, u"考试"_s}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(readText(dayFile).contains(u"设置文件已被其他程序修改"_s), 5000);
        QVERIFY2(QDateTime::currentDateTime().time() < examBell.addSecs(-3),
                 "the machine was too slow to test a bell a few seconds ahead");
        QTRY_COMPARE_WITH_TIMEOUT(started(readText(dayFile)), QStringList{timetext(examBell)},
                                  30000);
        // The running copy's own word: the new plan and its next bell.
        QJsonObject o = status();
        QCOMPARE(o.value(u"plan"_s).toString(), u"考试"_s);
        QCOMPARE(o.value(u"next_bell"_s).toObject().value(u"at"_s).toString(),
                 QDateTime(now.date(), laterExamBell).toString(u"yyyy-MM-ddTHH:mm:ss"_s));
        QVERIFY(o.value(u"warning"_s).isNull());

        // Today made a day off from outside: the exam's later bell stays silent.
        QCOMPARE(command({u"--add-day"_s, now.date().toString(Qt::ISODate), u"off"_s, u"停电"_s}),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(readText(dayFile).contains(u"数据文件已被其他程序修改"_s), 5000);
        QVERIFY(QDateTime::currentDateTime().time() < laterExamBell);
        o = status();
        QCOMPARE(o.value(u"today"_s).toObject().value(u"kind"_s).toString(), u"off"_s);
        QVERIFY(!o.value(u"next_bell"_s).toObject().value(u"at"_s).toString().startsWith(
            now.date().toString(Qt::ISODate)));
        while (QDateTime::currentDateTime().time() < laterExamBell.addSecs(4))
            QTest::qWait(200);
        QCOMPARE(started(readText(dayFile)), QStringList{timetext(examBell)});
        QCOMPARE(program.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestOutsideChangeSound)
#include "test_outsidechange_sound.moc"
