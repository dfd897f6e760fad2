/*
 * Builds the bell engine's test bench: the constructor makes the folder, settings, store and log
 * on the virtual clock, and addBell and addHoliday fill the store. startEngine comes last,
 * creating the engine with the recorders attached; stateColumn and logLines read what it produced.
 */
#include "support/enginefixture.h"

#include <QTest>

namespace vododa::test {

QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

EngineFixture::EngineFixture(const QDateTime &start, const QString &planName)
    : plan(planName)
    , clock(start)
{
    settings = std::make_unique<AppSettings>(dir.path());
    settings->ensureDefaultIni();
    // The active plan goes into bell.ini before the read calls below.
    settings->ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"), plan);
    settings->readStartupOptions();
    settings->readHangfire();
    settings->loadbells();
    store = std::make_unique<Store>(settings->storePath());
    QString error;
    if (!store->prepare(&error))
        qFatal("store: %s", qPrintable(error));
    if (!plan.isEmpty())
        store->addPlan(plan);
    log = std::make_unique<LogBook>(clock);
}

void EngineFixture::addBell(const QString &time, const QString &target, const QString &endtime,
                            int volume, const QString &weekdays, const QString &zoneMask,
                            const QString &planName)
{
    BellRow row;
    // An empty planName puts the bell in the fixture's own plan.
    row.plan = planName.isEmpty() ? plan : planName;
    row.playtime = time;
    row.playname = target;
    row.endtime = endtime;
    row.endtimeNull = endtime.isEmpty();
    row.volu = volume;
    for (int i = 0; i < 7; ++i)
        row.xq[i] = weekdays.at(i) == QLatin1Char('1') ? QStringLiteral("是") : QStringLiteral("否");
    row.playqu = zoneMask;
    row.playquNull = zoneMask.isEmpty();
    // On failure QVERIFY records it and returns from addBell only; the calling test goes on.
    QVERIFY(store->addPoint(row));
}

void EngineFixture::addHoliday(const QString &name, const QString &from, const QString &to)
{
    QVERIFY(store->addHoliday({0, name, from, to}));
}

BellEngine &EngineFixture::startEngine()
{
    settings->readHangfire();
    engine = std::make_unique<BellEngine>(*settings, *store, *log, clock, clock);
    // The recorders are set before start(), so they are in place for anything start-up asks of
    // them.
    engine->setSounder(&sounder);
    engine->setEndOfDay(&endOfDay);
    engine->setZoneSwitch(&zones);
    engine->start();
    return *engine;
}

QStringList EngineFixture::stateColumn() const
{
    QStringList out;
    const TodayGrid &g = engine->grid();
    // Row 0 is skipped and column 1 holds the state; e.g. 3 entries in a 10-row grid give rows 1
    // to 3.
    for (int r = 1; r <= engine->daytable().size() && r < g.rows; ++r)
        out << g.cells.at(r).at(1).text;
    return out;
}

QStringList EngineFixture::logLines() const
{
    QStringList lines = log->text().split(QStringLiteral("\r\n"));
    // "a\r\nb\r\n" splits into "a", "b" and an empty piece, which is dropped; empty text gives an
    // empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace vododa::test
