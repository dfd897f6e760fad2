// The running program's status for monitoring: log/vododa.prom in the program folder, and
// log/running.json, what --status reads from a running copy. Both are rewritten whole
// (atomically) every minute and whenever what they say changes (a verdict, a reload of today,
// the pause, a bell disabled, the next bell, a check of the clock); as the program ends,
// vododa.prom says vododa_up 0 and running.json goes. The plan, today and the next bell are the
// bell engine's: what this program will actually ring, the operator's day included. Today's counts
// start from what the day file holds at start (earlier runs of the day) and follow the verdicts.
#pragma once

#include "app/status.h"
#include "playback/heardcheck.h"

#include <QObject>
#include <memory>

namespace vododa {

class AppSettings;
class BellEngine;
class BellTimer;
class Clock;
class Store;
class TimerFactory;

class StatusFile : public QObject {
    Q_OBJECT
public:
    static constexpr int intervalMs = 60 * 1000;

    // heard may be null (no output check: no verdicts to count).
    StatusFile(AppSettings &settings, Store &store, const BellEngine &engine, const Clock &clock,
               TimerFactory &timers, HeardCheck *heard, QObject *parent = nullptr);
    ~StatusFile() override;

    QString path() const;
    QString runningStatePath() const;
    const StatusReport &report() const { return report_; }

    // Takes the plan, today and the next bell from the engine (the first bell after today
    // read from the store when none is left today, never waiting for a store another program
    // holds: then the last figures stay) and writes the files when anything in them changed.
    void refresh();
    // The clock as the last check found it.
    void setClock(const ClockStatus &clock);
    // Bells of today went by unrung (slept through, jumped over by the clock); their lines are
    // in the day file already or about to be.
    void missed(int count);

private:
    void judged(HeardCheck::Verdict verdict);
    void startDay(const QDate &date);
    void update(bool always);
    void write(bool up);
    // What the bells after today were read from: the date, the plan and the files' times and
    // sizes.
    QString sources(const QDate &date, const QString &plan) const;

    AppSettings &settings_;
    Store &store_;
    const BellEngine &engine_;
    const Clock &clock_;
    HeardCheck *heard_;
    std::unique_ptr<BellTimer> minute_;
    StatusReport report_;
    std::optional<ComingBell> after_; // the first bell after today
    QString afterFrom_;               // sources() when it was read
    QByteArray written_;              // the running state last written, without its time
};

} // namespace vododa
