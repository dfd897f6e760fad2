/*
 * Finds the first bell still to come across dates, read from the store without the running engine.
 * The constructor reads the calendar, the holidays and the plans once and builds the day rule only
 * when all three reads succeeded. next() walks the dates, lets the rule decide each date's plan
 * and weekday, and takes the first bell row whose time falls in the window; rows are read per plan
 * and weekday on first need and cached. nextBellIn() opens a program folder's data file read only,
 * runs one search, and turns a refused or failed read into a Chinese problem text.
 */
#include "engine/bellsahead.h"

#include "core/settings.h"
#include "core/timetext.h"
#include "engine/daytable.h"

#include <QDir>
#include <QFileInfo>

namespace vododa {

BellsAhead::BellsAhead(Store &store, QString activePlan)
    : store_(store)
    , activePlan_(std::move(activePlan))
{
    const QList<CalendarEntry> entries = store_.calendarEntries();
    noteOutcome();
    const QList<HolidayRow> holidays = store_.holidays();
    noteOutcome();
    const QStringList plans = store_.plans();
    noteOutcome();
    // When any of the three reads was refused, the rule stays empty, so next() returns nothing and
    // outcome() tells why.
    if (outcome_ == Store::Outcome::Done)
        rule_.emplace(entries, holidays, plans, activePlan_);
}

void BellsAhead::noteOutcome()
{
    // The first refusal stands: a store that could not be used is not made good by a later
    // read that found nothing.
    if (outcome_ == Store::Outcome::Done)
        outcome_ = store_.lastOutcome();
}

const QList<BellRow> &BellsAhead::bellsOf(const QString &plan, int weekday)
{
    // Plan and weekday joined by a newline ("A\n3") key the cache, so each pair is read once per
    // BellsAhead; a failed read is cached as well, but outcome_ then stops every search.
    const QString key = plan + QLatin1Char('\n') + QString::number(weekday);
    auto it = bells_.find(key);
    if (it == bells_.end()) {
        QList<BellRow> rows = store_.todaysBells(plan, weekday);
        noteOutcome();
        // The day table holds the first maxDayEntries rows in time order; the rest never ring.
        if (rows.size() > maxDayEntries)
            rows.resize(maxDayEntries);
        it = bells_.insert(key, rows);
    }
    return *it;
}

std::optional<ComingBell> BellsAhead::next(const QDateTime &from, int days)
{
    if (!rule_ || !from.isValid() || days <= 0)
        return std::nullopt;
    // The fraction is dropped so that from 08:05:00.400 still finds a bell at 08:05:00.
    const QDateTime start(from.date(),
                          QTime(from.time().hour(), from.time().minute(), from.time().second()));
    const QDateTime end = start.addDays(days);
    // The end date is included: from 08:00 with one day covers the rest of today and tomorrow up
    // to 08:00.
    for (QDate date = start.date(); date <= end.date(); date = date.addDays(1)) {
        const DayRun run = rule_->decide(date);
        if (run.ringsNone() || run.plan.isEmpty())
            continue;
        const QList<BellRow> &rows = bellsOf(run.plan, run.weekday);
        // After a refused read no later date's bell is offered, since a bell on an unread day
        // could come first.
        if (outcome_ != Store::Outcome::Done)
            return std::nullopt;
        for (const BellRow &row : rows) {
            const auto t = parseTimeText(row.playtime);
            if (!t)
                continue; // not a time: it never rings
            const QDateTime at(date, *t);
            // Rows before the start only occur on the first date, where they have already gone by.
            if (at < start)
                continue;
            // With the rows in time order, as the cut above keeps them, no later row or date can
            // fall inside the window.
            if (at >= end)
                return std::nullopt;
            return ComingBell{at, row.playname, run};
        }
    }
    return std::nullopt;
}

std::optional<ComingBell> nextBellIn(const QString &programFolder, const QDateTime &from, int days,
                                     QString *problem)
{
    AppSettings settings(programFolder);
    const QString plan = settings.ini().peek(QStringLiteral("当前计划"), QStringLiteral("name"));
    const QFileInfo folder(programFolder);
    if (!folder.isDir()) {
        if (problem)
            *problem = QStringLiteral("程序文件夹 %1 不是文件夹，无法读取数据文件。")
                           .arg(QDir::toNativeSeparators(programFolder));
        return std::nullopt;
    }
    const QFileInfo data(settings.storePath());
    // A missing file with no link leaves problem untouched: no bells and no error.
    if (!data.exists() && !data.isSymLink())
        return std::nullopt; // nothing stored, nothing rings
    // A dangling link does not exist but is a link, and lands here because it is neither a file
    // nor a folder.
    if (!data.isFile() && !data.isDir()) { // a pipe, a device, a link to nothing
        if (problem)
            *problem = QStringLiteral("数据文件 %1 不是普通文件，无法读取。")
                           .arg(QDir::toNativeSeparators(settings.storePath()));
        return std::nullopt;
    }
    Store store(settings.storePath());
    // A script may run beside a plan command that holds the store for a moment.
    store.setBusyWait(2000);
    QString why;
    if (!store.prepare(&why, Store::Access::ReadOnly)) {
        if (problem)
            *problem =
                why.isEmpty() ? QStringLiteral("无法读取数据文件 %1。").arg(store.path()) : why;
        return std::nullopt;
    }
    BellsAhead ahead(store, plan);
    auto bell = ahead.next(from, days);
    // Busy gets the store's own message; any other failure gets the generic text naming the file.
    if (ahead.outcome() != Store::Outcome::Done) {
        if (problem)
            *problem = ahead.outcome() == Store::Outcome::Busy
                ? store.busyMessage()
                : QStringLiteral("无法读取数据文件 %1。").arg(store.path());
        return std::nullopt;
    }
    return bell;
}

} // namespace vododa
