#include "core/clockcheckthread.h"

namespace vododa {

ClockCheckThread::ClockCheckThread(QObject *parent)
    : QObject(parent)
    , home_(new QObject)
{
    qRegisterMetaType<ClockReading>();
    thread_.setObjectName(QStringLiteral("clock check"));
    home_->moveToThread(&thread_);
    // Deleted on the thread as it ends, with any check still running.
    connect(&thread_, &QThread::finished, home_, &QObject::deleteLater);
    thread_.start();
}

ClockCheckThread::~ClockCheckThread()
{
    // The thread never blocks (lookups run on Qt's lookup threads), so it ends at once.
    thread_.quit();
    thread_.wait();
}

bool ClockCheckThread::ask(const QList<TimeServer> &servers, int perServerMs)
{
    if (busy_)
        return false;
    busy_ = true;
    QObject *home = home_;
    QMetaObject::invokeMethod(home, [this, home, servers, perServerMs] {
        auto *check = new ClockCheck(servers, perServerMs, home);
        // Queued to this object's thread; dropped if this object is gone by then.
        connect(check, &ClockCheck::finished, this, [this](const ClockReading &reading) {
            busy_ = false;
            emit answered(reading);
        });
        connect(check, &ClockCheck::finished, check, &QObject::deleteLater);
        check->start();
    });
    return true;
}

} // namespace vododa
