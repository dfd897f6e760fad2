// The next bell across days: what decides a date (holidays, the dated calendar, weekdays, the
// active plan), the moment's own second, midnight, the limit, and a store that cannot be read.
#include "engine/bellsahead.h"
#include "support/bellfolder.h"
#include "support/storelock.h"

#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

// Builds a local date-time from its fields; the seconds default to 0, so most rows give whole
// minutes.
QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// 2026-12-16 is a Wednesday.
const QString schoolDays = QStringLiteral("作息|8:00:00|上课.wav|0111110");

} // namespace

class TestBellsAhead : public QObject {
    Q_OBJECT
private slots:
    void nextBell_data()
    {
        QTest::addColumn<QString>("active");
        QTest::addColumn<QStringList>("bells");
        QTest::addColumn<QStringList>("holidays");
        QTest::addColumn<QStringList>("calendar");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<int>("days");
        QTest::addColumn<QDateTime>("expected"); // invalid: none
        QTest::addColumn<QString>("target");

        const QString plan = QStringLiteral("作息");
        const QStringList none;
        // Every row except the four limit rows searches as far ahead as the engine's own limit of
        // BellsAhead::yearDays days.
        const int year = BellsAhead::yearDays;

        // The schoolDays mask runs Sunday to Saturday, so 0111110 rings Monday to Friday. From
        // Wednesday 7:00, the same day's 8:00 bell is next.
        QTest::newRow("later today")
            << plan << QStringList{schoolDays} << none << none << at(2026, 12, 16, 7, 0) << year
            << at(2026, 12, 16, 8, 0) << "上课.wav";
        // 8:00:00.700 is still within the bell's own second, so that bell counts as ahead, not
        // passed.
        QTest::newRow("on its second")
            << plan << QStringList{schoolDays} << none << none
            << at(2026, 12, 16, 8, 0).addMSecs(700) << year << at(2026, 12, 16, 8, 0) << "上课.wav";
        // One whole second after the bell it counts as passed, so the search moves to Thursday's
        // 8:00.
        QTest::newRow("a second late: tomorrow")
            << plan << QStringList{schoolDays} << none << none << at(2026, 12, 16, 8, 0, 1) << year
            << at(2026, 12, 17, 8, 0) << "上课.wav";
        // Lines are stored 8:00, 7:30, 10:00. The search must pick the earliest time of the day,
        // 7:30, not the first stored line.
        QTest::newRow("earliest of the day, stored out of order")
            << plan
            << QStringList{schoolDays, QStringLiteral("作息|7:30:00|预备.wav|0111110"),
                           QStringLiteral("作息|10:00:00|眼操.wav|0111110")}
            << none << none << at(2026, 12, 16, 7, 0) << year << at(2026, 12, 16, 7, 30)
            << "预备.wav";
        // A store holiday given as month and day covers only Thursday the 17th, so Friday 18 at
        // 8:00 is next.
        QTest::newRow("tomorrow a holiday")
            << plan << QStringList{schoolDays}
            << QStringList{QStringLiteral("校庆|12月17日|12月17日")} << none
            << at(2026, 12, 16, 9, 0) << year << at(2026, 12, 18, 8, 0) << "上课.wav";
        // From Friday 9:00 the day's bell has passed. Saturday and Sunday are masked off, so
        // Monday the 21st is next.
        QTest::newRow("weekend") << plan << QStringList{schoolDays} << none << none
                                 << at(2026, 12, 18, 9, 0) << year << at(2026, 12, 21, 8, 0)
                                 << "上课.wav";
        // The holiday runs from 12月28日 to 1月3日 and wraps the new year. From Friday Dec 25 9:00,
        // the weekend and the holiday are skipped, which leaves Monday 2027-01-04.
        QTest::newRow("holiday across the new year")
            << plan << QStringList{schoolDays}
            << QStringList{QStringLiteral("寒假|12月28日|1月3日")} << none << at(2026, 12, 25, 9, 0)
            << year << at(2027, 1, 4, 8, 0) << "上课.wav";
        // The calendar makes Saturday the 19th a workday with weekday 2, which is the mask's
        // Monday position. Monday has both 7:30 周一.wav and 8:00 上课.wav, so the earlier 7:30 wins.
        QTest::newRow("make-up workday on a Saturday runs its weekday")
            << plan << QStringList{schoolDays, QStringLiteral("作息|7:30:00|周一.wav|0100000")}
            << none << QStringList{QStringLiteral("2026-12-19|2026-12-19|workday|2||补课")}
            << at(2026, 12, 18, 9, 0) << year << at(2026, 12, 19, 7, 30) << "周一.wav";
        // The calendar's workday (weekday 6, Friday) wins over the store holiday that covers the
        // 17th to the 31st. The search skips the 17th and 18th and rings the 19th at 8:00.
        QTest::newRow("make-up workday inside a holiday of the store")
            << plan << QStringList{schoolDays}
            << QStringList{QStringLiteral("寒假|12月17日|12月31日")}
            << QStringList{QStringLiteral("2026-12-19|2026-12-19|workday|6||补课")}
            << at(2026, 12, 16, 9, 0) << year << at(2026, 12, 19, 8, 0) << "上课.wav";
        // The calendar's off range covers the 17th to the 22nd, the weekend included, so Wednesday
        // the 23rd is next.
        QTest::newRow("calendar day off")
            << plan << QStringList{schoolDays} << none
            << QStringList{QStringLiteral("2026-12-17|2026-12-22|off|||停课")}
            << at(2026, 12, 16, 9, 0) << year << at(2026, 12, 23, 8, 0) << "上课.wav";
        // There is no active plan, so the 16th and 17th ring nothing. The special entry with
        // weekday 0 runs plan 考试 on the 18th, where 9:00 考试.wav is every day's bell.
        QTest::newRow("special day runs its plan without an active plan")
            << QString() << QStringList{schoolDays, QStringLiteral("考试|9:00:00|考试.wav|1111111")}
            << none << QStringList{QStringLiteral("2026-12-18|2026-12-18|special|0|考试|期末考试")}
            << at(2026, 12, 16, 9, 0) << year << at(2026, 12, 18, 9, 0) << "考试.wav";
        // The active plan 空 has no bells even though 作息 has. Nothing is found, and the expected at
        // and target are both empty.
        QTest::newRow("active plan without bells")
            << QStringLiteral("空") << QStringList{schoolDays, QStringLiteral("空")} << none << none
            << at(2026, 12, 16, 7, 0) << year << QDateTime() << QString();
        // With no active plan and no calendar entry, no day within the limit has a bell.
        QTest::newRow("no active plan")
            << QString() << QStringList{schoolDays} << none << none << at(2026, 12, 16, 7, 0)
            << year << QDateTime() << QString();
        // The from moment is the bell's own second at 23:59:59, so it still rings that day.
        QTest::newRow("last bell just before midnight")
            << plan << QStringList{QStringLiteral("作息|23:59:59|晚安.wav|1111111")} << none << none
            << at(2026, 12, 16, 23, 59, 59) << year << at(2026, 12, 16, 23, 59, 59) << "晚安.wav";
        // From 23:59:59 the 23:59:58 bell has passed, so the next is the same time a day later.
        QTest::newRow("past the last bell of the day: the next day's")
            << plan << QStringList{QStringLiteral("作息|23:59:58|晚安.wav|1111111")} << none << none
            << at(2026, 12, 16, 23, 59, 59) << year << at(2026, 12, 17, 23, 59, 58) << "晚安.wav";
        // A time text that does not parse is skipped instead of failing the search, so the 9:00
        // bell is found.
        QTest::newRow("a time text that is not a time never rings")
            << plan
            << QStringList{QStringLiteral("作息|8:xx:00|坏.wav|1111111"),
                           QStringLiteral("作息|9:00:00|好.wav|1111111")}
            << none << none << at(2026, 12, 16, 7, 0) << year << at(2026, 12, 16, 9, 0) << "好.wav";
        // Mondays only: the next is 2026-12-21 08:00, 4 days and 23 hours after Wednesday 09:00.
        const QStringList mondays{QStringLiteral("作息|8:00:00|周一.wav|0100000")};
        // The limit of 4 days ends at Sunday 9:00, before the Monday bell.
        QTest::newRow("nothing within the limit")
            << plan << mondays << none << none << at(2026, 12, 16, 9, 0) << 4 << QDateTime()
            << QString();
        // The limit of 5 days ends at Monday 9:00, so the Monday 8:00 bell falls inside it.
        QTest::newRow("within the limit")
            << plan << mondays << none << none << at(2026, 12, 16, 9, 0) << 5
            << at(2026, 12, 21, 8, 0) << "周一.wav";
        // From Wednesday 8:00, Monday 8:00 is exactly 5 days ahead. The limit's end is exclusive,
        // so the bell is not found.
        QTest::newRow("the limit's own moment is beyond it")
            << plan << mondays << none << none << at(2026, 12, 16, 8, 0) << 5 << QDateTime()
            << QString();
        // Every day from the start to beyond the limit is off in the calendar, so nothing is
        // found. The problem text must still stay empty.
        QTest::newRow("a year of days off")
            << plan << QStringList{schoolDays} << none
            << QStringList{QStringLiteral("2026-12-16|2027-12-16|off|||停用")}
            << at(2026, 12, 16, 7, 0) << year << QDateTime() << QString();

        // A day holds the first 88 bells in time order: the 89th never rings.
        QStringList many;
        // Bell i rings at 6+i/60 hours and i%60 minutes and is named i+1. Bell 1 is 6:00, bell 61
        // is 7:00, bell 88 (i=87) is 7:27, and bell 89 (i=88) is 7:28.
        for (int i = 0; i < 89; ++i)
            many << QStringLiteral("作息|%1:%2:00|%3.wav|1111111")
                        .arg(6 + i / 60)
                        .arg(i % 60, 2, 10, QLatin1Char('0'))
                        .arg(i + 1);
        // From 7:27:30, only the 89th bell at 7:28 remains today. It is dropped, so the next is
        // tomorrow's first bell, 6:00 1.wav.
        QTest::newRow("89th bell of a day")
            << plan << many << none << none << at(2026, 12, 16, 7, 27, 30) << year
            << at(2026, 12, 17, 6, 0) << "1.wav";
        // From 7:26:30, the 88th bell at 7:27 is still held and rings today.
        QTest::newRow("88th bell of a day")
            << plan << many << none << none << at(2026, 12, 16, 7, 26, 30) << year
            << at(2026, 12, 16, 7, 27) << "88.wav";
    }

