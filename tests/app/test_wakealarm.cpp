// The wake alarm: the time set before the next day with bells, cleared when no such day comes
// within eight days, left alone while the option is off, the log's words, and in the running
// program: set after the day's bells are loaded and again just before a power-off.
#include "app/application.h"
#include "app/wakealarm.h"
#include "core/dialogs.h"
#include "core/logbook.h"
#include "core/schoolcalendar.h"
#include "core/settings.h"
#include "core/store.h"
#include "engine/bellengine.h"
#include "shell/mainwindow.h"
#include "support/bellfolder.h"
#include "support/virtualclock.h"
#include "support/wakeintegration.h"

#include <QTest>

using namespace vododa;
using namespace vododa::test;
using namespace Qt::StringLiterals;

namespace {

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// 2026-12-16 is a Wednesday.
const QString schoolDays = QStringLiteral("作息|8:00:00|上课.wav|0111110");

// The program folder, its store and log on a virtual clock, and the alarm on a recording
// desktop.
struct Alarm {
    Alarm(const QDateTime &now, const QStringList &bells, const QStringList &holidays = {},
          const QStringList &calendar = {}, WakeOption option = {true, 10})
        : folder(QStringLiteral("作息"), bells, holidays, calendar)
        , clock(now)
        , settings(folder.path())
        , store(settings.storePath())
        , log(clock)
    {
        QVERIFY(store.prepare());
        QVERIFY(settings.writeWakeOption(option));
        alarm = std::make_unique<WakeAlarm>(settings, store, log, clock, desktop);
    }
    QStringList logLines() const
    {
        return log.text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    BellFolder folder;
    VirtualClock clock;
    AppSettings settings;
    Store store;
    LogBook log;
    WakeIntegration desktop;
    std::unique_ptr<WakeAlarm> alarm;
};

} // namespace

class TestWakeAlarm : public QObject {
    Q_OBJECT
private slots:
    void init() { Dialogs::setScripted(true); }

    void setBeforeTheNextBellDay_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QStringList>("bells");
        QTest::addColumn<QStringList>("holidays");
        QTest::addColumn<QStringList>("calendar");
        QTest::addColumn<int>("lead");
        QTest::addColumn<QDateTime>("alarm"); // invalid: cleared
        QTest::addColumn<QString>("said");

        const QStringList days{schoolDays};
        const QStringList none;
        QTest::newRow("tomorrow") << at(2026, 12, 16, 17, 0) << days << none << none << 10
                                  << at(2026, 12, 17, 7, 50)
                                  << QStringLiteral("17:00:00：已设定 2026-12-17 07:50 自动开机");
        QTest::newRow("today's bells to come are not the alarm's")
            << at(2026, 12, 16, 6, 0) << days << none << none << 10 << at(2026, 12, 17, 7, 50)
            << QStringLiteral("6:00:00：已设定 2026-12-17 07:50 自动开机");
        QTest::newRow("after a holiday")
            << at(2026, 12, 16, 17, 0) << days
            << QStringList{QStringLiteral("校庆|12月17日|12月17日")} << none << 10
            << at(2026, 12, 18, 7, 50)
            << QStringLiteral("17:00:00：已设定 2026-12-18 07:50 自动开机");
        QTest::newRow("over the weekend, own lead")
            << at(2026, 12, 18, 17, 0) << days << none << none << 30 << at(2026, 12, 21, 7, 30)
            << QStringLiteral("17:00:00：已设定 2026-12-21 07:30 自动开机");
        QTest::newRow("make-up Saturday")
            << at(2026, 12, 18, 17, 0) << days << none
            << QStringList{QStringLiteral("2026-12-19|2026-12-19|workday|6||补课")} << 10
            << at(2026, 12, 19, 7, 50)
            << QStringLiteral("17:00:00：已设定 2026-12-19 07:50 自动开机");
        QTest::newRow("a bell after midnight: the alarm tonight")
            << at(2026, 12, 16, 23, 0) << QStringList{QStringLiteral("作息|0:05:00|早.wav|1111111")}
            << none << none << 10 << at(2026, 12, 16, 23, 55)
            << QStringLiteral("23:00:00：已设定 2026-12-16 23:55 自动开机");
        QTest::newRow("seven days off: the eighth day")
            << at(2026, 12, 16, 17, 0) << days << none
            << QStringList{QStringLiteral("2026-12-17|2026-12-23|off|||停课")} << 10
            << at(2026, 12, 24, 7, 50)
            << QStringLiteral("17:00:00：已设定 2026-12-24 07:50 自动开机");
        QTest::newRow("eight days off: cleared")
            << at(2026, 12, 16, 17, 0) << days << none
            << QStringList{QStringLiteral("2026-12-17|2026-12-24|off|||停课")} << 10 << QDateTime()
            << QStringLiteral("17:00:00：8 天内没有铃声，已取消定时开机");
        QTest::newRow("no bells at all: cleared")
            << at(2026, 12, 16, 17, 0) << QStringList{QStringLiteral("作息")} << none << none << 10
            << QDateTime() << QStringLiteral("17:00:00：8 天内没有铃声，已取消定时开机");
    }

