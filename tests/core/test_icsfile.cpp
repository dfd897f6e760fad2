// Calendar files: what is read as the standard defines it, what published files bend and is
// tolerated, what is refused whole, and files written here read back identically.
#include "core/calendarimport.h"
#include "core/icsfile.h"
#include "core/store.h"
#include "support/windowsskips.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace vododa;
using namespace Qt::StringLiterals;

namespace {

// A calendar around the given lines of one or more events (CR LF line ends).
QByteArray calendar(const QByteArray &body)
{
    QByteArray lines =
        "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//test//ZH\n" + body + "END:VCALENDAR\n";
    return lines.replace("\n", "\r\n");
}

// Gives each event the UID and DTSTAMP, so a row varies only the lines it passes; those take three
// lines before them, which the line numbers in refusal messages count.
QByteArray vevent(const QByteArray &lines)
{
    return "BEGIN:VEVENT\nUID:a@b\nDTSTAMP:20260101T000000Z\n" + lines + "END:VEVENT\n";
}

// An event as its first and last day, the last inclusive: the day before an exclusive DTEND.
QString days(const IcsEvent &e)
{
    return e.first.toString(u"yyyy-MM-dd"_s) + u".."_s + e.last.toString(u"yyyy-MM-dd"_s);
}

} // namespace

// IcsFile reads and writes files; CalendarImport turns read events into proposals for a
// SchoolCalendar held in a Store and confirms them.
class TestIcsFile : public QObject {
    Q_OBJECT
private slots:
    // The last day is inclusive: DTEND 20261008 gives a last day of 10-07, a missing DTEND and
    // DURATION give one day, and P1W2D from 07-01 is 9 days, ending 07-09, while P3D from 12-31
    // runs into the next year.
    void readsAllDayEvents_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("read"); // "first..last summary"

