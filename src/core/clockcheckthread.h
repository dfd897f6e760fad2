// Clock checks on a thread of their own: nothing of a check (its lookups, its sockets, the
// reading of its timestamps) runs on the thread of the windows and the bell clock, so a busy
// window neither delays a bell nor spoils a measurement. The reading comes back to this
// object's thread.
#pragma once

#include "core/clockcheck.h"

#include <QObject>
#include <QThread>

namespace vododa {

class ClockCheckThread : public QObject {
    Q_OBJECT
public:
    explicit ClockCheckThread(QObject *parent = nullptr);
    // Ends the thread; a check still running is dropped (its answer never comes).
    ~ClockCheckThread() override;

    // Starts a check of the servers on the thread; answered() follows once. False (nothing
    // started) while a check is still running.
    bool ask(const QList<TimeServer> &servers, int perServerMs = ClockCheck::perServerMs);
    bool busy() const { return busy_; }

signals:
    void answered(const vododa::ClockReading &reading);

private:
    QThread thread_;
    QObject *home_ = nullptr; // lives on the thread, the parent of its checks
    bool busy_ = false;
};

} // namespace vododa
