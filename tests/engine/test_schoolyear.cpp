// A whole school year of bells in virtual time, checked against a count made here without the
// engine: every bell rung once, on its second, none on a holiday, every stop time kept.
#include "core/timetext.h"
#include "playback/mediaplayer.h"
#include "support/clockplayer.h"
#include "support/enginefixture.h"

#include <QElapsedTimer>
#include <QTimeZone>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

struct Bell {
    const char *time;
    const char *target;
    const char *stop;
    const char *days; // Sunday … Saturday
};

const Bell plan[] = {
    {"7:50:00", "早读.wav", "", "0111110"},
    {"8:00:00", "上课.wav", "8:00:30", "0111110"},
    {"8:45:00", "下课.wav", "", "0111110"},
    {"8:55:00", "上课.wav", "", "0111110"},
    {"9:40:00", "下课.wav", "", "0111110"},
    {"10:00:00", "广播操", "10:05:00", "0111110"},
    {"10:45:00", "上课.wav", "", "0111110"},
    {"11:35:00", "放学.wav", "", "0111110"},
    {"14:00:00", "上课.wav", "", "0111110"},
    {"14:45:00", "下课.wav", "", "0111110"},
    {"15:40:00", "眼保健操", "15:45:00", "0111110"},
    {"16:30:00", "放学.wav", "", "0111110"},
    {"8:30:00", "周六补课.wav", "8:31:00", "0000001"},
    {"11:30:00", "周六放学.wav", "", "0000001"},
};

struct Holiday {
    const char *name, *from, *to;
    QDate first, last; // in the year they fall in, for the count
};

bool isHoliday(const QDate &d)
{
    const auto in = [&](int m1, int d1, int m2, int d2) {
        const QDate a(d.year(), m1, d1), b(d.year(), m2, d2);
        return a <= b ? (a <= d && d <= b) : (d >= a || d <= b);
    };
    return in(10, 1, 10, 7) || in(12, 28, 1, 3) || in(2, 28, 3, 1) || in(5, 1, 5, 3);
}

// Days on which the operator runs another weekday's bells, and mornings paused.
bool temporaryDay(const QDate &d) { return d.dayOfYear() % 29 == 3; }
bool pausedMorning(const QDate &d) { return !temporaryDay(d) && d.dayOfYear() % 17 == 0; }
const QTime tempAt(7, 0), pauseAt(7, 55), resumeAt(10, 30);

} // namespace

class TestSchoolYear : public QObject {
    Q_OBJECT
private slots:
    void aYearOfBells()
    {
        // 1 September 2027 to 30 August 2028: a leap year's 29 February inside 2月28日–3月1日,
        // the winter holiday across the new year.
        const QDate first(2027, 9, 1);
        const int days = 365;
        // On UTC, so that a year of ticks does not spend its time in time-zone lookups.
        EngineFixture f(QDateTime(first, QTime(0, 0, 0), QTimeZone::utc()));
        for (const Bell &b : plan)
            f.addBell(QString::fromUtf8(b.time), QString::fromUtf8(b.target),
                      QString::fromUtf8(b.stop), 80, QString::fromLatin1(b.days));
        f.addHoliday("国庆", "10月1日", "10月7日");
        f.addHoliday("寒假", "12月28日", "1月3日");
        f.addHoliday("春假", "2月28日", "3月1日");
        f.addHoliday("劳动节", "5月1日", "5月3日");
        const QString moment = QStringLiteral("yyyy-MM-dd H:mm:ss.zzz");
        ClockPlayer player(f.clock, moment);
        ClockRinger ringer(f.clock, player, moment);
        BellEngine &e = f.startEngine();
        e.setSounder(&ringer);
        e.setPlayer(&player);
        ringer.engine = &e;

        // The count, made from the plan and the calendar alone.
        QStringList expectRung, expectStops;
        int holidays = 0, leapDayChecked = 0;
        for (int i = 0; i < days; ++i) {
            const QDate d = first.addDays(i);
            const bool temp = temporaryDay(d);
            if (!temp && isHoliday(d)) {
                ++holidays;
                if (d.month() == 2 && d.day() == 29)
                    ++leapDayChecked;
                continue;
            }
            const int weekday = temp ? 7 : d.dayOfWeek() % 7 + 1; // Sunday = 1
            QList<const Bell *> today;
            for (const Bell &b : plan)
                if (b.days[weekday - 1] == '1')
                    today << &b;
            std::sort(today.begin(), today.end(), [](const Bell *a, const Bell *b) {
                return *parseTimeText(QString::fromUtf8(a->time))
                       < *parseTimeText(QString::fromUtf8(b->time));
            });
            for (const Bell *b : today) {
                const QTime t = *parseTimeText(QString::fromUtf8(b->time));
                if (temp && t <= tempAt.addSecs(3))
                    continue;
                if (pausedMorning(d) && t > pauseAt && t < resumeAt)
                    continue;
                const QString prefix = d.toString(QStringLiteral("yyyy-MM-dd "));
                expectRung << prefix + QString::fromUtf8(b->time) + QStringLiteral(".000 ")
                                  + QString::fromUtf8(b->target);
                if (*b->stop)
                    expectStops << prefix + QString::fromUtf8(b->stop) + QStringLiteral(".000 ")
                                       + QString::fromUtf8(b->target);
            }
        }
        QCOMPARE(leapDayChecked, 1);

        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < days; ++i) {
            const QDate d = first.addDays(i);
            if (temporaryDay(d)) {
                f.clock.advanceTo(QDateTime(d, tempAt, QTimeZone::utc()));
                e.go(7);
            } else if (pausedMorning(d)) {
                f.clock.advanceTo(QDateTime(d, pauseAt, QTimeZone::utc()));
                e.pauserun();
                f.clock.advanceTo(QDateTime(d, resumeAt, QTimeZone::utc()));
                e.onrun();
            }
            f.clock.advanceTo(QDateTime(d.addDays(1), QTime(0, 0, 0), QTimeZone::utc()));
        }
        qInfo("%d days, %lld bells, %d holiday days in %lld ms", days,
              qint64(ringer.rung.size()), holidays, wall.elapsed());

        // Compared as lists, so a bell twice, late, early or on a holiday shows by name.
        QCOMPARE(ringer.rung, expectRung);
        QCOMPARE(player.stops, expectStops);
    }
};

QTEST_GUILESS_MAIN(TestSchoolYear)
#include "test_schoolyear.moc"