    void setBeforeTheNextBellDay()
    {
        QFETCH(QDateTime, now);
        QFETCH(QStringList, bells);
        QFETCH(QStringList, holidays);
        QFETCH(QStringList, calendar);
        QFETCH(int, lead);
        QFETCH(QDateTime, alarm);
        QFETCH(QString, said);
        Alarm a(now, bells, holidays, calendar, {true, lead});
        a.alarm->arm();
        QCOMPARE(a.desktop.alarms, QList<QDateTime>{alarm});
        QCOMPARE(a.logLines(), QStringList{said});
    }

    void optionOffAsksNothing()
    {
        Alarm a(at(2026, 12, 16, 17, 0), {schoolDays}, {}, {}, {false, 10});
        a.alarm->arm();
        a.alarm->arm(true);
        QVERIFY(a.desktop.alarms.isEmpty());
        QVERIFY(a.log.text().isEmpty());
    }

    void setOnceUntilSomethingChanges()
    {
        Alarm a(at(2026, 12, 16, 17, 0), {schoolDays});
        a.alarm->arm();
        a.alarm->arm(); // a reload that changed nothing
        QCOMPARE(a.desktop.alarms.size(), 1);
        // Before a power-off it is asked for again, and said again.
        a.alarm->arm(true);
        QCOMPARE(a.desktop.alarms,
                 (QList<QDateTime>{at(2026, 12, 17, 7, 50), at(2026, 12, 17, 7, 50)}));
        QCOMPARE(a.logLines().size(), 2);
        // Tomorrow made a holiday: the next reload moves the alarm.
        QVERIFY(a.store.addHoliday(
            {0, QStringLiteral("校庆"), QStringLiteral("12月17日"), QStringLiteral("12月17日")}));
        a.alarm->arm();
        QCOMPARE(a.desktop.alarms.last(), at(2026, 12, 18, 7, 50));
        // Switched off: the alarm this program set is taken back, once.
        QVERIFY(a.settings.writeWakeOption({false, 10}));
        a.alarm->arm();
        a.alarm->arm();
        QCOMPARE(a.desktop.alarms.size(), 4);
        QVERIFY(!a.desktop.alarms.last().isValid());
        QVERIFY(a.logLines().last().endsWith(QStringLiteral("自动开机已关闭，已取消定时开机")));
    }

    void unavailableOrRefused()
    {
        Alarm a(at(2026, 12, 16, 17, 0), {schoolDays});
        a.desktop.unavailable = QStringLiteral("此计算机没有实时时钟");
        a.alarm->arm();
        a.alarm->arm();
        QVERIFY(a.desktop.alarms.isEmpty());
        QCOMPARE(a.logLines(),
                 QStringList{QStringLiteral("17:00:00：无法设定自动开机：此计算机没有实时时钟")});

        a.desktop.unavailable.clear();
        a.desktop.refusal = QStringLiteral("定时开机被拒绝");
        a.alarm->arm();
        QCOMPARE(a.logLines().last(), QStringLiteral("17:00:00：无法设定自动开机：定时开机被拒绝"));
        // Refused, it is tried again at the next occasion, and set once accepted.
        a.desktop.refusal.clear();
        a.alarm->arm();
        QCOMPARE(a.desktop.alarms.size(), 2);
        QCOMPARE(a.logLines().last(), QStringLiteral("17:00:00：已设定 2026-12-17 07:50 自动开机"));
    }