    void nextBell()
    {
        QFETCH(QString, active);
        QFETCH(QStringList, bells);
        QFETCH(QStringList, holidays);
        QFETCH(QStringList, calendar);
        QFETCH(QDateTime, from);
        QFETCH(int, days);
        QFETCH(QDateTime, expected);
        QFETCH(QString, target);

        // BellFolder writes the row's active plan, bells, holidays and calendar into a folder that
        // nextBellIn reads by path.
        BellFolder folder(active, bells, holidays, calendar);
        QString problem;
        const auto bell = nextBellIn(folder.path(), from, days, &problem);
        // No row is a failure: an empty result must also leave the problem text empty.
        QCOMPARE(problem, QString());
        QCOMPARE(bell ? bell->at : QDateTime(), expected);
        QCOMPARE(bell ? bell->target : QString(), target);
        // The bell's day record must name the same date as its moment.
        if (bell)
            QCOMPARE(bell->day.date, expected.date());
    }

    void storeThatCannotBeRead()
    {
        BellFolder folder(QStringLiteral("作息"), {schoolDays});
        // The store file's path comes from the folder's settings, so both halves of this test act
        // on the file nextBellIn opens.
        const QString store = AppSettings(folder.path()).storePath();
        {
            Store held(store);
            QVERIFY(held.prepare(nullptr, Store::Access::ReadOnly));
            // With no busy wait, the locked store reports Busy at once instead of waiting for the
            // lock.
            held.setBusyWait(0);
            StoreLock lock(store, StoreLock::Exclusive);
            QVERIFY(lock.held());
            // BellsAhead reads through the held store, so the exclusive lock makes the read fail
            // with the Busy outcome, not an empty answer.
            BellsAhead ahead(held, QStringLiteral("作息"));
            QVERIFY(!ahead.next(at(2026, 12, 16, 7, 0)));
            QCOMPARE(ahead.outcome(), Store::Outcome::Busy);
        }
        // The braces above have released the lock and the store, so the file can be removed and
        // replaced.
        QFile::remove(store);
        QFile junk(store);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a database, only text");
        junk.close();
        QString problem;
        // A text file in place of the store is reported through the problem text, and no bell is
        // returned.
        QVERIFY(!nextBellIn(folder.path(), at(2026, 12, 16, 7, 0), 366, &problem));
        QVERIFY2(problem.contains(QStringLiteral("不是有效的数据库")), qPrintable(problem));
        // Nothing was written to it.
        QVERIFY(junk.open(QIODevice::ReadOnly));
        // The bytes must be unchanged: reading a bad store must not rewrite or repair it.
        QCOMPARE(junk.readAll(), QByteArray("not a database, only text"));
    }

    void missingStoreHasNoBellsAndIsNotMade()
    {
        BellFolder folder(QStringLiteral("作息"), {});
        const QString store = AppSettings(folder.path()).storePath();
        // The test relies on BellFolder having created the store, so removing it must succeed.
        QVERIFY(QFile::remove(store));
        QString problem;
        // A missing store means no bells, not a problem, and the last check shows the lookup does
        // not create the file.
        QVERIFY(!nextBellIn(folder.path(), at(2026, 12, 16, 7, 0), 366, &problem));
        QCOMPARE(problem, QString());
        QVERIFY(!QFile::exists(store));
    }
};

// Runs the test without a GUI application.
QTEST_GUILESS_MAIN(TestBellsAhead)
#include "test_bellsahead.moc"
