/*
 * Asks the timedate1 service on the system D-Bus whether the clock is NTP-synchronized, either
 * with the answer posted to a callback or by blocking for a direct result. Both paths send the
 * same Properties.Get call and read its reply through answerOf, so an error, a timeout or an odd
 * reply becomes an empty optional.
 */
#include "settings/timesync.h"

#include "settings/dbusanswer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QTimer>

namespace vododa {

namespace {

QDBusMessage question()
{
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    m << QStringLiteral("org.freedesktop.timedate1") << QStringLiteral("NTPSynchronized");
    return m;
}

// Empty for an error reply (a timeout included), a reply without arguments, or a value that is not
// a bool; Get wraps the property in a D-Bus variant, hence the unwrapping.
std::optional<bool> answerOf(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
    if (value.metaType().id() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

} // namespace

void askTimeSynchronized(QObject *context, SynchronizedAnswer answered, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without a system bus the empty answer still goes through the event loop, so callers see the
    // same asynchronous order; the timer is tied to context and does not fire once it is gone.
    if (!bus.isConnected()) {
        QTimer::singleShot(0, context,
                           [answered = std::move(answered)] { answered(std::nullopt); });
        return;
    }
    whenAnswered(bus.asyncCall(question(), timeoutMs), context,
                 [answered = std::move(answered)](const QDBusPendingCall &call) {
                     answered(answerOf(call.reply()));
                 });
}

std::optional<bool> timeSynchronizedNow(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    return answerOf(bus.call(question(), QDBus::Block, timeoutMs));
}

} // namespace vododa