    void beforeASleep_data()
    {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QDateTime>("alarm"); // invalid: none asked
        QTest::addColumn<QString>("said");
        // 2026-12-16, a Wednesday, with bells at 8:00 and 10:00; lead 10 minutes.
        QTest::newRow("the next bell's lead") << QTime(9, 0) << true << at(2026, 12, 16, 9, 50)
                                             << u"9:00:00：已设定 2026-12-16 09:50:00 自动唤醒电脑"_s;
        QTest::newRow("the next bell closer than the lead: a minute on")
            << QTime(9, 55, 30) << true << at(2026, 12, 16, 9, 56, 30)
            << u"9:55:30：已设定 2026-12-16 09:56:30 自动唤醒电脑"_s;
        QTest::newRow("after today's last bell: tomorrow's") << QTime(12, 0) << true
                                                            << at(2026, 12, 17, 7, 50)
                                                            << u"12:00:00：已设定 2026-12-17 07:50:00 自动唤醒电脑"_s;
        QTest::newRow("option off") << QTime(9, 0) << false << QDateTime() << QString();
    }

    void beforeASleep()
    {
        QFETCH(QTime, now);
        QFETCH(bool, on);
        QFETCH(QDateTime, alarm);
        QFETCH(QString, said);
        Alarm a(QDateTime(QDate(2026, 12, 16), now),
                {schoolDays, QStringLiteral("作息|10:00:00|课间.wav|0111110")}, {}, {}, {on, 10});
        a.alarm->armForSleep();
        QCOMPARE(a.desktop.alarms, alarm.isValid() ? QList<QDateTime>{alarm} : QList<QDateTime>{});
        QCOMPARE(a.logLines(), said.isEmpty() ? QStringList{} : QStringList{said});
        // Awake again, the usual alarm before the next day with bells comes back.
        a.alarm->arm();
        if (on)
            QCOMPARE(a.desktop.alarms.last(), at(2026, 12, 17, 7, 50));
    }

    void runningProgramSetsItAndAgainBeforePowerOff()
    {
        BellFolder folder(QStringLiteral("作息"), {schoolDays});
        AppSettings s(folder.path());
        QVERIFY(s.writeWakeOption({true, 10}));
        // After the day's last bell with the shutdown option on: the countdown opens at start.
        QVERIFY(
            s.ini().writeini(QStringLiteral("cs"), QStringLiteral("colsej"), QStringLiteral("1")));
        VirtualClock clock(at(2026, 12, 16, 17, 0));
        Application app(folder.path(), clock, clock, nullptr);
        auto desktop = std::make_unique<WakeIntegration>();
        WakeIntegration *d = desktop.get();
        app.setIntegration(std::move(desktop));
        app.start();
        // Set from the event loop after the day was loaded (and ended), once.
        QVERIFY(d->alarms.isEmpty());
        QTRY_COMPARE(d->alarms, QList<QDateTime>{at(2026, 12, 17, 7, 50)});
        QVERIFY(app.log().text().contains(QStringLiteral("已设定 2026-12-17 07:50 自动开机")));

        // A calendar edit reloads today's bells: the alarm follows.
        SchoolCalendar cal(app.store());
        CalendarEntry off;
        off.first = off.last = QDate(2026, 12, 17);
        off.kind = CalendarKind::Off;
        off.name = QStringLiteral("停课");
        QVERIFY(cal.add(off).ok);
        app.engine().reloadtoday();
        QTRY_COMPARE(d->alarms.size(), 2);
        QCOMPARE(d->alarms.last(), at(2026, 12, 18, 7, 50));

        // The countdown runs out: the alarm is asked for again just before the power-off.
        const qsizetype before = d->journal.size();
        clock.advance(120000);
        QCOMPARE(d->journal.mid(before),
                 (QStringList{QStringLiteral("2026-12-18T07:50:00"), QStringLiteral("poweroff")}));
    }
};

QTEST_MAIN(TestWakeAlarm)
#include "test_wakealarm.moc"
