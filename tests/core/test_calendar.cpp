// The dated school calendar on a real data.dat: the table beside the old ones, the checks of
// every change, all-or-nothing writes, and what a date runs.
#include "core/calendarimport.h"
#include "core/dayrule.h"
#include "core/icsfile.h"
#include "core/schoolcalendar.h"
#include "core/store.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "support/threadtime.h"

using namespace vododa;
using namespace Qt::StringLiterals;

// Registers CalendarEntry with the meta-type system, which QTest::addColumn and QFETCH need before
// an entry can be a column of test data.
Q_DECLARE_METATYPE(vododa::CalendarEntry)

namespace {

// Runs SQL straight on a file, past Store and SchoolCalendar, so tests can build an older data
// file or put in rows that add() would refuse; each statement that fails is named in the failure
// message.
void rawExec(const QString &path, const QStringList &statements)
{
    {
        // A named connection lets removeDatabase drop exactly this one afterwards, so the next
        // call can add "raw" again.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString &sql : statements)
            QVERIFY2(q.exec(sql), qPrintable(sql));
        // The query and the database handle are let go before close, and the whole block ends
        // before removeDatabase, so no object still holds the "raw" connection when it is removed.
        q.finish();
        q = QSqlQuery();
        db.close();
    }
    // Runs after the inner scope has destroyed db, the last handle of the connection.
    QSqlDatabase::removeDatabase(u"raw"_s);
}

// A day-off entry over first to last, both counted; weekday and plan stay at their defaults.
CalendarEntry off(const QDate &first, const QDate &last, const QString &name)
{
    CalendarEntry e;
    e.first = first;
    e.last = last;
    e.kind = CalendarKind::Off;
    e.name = name;
    return e;
}

// A one-day make-up workday; weekday numbers run 1 for Sunday to 7 for Saturday (see
// weekdayTexts_data), so 6 rings Friday's bells.
CalendarEntry workday(const QDate &day, int weekday, const QString &name)
{
    CalendarEntry e;
    e.first = e.last = day;
    e.kind = CalendarKind::Workday;
    e.weekday = weekday;
    e.name = name;
    return e;
}

// A one-day entry that rings plan's bells; weekday 0 means the date's own weekday, as
// whatADateRuns_data shows.
CalendarEntry special(const QDate &day, const QString &plan, int weekday, const QString &name)
{
    CalendarEntry e;
    e.first = e.last = day;
    e.kind = CalendarKind::Special;
    e.plan = plan;
    e.weekday = weekday;
    e.name = name;
    return e;
}

// Turns entries into their display text, so lists of entries compare as strings and a failing
// QCOMPARE prints readable lines.
QStringList described(const QList<CalendarEntry> &entries)
{
    QStringList out;
    for (const CalendarEntry &e : entries)
        out << SchoolCalendar::describe(e);
    return out;
}

} // namespace

class TestCalendar : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // A separate data file per test function, under one temporary directory that lives as long as
    // the test object.
    QString path_;
    std::unique_ptr<Store> store_;

