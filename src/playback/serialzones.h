// The relay board on a serial line: switches the eight loudspeaker zones of a bell.
//
// For relay 1 to 8 in order the relay's on-text (mask character "1") or off-text ("0") is sent,
// each followed by the end text; a relay whose text is empty is skipped. A text made only of
// two-digit hex groups separated by blanks ("A0 01 01 A2", "0D 0A") is sent as those bytes;
// any other text as its characters in UTF-8.
//
// Nothing here waits: the port is opened without blocking and written asynchronously. A port
// that is missing, busy or lost gives one line in the log (and one more when it works again);
// the next switch opens it anew, so a board plugged back in works without a restart.
#pragma once

#include "core/zoneswitch.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>

namespace vododa {

class AppSettings;
class LogBook;
struct RelayCommands;

// The bytes of one relay text (see above).
QByteArray relaybytes(const QString &text);
// Everything sent for a zone mask; empty when the mask is not eight characters "0"/"1".
QByteArray relayframe(const RelayCommands &commands, const QString &zonemask);

class SerialZoneSwitch final : public QObject, public ZoneSwitch {
    Q_OBJECT
public:
    // The relay texts, port and speed are taken from settings at every switch, so a change
    // saved in the settings takes effect at the next one.
    SerialZoneSwitch(const AppSettings &settings, LogBook &log, QObject *parent = nullptr);
    ~SerialZoneSwitch() override;

    void switchzones(const QString &zonemask) override;

    // The last mask given (also when nothing was sent).
    const QString &lastMask() const { return lastMask_; }
    // Milliseconds from the last switch to its last byte leaving the program (-1 until then).
    qint64 lastSendMs() const { return lastSendMs_; }

signals:
    // Every byte of a frame has been handed to the line.
    void frameSent();

private:
    bool ensureOpen(const QString &portName, int baud);
    void send(const QByteArray &frame);
    void lost(const QString &reason);
    void recovered();
    void onError(QSerialPort::SerialPortError error);
    void onBytesWritten(qint64 bytes);
    static QString reasonText(QSerialPort::SerialPortError error);

    const AppSettings &settings_;
    LogBook &log_;
    QSerialPort port_;
    QString openName_;
    int openBaud_ = 0;
    bool failing_ = false;
    QString lastMask_;
    QByteArray pending_; // the frame being written, resent once after a reopen
    bool retried_ = false;
    qint64 unwritten_ = 0;
    QElapsedTimer sendClock_;
    qint64 lastSendMs_ = -1;
};

} // namespace vododa
