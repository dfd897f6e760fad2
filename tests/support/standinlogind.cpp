/*
 * Runs a private dbus-daemon and, on it, a virtual object that answers the login manager's Manager
 * interface the way a test sets it up. PrivateBus writes an open bus configuration into its
 * temporary folder, starts the daemon as a child process and takes the bus address from the
 * daemon's first line of output. PrivateBus::serves() compares bus ids to tell whether a
 * connection reaches that daemon. StandInLogind connects under one fixed connection name,
 * registers itself at the manager path and owns the service name. handleMessage() records each
 * call in `calls` and answers from the public fields. Inhibit hands out the write end of a pipe
 * and keeps the read end, so lockHeld() can poll it to see whether the program has closed its
 * copy.
 */
#include "support/standinlogind.h"

#include <QDBusUnixFileDescriptor>

#include <poll.h>
#include <unistd.h>

#include <QDBusMessage>
#include <QFile>
#include <QStandardPaths>

namespace vododa::test {

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString manager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

PrivateBus::PrivateBus()
{
    // Without the executable the constructor returns early, with address_ empty and problem_ set;
    // serves() then answers false.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        problem_ = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    // Anyone may connect, own any name and call anything: the bus serves this test alone.
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) {
        problem_ = QStringLiteral("cannot write ") + config;
        return;
    }
    // %1 becomes the temporary folder, so the daemon's socket is created under dir_.
    f.write(
        QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <listen>unix:dir=%1</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow user=\"*\"/>\n"
            "    <allow own=\"*\"/>\n"
            "    <allow send_destination=\"*\"/>\n"
            "    <allow receive_sender=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n")
            .arg(dir_.path())
            .toUtf8());
    f.close();
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    // --nofork keeps the daemon a child QProcess that the destructor can stop, and --print-address
    // writes the address to standard output.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address"),
                   QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
    // The address is the daemon's first line, written once it listens.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(60000)) { }
    // If the wait timed out or the daemon exited, nothing starting with "unix:" is read, and
    // problem_ gets the daemon's standard error.
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (!address_.startsWith(QLatin1String("unix:"))) {
        problem_ = QStringLiteral("dbus-daemon gave no address: ") +
            QString::fromUtf8(daemon_.readAllStandardError());
        address_.clear();
    }
}

PrivateBus::~PrivateBus()
{
    // Asks the daemon to end first and kills it only after 10 s; the second wait collects the
    // killed process.
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(10000))
            daemon_.kill();
        daemon_.waitForFinished(10000);
    }
}

bool PrivateBus::serves(const QDBusConnection &connection) const
{
    // The daemon's id, asked of the connection and of one made to this daemon's address.
    const auto busId = [](const QDBusConnection &c) {
        // An unconnected connection or a failed GetId call gives an empty id.
        if (!c.isConnected())
            return QString();
        const QDBusMessage reply = c.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            ? reply.arguments().constFirst().toString()
            : QString();
    };
    if (address_.isEmpty())
        return false;
    const QString ours =
        busId(QDBusConnection::connectToBus(address_, QStringLiteral("probe ") + address_));
    // `ours` is checked for emptiness first, so two failed lookups do not count as a match.
    return !ours.isEmpty() && busId(connection) == ours;
}

bool StandInLogind::start(const QString &address)
{
    // stop() and prepareForSleep() reach this connection again through the same connectionName.
    QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
    if (!bus.isConnected())
        return false;
    // The two flags let start() be called again after stop(): the object stays registered and only
    // the service name is taken again.
    if (!objectRegistered_)
        objectRegistered_ = bus.registerVirtualObject(path, this);
    if (!serviceOwned_)
        serviceOwned_ = bus.registerService(service);
    return objectRegistered_ && serviceOwned_;
}

void StandInLogind::stop()
{
    if (serviceOwned_)
        QDBusConnection(connectionName).unregisterService(service);
    serviceOwned_ = false;
}