private slots:
    // QTest calls init before every data row, so removing the file first is what gives each row an
    // empty store with only the two plans below.
    void init()
    {
        path_ = dir_.filePath(u"data-%1.dat"_s.arg(QTest::currentTestFunction()));
        QFile::remove(path_);
        store_ = std::make_unique<Store>(path_);
        QVERIFY(store_->prepare());
        // "作息" is the active plan of most rows; "Exam" lets checks show that a special's plan is
        // matched without regard to letter case and stored as the store spells it.
        QVERIFY(store_->addPlan(u"作息"_s));
        QVERIFY(store_->addPlan(u"Exam"_s));
    }

    // Defined after daysOffFile, which its rows are built from.
    void bigFilesImportFast_data();
    void bigFilesImportFast();

    // An older data file has the main, list and holiday tables but no calendar table.
    void olderStoreWithoutTheTable()
    {
        // A data.dat of an older installation: the three tables, a holiday, no calendar.
        const QString old = dir_.filePath(u"old.dat"_s);
        rawExec(old,
                {u"CREATE TABLE main (\"计划名\" TEXT)"_s,
                 u"CREATE TABLE list (\"计划名\" TEXT, playtime TEXT, playname TEXT, "
                 "endtime TEXT, volu INTEGER, xq1 TEXT, xq2 TEXT, xq3 TEXT, xq4 TEXT, "
                 "xq5 TEXT, xq6 TEXT, xq7 TEXT, playqu TEXT)"_s,
                 u"CREATE TABLE holiday (honame TEXT, startdate TEXT, enddate TEXT)"_s,
                 u"INSERT INTO holiday VALUES ('国庆', '10月1日', '10月7日')"_s});

        // Read-only (not for root, who writes anyway): usable, no entries, the holiday still
        // decides, a write refused with its reason.
        QFile::setPermissions(old, QFile::ReadOwner);
        // If the file still opens for writing, as for root, the read-only half is skipped: a write
        // would succeed and the refusal could not be seen.
        QFile probe(old);
        if (!probe.open(QIODevice::ReadWrite)) {
            Store ro(old);
            QVERIFY(ro.prepare());
            QVERIFY(ro.calendarEntries().isEmpty());
            // 2 October falls in the stored 10月1日 to 10月7日 holiday, which still decides when the
            // calendar table is absent.
            QCOMPARE(DayRule::decide(ro, u"作息"_s, QDate(2026, 10, 2)).kind, DayKind::Holiday);
            SchoolCalendar cal(ro);
            const CalendarResult r = cal.add(off(QDate(2026, 7, 1), QDate(2026, 8, 31), u"暑假"_s));
            QVERIFY(!r.ok);
            QVERIFY(r.message.contains(u"无法写入数据文件"_s));
        }
        // Write permission comes back so the second half can let prepare add the table.
        QFile::setPermissions(old, QFile::ReadOwner | QFile::WriteOwner);

        // Writable: prepare adds the table, nothing else changes.
        Store rw(old);
        // Reading before the table exists gives an empty list, not a failure.
        QVERIFY(rw.calendarEntries().isEmpty()); // before prepare: nothing
        QVERIFY(rw.prepare());
        QVERIFY(rw.calendarEntries().isEmpty());
        QCOMPARE(DayRule::decide(rw, u"作息"_s, QDate(2026, 10, 2)).kind, DayKind::Holiday);
        SchoolCalendar cal(rw);
        // A dated workday inside the stored holiday: the make-up day wins over the holiday, as the
        // next two lines show, while the holiday row itself stays.
        QVERIFY(cal.add(workday(QDate(2026, 10, 2), 6, u"国庆节"_s)).ok);
        QCOMPARE(cal.entryOn(QDate(2026, 10, 2))->weekday, 6);
        QCOMPARE(DayRule::decide(rw, u"作息"_s, QDate(2026, 10, 2)).kind, DayKind::Workday);
        QCOMPARE(rw.holidays().size(), 1);
    }

    // Rows inserted behind the checks: an impossible date, an end before its start, an unknown
    // kind, a workday without a weekday, and one valid row; only the valid row is listed.
    void rowsThatCannotBeReadAreLeftOut()
    {
        // The calendar table already exists because init called prepare.
        rawExec(
            path_,
            {u"INSERT INTO calendar VALUES ('2026-02-30', '2026-03-01', 'off', 0, '', 'x')"_s,
             u"INSERT INTO calendar VALUES ('2026-03-05', '2026-03-04', 'off', 0, '', 'x')"_s,
             u"INSERT INTO calendar VALUES ('2026-03-06', '2026-03-06', 'party', 0, '', 'x')"_s,
             u"INSERT INTO calendar VALUES ('2026-03-07', '2026-03-07', 'workday', 0, '', 'x')"_s,
             u"INSERT INTO calendar VALUES ('2026-03-08', '2026-03-08', 'workday', 2, '', 'ok')"_s});
        SchoolCalendar cal(*store_);
        QCOMPARE(described(cal.entries()),
                 QStringList{u"2026年3月8日 ok（调休上班，按星期一的铃声）"_s});
    }

    // An empty message column means check accepts the entry and add stores it.
    void checks_data()
    {
        QTest::addColumn<CalendarEntry>("entry");
        QTest::addColumn<QString>("message"); // empty: accepted

        const QDate d(2026, 10, 10);
        QTest::newRow("one day off") << off(d, d, u"校庆"_s) << QString();
        QTest::newRow("a range across the new year")
            << off(QDate(2026, 12, 30), QDate(2027, 1, 3), u"元旦"_s) << QString();
        QTest::newRow("end before start") << off(QDate(2026, 10, 7), QDate(2026, 10, 1), u"国庆"_s)
                                          << u"结束日期2026年10月1日早于开始日期2026年10月7日！"_s;
        // Length is counted with both ends included: 2026-01-01 to 2027-01-02 is 367 days, while
        // 2027-01-01 to 2028-01-01 is 365 + 1 = 366 and passes.
        QTest::newRow("longer than a year")
            << off(QDate(2026, 1, 1), QDate(2027, 1, 2), u"长假"_s)
            << u"2026年1月1日至2027年1月2日共367天，一个条目最长366天！"_s;
        QTest::newRow("366 days") << off(QDate(2027, 1, 1), QDate(2028, 1, 1), u"长假"_s)
                                  << QString();
        // Dates must lie between 1900 and 2999; the last day of 2999 is still inside, the first of
        // 3000 is not.
        QTest::newRow("the last day libical can write an end after")
            << off(QDate(2999, 12, 31), QDate(2999, 12, 31), u"x"_s) << QString();
        QTest::newRow("past 2999") << off(QDate(2999, 12, 31), QDate(3000, 1, 1), u"x"_s)
                                   << u"日期3000年1月1日超出范围，只能在1900年至2999年之间！"_s;
        QTest::newRow("before 1900") << off(QDate(1899, 12, 31), d, u"x"_s)
                                     << u"日期1899年12月31日超出范围，只能在1900年至2999年之间！"_s;
        QTest::newRow("no start") << off(QDate(), d, u"x"_s) << u"请输入有效的开始日期！"_s;
        QTest::newRow("no name") << off(d, d, u"  "_s)
                                 << u"请输入名称（例如 元旦、期中考试、暑假）！"_s;
        // The message shows a tab as the visible symbol ␉, while invisible characters such as a
        // zero-width space or a line separator are shown as U+FFFD.
        QTest::newRow("tab in the name")
            << off(d, d, u"a\tb"_s) << u"名称“a␉b”中不能有制表符、换行等控制字符或看不见的字符！"_s;
        QTest::newRow("a zero-width space in the name")
            << off(d, d, u"期中\u200B考试"_s)
            << u"名称“期中\uFFFD考试”中不能有制表符、换行等控制字符或看不见的字符！"_s;
        QTest::newRow("a line separator in the name")
            << off(d, d, u"期中\u2028考试"_s)
            << u"名称“期中\uFFFD考试”中不能有制表符、换行等控制字符或看不见的字符！"_s;
        QTest::newRow("64 characters") << off(d, d, QString(64, u'假')) << QString();
        // A name of over 64 characters is quoted by its first 40 followed by an ellipsis.
        QTest::newRow("65 characters")
            << off(d, d, QString(65, u'假'))
            << u"名称“"_s + QString(40, u'假') + u"…”太长：最多 64 个字。"_s;
        // A workday's weekday must be 1 to 7; 0 and 8 get the same message.
        QTest::newRow("workday without weekday")
            << workday(d, 0, u"调休"_s) << u"请选择调休上班按星期几的铃声！"_s;
        QTest::newRow("workday weekday 8")
            << workday(d, 8, u"调休"_s) << u"请选择调休上班按星期几的铃声！"_s;
        QTest::newRow("special of a missing plan")
            << special(d, u"考试"_s, 0, u"期中考试"_s) << u"没有名为“考试”的计划！"_s;
        QTest::newRow("special without plan")
            << special(d, QString(), 0, u"期中考试"_s) << u"请选择特殊安排使用的计划！"_s;
        QTest::newRow("special, plan in other letter case")
            << special(d, u"EXAM"_s, 3, u"期中考试"_s) << QString();
    }
    // check and add must agree: the same message, and one entry stored only when there was no
    // message.
    void checks()
    {
        QFETCH(CalendarEntry, entry);
        QFETCH(QString, message);
        SchoolCalendar cal(*store_);
        QCOMPARE(cal.check(entry), message);
        const CalendarResult r = cal.add(entry);
        QCOMPARE(r.ok, message.isEmpty());
        QCOMPARE(r.message, message);
        QCOMPARE(cal.entries().size(), message.isEmpty() ? 1 : 0);
        if (r.ok && entry.kind == CalendarKind::Special)
            QCOMPARE(cal.entries().first().plan, u"Exam"_s); // as the store spells it
    }

    // Each row adds an entry against 1 to 7 October off and a 10 October workday; any shared day
    // is a clash, and every entry touched is listed.
    void clashesAreRefusedAndNamed_data()
    {
        QTest::addColumn<CalendarEntry>("entry");
        QTest::addColumn<QStringList>("clashes");
        const QString national = u"2026年10月1日至10月7日 国庆节（放假）"_s;
        QTest::newRow("same first day")
            << workday(QDate(2026, 10, 1), 2, u"x"_s) << QStringList{national};
        QTest::newRow("inside") << off(QDate(2026, 10, 3), QDate(2026, 10, 4), u"x"_s)
                                << QStringList{national};
        QTest::newRow("over both")
            << off(QDate(2026, 9, 30), QDate(2026, 10, 10), u"x"_s)
            << QStringList{national, u"2026年10月10日 国庆节（调休上班，按星期五的铃声）"_s};
        // A range that ends on another entry's first day shares that day, so it clashes too.
        QTest::newRow("last day on the start")
            << off(QDate(2026, 9, 20), QDate(2026, 10, 1), u"x"_s) << QStringList{national};
    }
    void clashesAreRefusedAndNamed()
    {
        QFETCH(CalendarEntry, entry);
        QFETCH(QStringList, clashes);
        SchoolCalendar cal(*store_);
        QVERIFY(cal.add(off(QDate(2026, 10, 1), QDate(2026, 10, 7), u"国庆节"_s)).ok);
        QVERIFY(cal.add(workday(QDate(2026, 10, 10), 6, u"国庆节"_s)).ok);
        const CalendarResult r = cal.add(entry);
        QVERIFY(!r.ok);
        QCOMPARE(described(r.clashes), clashes);
        QVERIFY(r.message.startsWith(u"这些日期已有条目，同一天只能有一个条目："_s));
        QVERIFY(r.message.contains(clashes.first()));
        // A refused add leaves the two entries as they were.
        QCOMPARE(cal.entries().size(), 2);
        // Days next to an entry are free.
        QVERIFY(cal.add(off(QDate(2026, 10, 8), QDate(2026, 10, 9), u"补假"_s)).ok);
    }

    // addAll writes the whole list or none of it.
    void bulkAddIsAllOrNothing()
    {
        SchoolCalendar cal(*store_);
        QVERIFY(cal.add(off(QDate(2026, 5, 1), QDate(2026, 5, 5), u"劳动节"_s)).ok);
        const QList<CalendarEntry> year = {off(QDate(2026, 1, 1), QDate(2026, 1, 3), u"元旦"_s),
                                           workday(QDate(2026, 1, 4), 2, u"元旦"_s),
                                           off(QDate(2026, 5, 1), QDate(2026, 5, 5), u"劳动节"_s)};
        // One clash with what is stored: nothing of the three.
        CalendarResult r = cal.addAll(year);
        QVERIFY(!r.ok);
        QCOMPARE(cal.entries().size(), 1);
        // One entry refused by its checks: nothing, and the message names it.
        QList<CalendarEntry> bad = year.mid(0, 2);
        bad << workday(QDate(2026, 2, 14), 0, u"春节"_s);
        r = cal.addAll(bad);
        QCOMPARE(r.message, u"2026年2月14日 春节：请选择调休上班按星期几的铃声！"_s);
        QCOMPARE(cal.entries().size(), 1);
        // Two of the new ones on one day.
        QList<CalendarEntry> twice = year.mid(0, 2);
        twice << off(QDate(2026, 1, 4), QDate(2026, 1, 4), u"又一个"_s);
        r = cal.addAll(twice);
        QVERIFY(!r.ok);
        QCOMPARE(r.clashes.size(), 2);
        QCOMPARE(cal.entries().size(), 1);
        // Replacing the stored entry in the same write: all three.
        r = cal.addAll(year, {cal.entries().first().id});
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(cal.entries().size(), 3);
        // A row to replace that is gone: nothing.
        r = cal.addAll({off(QDate(2026, 7, 1), QDate(2026, 8, 31), u"暑假"_s)}, {999});
        QVERIFY(!r.ok);
        QCOMPARE(cal.entries().size(), 3);
    }

    void changeAndRemove()
    {
        SchoolCalendar cal(*store_);
        QVERIFY(cal.add(off(QDate(2026, 7, 4), QDate(2026, 8, 31), u"暑假"_s)).ok);
        QVERIFY(cal.add(special(QDate(2026, 9, 1), u"作息"_s, 2, u"开学"_s)).ok);
        // Entries are found by any date they cover; the id picks the row for change and remove.
        const qint64 summer = cal.entryOn(QDate(2026, 8, 1))->id;
        // Moving the end onto the next entry is refused; onto the day before it is not.
        QVERIFY(!cal.change(summer, off(QDate(2026, 7, 4), QDate(2026, 9, 1), u"暑假"_s)).ok);
        // The new range overlaps the entry's old range and is still accepted, so the row being
        // changed does not clash with itself.
        QVERIFY(cal.change(summer, off(QDate(2026, 7, 11), QDate(2026, 8, 31), u"暑假"_s)).ok);
        QVERIFY(!cal.entryOn(QDate(2026, 7, 4)));
        QCOMPARE(cal.entries().size(), 2);
        // A change that fails its check leaves the entry as it was.
        const qint64 moved = cal.entryOn(QDate(2026, 8, 1))->id;
        QVERIFY(!cal.change(moved, off(QDate(2026, 8, 31), QDate(2026, 7, 11), u"暑假"_s)).ok);
        QVERIFY(cal.entryOn(QDate(2026, 7, 11)));

        // removeOn removes whichever entry covers the date; the second call finds none and says
        // so.
        QVERIFY(cal.removeOn(QDate(2026, 8, 15)).ok);
        QCOMPARE(cal.removeOn(QDate(2026, 8, 15)).message, u"2026年8月15日没有校历条目！"_s);
        // The entry that moved was removed just above, so removing it by id now fails.
        QVERIFY(!cal.remove(moved).ok);
        QCOMPARE(cal.entries().size(), 1);
    }

    // weekday is the 1-to-7 day whose bells ring, or 0 when nothing rings.
    void whatADateRuns_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("activePlan");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<int>("weekday");
        QTest::addColumn<QString>("reason");

        QTest::newRow("normal Monday")
            << QDate(2026, 9, 14) << u"作息"_s << u"normal"_s << u"作息"_s << 2
            << u"2026年9月14日 星期一：按计划“作息”星期一的铃声"_s;
        QTest::newRow("no active plan")
            << QDate(2026, 9, 14) << QString() << u"normal"_s << QString() << 0
            << u"2026年9月14日 星期一：没有启用的计划，不打铃"_s;
        QTest::newRow("dated day off") << QDate(2026, 10, 2) << u"作息"_s << u"off"_s << QString()
                                       << 0 << u"2026年10月2日 星期五：放假，不打铃（国庆节）"_s;
        QTest::newRow("make-up Saturday runs Friday")
            << QDate(2026, 10, 10) << u"作息"_s << u"workday"_s << u"作息"_s << 6
            << u"2026年10月10日 星期六：调休上班，按星期五的铃声（国庆节）"_s;
        // Stored holidays are month-day ranges, so 5月1日 to 5月5日 also covers 2 May 2031.
        QTest::newRow("store holiday")
            << QDate(2026, 5, 1) << u"作息"_s << u"holiday"_s << QString() << 0
            << u"2026年5月1日 星期五：节假日，不打铃（劳动节）"_s;
        QTest::newRow("store holiday in another year")
            << QDate(2031, 5, 2) << u"作息"_s << u"holiday"_s << QString() << 0
            << u"2031年5月2日 星期五：节假日，不打铃（劳动节）"_s;
        QTest::newRow("dated workday inside a store holiday")
            << QDate(2026, 5, 3) << u"作息"_s << u"workday"_s << u"作息"_s << 2
            << u"2026年5月3日 星期日：调休上班，按星期一的铃声（劳动节）"_s;
        // The entry says weekday 0 and plan "exam": the date's own Wednesday (4) is used and the
        // plan is matched to "Exam".
        QTest::newRow("special on its own weekday")
            << QDate(2026, 11, 11) << u"作息"_s << u"special"_s << u"Exam"_s << 4
            << u"2026年11月11日 星期三：特殊安排，按计划“Exam”星期三的铃声（期中考试）"_s;
        QTest::newRow("special on a chosen weekday")
            << QDate(2026, 11, 12) << u"作息"_s << u"special"_s << u"Exam"_s << 2
            << u"2026年11月12日 星期四：特殊安排，按计划“Exam”星期一的铃声（期中考试）"_s;
        // The plan 半天 is deleted after the entry is stored, so the active plan rings with the
        // date's own Friday (6), and the reason says the plan is gone.
        QTest::newRow("special whose plan is gone")
            << QDate(2026, 11, 13) << u"作息"_s << u"special"_s << u"作息"_s << 6
            << u"2026年11月13日 星期五：特殊安排的计划“半天”已不存在，按当前计划“作息”星期五的铃声（半天课）"_s;
        QTest::newRow("special whose plan is gone, no active plan")
            << QDate(2026, 11, 13) << QString() << u"special"_s << QString() << 0
            << u"2026年11月13日 星期五：特殊安排的计划“半天”已不存在，没有启用的计划，不打铃（半天课）"_s;
    }
    void whatADateRuns()
    {
        QFETCH(QDate, date);
        QFETCH(QString, activePlan);
        QFETCH(QString, kind);
        QFETCH(QString, plan);
        QFETCH(int, weekday);
        QFETCH(QString, reason);

        // The plan must exist while the calendar is written, or the special entry's check would
        // refuse the whole addAll; it is deleted at the end of the setup.
        QVERIFY(store_->addPlan(u"半天"_s));
        QVERIFY(store_->addHoliday({0, u"劳动节"_s, u"5月1日"_s, u"5月5日"_s}));
        SchoolCalendar cal(*store_);
        QVERIFY(cal.addAll({off(QDate(2026, 10, 1), QDate(2026, 10, 7), u"国庆节"_s),
                            workday(QDate(2026, 10, 10), 6, u"国庆节"_s),
                            workday(QDate(2026, 5, 3), 2, u"劳动节"_s),
                            special(QDate(2026, 11, 11), u"exam"_s, 0, u"期中考试"_s),
                            special(QDate(2026, 11, 12), u"Exam"_s, 2, u"期中考试"_s),
                            special(QDate(2026, 11, 13), u"半天"_s, 0, u"半天课"_s)})
                    .ok);
        QVERIFY(store_->deletePlan(u"半天"_s));

        // The one-date decision and the rule over the whole store agree.
        const DayRun one = DayRule::decide(*store_, activePlan, date);
        // The rule built once from the whole store must give the same answer as the one-date
        // decision.
        const DayRun all = DayRule::fromStore(*store_, activePlan).decide(date);
        for (const DayRun &run : {one, all}) {
            QCOMPARE(dayKindKey(run.kind), kind);
            QCOMPARE(run.plan, plan);
            QCOMPARE(run.weekday, weekday);
            QCOMPARE(run.reason, reason);
        }
        // planMissing is checked on the one-date decision only.
        QCOMPARE(one.planMissing, reason.contains(u"已不存在"_s));
    }

    // Digits 1 to 7 may have spaces around them; Chinese names with 星期 or 周 are read, 日 and 天 both
    // meaning Sunday; anything else gives 0.
    void weekdayTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("weekday"); // 0: refused
        QTest::newRow("1") << u"1"_s << 1;
        QTest::newRow("7") << u" 7 "_s << 7;
        QTest::newRow("0") << u"0"_s << 0;
        QTest::newRow("8") << u"8"_s << 0;
        QTest::newRow("星期日") << u"星期日"_s << 1;
        QTest::newRow("星期天") << u"星期天"_s << 1;
        QTest::newRow("星期五") << u"星期五"_s << 6;
        QTest::newRow("周六") << u"周六"_s << 7;
        QTest::newRow("Friday") << u"Friday"_s << 0;
        QTest::newRow("empty") << QString() << 0;
    }
    void weekdayTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, weekday);
        // A refused text is an empty optional, which value_or turns into the 0 the rows expect.
        QCOMPARE(parseCalendarWeekday(text).value_or(0), weekday);
    }
};

