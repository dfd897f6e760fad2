/*
 * Keeps a Linux PC awake by asking, over D-Bus and without blocking, for a logind inhibitor lock
 * and for a desktop service's inhibition. hold() bumps generation_, sets waiting_ to 2 and starts
 * one logind request and a walk down Desktops. Each answer lowers waiting_ and calls settle(),
 * which publishes "held" or "unavailable" once both answers are in. An answer tagged with an older
 * generation is dropped or given back, so release() or a newer hold() always wins over late
 * replies. A separate delay lock lets prepareForSleep emit aboutToSleep and keep the sleep waiting
 * until sleepReady() closes it.
 */
#include "settings/linuxawake.h"

#include "settings/dbusanswer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <functional>

namespace vododa {

namespace {

// How long the system and the desktop may take to answer.
constexpr int AnswerMs = 5000;
// What is held off: suspend and idle (the screen may still blank and lock).
constexpr quint32 SuspendAndIdle = 4 | 8;

// Where one desktop inhibition service lives on the session bus. kind is what desktopKind_ stores
// and what giveBack matches on.
struct DesktopService {
    const char *kind;
    const char *service;
    const char *path;
    const char *interface;
};

// In the order tried.
const DesktopService Desktops[] = {
    {"portal", "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
     "org.freedesktop.portal.Inhibit"},
    {"gnome", "org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager"},
    {"freedesktop", "org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
     "org.freedesktop.PowerManagement.Inhibit"},
};

QString logindRefusal(const QDBusError &error)
{
    // Both "no service" and "bus gone" are reported as logind missing; timeouts report the wait in
    // whole seconds (5 with AnswerMs 5000).
    if (error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::Disconnected)
        return QStringLiteral("系统没有登录管理服务（logind）");
    if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout)
        return QStringLiteral("登录管理服务在%1秒内没有答复").arg(AnswerMs / 1000);
    return QStringLiteral("登录管理服务拒绝了请求（%1：%2）").arg(error.name(), error.message());
}

// Gives a desktop's lock back; nothing waits for the answer.
void giveBack(const QString &kind, const QString &handle, quint32 cookie)
{
    // Only the entry whose kind matches is used, so each lock goes back to the service that gave
    // it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    for (const DesktopService &d : Desktops) {
        if (kind != QLatin1String(d.kind))
            continue;
        QDBusMessage m;
        // A portal inhibition is ended by closing the Request object at the handle path it
        // returned; the other two take the cookie, and their method names differ only in case.
        if (kind == QLatin1String("portal")) {
            m = QDBusMessage::createMethodCall(QString::fromLatin1(d.service), handle,
                                               QStringLiteral("org.freedesktop.portal.Request"),
                                               QStringLiteral("Close"));
        } else {
            m = QDBusMessage::createMethodCall(
                QString::fromLatin1(d.service), QString::fromLatin1(d.path),
                QString::fromLatin1(d.interface),
                kind == QLatin1String("gnome") ? QStringLiteral("Uninhibit")
                                               : QStringLiteral("UnInhibit"));
            m << cookie;
        }
        bus.asyncCall(m, AnswerMs);
    }
}

} // namespace

LinuxAwake::LinuxAwake(QObject *parent)
    : AwakeHolder(parent)
{
    // The connection uses the name-based SLOT form, so prepareForSleep must stay a slot with a
    // bool argument.
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(prepareForSleep(bool)));
}

LinuxAwake::~LinuxAwake()
{
    // Releasing on destruction closes both descriptors and gives back any desktop lock before the
    // object goes.
    release();
}

void LinuxAwake::hold(const QString &why)
{
    // Each hold starts a new generation and waits for two answers, one from logind and one from
    // the desktop walk.
    ++generation_;
    wanted_ = true;
    waiting_ = 2;
    askLogind(why);
    askDesktop(why, 0);
    // The delay lock is asked for only once until release() or sleepReady() clears delayAsked_.
    if (!delayAsked_)
        askDelay();
}

void LinuxAwake::release()
{
    ++generation_;
    // Something counts as held if a hold is still wanted or either lock is still open.
    const bool had = wanted_ || logindFd_.isValid() || !desktopKind_.isEmpty();
    wanted_ = false;
    waiting_ = 0;
    logindFd_ = QDBusUnixFileDescriptor(); // closing it gives logind's lock back
    delayFd_ = QDBusUnixFileDescriptor();
    delayAsked_ = false;
    dropDesktop();
    logindProblem_.clear();
    // A release with nothing held and the state already "released" emits nothing, so repeated
    // releases stay quiet.
    if (had || state_ != QLatin1String("released")) {
        state_ = QStringLiteral("released");
        emit stateChanged(state_);
    }
}

void LinuxAwake::askLogind(const QString &why)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // The generation is captured now, so an answer that arrives after release() or a newer hold()
    // can be recognised and ignored.
    const quint64 asked = generation_;
    if (!bus.isConnected()) {
        logindProblem_ = QStringLiteral("无法连接系统消息总线");
        // A missing system bus still counts as logind's answer; otherwise waiting_ would never
        // reach zero.
        --waiting_;
        settle();
        return;
    }
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // The arguments are: what is inhibited, who asks, why, and the mode; "block" refuses the sleep
    // outright.
    m << QStringLiteral("sleep:idle") << who() << why << QStringLiteral("block");
    whenAnswered(bus.asyncCall(m, AnswerMs), this, [this, asked](const QDBusPendingCall &call) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = call;
        if (asked != generation_)
            return; // given back, or asked anew meanwhile: its descriptor closes here
        if (reply.isError() || !reply.value().isValid()) {
            logindProblem_ = reply.isError() ? logindRefusal(reply.error())
                                             : QStringLiteral("登录管理服务没有给出锁");
            // A lock taken for an earlier reason still holds the PC awake.
        } else {
            logindFd_ = reply.value(); // the earlier one (another reason) closes
            logindProblem_.clear();
        }
        --waiting_;
        settle();
    });
}

