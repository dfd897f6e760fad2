// The published 2026 public-holiday calendar (the npm package chinese-days) imported through
// the command line and through the import the calendar window confirms, and every day of the
// year asked through --day and the calendar's rule, checked against the same package's JSON.
#include "core/calendarimport.h"
#include "core/dayrule.h"
#include "editor/calendarhome.h"

using namespace vododa;
using namespace vododa::test;

class TestPublicCalendar : public QObject {
    Q_OBJECT
private slots:
    void publicHolidays2026()
    {
        QSet<QDate> off, workdays;
        readJson(&off, &workdays);

        // Through the command line, with the weekdays it proposes.
        Home cli;
        Run r = cli.run({u"--import-calendar"_s, fixture + u"2026.ics"_s});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.startsWith(u"changed 已导入13个条目（放假7个，调休上班6个，特殊安排0个）。"_s),
                 qPrintable(r.out));
        // Through the import the calendar window confirms.
        Home window;
        {
            AppSettings settings(window.dir.path());
            Store store(settings.storePath());
            QVERIFY(store.prepare());
            SchoolCalendar cal(store);
            const ImportProposal p = CalendarImport::propose(cal, fixture + u"2026.ics"_s);
            QVERIFY2(p.ok, qPrintable(p.error));
            for (const ImportItem &item : p.items)
                QVERIFY2(item.assigned && item.clashes.isEmpty(), qPrintable(item.event.summary));
            QVERIFY(CalendarImport::confirm(cal, p.items).ok);
        }
        QCOMPARE(window.run({u"--calendar"_s}).out, cli.run({u"--calendar"_s}).out);

        AppSettings settings(window.dir.path());
        Store store(settings.storePath());
        QVERIFY(store.prepare());
        const DayRule rule = DayRule::fromStore(store, u"作息"_s);
        // Every day of the year asked through the command line, as a script would.
        QList<QStringList> asks;
        for (QDate d(2026, 1, 1); d.year() == 2026; d = d.addDays(1))
            asks << QStringList{u"--day"_s, d.toString(Qt::ISODate)};
        const QList<Run> answers = cli.runAll(asks, 16);
        QCOMPARE(answers.size(), 365);
        int offDays = 0, makeUp = 0;
        for (QDate d(2026, 1, 1); d.year() == 2026; d = d.addDays(1)) {
            const int own = d.dayOfWeek() % 7 + 1;
            QString expected;
            if (off.contains(d)) {
                ++offDays;
                expected = u"%1\toff\t-\t0\n"_s.arg(d.toString(Qt::ISODate));
            } else if (workdays.contains(d)) {
                ++makeUp;
                // Saturday runs Friday's bells, Sunday Monday's.
                const int runs = own == 7 ? 6 : own == 1 ? 2 : own;
                expected = u"%1\tworkday\t作息\t%2\n8:0%2:00\t%3.wav\n10:00:00\t上课.wav\n"_s
                               .arg(d.toString(Qt::ISODate))
                               .arg(runs)
                               .arg(QStringList{u"周日"_s, u"周一"_s, u"周二"_s, u"周三"_s,
                                                u"周四"_s, u"周五"_s, u"周六"_s}
                                        .at(runs - 1));
                QVERIFY2(own == 1 || own == 7,
                         qPrintable(d.toString())); // make-up days are weekends
            } else {
                expected = u"%1\tnormal\t作息\t%2\n"_s.arg(d.toString(Qt::ISODate)).arg(own);
            }
            const Run &day = answers.at(d.dayOfYear() - 1);
            QCOMPARE(day.status, 0);
            QVERIFY2(day.out.startsWith(expected), qPrintable(day.out));
            const DayRun run = rule.decide(d);
            QCOMPARE(dayKindKey(run.kind), expected.section(u'\t', 1, 1));
            QCOMPARE(QString::number(run.weekday),
                     expected.section(u'\t', 3, 3).section(u'\n', 0, 0));
        }
        QCOMPARE(offDays, off.size());
        QCOMPARE(makeUp, workdays.size());
        QCOMPARE(DayRule::decide(store, u"作息"_s, QDate(2026, 10, 10)).reason,
                 u"2026年10月10日 星期六：调休上班，按星期五的铃声（国庆节(班)）"_s);
    }
};

QTEST_GUILESS_MAIN(TestPublicCalendar)
#include "test_publiccalendar.moc"
