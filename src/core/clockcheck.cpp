/*
 * Asks a list of time servers in turn, over SNTP on UDP, until one gives a usable answer, then
 * emits finished once. Each server has its own deadline: next starts it and resolves the host when
 * it is not an address, send binds a socket and writes the request, and readAnswers filters
 * datagrams by sender and parses them. Each failure is added to problems_ and moves on from the
 * event loop; after the last server, finished carries an unanswered reading holding all the
 * problems. Once done_ is set, every later callback returns at once.
 */
#include "core/clockcheck.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace vododa {

// perServer is the deadline, in milliseconds, for each server: name lookup and answer together.
ClockCheck::ClockCheck(QList<TimeServer> servers, int perServer, QObject *parent)
    : QObject(parent)
    , servers_(std::move(servers))
    , perServer_(perServer)
{
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &ClockCheck::timeUp);
}

ClockCheck::~ClockCheck()
{
    stopAsking();
}

void ClockCheck::start()
{
    QTimer::singleShot(0, this, &ClockCheck::next);
}

void ClockCheck::next()
{
    stopAsking();
    if (done_)
        return;
    ++index_;
    if (index_ >= servers_.size()) {
        ClockReading unanswered;
        unanswered.problems = problems_;
        finish(unanswered);
        return;
    }
    // Cleared for each server so that a stray reply heard while asking one is not reported as the
    // failure of the next.
    heard_.clear();
    deadline_.start(perServer_);
    const TimeServer &server = servers_.at(index_);
    QHostAddress address;
    if (address.setAddress(server.host)) {
        send(address);
        return;
    }
    lookupId_ = QHostInfo::lookupHost(server.host, this, &ClockCheck::lookedUp);
}

void ClockCheck::lookedUp(const QHostInfo &info)
{
    // A result whose id no longer matches belongs to an aborted or earlier lookup and is ignored.
    if (done_ || info.lookupId() != lookupId_)
        return;
    lookupId_ = -1;
    const QList<QHostAddress> addresses = info.addresses();
    if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
        failed(QStringLiteral("无法解析服务器名称（%1）").arg(info.errorString()));
        return;
    }
    // IPv4 first: many school networks route no IPv6.
    QHostAddress chosen = addresses.first();
    for (const QHostAddress &a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            chosen = a;
            break;
        }
    }
    send(chosen);
}

void ClockCheck::send(const QHostAddress &address)
{
    address_ = address;
    socket_ = new QUdpSocket(this);
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    // The socket is bound to the address family of the target, so an IPv6 server is asked from an
    // IPv6 socket.
    if (!socket_->bind(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0)) {
        failed(QStringLiteral("无法发送请求（%1）").arg(socket_->errorString()));
        return;
    }
    connect(socket_, &QUdpSocket::readyRead, this, &ClockCheck::readAnswers);
    // The send time is kept so that sntp::read can judge the answer against it and the arrival
    // time.
    sent_ = sntp::timestampOf(sntp::wallUs());
    if (socket_->writeDatagram(sntp::request(sent_), address, servers_.at(index_).port) !=
        sntp::packetSize)
        failed(QStringLiteral("无法发送请求（%1）").arg(socket_->errorString()));
}

void ClockCheck::readAnswers()
{
    while (!done_ && socket_ && socket_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_->receiveDatagram(1024);
        const qint64 arrived = sntp::wallUs();
        const TimeServer &server = servers_.at(index_);
        // Datagrams from any other address or port are only noted and skipped; the wait for the
        // right sender goes on until the deadline.
        if (!datagram.senderAddress().isEqual(address_, QHostAddress::ConvertV4MappedToIPv4) ||
            datagram.senderPort() != server.port) {
            heard_ = QStringLiteral("只收到来自其他地址（%1 端口 %2）的答复")
                         .arg(datagram.senderAddress().toString())
                         .arg(datagram.senderPort());
            continue;
        }
        const sntp::Answer answer = sntp::read(datagram.data(), sent_, arrived);
        switch (answer.kind) {
        case sntp::Answer::NotOurs:
            heard_ = answer.why;
            continue;
        case sntp::Answer::Refused:
            failed(answer.why);
            return;
        case sntp::Answer::Good:
            break;
        }
        ClockReading reading;
        reading.answered = true;
        // Rounded to the nearest millisecond, either way.
        const auto ms = [](qint64 us) {
            // Halves round away from zero on both sides: 1500 us gives 2 ms and -1500 us gives -2
            // ms.
            return us >= 0 ? (us + 500) / 1000 : -((-us + 500) / 1000);
        };
        reading.offsetMs = ms(answer.offsetUs);
        reading.roundTripMs = ms(answer.roundTripUs);
        reading.server = server.text();
        reading.checked = QDateTime::fromMSecsSinceEpoch(arrived / 1000);
        reading.problems = problems_;
        finish(reading);
        return;
    }
}

void ClockCheck::timeUp()
{
    // An answer that came in time but was not yet read (the thread was busy) still counts.
    readAnswers();
    if (done_)
        return;
    // A lookup still pending at the deadline means the name never resolved, which is reported
    // apart from a missing answer.
    if (lookupId_ >= 0)
        failed(QStringLiteral("名称解析超时"));
    else
        failed(heard_.isEmpty() ? QStringLiteral("没有答复") : heard_);
}

void ClockCheck::failed(const QString &why)
{
    problems_ << servers_.at(index_).text() + QStringLiteral("：") + why;
    // On to the next server from the event loop, never from inside a socket's signal.
    stopAsking();
    QTimer::singleShot(0, this, &ClockCheck::next);
}

void ClockCheck::stopAsking()
{
    deadline_.stop();
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    if (socket_) {
        // Disconnected first so that no datagram still queued on this socket reaches readAnswers.
        socket_->disconnect(this);
        socket_->close();
        // Deleted later: this may be running inside its readyRead.
        socket_->deleteLater();
        socket_ = nullptr;
    }
}

void ClockCheck::finish(const ClockReading &reading)
{
    // Guards the single emission of finished when several paths reach it.
    if (done_)
        return;
    stopAsking();
    done_ = true;
    emit finished(reading);
}

} // namespace vododa
