// Checking this computer's clock against time servers with SNTP: the servers are asked in
// turn, each for at most a second (its name looked up, the request sent, its answer waited
// for), until one gives a usable answer. Nothing waits: the lookup runs on Qt's own lookup
// threads and the answer comes through the event loop of the thread the check lives on.
// An answer is taken only from the address and port the request went to, and only when it
// answers this request (core/sntp.h says what else is refused).
#pragma once

#include "core/sntp.h"
#include "core/timeservers.h"

#include <QDateTime>
#include <QHostAddress>
#include <QMetaType>
#include <QObject>
#include <QStringList>
#include <QTimer>

class QHostInfo;
class QUdpSocket;

namespace vododa {

struct ClockReading {
    bool answered = false;
    qint64 offsetMs = 0; // standard time minus this computer's time: positive, the clock is slow
    qint64 roundTripMs = 0;
    QString server;    // the server that answered, as the list writes it
    QDateTime checked; // when the answer came, by this computer's clock
    // For each server that gave no usable answer: "ntp.aliyun.com：没有答复".
    QStringList problems;
};

class ClockCheck : public QObject {
    Q_OBJECT
public:
    static constexpr int perServerMs = 1000;

    explicit ClockCheck(QList<TimeServer> servers, int perServer = perServerMs,
                        QObject *parent = nullptr);
    ~ClockCheck() override;

    // Starts asking; finished() comes once, from the event loop (also when there is no server).
    void start();

signals:
    void finished(const vododa::ClockReading &reading);

private:
    void next();
    void lookedUp(const QHostInfo &info);
    void send(const QHostAddress &address);
    void readAnswers();
    void timeUp();
    void failed(const QString &why);
    void finish(const ClockReading &reading);
    void stopAsking();

    QList<TimeServer> servers_;
    int perServer_;
    qsizetype index_ = -1;
    QTimer deadline_;
    int lookupId_ = -1;
    QUdpSocket *socket_ = nullptr; // a child, for the present server
    QHostAddress address_;
    sntp::Timestamp sent_ = 0;
    QString heard_; // what the present server's address sent that could not be used
    QStringList problems_;
    bool done_ = false;
};

} // namespace vododa

Q_DECLARE_METATYPE(vododa::ClockReading)