namespace {

// A calendar file of days off: each event given as its first day and its length in days.
QByteArray daysOffFile(const QList<std::pair<QDate, int>> &events)
{
    // One all-day VEVENT per pair; DTEND is the day after the last day, as iCalendar wants, so a
    // length of 1 gives a one-day event.
    QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//vododa tests//big//CN\r\n";
    for (const auto &[first, days] : events)
        ics += "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:" + first.toString(u"yyyyMMdd"_s).toLatin1() +
            "\r\nDTEND;VALUE=DATE:" + first.addDays(days).toString(u"yyyyMMdd"_s).toLatin1() +
            "\r\nSUMMARY:放假\r\nEND:VEVENT\r\n";
    return ics + "END:VCALENDAR\r\n";
}

} // namespace

void TestCalendar::bigFilesImportFast_data()
{
    QTest::addColumn<QByteArray>("ics");
    // No row is partly stored: confirm writes every item or refuses with clashes.
    QTest::addColumn<bool>("stored"); // imported whole, or refused whole (days shared)
    const QDate start(2030, 1, 1);
    QList<std::pair<QDate, int>> overlapping, oneDay, apart, repeated;
    // Starts cycle over 300 days and each event is 29 days long, so most events share days with
    // dozens of others; the one-day list puts all 2,000 on one date.
    for (int i = 0; i < 2000; ++i) {
        overlapping.append({start.addDays(i % 300), 29});
        oneDay.append({start, 1});
    }
    // 10,000 consecutive one-day events share no day and must all be stored.
    for (int i = 0; i < 10000; ++i)
        apart.append({start.addDays(i), 1});
    QTest::newRow("2,000 overlapping 29-day events") << daysOffFile(overlapping) << false;
    QTest::newRow("2,000 events on one day") << daysOffFile(oneDay) << false;
    QTest::newRow("10,000 days apart") << daysOffFile(apart) << true;
    // The size limit filled with one event over and over.
    const QByteArray one = daysOffFile({{start, 1}});
    // One event's bytes: a file with one event less the file with none.
    const qsizetype eventSize = one.size() - daysOffFile({}).size();
    // The last pass proved (n + 1) events plus 200 bytes under IcsFile::maxBytes, leaving room for
    // the header and footer while filling the file close to the limit.
    for (qsizetype n = 0; (n + 2) * eventSize + 200 < IcsFile::maxBytes; ++n)
        repeated.append({start, 1});
    // Every event falls on the same day, so the import is refused.
    QTest::newRow("4 MB of one repeated event") << daysOffFile(repeated) << false;
}

