// The published 2026 public-holiday calendar (the npm package chinese-days) imported as the
// calendar window imports it, and the whole year run in virtual time: nothing rings on a day
// off, the chosen weekday's bells ring on a make-up day, every other day its own weekday's.
// The count comes from the same package's JSON, read here.
#include "core/calendarimport.h"
#include "core/timetext.h"
#include "support/clockplayer.h"
#include "support/enginefixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QTimeZone>

using namespace vododa;
using namespace vododa::test;

namespace {

const QString fixture = QStringLiteral(VODODA_SOURCE_DIR "/tests/fixtures/holidays-cn-2026/");
// Indexed by weekday number minus one, Sunday first, the same order as the seven-character day
// strings passed to addBell, so index 0 is 周日.wav and index 6 is 周六.wav.
const QStringList weekdayBell = {"周日.wav", "周一.wav", "周二.wav", "周三.wav",
                                 "周四.wav", "周五.wav", "周六.wav"};

} // namespace

class TestHolidayYear : public QObject {
    Q_OBJECT
private slots:
    void theYear2026()
    {
        QFile json(fixture + QStringLiteral("2026.json"));
        QVERIFY(json.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(json.readAll()).object();
        QSet<QDate> off, makeUp;
        // Only the keys are read: each is an ISO date string, and the values under "holidays" and
        // "workdays" are not used for the count.
        for (const QString &key : o.value(QStringLiteral("holidays")).toObject().keys())
            off.insert(QDate::fromString(key, Qt::ISODate));
        for (const QString &key : o.value(QStringLiteral("workdays")).toObject().keys())
            makeUp.insert(QDate::fromString(key, Qt::ISODate));
        QCOMPARE(off.size(), 33);
        QCOMPARE(makeUp.size(), 6);

        const QDate first(2026, 1, 1);
        EngineFixture f(QDateTime(first, QTime(0, 0, 0), QTimeZone::utc()));
        // One 8:00 bell per weekday, each enabled on its own day only, so the bell name that rings
        // shows which weekday's bells the engine ran. For example, w = 3 gives days "0010000" and
        // 周二.wav.
        for (int w = 1; w <= 7; ++w) {
            QString days(7, QLatin1Char('0'));
            days[w - 1] = QLatin1Char('1');
            f.addBell(QStringLiteral("8:00:00"), weekdayBell.at(w - 1), QString(), 80, days);
        }
        // The 16:00 bell is on Monday to Friday only, so it rings exactly on the days run as
        // weekdays 2 to 6.
        f.addBell(QStringLiteral("16:00:00"), QStringLiteral("放学.wav"), QString(), 80,
                  QStringLiteral("0111110"));

        // The import as the window confirms it: the proposals, and one make-up day changed by
        // the operator to run Wednesday's bells.
        const QDate changed(2026, 9, 20);
        SchoolCalendar calendar(*f.store);
        ImportProposal p = CalendarImport::propose(calendar, fixture + QStringLiteral("2026.ics"));
        QVERIFY2(p.ok, qPrintable(p.error));
        QMap<QDate, int> runs;
        for (ImportItem &item : p.items) {
            QVERIFY(item.assigned);
            // Entry weekdays count Sunday as 1, so 4 is Wednesday. This is the weekday the
            // expectation below and the reason text for 20 September both use.
            if (item.entry.first == changed)
                item.entry.weekday = 4;
            // Only make-up days go into runs, keyed by date. Every one of the six must come back
            // as a workday entry.
            if (item.entry.kind == CalendarKind::Workday)
                runs.insert(item.entry.first, item.entry.weekday);
        }
        QVERIFY(CalendarImport::confirm(calendar, p.items).ok);
        QCOMPARE(runs.size(), 6);

        QStringList expectRung;
        for (QDate d = first; d.year() == 2026; d = d.addDays(1)) {
            if (off.contains(d))
                continue;
            // dayOfWeek gives Monday 1 to Sunday 7, and % 7 + 1 shifts it to Sunday 1 to Saturday
            // 7. For example, Sunday is 7 % 7 + 1 = 1 and Monday is 1 % 7 + 1 = 2.
            int w = d.dayOfWeek() % 7 + 1;
            if (makeUp.contains(d)) {
                QVERIFY(runs.contains(d));
                // Apart from the changed date, a make-up Saturday is expected to run Friday's
                // bells (6) and any other make-up day Monday's (2). So Saturday 10 October gives
                // 周五.wav, matching the reason text checked below.
                w = d == changed ? 4 : d.dayOfWeek() == Qt::Saturday ? 6 : 2;
            }
            const QString prefix = d.toString(QStringLiteral("yyyy-MM-dd "));
            expectRung << prefix + QStringLiteral("8:00:00 ") + weekdayBell.at(w - 1);
            if (w >= 2 && w <= 6)
                expectRung << prefix + QStringLiteral("16:00:00 放学.wav");
        }

        ClockPlayer player(f.clock, QStringLiteral("yyyy-MM-dd H:mm:ss"));
        ClockRinger ringer(f.clock, player, QStringLiteral("yyyy-MM-dd H:mm:ss"));
        BellEngine &e = f.startEngine();
        e.setSounder(&ringer);
        e.setPlayer(&player);
        ringer.engine = &e;
        QStringList reasons;
        connect(&e, &BellEngine::todayReasonChanged, this,
                [&](const QString &reason) { reasons << reason; });
        // One advance over the whole year lets the virtual clock fire every bell of every day in
        // order.
        f.clock.advanceTo(QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0), QTimeZone::utc()));

        // Compared as ordered lists, so a bell on a day off, a bell rung twice or the wrong
        // weekday's bell shows by date and name.
        QCOMPARE(ringer.rung, expectRung);
        QVERIFY(reasons.contains(
            QStringLiteral("2026年10月10日 星期六：调休上班，按星期五的铃声（国庆节(班)）")));
        QVERIFY(reasons.contains(
            QStringLiteral("2026年9月20日 星期日：调休上班，按星期三的铃声（国庆节(班)）")));
        QVERIFY(
            reasons.contains(QStringLiteral("2026年10月1日 星期四：放假，不打铃（国庆节(休)）")));
    }
};

QTEST_GUILESS_MAIN(TestHolidayYear)
#include "test_holidayyear.moc"