void LinuxAwake::askDelay()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // delayAsked_ is set before any answer arrives, so a hold() made meanwhile does not ask a
    // second time.
    delayAsked_ = true;
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // Mode "delay" does not stop the sleep; it only makes logind wait while the descriptor is
    // open.
    m << QStringLiteral("sleep") << who() << QStringLiteral("记下睡眠并设定唤醒时间")
      << QStringLiteral("delay");
    whenAnswered(bus.asyncCall(m, AnswerMs), this, [this](const QDBusPendingCall &call) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = call;
        // Without it a sleep is still seen, only not beforehand: nothing more is said. An
        // answer that comes after the locks were given back closes here.
        if (wanted_ && !reply.isError() && reply.value().isValid())
            delayFd_ = reply.value();
    });
}

// logind sends true just before sleeping and false after waking.
void LinuxAwake::prepareForSleep(bool start)
{
    if (!start) {
        // Awake again: the moment before the next sleep is held once more.
        if (wanted_ && !delayAsked_)
            askDelay();
        emit resumed();
        return;
    }
    // When nothing is wanted, the delay lock is let go at once and no aboutToSleep is emitted.
    if (!wanted_) {
        sleepReady();
        return;
    }
    // The delay descriptor stays open until a listener calls sleepReady.
    emit aboutToSleep();
}

void LinuxAwake::sleepReady()
{
    delayFd_ = QDBusUnixFileDescriptor(); // logind goes on with the sleep
    delayAsked_ = false;
}

void LinuxAwake::askDesktop(const QString &why, int step)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const quint64 asked = generation_;
    // Running past the last entry counts as the desktop's answer, the same as having no session
    // bus.
    if (!bus.isConnected() || step >= int(std::size(Desktops))) {
        --waiting_; // no desktop service: the desktop has no idle sleep of its own to hold off
        settle();
        return;
    }
    const DesktopService &d = Desktops[step];
    QDBusMessage m = QDBusMessage::createMethodCall(
        QString::fromLatin1(d.service), QString::fromLatin1(d.path),
        QString::fromLatin1(d.interface), QStringLiteral("Inhibit"));
    const QString kind = QString::fromLatin1(d.kind);
    // Each service takes its own argument list; the portal's first argument, the window, is left
    // empty.
    if (kind == QLatin1String("portal"))
        m << QString() << SuspendAndIdle << QVariantMap{{QStringLiteral("reason"), why}};
    else if (kind == QLatin1String("gnome"))
        m << QStringLiteral("vododa") << quint32(0) << why << SuspendAndIdle;
    else
        m << who() << why;
    whenAnswered(bus.asyncCall(m, AnswerMs), this,
                 [this, asked, why, step, kind](const QDBusPendingCall &call) {
                     // An answer counts only if it is a reply with at least one argument: the
                     // portal's handle or the other services' cookie.
                     const QDBusMessage reply = QDBusPendingCall(call).reply();
                     const bool ok = reply.type() == QDBusMessage::ReplyMessage &&
                         !reply.arguments().isEmpty();
                     if (asked != generation_) {
                         // A late success is given back at once, using the handle or cookie it
                         // carries.
                         if (ok) // given back, or asked anew meanwhile
                             giveBack(kind, kind == QLatin1String("portal")
                                          ? qvariant_cast<QDBusObjectPath>(reply.arguments().at(0)).path()
                                          : QString(),
                                      reply.arguments().at(0).toUInt());
                         return;
                     }
                     if (!ok) {
                         // A refusal or error moves on to the next service; waiting_ stays as it
                         // is until the walk ends.
                         askDesktop(why, step + 1);
                         return;
                     }
                     dropDesktop(); // the lock of an earlier reason
                     desktopKind_ = kind;
                     if (kind == QLatin1String("portal"))
                         portalHandle_ =
                             qvariant_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
                     else
                         cookie_ = reply.arguments().at(0).toUInt();
                     --waiting_;
                     settle();
                 });
}

void LinuxAwake::dropDesktop()
{
    if (desktopKind_.isEmpty())
        return;
    giveBack(desktopKind_, portalHandle_, cookie_);
    desktopKind_.clear();
    portalHandle_.clear();
    cookie_ = 0;
}

void LinuxAwake::settle()
{
    // Nothing is published while a newer answer is still due or after release(); release() sets
    // the state itself.
    if (!wanted_ || waiting_ > 0)
        return;
    QString now;
    // Either lock alone counts as held. For example, logind refused but the portal accepted gives
    // "held", and the logind problem is still reported below.
    if (logindFd_.isValid() || !desktopKind_.isEmpty()) {
        now = QStringLiteral("held");
    } else {
        now = QStringLiteral("unavailable: ") + logindProblem_;
    }
    if (!logindProblem_.isEmpty())
        say(QStringLiteral("无法阻止电脑睡眠：%1").arg(logindProblem_));
    if (now != state_) {
        state_ = now;
        emit stateChanged(state_);
    }
}

void LinuxAwake::say(const QString &text)
{
    // said_ only grows here, so each distinct problem text is emitted once for the object's life.
    if (said_.contains(text))
        return;
    said_.insert(text);
    emit problem(text);
}

} // namespace vododa
