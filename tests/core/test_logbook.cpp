// The log and its day files: each entry goes to the file of its day as it is written, old
// files are removed at start, and a folder that cannot be written is reported once.
#include "core/dayfiles.h"
#include "core/logbook.h"
#include "support/virtualclock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x\r\n");
}

} // namespace

class TestLogBook : public QObject {
    Q_OBJECT
private slots:
    void entriesGoToTheFileOfTheirDay();
    void oldFilesAreRemovedAtStart();
    void unwritableFolderIsReportedOnce();
};

void TestLogBook::entriesGoToTheFileOfTheirDay()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("log"));
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(23, 59, 58)));
    LogBook log(clock);
    log.note(QStringLiteral("未开始写文件"));
    log.openDayFiles(folder);
    log.dayFileNote(QStringLiteral("启动"));
    log.noteRaw(QStringLiteral(":铃声播放成功！"));
    clock.advance(3000);
    log.clear();
    log.appendLine(QStringLiteral("警告：记录数超过88，超出部分将无效！！"));
    log.note(QStringLiteral("成功停止铃声播放!"));
    QVERIFY(log.flushDayFiles(5000));

    // UTF-8, CR LF, the lines as the log has them; only what was written after opening.
    QCOMPARE(readFile(folder + QStringLiteral("/2026-09-07.log")),
             QStringLiteral("23:59:58：启动\r\n23:59:58:铃声播放成功！\r\n").toUtf8());
    QCOMPARE(readFile(folder + QStringLiteral("/2026-09-08.log")), log.text().toUtf8());
    QCOMPARE(log.text(),
             QStringLiteral("警告：记录数超过88，超出部分将无效！！\r\n"
                            "0:00:01：成功停止铃声播放!\r\n"));
    // A second run of the same day appends to its file.
    log.closeDayFiles();
    LogBook again(clock);
    again.openDayFiles(folder);
    again.note(QStringLiteral("再次启动"));
    QVERIFY(again.flushDayFiles(5000));
    QVERIFY(readFile(folder + QStringLiteral("/2026-09-08.log"))
                .endsWith(QStringLiteral("成功停止铃声播放!\r\n0:00:01：再次启动\r\n").toUtf8()));
}

void TestLogBook::oldFilesAreRemovedAtStart()
{
    QTemporaryDir dir;
    const QDate today(2026, 9, 7);
    const QString folder = dir.filePath(QStringLiteral("log"));
    QVERIFY(QDir().mkpath(folder));
    struct Case {
        QString name;
        bool kept;
    };
    const QList<Case> cases = {
        {DayFiles::fileName(today.addDays(-401)), false},
        {DayFiles::fileName(today.addDays(-1000)), false},
        {DayFiles::fileName(today.addDays(-400)), true},
        {DayFiles::fileName(today.addDays(-1)), true},
        {DayFiles::fileName(today.addDays(3)), true}, // a clock set back: not ours to judge
        {QStringLiteral("2024-13-45.log"), true},     // not a date
        {QStringLiteral("notes.log"), true},
        {QStringLiteral("2020-01-01.txt"), true},
    };
    for (const Case &c : cases)
        touch(folder + QLatin1Char('/') + c.name);

    VirtualClock clock(QDateTime(today, QTime(7, 0)));
    LogBook log(clock);
    log.openDayFiles(folder);
    QVERIFY(log.flushDayFiles(5000));
    for (const Case &c : cases)
        QVERIFY2(QFile::exists(folder + QLatin1Char('/') + c.name) == c.kept, qPrintable(c.name));
}

void TestLogBook::unwritableFolderIsReportedOnce()
{
    QTemporaryDir dir;
    // A file stands where the folder should be: neither the folder nor a day file can be made
    // (this holds for root too, unlike a folder without write permission).
    const QString folder = dir.filePath(QStringLiteral("log"));
    touch(folder);
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(8, 0)));
    LogBook log(clock);
    log.openDayFiles(folder);
    log.note(QStringLiteral("一"));
    log.note(QStringLiteral("二"));
    QVERIFY(log.flushDayFiles(5000));
    const QString failure = LogBook::dayFileFailure(folder);
    QTRY_VERIFY(log.text().contains(failure));
    log.note(QStringLiteral("三"));
    QVERIFY(log.flushDayFiles(5000));
    QTest::qWait(50); // a second report would be delivered by now
    QCOMPARE(log.text().count(failure), 1);
    // The log itself is whole.
    QVERIFY(log.text().startsWith(QStringLiteral("8:00:00：一\r\n8:00:00：二\r\n")));
    QVERIFY(log.text().endsWith(QStringLiteral("8:00:00：三\r\n")));

    // Once the folder can be made, lines go to the file again; a new failure would be
    // reported anew.
    QVERIFY(QFile::remove(folder));
    log.note(QStringLiteral("四"));
    QVERIFY(log.flushDayFiles(5000));
    QCOMPARE(readFile(folder + QStringLiteral("/2026-09-07.log")),
             QStringLiteral("8:00:00：四\r\n").toUtf8());
}

QTEST_GUILESS_MAIN(TestLogBook)
#include "test_logbook.moc"
