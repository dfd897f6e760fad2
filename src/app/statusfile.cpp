#include "app/statusfile.h"

#include "core/clock.h"
#include "core/settings.h"
#include "core/store.h"

#include <QDir>
#include <QFileInfo>

namespace vododa {

StatusFile::StatusFile(AppSettings &settings, Store &store, const Clock &clock,
                       TimerFactory &timers, HeardCheck *heard, QObject *parent)
    : QObject(parent)
    , settings_(settings)
    , store_(store)
    , clock_(clock)
    , heard_(heard)
    , minute_(timers.createTimer(this))
{
    report_.running = true;
    const QDate today = clock_.now().date();
    report_.today.date = today;
    report_.bells = BellTally::fromFolder(
        QDir(settings_.programFolder()).filePath(QStringLiteral("log")), today);
    if (heard_)
        connect(heard_, &HeardCheck::judged, this,
                [this](HeardCheck::Verdict verdict) { judged(verdict); });
    connect(minute_.get(), &BellTimer::tick, this, &StatusFile::refresh);
    minute_->setInterval(intervalMs);
    minute_->setEnabled(true);
    refresh();
}

StatusFile::~StatusFile()
{
    write(false);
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
    if (at.date() > report_.bells.date)
        startDay(at.date());
    report_.bells.add(at, verdict);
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
    const QDateTime now = clock_.now();
    if (now.date() != report_.bells.date)
        startDay(now.date());
    const QString from = sources(now.date());
    if (from != readFrom_ || (report_.next && report_.next->at <= now)) {
        // The bell clock never waits for the store.
        StoreWait noWait(store_, 0);
        Status::readPlan(report_, store_, settings_, now);
        readFrom_ = report_.problem.isEmpty() ? from : QString();
    }
    write(true);
}

QString StatusFile::sources(const QDate &date) const
{
    QString key = date.toString(Qt::ISODate);
    for (const QString &path : {settings_.storePath(), settings_.iniPath()}) {
        const QFileInfo f(path);
        key += QStringLiteral("|%1/%2").arg(f.lastModified().toMSecsSinceEpoch()).arg(f.size());
    }
    return key;
}

void StatusFile::write(bool up)
{
    Status::writeFile(path(), report_.prometheus(up));
}

} // namespace vododa