void TestCalendar::bigFilesImportFast()
{
    QFETCH(QByteArray, ics);
    QFETCH(bool, stored);
    // The data goes through a real file because propose reads from a path.
    const QString path = dir_.filePath(u"big.ics"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ics);
    f.close();
    SchoolCalendar calendar(*store_);
    // The processor time this thread used: the work done, whatever else the machine runs.
    const qint64 before = test::threadCpuMs();
    // propose parses the file without writing; it must succeed even for rows whose confirm is
    // refused.
    const ImportProposal proposal = CalendarImport::propose(calendar, path);
    QVERIFY2(proposal.ok, qPrintable(proposal.error));
    const CalendarResult result = CalendarImport::confirm(calendar, proposal.items);
    const qint64 ms = test::threadCpuMs() - before;
    qInfo("%lld events: %lld ms of processor time", qlonglong(proposal.items.size()),
          qlonglong(ms));
    QCOMPARE(result.ok, stored);
    if (!stored)
        QVERIFY(!result.clashes.isEmpty());
    // A refused confirm leaves the store empty; an accepted one stores one entry per proposed
    // item.
    QCOMPARE(store_->calendarEntries().size(), stored ? proposal.items.size() : 0);
    // A bound linear in the events: reading and checking them one by one takes well under a
    // quarter of a millisecond each, even under Wine or a sanitizer; comparing every event with
    // every other took seconds for 2,000 events and would take hours for the 4 MB file.
    const qint64 bound = (500 + proposal.items.size() / 4) * VODODA_SLOWDOWN;
    QVERIFY2(ms < bound, qPrintable(u"%1 ms, bound %2 ms"_s.arg(ms).arg(bound)));
}

// A main with a QCoreApplication and no GUI, enough for the SQL and file work.
QTEST_GUILESS_MAIN(TestCalendar)
#include "test_calendar.moc"
