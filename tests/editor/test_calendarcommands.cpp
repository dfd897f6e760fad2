// The calendar commands of the program itself: no display, beside a running copy, exit
// statuses and messages, export and import back.
#include "app/singleinstance.h"
#include "editor/calendarhome.h"
#include "support/storelock.h"

#include <QDir>

using namespace vododa;
using namespace vododa::test;

// Each slot makes its own Home and drives the program through Home::run, checking the exit status
// and the exact standard output and error. The checks expect 0 for done, 1 for refused with a
// reason, 2 for wrong use and 3 when the store is locked or damaged.
class TestCalendarCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A desktop of this test's own: copies are told apart per account and desktop, and
        // other tests running at the same time under this account hold copies of their own.
        qputenv("WAYLAND_DISPLAY",
                "vododa-test-" + QByteArray::number(QCoreApplication::applicationPid()));
    }
    void commands()
    {
        Home home;
        // The program itself runs on this folder: the commands still work beside it.
        SingleInstance running(home.dir.path());
        // Acquiring must succeed, so the folder really is held as by a running copy while every
        // command below runs.
        QVERIFY(running.acquire());

        Run r = home.run({u"--help"_s});
        QCOMPARE(r.status, 0);
        // The help text must name each calendar option; the option string itself is the failure
        // message.
        for (const char *opt : {"--calendar", "--import-calendar", "--workday-runs",
                                "--export-calendar", "--add-day", "--remove-day", "--day"})
            QVERIFY2(r.out.contains(QLatin1String(opt)), opt);

        QCOMPARE(
            home.run({u"--add-day"_s, u"2026-10-01..2026-10-07"_s, u"off"_s, u"国庆节"_s}).status,
            0);
        // A workday takes the weekday whose bells it runs, here 星期五; the listing below shows it as
        // 6, in the numbering where Sunday is 1, so Friday is 6.
        r = home.run({u"--add-day"_s, u"2026-10-10"_s, u"workday"_s, u"星期五"_s, u"国庆调休"_s});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, u"changed 已添加：2026年10月10日 国庆调休（调休上班，按星期五的铃声）\n"_s);
        QCOMPARE(home.run({u"--add-day"_s, u"2026-11-11"_s, u"special"_s, u"考试"_s, u"期中考试"_s})
                     .status,
                 0);
        // With --weekday the special day lists weekday 1; the same entry without it, on 11-11,
        // lists 0.
        QCOMPARE(home.run({u"--add-day"_s, u"2026-11-12"_s, u"special"_s, u"考试"_s, u"期中考试"_s,
                           u"--weekday"_s, u"1"_s})
                     .status,
                 0);
        r = home.run({u"--calendar"_s});
        QCOMPARE(r.status, 0);
        // One line per entry: the date or first..last range, the kind, the weekday number (0 when
        // none), the plan or '-', and the name.
        QCOMPARE(r.out,
                 u"2026-10-01..2026-10-07\toff\t0\t-\t国庆节\n"
                 "2026-10-10\tworkday\t6\t-\t国庆调休\n"
                 "2026-11-11\tspecial\t0\t考试\t期中考试\n"
                 "2026-11-12\tspecial\t1\t考试\t期中考试\n"_s);

        // What a date runs, and its bells in time order.
        r = home.run({u"--day"_s, u"2026-10-10"_s});
        QCOMPARE(r.status, 0);
        // The header gives the date, kind, plan that runs and weekday number; 2026-10-10 is a
        // Saturday, yet it runs 作息 as weekday 6 and lists the bells for that day.
        QCOMPARE(r.out, u"2026-10-10\tworkday\t作息\t6\n8:06:00\t周五.wav\n10:00:00\t上课.wav\n"_s);
        // An off day names no plan and weekday 0, and lists no bells.
        QCOMPARE(home.run({u"--day"_s, u"2026-10-03"_s}).out, u"2026-10-03\toff\t-\t0\n"_s);
        // A date with no entry is normal: the active plan on its own weekday, Sunday being 1.
        QCOMPARE(home.run({u"--day"_s, u"2026-10-11"_s}).out,
                 u"2026-10-11\tnormal\t作息\t1\n8:01:00\t周日.wav\n"_s);
        QCOMPARE(home.run({u"--day"_s, u"2026-11-12"_s}).out,
                 u"2026-11-12\tspecial\t考试\t1\n9:00:00\t考试.wav\n"_s);

        // Refused (1), with the reason on standard error, and nothing changed.
        struct Refusal {
            QStringList args;
            QString reason;
        };
        // In order: a range whose end comes first, a date inside the stored 10-01..10-07 holiday,
        // a plan that does not exist, a removal where no entry is, and a missing file, whose path
        // is shown with native separators.
        const QList<Refusal> refusals = {
            {{u"--add-day"_s, u"2026-10-07..2026-10-01"_s, u"off"_s, u"x"_s},
             u"结束日期2026年10月1日早于开始日期2026年10月7日！\n"_s},
            {{u"--add-day"_s, u"2026-10-05"_s, u"workday"_s, u"6"_s, u"x"_s},
             u"这些日期已有条目，同一天只能有一个条目：\n  2026年10月1日至10月7日 国庆节（放假）\n"_s},
            {{u"--add-day"_s, u"2026-11-13"_s, u"special"_s, u"半天"_s, u"x"_s},
             u"没有名为“半天”的计划！\n"_s},
            {{u"--remove-day"_s, u"2026-10-09"_s}, u"2026年10月9日没有校历条目！\n"_s},
            {{u"--import-calendar"_s, home.path(u"none.ics"_s)},
             u"找不到文件“%1”！\n"_s.arg(QDir::toNativeSeparators(home.path(u"none.ics"_s)))},
        };
        for (const Refusal &x : refusals) {
            r = home.run(x.args);
            QCOMPARE(r.status, 1);
            QCOMPARE(r.err, x.reason);
        }
        // Still the four entries added above: no refused command stored anything.
        QCOMPARE(home.run({u"--calendar"_s}).out.count(u'\n'), 4);

        // Wrong use (2).
        const QList<QStringList> wrong = {
            {u"--day"_s},
            {u"--day"_s, u"2026-02-30"_s},
            {u"--day"_s, u"2026/10/10"_s},
            {u"--add-day"_s, u"2026-12-01"_s, u"holiday"_s, u"x"_s},
            {u"--add-day"_s, u"2026-12-01"_s, u"workday"_s, u"8"_s, u"x"_s},
            {u"--add-day"_s, u"2026-12-01"_s, u"workday"_s, u"x"_s},
            {u"--add-day"_s, u"2026-12-01"_s, u"off"_s, u"a"_s, u"b"_s},
            {u"--import-calendar"_s, u"a.ics"_s, u"--workday-runs"_s, u"Friday"_s},
            {u"--import-calendar"_s, u"a.ics"_s, u"--weekday"_s, u"6"_s},
            {u"--calendar"_s, u"x"_s},
        };
        // Each wrong use gives 2 and a message starting with the program name, the arguments being
        // the failure message. The cases cover a missing, impossible or slash-written date, an
        // unknown kind, weekday 8, a workday whose weekday is not one, an off day with an extra
        // word, an English weekday for --workday-runs, --weekday given to --import-calendar, and
        // an extra argument to --calendar.
        for (const QStringList &args : wrong) {
            r = home.run(args);
            QVERIFY2(r.status == 2, qPrintable(args.join(u' ')));
            QVERIFY(r.err.startsWith(u"vododa: "_s));
        }

        // Export, remove, import back: the same entries.
        const QString before = home.run({u"--calendar"_s}).out;
        QCOMPARE(home.run({u"--export-calendar"_s, home.path(u"year.ics"_s)}).status, 0);
        QCOMPARE(home.run({u"--remove-day"_s, u"2026-10-10"_s}).status, 0);
        QCOMPARE(home.run({u"--remove-day"_s, u"2026-11-11"_s}).status, 0);
        r = home.run({u"--import-calendar"_s, home.path(u"year.ics"_s)});
        QCOMPARE(r.status, 0);
        QCOMPARE(
            r.out,
            u"changed 已导入2个条目（放假0个，调休上班1个，特殊安排1个），2个已有相同条目。\n"_s);
        QCOMPARE(home.run({u"--calendar"_s}).out, before);
    }

    // The calendar file holds four all-day events: 开学典礼 on 09-01, 补班 on 09-12 and 09-13, and 国庆放假
    // from 10-01 lasting seven days, which the listing shows as 10-01..10-07.
    void importClashesAndUnassigned()
    {
        Home home;
        QFile file(home.path(u"school.ics"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n"
            "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20260901\r\nSUMMARY:开学典礼\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20260912\r\nSUMMARY:补班\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20260913\r\nSUMMARY:补班\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20261001\r\nDURATION:P7D\r\nSUMMARY:"
            "国庆放假\r\nEND:VEVENT\r\n"
            "END:VCALENDAR\r\n");
        file.close();
        // 校庆 on 10-07 overlaps the last day of the seven-day holiday, so the import below clashes.
        QCOMPARE(home.run({u"--add-day"_s, u"2026-10-07"_s, u"off"_s, u"校庆"_s}).status, 0);
        // A clash: refused whole, the clash shown, nothing stored.
        Run r = home.run({u"--import-calendar"_s, file.fileName()});
        QCOMPARE(r.status, 1);
        QVERIFY2(
            r.err.contains(
                u"2026年10月1日至10月7日 国庆放假（放假） 与已有的 2026年10月7日 校庆（放假）"_s),
            qPrintable(r.err));
        // Only 校庆 is listed: the refused import stored none of its entries.
        QCOMPARE(home.run({u"--calendar"_s}).out, u"2026-10-07\toff\t0\t-\t校庆\n"_s);
        // Without it: the make-up days run the weekday asked for, the unassigned one is listed.
        QCOMPARE(home.run({u"--remove-day"_s, u"2026-10-07"_s}).status, 0);
        // With --workday-runs 星期三 both 补班 days list weekday 4; 开学典礼 fits no kind by its name and
        // is reported, not stored, with the status still 0.
        r = home.run({u"--import-calendar"_s, file.fileName(), u"--workday-runs"_s, u"星期三"_s});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out,
                 u"changed 已导入3个条目（放假1个，调休上班2个，特殊安排0个）。\n"
                 "以下1个事件无法从名称判断类型，未导入：\n"
                 "2026-09-01\t开学典礼\n"_s);
        QCOMPARE(home.run({u"--calendar"_s}).out,
                 u"2026-09-12\tworkday\t4\t-\t补班\n"
                 "2026-09-13\tworkday\t4\t-\t补班\n"
                 "2026-10-01..2026-10-07\toff\t0\t-\t国庆放假\n"_s);
        // The same import again changes nothing: it is not a clash with itself.
        r = home.run({u"--import-calendar"_s, file.fileName(), u"--workday-runs"_s, u"星期三"_s});
        QCOMPARE(r.status, 0);
        // The three stored entries count as identical, and the first word says nothing changed.
        QVERIFY2(r.out.startsWith(
                     u"unchanged 已导入0个条目（放假0个，调休上班0个，特殊安排0个），3个已有相同条目。"_s),
                 qPrintable(r.out + r.err));
    }

    // Each target is refused with status 1 and a message that the calendar was not exported, and
    // data.dat keeps the exact bytes read before.
    void exportNeverReplacesWhatItMustNot()
    {
        Home home;
        const QByteArray store = [&] {
            QFile f(home.path(u"data.dat"_s));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(!store.isEmpty());
        // The program's own files, under their names or (a link) another name that reaches them.
        QStringList targets{home.path(u"data.dat"_s), home.path(u"bell.ini"_s), home.dir.path()};
#ifndef Q_OS_WIN
        // A symbolic link named like a calendar file still reaches bell.ini, so it must be refused
        // too; links are only tried off Windows.
        QVERIFY(QFile::link(home.path(u"bell.ini"_s), home.path(u"link.ics"_s)));
        targets << home.path(u"link.ics"_s);
#endif
        for (const QString &target : targets) {
            const Run r = home.run({u"--export-calendar"_s, target});
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.contains(u"校历没有导出"_s), qPrintable(target + u": "_s + r.err));
        }
        QFile f(home.path(u"data.dat"_s));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), store);

        // A store another program holds: no empty calendar is written, and it is said.
        StoreLock lock(home.path(u"data.dat"_s), StoreLock::Exclusive, StoreLock::OtherProcess);
        QVERIFY(lock.held());
        const Run r = home.run({u"--export-calendar"_s, home.path(u"year.ics"_s)});
        // Status 3 is the same code a damaged store gives below, and year.ics must not exist
        // afterwards.
        QCOMPARE(r.status, 3);
        QVERIFY(!QFile::exists(home.path(u"year.ics"_s)));
    }

    void exportWritesOnlyWhatAnImportTakesBack()
    {
        Home home;
        QCOMPARE(home.run({u"--add-day"_s, u"2026-10-01..2026-10-07"_s, u"off"_s, u"国庆节"_s})
                     .status,
                 0);
        QCOMPARE(home.run({u"--add-day"_s, u"2026-11-12"_s, u"special"_s, u"考试"_s,
                           u"期中考试"_s})
                     .status,
                 0);
        // The exam plan goes; its day stays in the calendar (it runs the active plan).
        QCOMPARE(home.run({u"--delete-plan"_s, u"考试"_s}).status, 0);
        const QString file = home.path(u"year.ics"_s);
        Run r = home.run({u"--export-calendar"_s, file});
        QCOMPARE(r.status, 0);
        // Only the holiday is exported; standard error names the left-out entry and why, and the
        // fresh Home below imports the file whole, ending with exactly one entry.
        QCOMPARE(r.out, u"已将1个校历条目导出到%1。\n"_s.arg(file));
        QVERIFY2(r.err.contains(u"1 个条目没有导出"_s) && r.err.contains(u"期中考试"_s) &&
                     r.err.contains(u"没有名为“考试”的计划"_s),
                 qPrintable(r.err));
        // Read back elsewhere, the whole file is taken.
        Home other;
        r = other.run({u"--import-calendar"_s, file});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.startsWith(u"changed"_s), qPrintable(r.out + r.err));
        QCOMPARE(other.run({u"--calendar"_s}).out.count(u'\n'), 1);
    }

    // Every reading command gives 3 on a damaged store except --status, which gives 1; all of them
    // must say the store is damaged.
    void damagedStoreAnswersNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("--plans") << QStringList{u"--plans"_s} << 3;
        QTest::newRow("--calendar") << QStringList{u"--calendar"_s} << 3;
        QTest::newRow("--day") << QStringList{u"--day"_s, u"2026-10-12"_s} << 3;
        QTest::newRow("--next-bell") << QStringList{u"--next-bell"_s} << 3;
        QTest::newRow("--export-calendar") << QStringList{u"--export-calendar"_s, u"x.ics"_s} << 3;
        QTest::newRow("--status") << QStringList{u"--status"_s} << 1;
    }

    void damagedStoreAnswersNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        Home home;
        // Enough rows for the plans' points to fill pages of their own, then one of those
        // pages overwritten: the tables are still listed, their rows no longer all read.
        {
            Store store(home.path(u"data.dat"_s));
            QVERIFY(store.prepare());
            QList<BellRow> rows;
            // 400 points one minute apart from 6:00: i=0 gives 6:00:00, i=61 gives 7:01:00, i=399
            // gives 12:39:00; minutes are padded to two digits.
            for (int i = 0; i < 400; ++i) {
                BellRow r;
                r.playtime = u"%1:%2:00"_s.arg(6 + i / 60).arg(i % 60, 2, 10, QChar(u'0'));
                r.playname = u"music/第%1节.wav"_s.arg(i);
                r.volu = 80;
                r.xq.fill(u"是"_s);
                rows << r;
            }
            QVERIFY(store.importPlan(u"大计划"_s, rows));
        }
        QFile f(home.path(u"data.dat"_s));
        QVERIFY(f.open(QIODevice::ReadWrite));
        // More than eight 4096-byte pages, so the 4096 bytes starting three pages' worth before
        // the end lie wholly inside the file; they are overwritten with one repeated byte.
        QVERIFY(f.size() > 8 * 4096);
        QVERIFY(f.seek(f.size() - 3 * 4096));
        f.write(QByteArray(4096, '\x5a'));
        f.close();
        // The bytes after the damage, so the final check shows the command changed nothing, not
        // even a repair.
        const QByteArray before = [&] {
            QFile g(home.path(u"data.dat"_s));
            return g.open(QIODevice::ReadOnly) ? g.readAll() : QByteArray();
        }();

        const Run r = home.run(args);
        QCOMPARE(r.status, status);
        // Commands that give 3 print nothing on standard output; --status, giving 1, may still
        // print.
        if (status == 3)
            QCOMPARE(r.out, QString());
        QVERIFY2(r.err.contains(u"已损坏"_s), qPrintable(r.err));
        QFile g(home.path(u"data.dat"_s));
        QVERIFY(g.open(QIODevice::ReadOnly));
        QCOMPARE(g.readAll(), before);
    }

    // A store held by another process gives 3 and no output, rather than an answer built as if the
    // date had no entry.
    void dayOfALockedStoreIsNotANormalDay()
    {
        Home home;
        StoreLock lock(home.path(u"data.dat"_s), StoreLock::Exclusive, StoreLock::OtherProcess);
        QVERIFY(lock.held());
        const Run r = home.run({u"--day"_s, u"2026-10-10"_s});
        QCOMPARE(r.status, 3);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(u"正被其他程序使用"_s), qPrintable(r.err));
    }

    void dayListsTheBellsThatRing()
    {
        // 90 bells on one day: the 88 the bell clock loads, and a warning for the rest.
        Home home;
        {
            Store store(home.path(u"data.dat"_s));
            QVERIFY(store.prepare());
            QList<BellRow> rows;
            // Times from 11:00 one minute apart, so i=87 gives 12:27:00; the 88 listed lines end
            // there and standard error counts the 2 left out.
            for (int i = 0; i < 90; ++i) {
                BellRow row;
                row.plan = u"作息"_s;
                row.playtime = QTime(11, 0).addSecs(i * 60).toString(u"H:mm:ss"_s);
                row.playname = u"b%1.wav"_s.arg(i);
                row.xq.fill(u"是"_s);
                rows << row;
            }
            QVERIFY(store.replacePlan(u"作息"_s, rows));
        }
        // 2026-10-12 is a Monday with no calendar entry here, so it runs the replaced 作息, all of
        // whose rows ring every day.
        const Run r = home.run({u"--day"_s, u"2026-10-12"_s});
        QCOMPARE(r.status, 0);
        const QStringList lines = r.out.trimmed().split(u'\n');
        QCOMPARE(lines.size(), 1 + 88);
        QCOMPARE(lines.last(), u"12:27:00\tb87.wav"_s);
        QVERIFY2(r.err.contains(u"未列出 2 个"_s), qPrintable(r.err));
    }

    void readingMakesNoStore()
    {
        // A folder without data.dat: the commands that read answer an empty calendar and
        // leave no file behind.
        Home home;
        QVERIFY(QFile::remove(home.path(u"data.dat"_s)));
        for (const QStringList &args :
             {QStringList{u"--calendar"_s}, QStringList{u"--day"_s, u"2026-10-10"_s}}) {
            const Run r = home.run(args);
            QCOMPARE(r.status, 0);
            // Checked after each command, so the first read must not create the file the second
            // would find.
            QVERIFY2(!QFile::exists(home.path(u"data.dat"_s)), qPrintable(args.join(u' ')));
        }
    }
};

QTEST_GUILESS_MAIN(TestCalendarCommands)
#include "test_calendarcommands.moc"
