// The running program's status for monitoring: log/vododa.prom in the program folder,
// rewritten whole (atomically) every minute, after each bell's verdict and when the date
// changes, and with vododa_up 0 when the program ends. Today's counts start from what the
// day file holds at start (earlier runs of the day) and follow the verdicts as they come.
#pragma once

#include "app/status.h"
#include "playback/heardcheck.h"

#include <QObject>
#include <memory>

namespace vododa {

class AppSettings;
class BellTimer;
class Clock;
class Store;
class TimerFactory;

class StatusFile : public QObject {
    Q_OBJECT
public:
    static constexpr int intervalMs = 60 * 1000;

    // heard may be null (no output check: no verdicts to count).
    StatusFile(AppSettings &settings, Store &store, const Clock &clock, TimerFactory &timers,
               HeardCheck *heard, QObject *parent = nullptr);
    ~StatusFile() override;

    QString path() const;
    const StatusReport &report() const { return report_; }

    // Reads the plan, today and the next bell anew when something they come from may have
    // changed (the date, data.dat, bell.ini, the next bell's time has come), never waiting
    // for a store another program holds (then the last figures stay), and writes the file.
    void refresh();
    // Bells of today went by unrung (slept through, jumped over by the clock); their lines are
    // in the day file already or about to be.
    void missed(int count);

private:
    void judged(HeardCheck::Verdict verdict);
    void startDay(const QDate &date);
    void write(bool up);
    // What the plan, today and the next bell were read from: the date and the files' times
    // and sizes.
    QString sources(const QDate &date) const;

    AppSettings &settings_;
    Store &store_;
    const Clock &clock_;
    HeardCheck *heard_;
    std::unique_ptr<BellTimer> minute_;
    StatusReport report_;
    QString readFrom_; // sources() when they were last read whole
};

} // namespace vododa