bool StandInLogind::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.interface() != manager)
        return false;
    const QString member = message.member();
    if (member == QLatin1String("CanPowerOff") || member == QLatin1String("CanReboot")) {
        calls << member;
        // With `can` empty no reply is sent, so the caller gets no answer to its call.
        if (!can.isEmpty())
            connection.send(message.createReply(can));
        return true;
    }
    if (member == QLatin1String("Inhibit")) {
        // Each argument is joined with spaces, e.g. ("sleep", "app", "why", "delay") is recorded
        // as "Inhibit sleep app why delay".
        QStringList words{member};
        for (const QVariant &a : message.arguments())
            words << a.toString();
        calls << words.join(u' ');
        if (!inhibitError.isEmpty()) {
            connection.send(message.createErrorReply(inhibitError, errorMessage));
            return true;
        }
        // ends[0] is the read end kept here; ends[1] is the write end that goes out as the lock.
        int ends[2];
        if (::pipe(ends) != 0) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                     QStringLiteral("pipe")));
            return true;
        }
        // lockEnds_ and lockModes_ are appended together, so index i names the same lock in both;
        // the mode is the fourth argument.
        lockEnds_ << ends[0];
        lockModes_ << message.arguments().value(3).toString();
        {
            const QDBusUnixFileDescriptor given(ends[1]); // a copy of its own
            ::close(ends[1]);
            // ends[1] is closed here, so once every copy of the write end is closed, including the
            // one sent to the program, lockHeld() sees end-of-file.
            connection.send(message.createReply(QVariant::fromValue(given)));
        }
        return true;
    }
    if (member == QLatin1String("PowerOff") || member == QLatin1String("Reboot")) {
        const QVariantList args = message.arguments();
        QString call = member;
        // Bool arguments are written as "true" or "false", so PowerOff(false) is recorded as
        // "PowerOff false"; other types use toString().
        for (const QVariant &a : args)
            call += u' ' +
                (a.metaType() == QMetaType::fromType<bool>()
                     ? QString::fromLatin1(a.toBool() ? "true" : "false")
                     : a.toString());
        calls << call;
        // With `act` empty an empty reply is sent, with "silent" nothing is sent, and any other
        // value is used as the error name.
        if (act.isEmpty())
            connection.send(message.createReply());
        else if (act != QLatin1String("silent"))
            connection.send(message.createErrorReply(act, errorMessage));
        return true;
    }
    return false;
}

StandInLogind::~StandInLogind()
{
    for (int fd : lockEnds_)
        ::close(fd);
}

bool StandInLogind::lockHeld(int i) const
{
    // An index out of range counts as not held.
    if (i < 0 || i >= lockEnds_.size())
        return false;
    // A zero timeout makes this a check that does not wait; only a result of 0 (nothing readable)
    // counts as held, so a poll error counts as not held.
    pollfd p{lockEnds_[i], POLLIN, 0};
    // The write end closed everywhere: the far end reads the end of the file.
    return ::poll(&p, 1, 0) == 0;
}

int StandInLogind::locksHeld() const
{
    int n = 0;
    for (int i = 0; i < lockEnds_.size(); ++i)
        n += lockHeld(i) ? 1 : 0;
    return n;
}

int StandInLogind::locksHeld(const QString &mode) const
{
    int n = 0;
    for (int i = 0; i < lockEnds_.size(); ++i)
        n += lockModes_.at(i) == mode && lockHeld(i) ? 1 : 0;
    return n;
}

void StandInLogind::prepareForSleep(bool start)
{
    // The signal carries one bool and is sent as coming from the manager path and interface, on
    // the connection that start() opened.
    QDBusMessage m = QDBusMessage::createSignal(path, manager, QStringLiteral("PrepareForSleep"));
    m << start;
    QDBusConnection(connectionName).send(m);
}

QString StandInLogind::introspect(const QString &) const
{
    // An empty description: the object lists no interfaces to a caller that introspects it.
    return QString();
}

} // namespace vododa::test