        QTest::newRow("DTEND is the day after")
            << calendar(vevent("DTSTART;VALUE=DATE:20261001\nDTEND;VALUE=DATE:20261008\n"
                               "SUMMARY:国庆节(休)\n"))
            << QStringList{u"2026-10-01..2026-10-07 国庆节(休)"_s};
        QTest::newRow("no DTEND: one day")
            << calendar(vevent("DTSTART;VALUE=DATE:20261010\nSUMMARY:国庆节(班)\n"))
            << QStringList{u"2026-10-10..2026-10-10 国庆节(班)"_s};
        // Without VALUE=DATE an eight-digit value is still a date, and DTEND still excludes its
        // own day.
        QTest::newRow("a date without VALUE")
            << calendar(vevent("DTSTART:20261010\nDTEND:20261011\nSUMMARY:x\n"))
            << QStringList{u"2026-10-10..2026-10-10 x"_s};
        QTest::newRow("DURATION in days and weeks")
            << calendar(vevent("DTSTART;VALUE=DATE:20260701\nDURATION:P1W2D\nSUMMARY:暑假\n") +
                        vevent("DTSTART;VALUE=DATE:20261231\nDURATION:P3D\nSUMMARY:元旦\n"))
            << QStringList{u"2026-07-01..2026-07-09 暑假"_s, u"2026-12-31..2027-01-02 元旦"_s};
        QTest::newRow("leap day") << calendar(vevent("DTSTART;VALUE=DATE:20280229\nSUMMARY:x\n"))
                                  << QStringList{u"2028-02-29..2028-02-29 x"_s};
        // What published calendars bend, in properties that decide nothing.
        QTest::newRow("DTSTAMP as a date, no UID, unknown properties, own VTIMEZONE")
            << calendar("X-WR-CALNAME:节假日\nTIMEZONE-ID:Asia/Shanghai\n"
                        "BEGIN:VTIMEZONE\nTZID:Asia/Shanghai\nBEGIN:STANDARD\n"
                        "TZOFFSETFROM:+0800\nTZOFFSETTO:+0800\nDTSTART:19700101T000000\n"
                        "END:STANDARD\nEND:VTIMEZONE\n"
                        "BEGIN:VEVENT\nDTSTAMP;VALUE=DATE:20260101\nDTSTART;VALUE=DATE:20260101\n"
                        "DTEND;VALUE=DATE:20260104\nSUMMARY:元旦(休)\nX-APPLE-SPECIAL-DAY:x\n"
                        "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nDESCRIPTION:x\n"
                        "DURATION:PT5M\nREPEAT:1\nEND:VALARM\nEND:VEVENT\n")
            << QStringList{u"2026-01-01..2026-01-03 元旦(休)"_s};
        // Folded lines, one fold inside a three-byte character, a summary with escapes.
        QByteArray folded = calendar(vevent("DTSTART;VALUE=DATE:2026\n 0101\nSUMMARY:元旦\\, 新年"
                                            "\\; 休息\n"));
        const QByteArray yuan = "元"; // E5 85 83
        // The fold goes between the second and third byte of the character, so the reader must
        // unfold the raw bytes before decoding UTF-8; the copy is needed because insert changes
        // its array in place.
        folded.replace(yuan, QByteArray(yuan).insert(2, "\r\n "));
        QTest::newRow("folded") << folded
                                << QStringList{u"2026-01-01..2026-01-01 元旦, 新年; 休息"_s};
        // The byte-order mark goes in after the LF conversion, so it sits before BEGIN:VCALENDAR
        // on the first line.
        QTest::newRow("byte-order mark, LF line ends")
            << QByteArray("\xEF\xBB\xBF" +
                          calendar(vevent("DTSTART;VALUE=DATE:20260101\nSUMMARY:a\n"))
                              .replace("\r\n", "\n"))
            << QStringList{u"2026-01-01..2026-01-01 a"_s};
        // STATUS:CANCELLED drops only its own event; the other still reads.
        QTest::newRow("cancelled left out")
            << calendar(vevent("DTSTART;VALUE=DATE:20260101\nSUMMARY:a\n") +
                        vevent("DTSTART;VALUE=DATE:20260102\nSUMMARY:b\nSTATUS:CANCELLED\n"))
            << QStringList{u"2026-01-01..2026-01-01 a"_s};
    }
    // Each event becomes "first..last summary" in file order, so one list comparison checks count,
    // order, days and the unescaped summary together.
    void readsAllDayEvents()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, read);
        const IcsRead r = IcsFile::parse(file);
        QVERIFY2(r.ok, qPrintable(r.error));
        QStringList got;
        for (const IcsEvent &e : r.events)
            got << days(e) + u' ' + e.summary;
        QCOMPARE(got, read);
    }

    void refusesWhole_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("reason"); // a part of the message

        const QByteArray good = vevent("DTSTART;VALUE=DATE:20260101\nSUMMARY:元旦\n");
        auto withGood = [&](const QByteArray &bad) { return calendar(good + vevent(bad)); };
        QTest::newRow("not a calendar")
            << QByteArray("hello\r\n") << u"第1行不是 iCalendar 的内容行"_s;
        QTest::newRow("a vCard") << QByteArray("BEGIN:VCARD\r\nEND:VCARD\r\n")
                                 << u"第1行应为 BEGIN:VCALENDAR"_s;
        QTest::newRow("empty") << QByteArray() << u"没有 BEGIN:VCALENDAR"_s;
        // chopped(15) takes off the final "END:VCALENDAR\r\n", which is 15 bytes.
        QTest::newRow("cut short") << calendar(good).chopped(15) << u"文件不完整"_s;
        QTest::newRow("END out of order")
            << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\nEND:VEVENT\r\n")
            << u"END:VCALENDAR 与 BEGIN:VEVENT 不配对"_s;
        QTest::newRow("two calendars") << calendar(good) + calendar(good) << u"不止一个日历"_s;
        QTest::newRow("a line that is no property")
            << withGood("DTSTART;VALUE=DATE:20260102\nSUMMARY:x\n2026-01-02 放假\n")
            << u"第15行不是 iCalendar 的内容行：2026-01-02 放假"_s;
        QTest::newRow("not UTF-8")
            << withGood("DTSTART;VALUE=DATE:20260102\nSUMMARY:\xB9\xFA\xC7\xEC\n")
            << u"第14行不是 UTF-8 编码"_s;
        // The explicit length 12 keeps the NUL and the byte after it, where a C string would end
        // at the NUL.
        QTest::newRow("NUL byte") << withGood(QByteArray("SUMMARY:a\0b\n", 12)) << u"空字节"_s;
        QTest::newRow("no event") << calendar("BEGIN:VTODO\nSUMMARY:x\nEND:VTODO\n")
                                  << u"没有可导入的全天事件"_s;
        // The message counts the event (the second) and its BEGIN line (10) and quotes its
        // summary.
        QTest::newRow("a time of day")
            << withGood("DTSTART;TZID=Asia/Shanghai:20260102T080000\nSUMMARY:开会\n")
            << u"第2个事件（第10行，“开会”）：带有时刻（DTSTART 不是全天的日期）"_s;
        QTest::newRow("end with a time")
            << withGood("DTSTART;VALUE=DATE:20260102\nDTEND:20260103T120000\nSUMMARY:x\n")
            << u"带有时刻（DTEND 不是全天的日期）"_s;
        QTest::newRow("recurring") << withGood("DTSTART;VALUE=DATE:20260102\nRRULE:FREQ=YEARLY\n")
                                   << u"这是重复事件（RRULE）"_s;
        QTest::newRow("extra dates")
            << withGood("DTSTART;VALUE=DATE:20260102\nRDATE;VALUE=DATE:20260105\n")
            << u"这是重复事件（RDATE）"_s;
        QTest::newRow("an instance of a series")
            << withGood("DTSTART;VALUE=DATE:20260102\nRECURRENCE-ID;VALUE=DATE:20260102\n")
            << u"这是重复事件（RECURRENCE-ID）"_s;
        QTest::newRow("no DTSTART") << withGood("SUMMARY:x\n") << u"没有开始日期（DTSTART）"_s;
        // Seven digits, one short of a date; the message quotes the whole line.
        QTest::newRow("DTSTART unreadable") << withGood("DTSTART;VALUE=DATE:2026011\nSUMMARY:x\n")
                                            << u"行：DTSTART;VALUE=DATE:2026011）。整个文件未导入"_s;
        QTest::newRow("DTEND without value")
            << withGood("DTSTART;VALUE=DATE:20260102\nDTEND;VALUE=DATE:\n") << u"DTEND 无法读取"_s;
        QTest::newRow("30 February")
            << withGood("DTSTART;VALUE=DATE:20260230\n") << u"DTSTART 的日期 20260230 不存在"_s;
        QTest::newRow("month 13") << withGood("DTSTART;VALUE=DATE:20261301\n")
                                  << u"DTSTART 的日期 20261301 不存在"_s;
        QTest::newRow("a year past 2999") << withGood("DTSTART;VALUE=DATE:70261112\nDURATION:P2D\n")
                                          << u"日期 70261112 超出范围，只能在1900年至2999年之间"_s;
        // The range check applies to the last day, not to DTEND: DTEND 30000102 gives a last day
        // of 30000101, past 2999.
        QTest::newRow("a last day past 2999")
            << withGood("DTSTART;VALUE=DATE:29991231\nDTEND;VALUE=DATE:30000102\n")
            << u"日期 30000101 超出范围"_s;
        QTest::newRow("a year before 1900")
            << withGood("DTSTART;VALUE=DATE:18991231\n") << u"日期 18991231 超出范围"_s;
        // DTEND is exclusive, so equal to DTSTART would leave no day; it must be strictly later.
        QTest::newRow("DTEND on DTSTART")
            << withGood("DTSTART;VALUE=DATE:20260102\nDTEND;VALUE=DATE:20260102\n")
            << u"结束日期（DTEND 20260102）不晚于开始日期（DTSTART 20260102）"_s;
        QTest::newRow("DTEND before DTSTART")
            << withGood("DTSTART;VALUE=DATE:20260105\nDTEND;VALUE=DATE:20260102\n")
            << u"不晚于开始日期"_s;
        // Only whole days or weeks are accepted; PT5H is hours.
        QTest::newRow("DURATION in hours")
            << withGood("DTSTART;VALUE=DATE:20260102\nDURATION:PT5H\n")
            << u"时长（DURATION PT5H）应为正的整天或整周"_s;
        QTest::newRow("DURATION unreadable")
            << withGood("DTSTART;VALUE=DATE:20260102\nDURATION:5 days\n") << u"DURATION 无法读取"_s;
        QTest::newRow("both DTEND and DURATION")
            << withGood("DTSTART;VALUE=DATE:20260102\nDTEND;VALUE=DATE:20260103\nDURATION:P1D\n")
            << u"同时有 DTEND 和 DURATION"_s;
        QTest::newRow("DTSTART twice")
            << withGood("DTSTART;VALUE=DATE:20260102\nDTSTART;VALUE=DATE:20260103\n")
            << u"DTSTART 出现了2次"_s;
        QTest::newRow("SUMMARY twice")
            << withGood("DTSTART;VALUE=DATE:20260102\nSUMMARY:a\nSUMMARY:b\n")
            << u"SUMMARY 出现了2次"_s;
        // The outer event wraps the good one, so the good one is nested inside an event.
        QTest::newRow("an event inside an event")
            << calendar("BEGIN:VEVENT\nDTSTART;VALUE=DATE:20260102\n" + good + "END:VEVENT\n")
            << u"不在日历的最外层"_s;
    }
    // A refusal never hands back part of the events; the reason is matched as a substring, so
    // messages may say more.
    void refusesWhole()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        const IcsRead r = IcsFile::parse(file);
        QVERIFY(!r.ok);
        QVERIFY(r.events.isEmpty());
        QVERIFY2(r.error.contains(reason), qPrintable(r.error));
    }

    // What is not a regular file is refused by its kind, before a byte of it is read (a FIFO,
    // a socket or a pipe with no writer would wait forever, a device never ends).
    void readsFilesBounded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << u"missing"_s << u"找不到文件"_s;
        QTest::newRow("folder") << u"folder"_s << u"不是普通文件"_s;
        QTest::newRow("device") << u"device"_s << u"不是普通文件"_s;
        QTest::newRow("FIFO") << u"fifo"_s << u"不是普通文件"_s;
        QTest::newRow("local socket or named pipe") << u"server"_s << u"不是普通文件"_s;
        QTest::newRow("too big") << u"big"_s << u"太大"_s;
        QTest::newRow("cut short") << u"short"_s << u"文件不完整：缺少 END:VCALENDAR。"_s;
    }
    // path ends up as the name the kind refers to: the temporary file, the device, or the server's
    // full name; the error must quote it in the system's spelling.
    void readsFilesBounded()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        SKIP_ROWS_ON_WINDOWS(u"FIFO"_s, "Windows has no FIFOs in its file system");
        QTemporaryDir dir;
        QString path = dir.filePath(u"school.ics"_s);
        // Declared outside the branches so the server keeps listening until the read has been
        // tried.
        QLocalServer server;
        if (kind == u"folder"_s) {
            QVERIFY(QDir(dir.path()).mkdir(u"school.ics"_s));
        } else if (kind == u"device"_s) {
#ifdef Q_OS_WIN
            path = u"NUL"_s;
#else
            path = u"/dev/zero"_s;
#endif
        } else if (kind == u"fifo"_s) {
#ifndef Q_OS_WIN
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
        } else if (kind == u"server"_s) {
            // A socket in the folder on Linux, \\.\pipe\… on Windows.
#ifdef Q_OS_WIN
            QVERIFY(server.listen(u"vododa-icsfile-%1"_s.arg(QCoreApplication::applicationPid())));
#else
            // On Linux a path given to listen becomes the socket file at that very path.
            QVERIFY(server.listen(path));
#endif
            path = server.fullServerName();
        } else if (kind != u"missing"_s) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // resize makes the file one byte over the limit without writing any content.
            if (kind == u"big"_s)
                QVERIFY(file.resize(IcsFile::maxBytes + 1));
            else
                file.write("BEGIN:VCALENDAR\r\n");
        }
        const IcsRead r = IcsFile::read(path);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(reason), qPrintable(r.error));
        // The file as the system spells it (C:\\… on Windows).
        QVERIFY2(r.error.contains(QDir::toNativeSeparators(path)), qPrintable(r.error));
    }

    // The entries stress the writer: the first and last allowed days, a range across a year end, a
    // name long enough to fold, and a plan name and summaries with comma, semicolon, backslash and
    // quote that must be escaped and read back.
    void writtenFilesReadBackIdentically()
    {
        QTemporaryDir dir;
        Store store(dir.filePath(u"data.dat"_s));
        QVERIFY(store.prepare());
        // The plan must be in the store before an entry may name it; the other store adds the same
        // plan for the import.
        QVERIFY(store.addPlan(u"考试, 上午; \\ \"A\""_s));
        SchoolCalendar cal(store);
        QList<CalendarEntry> entries;
        auto add = [&](QDate a, QDate b, CalendarKind k, int w, const QString &plan,
                       const QString &name) {
            CalendarEntry e;
            e.first = a;
            e.last = b;
            e.kind = k;
            e.weekday = w;
            e.plan = plan;
            e.name = name;
            entries << e;
        };
        add(QDate(1900, 1, 1), QDate(1900, 1, 1), CalendarKind::Off, 0, {}, u"最早"_s);
        add(QDate(2025, 12, 30), QDate(2026, 1, 3), CalendarKind::Off, 0, {}, u"元旦"_s);
        add(QDate(2026, 1, 4), QDate(2026, 1, 4), CalendarKind::Workday, 2, {}, u"元旦(班)"_s);
        add(QDate(2026, 2, 28), QDate(2026, 2, 28), CalendarKind::Workday, 7, {}, u"春节 补课"_s);
        add(QDate(2026, 7, 4), QDate(2026, 8, 31), CalendarKind::Off, 0, {},
            u"暑假：七月、八月，一个很长很长很长很长很长很长很长很长很长很长很长的名字"_s);
        add(QDate(2026, 11, 11), QDate(2026, 11, 12), CalendarKind::Special, 0,
            u"考试, 上午; \\ \"A\""_s, u"期中考试, 第一天; 第二天"_s);
        add(QDate(2026, 11, 13), QDate(2026, 11, 13), CalendarKind::Special, 4,
            u"考试, 上午; \\ \"A\""_s, u"补考"_s);
        // The last day an entry may have (the first is at the top).
        add(QDate(2999, 12, 31), QDate(2999, 12, 31), CalendarKind::Off, 0, {}, u"最晚"_s);
        QVERIFY(cal.addAll(entries).ok);

        const QString path = dir.filePath(u"out.ics"_s);
        // The last entry is written with DTEND 30000101 and still reads back, since the range
        // check applies to the last day.
        QVERIFY(IcsFile::write(path, cal.entries()));
        const QByteArray bytes = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        for (const QByteArray &line : bytes.split('\n'))
            QVERIFY2(line.size() <= 76, line.constData()); // 75 octets and the CR
        // The exclusive DTEND is the day after the last: a last day of 2026-01-03 is written as
        // 20260104.
        QVERIFY(bytes.contains("DTSTART;VALUE=DATE:20251230\r\nDTEND;VALUE=DATE:20260104\r\n"));

        // Imported into another store with the same plan: the same entries, nothing proposed
        // from the summaries.
        Store other(dir.filePath(u"other.dat"_s));
        QVERIFY(other.prepare());
        QVERIFY(other.addPlan(u"考试, 上午; \\ \"A\""_s));
        SchoolCalendar otherCal(other);
        const ImportProposal p = CalendarImport::propose(otherCal, path);
        QVERIFY2(p.ok, qPrintable(p.error));
        QVERIFY(CalendarImport::confirm(otherCal, p.items).ok);
        const QList<CalendarEntry> back = otherCal.entries();
        // The entries were added in date order; comparing by index relies on the imported ones
        // coming back in that same order.
        QCOMPARE(back.size(), entries.size());
        for (int i = 0; i < back.size(); ++i)
            QVERIFY2(back.at(i).sameAs(entries.at(i)),
                     qPrintable(SchoolCalendar::describe(back.at(i))));
        // Imported again into the first: all there already.
        const ImportProposal again = CalendarImport::propose(cal, path);
        // Every item matches a stored entry and does not clash with it.
        for (const ImportItem &item : again.items) {
            QVERIFY(item.alreadyStored);
            QVERIFY(item.clashes.isEmpty());
        }
    }

    // The kind comes from the summary: 班 gives a workday, 休 or 假 a day off, and 班 wins where both
    // occur, as in 调休上班. Summaries with neither, in any language, stay unassigned.
    void proposals_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("kind"); // empty: unassigned
        QTest::addColumn<int>("weekday");
        QTest::newRow("班 on a Saturday") << u"国庆节(班)"_s << u"20261010"_s << u"workday"_s << 6;
        QTest::newRow("班 on a Sunday") << u"春节补班"_s << u"20260104"_s << u"workday"_s << 2;
        QTest::newRow("班 on a Wednesday") << u"上班"_s << u"20260107"_s << u"workday"_s << 4;
        QTest::newRow("调休上班: 班 wins") << u"调休上班"_s << u"20260110"_s << u"workday"_s << 6;
        QTest::newRow("休") << u"元旦(休)"_s << u"20260101"_s << u"off"_s << 0;
        QTest::newRow("假") << u"暑假"_s << u"20260701"_s << u"off"_s << 0;
        QTest::newRow("other") << u"期中考试"_s << u"20261111"_s << QString() << 0;
        QTest::newRow("English") << u"National Day"_s << u"20261001"_s << QString() << 0;
    }
    // Each row uses a new store, so no stored entry or clash can affect the proposal.
    void proposals()
    {
        QFETCH(QString, summary);
        QFETCH(QString, date);
        QFETCH(QString, kind);
        QFETCH(int, weekday);
        QTemporaryDir dir;
        Store store(dir.filePath(u"data.dat"_s));
        QVERIFY(store.prepare());
        SchoolCalendar cal(store);
        const IcsRead r = IcsFile::parse(calendar(vevent("DTSTART;VALUE=DATE:" + date.toLatin1() +
                                                         "\nSUMMARY:" + summary.toUtf8() + "\n")));
        QVERIFY2(r.ok, qPrintable(r.error));
        const ImportProposal p = CalendarImport::propose(cal, r);
        QCOMPARE(p.items.size(), 1);
        const ImportItem &item = p.items.first();
        QCOMPARE(item.assigned, !kind.isEmpty());
        if (item.assigned) {
            QCOMPARE(calendarKindKey(item.entry.kind), kind);
            QCOMPARE(item.entry.weekday, weekday);
        }
        // An unassigned item still keeps the summary as its name; confirm then leaves it out.
        QCOMPARE(item.entry.name, summary);
        // Unassigned ones are not stored.
        QVERIFY(CalendarImport::confirm(cal, p.items).ok);
        QCOMPARE(cal.entries().size(), kind.isEmpty() ? 0 : 1);
    }

    // The stored 10-01..10-08 entry overlaps the file's 10-01..10-07 event, while the 10-10 event
    // overlaps nothing. Confirm is all or nothing: one unresolved clash stores neither event.
    void clashesShownNeverOverwritten()
    {
        QTemporaryDir dir;
        Store store(dir.filePath(u"data.dat"_s));
        QVERIFY(store.prepare());
        SchoolCalendar cal(store);
        CalendarEntry mine;
        mine.first = QDate(2026, 10, 1);
        mine.last = QDate(2026, 10, 8);
        mine.name = u"国庆长假"_s;
        QVERIFY(cal.add(mine).ok);
        const IcsRead r = IcsFile::parse(calendar(
            vevent("DTSTART;VALUE=DATE:20261001\nDTEND;VALUE=DATE:20261008\nSUMMARY:国庆节(休)\n") +
            vevent("DTSTART;VALUE=DATE:20261010\nSUMMARY:国庆节(班)\n")));
        ImportProposal p = CalendarImport::propose(cal, r);
        QCOMPARE(p.items.size(), 2);
        QCOMPARE(p.items.at(0).clashes.size(), 1);
        QCOMPARE(p.items.at(0).clashes.first().name, u"国庆长假"_s);
        QVERIFY(p.items.at(1).clashes.isEmpty());
        // Confirmed as proposed: refused, nothing stored, the clash named.
        CalendarResult done = CalendarImport::confirm(cal, p.items);
        QVERIFY(!done.ok);
        QVERIFY(done.message.contains(u"国庆长假"_s));
        QCOMPARE(cal.entries().size(), 1);
        // Skipped: the other one alone.
        p.items[0].skip = true;
        QVERIFY(CalendarImport::confirm(cal, p.items).ok);
        QCOMPARE(cal.entries().size(), 2);
        // Replacing, asked for: the stored entry goes, the file's comes, in one write.
        p = CalendarImport::propose(cal, r);
        // The 10-10 event stored by the skip above is now found already there.
        QVERIFY(p.items.at(1).alreadyStored);
        p.items[0].replace = true;
        QVERIFY(CalendarImport::confirm(cal, p.items).ok);
        // 10-08 belonged only to the replaced entry, so nothing covers it now, while 10-07 belongs
        // to the file's event.
        QVERIFY(!cal.entryOn(QDate(2026, 10, 8)));
        QCOMPARE(cal.entryOn(QDate(2026, 10, 7))->name, u"国庆节(休)"_s);
    }
};

QTEST_GUILESS_MAIN(TestIcsFile)
#include "test_icsfile.moc"
