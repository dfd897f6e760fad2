/*
 * Keeps the running program's report_ current and writes it as log/vododa.prom and
 * log/running.json. The constructor seeds today's counts from the day file. update(true) then runs
 * once at once and again on every minute tick, writing whatever changed. Engine signals, verdicts,
 * clock checks and missed bells call refresh, which is update(false) and writes only when the
 * running-state text differs from the last one written. On destruction the prom file is written
 * with up 0 and running.json is removed.
 */
#include "app/statusfile.h"

#include "core/clock.h"
#include "core/settings.h"
#include "core/store.h"
#include "engine/bellengine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vododa {

StatusFile::StatusFile(AppSettings &settings, Store &store, const BellEngine &engine,
                       const Clock &clock, TimerFactory &timers, HeardCheck *heard,
                       QObject *parent)
    : QObject(parent)
    , settings_(settings)
    , store_(store)
    , engine_(engine)
    , clock_(clock)
    , heard_(heard)
    , minute_(timers.createTimer(this))
{
    // Marks every report this object writes as coming from a running program.
    report_.running = true;
    const QDate today = clock_.now().date();
    report_.today.date = today;
    report_.bells = BellTally::fromFolder(
        QDir(settings_.programFolder()).filePath(QStringLiteral("log")), today);
    if (heard_)
        connect(heard_, &HeardCheck::judged, this,
                [this](HeardCheck::Verdict verdict) { judged(verdict); });
    connect(minute_.get(), &BellTimer::tick, this, [this] { update(true); });
    minute_->setInterval(intervalMs);
    minute_->setEnabled(true);
    // What the engine will ring next changes with a reload, the pause, a chosen weekday, a
    // bell disabled or rung.
    connect(&engine_, &BellEngine::dayLoaded, this, &StatusFile::refresh);
    connect(&engine_, &BellEngine::displayChanged, this, &StatusFile::refresh);
    connect(&engine_, &BellEngine::gridCellChanged, this, &StatusFile::refresh);
    connect(&engine_, &BellEngine::gridScrolled, this, &StatusFile::refresh);
    // The first write happens here, so both files exist as soon as the object is built.
    update(true);
}

StatusFile::~StatusFile()
{
    // write(false) writes only the prom file; running.json is then removed, so --status finds no
    // state and reads the files instead.
    write(false);
    QFile::remove(runningStatePath());
}

QString StatusFile::runningStatePath() const
{
    return Status::runningStatePath(settings_.programFolder());
}

QString StatusFile::path() const
{
    return QDir(settings_.programFolder()).filePath(QStringLiteral("log/vododa.prom"));
}

void StatusFile::startDay(const QDate &date)
{
    report_.bells = BellTally();
    report_.bells.date = date;
}

void StatusFile::judged(HeardCheck::Verdict verdict)
{
    const QDateTime at = heard_->judgedBellAt();
    // A verdict dated after the tally's date starts a fresh tally; one dated earlier is still
    // added to the current tally.
    if (at.date() > report_.bells.date)
        startDay(at.date());
    report_.bells.add(at, verdict);
    refresh();
}

void StatusFile::setClock(const ClockStatus &clock)
{
    report_.clock = clock;
    refresh();
}

void StatusFile::missed(int count)
{
    const QDate today = clock_.now().date();
    if (today != report_.bells.date)
        startDay(today);
    report_.bells.missed += count;
    refresh();
}

void StatusFile::refresh()
{
    update(false);
}

void StatusFile::update(bool always)
{
    const QDateTime now = clock_.now();
    // At the first update after midnight the counts restart from zero, not from the day file.
    if (now.date() != report_.bells.date)
        startDay(now.date());
    report_.plan = engine_.plan();
    report_.today = engine_.dayRun();
    // Falls back to now's date when the engine has no valid day.
    if (!report_.today.date.isValid())
        report_.today.date = now.date();
    report_.mode = engine_.paused()          ? QStringLiteral("paused")
                   : engine_.chosenWeekday() > 0 ? QStringLiteral("weekday")
                                                 : QStringLiteral("normal");
    // A chosen weekday is capped at 7.
    if (engine_.chosenWeekday() > 0)
        report_.today.weekday = qMin(engine_.chosenWeekday(), 7);
    report_.next = engine_.nextToRing();
    if (report_.next) {
        report_.problem.clear();
    } else {
        const QString from = sources(now.date(), report_.plan);
        // The first bell after today is read again only when sources() changed; afterFrom_ changes
        // only on a successful read, so a failed read is tried again at the next update.
        if (from != afterFrom_) {
            // The bell clock never waits for the store.
            StoreWait noWait(store_, 0);
            BellsAhead ahead(store_, report_.plan);
            // Searches from midnight at the start of tomorrow.
            const auto after = ahead.next(QDateTime(now.date().addDays(1), QTime(0, 0)));
            if (ahead.outcome() == Store::Outcome::Done) {
                after_ = after;
                afterFrom_ = from;
                report_.problem.clear();
            } else {
                report_.problem = store_.lastBusy() ? store_.busyMessage()
                                                    : QStringLiteral("无法读取数据文件 %1。")
                                                          .arg(settings_.storePath());
            }
        }
        // After a failed read, the after_ from the last successful read stays.
        report_.next = after_;
    }
    // The state is built with an invalid time so that two states differing only in when they were
    // written compare equal.
    const QByteArray state = Status::runningStateText(report_, QDateTime());
    // Minute ticks always write, so "written" advances every 60 s, within the 150 s that --status
    // allows.
    if (!always && state == written_)
        return;
    written_ = state;
    write(true);
}

QString StatusFile::sources(const QDate &date, const QString &plan) const
{
    // For example, an ISO date, the 0x1f separator and the plan, then "|mtime-ms/size" for the
    // store and then for bell.ini; any change in either file's time or size alters the key.
    QString key = date.toString(Qt::ISODate) + QChar(0x1f) + plan;
    for (const QString &path : {settings_.storePath(), settings_.iniPath()}) {
        const QFileInfo f(path);
        key += QStringLiteral("|%1/%2").arg(f.lastModified().toMSecsSinceEpoch()).arg(f.size());
    }
    return key;
}

void StatusFile::write(bool up)
{
    // The results of writeFile are not checked; a file that cannot be written keeps its old
    // contents.
    Status::writeFile(path(), report_.prometheus(up));
    if (up)
        Status::writeFile(runningStatePath(), Status::runningStateText(report_, clock_.now()));
}

} // namespace vododa
