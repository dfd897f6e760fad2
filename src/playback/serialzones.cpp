/*
 * Turns an eight-character zone mask into one byte frame for a serial relay board and writes it
 * without blocking. switchzones builds the frame with relayframe, then send opens or reuses the
 * port through ensureOpen and keeps the frame in pending_. onBytesWritten counts unwritten_ down;
 * at zero it stores the elapsed time and emits frameSent. onError closes the port later on the
 * event loop and resends the pending frame once. lost and recovered share failing_, so a run of
 * failures logs one line and the return logs one more.
 */
#include "playback/serialzones.h"

#include "core/logbook.h"
#include "core/settings.h"

#include <QFileInfo>
#include <QRegularExpression>
#ifdef Q_OS_WIN
#include <QSerialPortInfo>
#endif

namespace vododa {

namespace {

// Whether the port is still there: its device file, or on Windows a COM port of that name.
bool portPresent(const QString &portName)
{
#ifdef Q_OS_WIN
    return !QSerialPortInfo(portName).isNull();
#else
    return QFileInfo::exists(portName);
#endif
}

} // namespace

QByteArray relaybytes(const QString &text)
{
    // Each group is exactly two hex digits, separated by spaces or tabs; a lone group such as "0D"
    // matches too.
    static const QRegularExpression hexGroups(
        QStringLiteral("^[0-9A-Fa-f]{2}([ \\t]+[0-9A-Fa-f]{2})*$"));
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    // Example: " A0 01 " trims to "A0 01" and splits into A0 and 01, giving the bytes 0xA0 0x01;
    // "A0,01" fails the pattern and is sent as characters.
    if (hexGroups.match(t).hasMatch()) {
        QByteArray out;
        for (const QString &group : t.split(QRegularExpression(QStringLiteral("[ \\t]+"))))
            out.append(char(group.toUInt(nullptr, 16)));
        return out;
    }
    // The untrimmed text is encoded, so blanks around a non-hex text are sent as well.
    return text.toUtf8();
}

QByteArray relayframe(const RelayCommands &commands, const QString &zonemask)
{
    static const QRegularExpression mask(QStringLiteral("^[01]{8}$"));
    // A mask such as "1010" gives an empty frame, and switchzones then sends nothing.
    if (!mask.match(zonemask).hasMatch())
        return {};
    const QByteArray end = relaybytes(commands.dataend);
    QByteArray out;
    for (int i = 0; i < 8; ++i) {
        // Character i selects relay i+1: mask "10000000" sends on[0], then off[1] to off[7].
        const QString &text = zonemask.at(i) == QLatin1Char('1') ? commands.on[i] : commands.off[i];
        const QByteArray bytes = relaybytes(text);
        // An empty text skips its end text too; with all eight empty the frame is empty.
        if (bytes.isEmpty())
            continue;
        out += bytes;
        out += end;
    }
    return out;
}

SerialZoneSwitch::SerialZoneSwitch(const AppSettings &settings, LogBook &log, QObject *parent)
    : QObject(parent)
    , settings_(settings)
    , log_(log)
{
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialZoneSwitch::onError);
    connect(&port_, &QSerialPort::bytesWritten, this, &SerialZoneSwitch::onBytesWritten);
}

SerialZoneSwitch::~SerialZoneSwitch()
{
    if (port_.isOpen())
        port_.close();
}

void SerialZoneSwitch::switchzones(const QString &zonemask)
{
    // Stored before any check, so a rejected or unsent mask is still reported by lastMask.
    lastMask_ = zonemask;
    const RelayCommands &commands = settings_.relaycommands;
    if (commands.port.trimmed().isEmpty()) {
        // No relay board: nothing is driven and nothing is said.
        if (port_.isOpen())
            port_.close();
        return;
    }
    const QByteArray frame = relayframe(commands, zonemask);
    if (frame.isEmpty())
        return;
    // Each new switch gets one resend again.
    retried_ = false;
    send(frame);
}

void SerialZoneSwitch::send(const QByteArray &frame)
{
    const RelayCommands &commands = settings_.relaycommands;
    if (!ensureOpen(commands.port.trimmed(), commands.baud))
        return;
    // Kept for the single resend in onError; unwritten_ is counted down by onBytesWritten.
    pending_ = frame;
    unwritten_ = frame.size();
    sendClock_.start();
    // A short write goes the same way as a port error: a deferred close and one resend.
    if (port_.write(frame) != frame.size())
        onError(QSerialPort::WriteError);
}

bool SerialZoneSwitch::ensureOpen(const QString &portName, int baud)
{
    // A board unplugged and plugged back in comes back under the same path as a new device:
    // a path that has vanished means the handle is stale.
    if (port_.isOpen()
        && (openName_ != portName || openBaud_ != baud || !portPresent(portName)))
        port_.close();
    if (port_.isOpen())
        return true;

    port_.setPortName(portName);
    port_.setBaudRate(baud);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // Failure is logged only once per failing run, and the error is cleared so it does not linger
    // into the next open.
    if (!port_.open(QIODevice::WriteOnly)) {
        lost(reasonText(port_.error()));
        port_.clearError();
        return false;
    }
    // Remembered so that a port or speed changed in the settings forces a reopen.
    openName_ = portName;
    openBaud_ = baud;
    recovered();
    return true;
}

void SerialZoneSwitch::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    if (!port_.isOpen())
        return; // an open that failed is reported where it was tried
    const QString reason = reasonText(error);
    port_.clearError();
    // Closing from inside the port's own signal is deferred to the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            if (port_.isOpen())
                port_.close();
            lost(reason);
            // The frame that met the error is sent once more on a fresh handle.
            if (!pending_.isEmpty() && !retried_) {
                // Set before the resend, so an error on the resent frame closes the port without a
                // third try.
                retried_ = true;
                send(pending_);
            }
        },
        Qt::QueuedConnection);
}

void SerialZoneSwitch::onBytesWritten(qint64 bytes)
{
    // A frame may be reported in pieces: 12 bytes as 8 then 4 reach zero only on the second
    // report.
    unwritten_ -= bytes;
    if (unwritten_ > 0 || pending_.isEmpty())
        return;
    // sendClock_ restarts in every send, so after a resend the time counts from the resend.
    lastSendMs_ = sendClock_.elapsed();
    pending_.clear();
    emit frameSent();
}

void SerialZoneSwitch::lost(const QString &reason)
{
    if (failing_)
        return;
    failing_ = true;
    log_.note(QStringLiteral("继电器串口 %1 %2，播放区域未切换")
                  .arg(settings_.relaycommands.port.trimmed(), reason));
}

void SerialZoneSwitch::recovered()
{
    if (!failing_)
        return;
    failing_ = false;
    log_.note(QStringLiteral("继电器串口 %1 已恢复，播放区域切换正常")
                  .arg(settings_.relaycommands.port.trimmed()));
}

QString SerialZoneSwitch::reasonText(QSerialPort::SerialPortError error)
{
    // Any error not listed shares one general reason text.
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("不存在");
    case QSerialPort::PermissionError:
        return QStringLiteral("无权使用或已被占用");
    case QSerialPort::OpenError:
        return QStringLiteral("已被打开");
    case QSerialPort::ResourceError:
        return QStringLiteral("已断开");
    case QSerialPort::WriteError:
        return QStringLiteral("写入失败");
    default:
        return QStringLiteral("无法使用");
    }
}

} // namespace vododa
