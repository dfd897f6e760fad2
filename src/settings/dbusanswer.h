// Waiting for a D-Bus answer without blocking: the Linux backends' one way to do it.
#pragma once

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QObject>

#include <functional>

namespace vododa {

// Runs `then` from the event loop once the call is answered or its wait is over; the watcher
// belongs to `owner`, so that nothing runs after the owner is gone.
inline void whenAnswered(const QDBusPendingCall &call, QObject *owner,
                         std::function<void(const QDBusPendingCall &)> then)
{
    auto *watcher = new QDBusPendingCallWatcher(call, owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                     [then = std::move(then)](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         then(*w);
                     });
}

} // namespace vododa
