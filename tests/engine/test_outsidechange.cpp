// Today's table rebuilt while the program runs, in virtual time: after another program changed
// data.dat or bell.ini, and after the program's own edits. The table is rebuilt only when it
// differs; the operator's day stays (a bell disabled for today, the pause, a chosen weekday);
// nothing rings twice; one log line says what changed.
#include "core/schoolcalendar.h"
#include "support/enginefixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace vododa;
using namespace vododa::test;
using namespace Qt::StringLiterals;

namespace {

// 7 September 2026 is a Monday.
struct Day {
    Day()
        : f(at(2026, 9, 7, 12, 0))
    {
        f.addBell(u"12:05:00"_s, u"a.wav"_s);
        f.addBell(u"12:13:00"_s, u"b.wav"_s);
        f.startEngine();
    }
    QStringList rung() const
    {
        QStringList out;
        for (const auto &c : f.sounder.calls)
            out << c.at.time().toString(u"H:mm:ss"_s) + u' ' + c.target;
        return out;
    }
    int reloadLines() const
    {
        int n = 0;
        for (const QString &l : f.logLines())
            n += l.contains(u"已被其他程序修改"_s) ? 1 : 0;
        return n;
    }
    BellRow point(const QString &time, const QString &target) const
    {
        BellRow p;
        p.plan = f.plan;
        p.playtime = time;
        p.playname = target;
        p.volu = 100;
        p.xq.fill(u"是"_s);
        return p;
    }
    EngineFixture f;
};

} // namespace

class TestOutsideChange : public QObject {
    Q_OBJECT
private slots:
    void unchangedStoreReloadsNothing()
    {
        Day d;
        QSignalSpy grids(d.f.engine.get(), &BellEngine::gridChanged);
        // A write that leaves today's bells as they are (loudness figures, another day).
        BellRow never = d.point(u"9:00:00"_s, u"x.wav"_s);
        never.xq.fill(u"否"_s);
        QVERIFY(d.f.store->addPoint(never));
        QCOMPARE(d.f.engine->reloadIfChanged(u"数据文件"_s), std::optional<bool>(false));
        QCOMPARE(grids.count(), 0);
        QCOMPARE(d.reloadLines(), 0);
    }

    void anAddedBellRingsAndADisabledOneStaysDisabled()
    {
        Day d;
        // The operator disables the 12:05 bell for today.
        d.f.engine->gridClicked(1, 1);
        QCOMPARE(d.f.stateColumn().value(0), u"禁播"_s);
        // Another program adds a bell at 12:08.
        QVERIFY(d.f.store->addPoint(d.point(u"12:08:00"_s, u"new.wav"_s)));
        QCOMPARE(d.f.engine->reloadIfChanged(u"数据文件"_s), std::optional<bool>(true));
        QVERIFY(d.f.logLines().last().endsWith(
            u"数据文件已被其他程序修改，今天的铃声已重新载入（新增 1 个，删除 0 个）"_s));
        QCOMPARE(d.f.stateColumn().mid(0, 3), (QStringList{u"禁播"_s, u"待播"_s, u"待播"_s}));
        d.f.clock.advanceTo(at(2026, 9, 7, 12, 14));
        QCOMPARE(d.rung(), (QStringList{u"12:08:00 new.wav"_s, u"12:13:00 b.wav"_s}));
    }

    void ownEditsKeepTheDisabledBell()
    {
        // A calendar entry for another date reloads today's bells: the bell disabled today
        // stays disabled.
        Day d;
        d.f.engine->gridClicked(1, 1);
        CalendarEntry e;
        e.first = QDate(2026, 12, 30);
        e.last = e.first;
        e.kind = CalendarKind::Off;
        e.name = u"停电"_s;
        QCOMPARE(d.f.store->writeCalendar({e}), Store::CalendarWrite::Done);
        d.f.engine->reloadtoday();
        d.f.clock.advanceTo(at(2026, 9, 7, 12, 14));
        QCOMPARE(d.rung(), QStringList{u"12:13:00 b.wav"_s});
    }

    void theOperatorsModeStays_data()
    {
        QTest::addColumn<int>("mode"); // as the menu sets it: 1 pause, 4 Tuesday's bells
        QTest::newRow("paused") << 1;
        QTest::newRow("Tuesday's bells") << 4;
    }
    void theOperatorsModeStays()
    {
        QFETCH(int, mode);
        Day d;
        d.f.addBell(u"12:10:00"_s, u"tue.wav"_s, QString(), 100, u"0010000"_s);
        d.f.engine->setmode(mode);
        const QString status = d.f.engine->statusText();
        QVERIFY(d.f.store->addPoint(d.point(u"12:08:00"_s, u"new.wav"_s)));
        QCOMPARE(d.f.engine->reloadIfChanged(u"数据文件"_s), std::optional<bool>(true));
        QCOMPARE(d.f.engine->statusText(), status);
        QCOMPARE(d.f.engine->pauseChecked(), mode == 1);
        d.f.clock.advanceTo(at(2026, 9, 7, 12, 14));
        if (mode == 1)
            QVERIFY(d.rung().isEmpty());
        else
            QCOMPARE(d.rung(), (QStringList{u"12:05:00 a.wav"_s, u"12:08:00 new.wav"_s,
                                            u"12:10:00 tue.wav"_s, u"12:13:00 b.wav"_s}));
    }

    void aRebuildDuringTheLeadTimeRingsTheBellOnce()
    {
        // The 12:13 bell is requested at 12:12:57; a bell added before it moves its row.
        Day d;
        d.f.clock.advanceTo(at(2026, 9, 7, 12, 12, 58));
        QVERIFY(d.f.store->addPoint(d.point(u"12:10:00"_s, u"new.wav"_s)));
        QCOMPARE(d.f.engine->reloadIfChanged(u"数据文件"_s), std::optional<bool>(true));
        d.f.clock.advanceTo(at(2026, 9, 7, 12, 14));
        QCOMPARE(d.rung(), (QStringList{u"12:05:00 a.wav"_s, u"12:13:00 b.wav"_s}));
        QCOMPARE(d.f.sounder.calls.last().index, 3); // its row in the table rebuilt
    }

    void aRungBellIsNotRungAgainAndARemovedOneIsSaid()
    {
        Day d;
        d.f.clock.advanceTo(at(2026, 9, 7, 12, 6));
        QCOMPARE(d.rung(), QStringList{u"12:05:00 a.wav"_s});
        d.f.engine->markPlayed(1); // as the ringer does once it sounds
        QVERIFY(d.f.store->deletePoint(d.f.plan, u"12:13:00"_s, u"b.wav"_s));
        QCOMPARE(d.f.engine->reloadIfChanged(u"数据文件"_s), std::optional<bool>(true));
        QVERIFY(d.f.logLines().last().endsWith(u"（新增 0 个，删除 1 个）"_s));
        QCOMPARE(d.f.stateColumn().value(0), u"已播"_s);
        d.f.clock.advanceTo(at(2026, 9, 7, 12, 20));
        QCOMPARE(d.rung(), QStringList{u"12:05:00 a.wav"_s});
    }
};

QTEST_GUILESS_MAIN(TestOutsideChange)
#include "test_outsidechange.moc"
