/*
 * Serves SNTP from a Worker that lives on thread_ and owns two UDP sockets bound to localhost. The
 * constructor moves the Worker to the thread, starts the thread and blocks until open() has
 * returned the port. Each datagram counts as a request; unless the behaviour is Silent or the
 * datagram is too short, its transmit timestamp is kept and an answer is scheduled after the
 * delay. The destructor ends the thread, and the Worker is deleted there.
 */
#include "support/standinntp.h"

#include "core/sntp.h"

#include <QAtomicInt>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

namespace vododa::test {

class StandInNtp::Worker : public QObject {
public:
    // Offset and delay are kept in microseconds to match sntp::wallUs(), e.g. delayMs 200 gives
    // delayUs_ 200000.
    Worker(Behaviour behaviour, qint64 offsetMs, int delayMs)
        : behaviour_(behaviour)
        , offsetUs_(offsetMs * 1000)
        , delayUs_(qint64(delayMs) * 1000)
    {
    }

    // On the thread: binds both sockets; the port, or 0.
    quint16 open()
    {
        socket_ = new QUdpSocket(this);
        other_ = new QUdpSocket(this);
        // If either bind fails, 0 is returned and ends up in port_.
        if (!socket_->bind(QHostAddress::LocalHost, 0) || !other_->bind(QHostAddress::LocalHost, 0))
            return 0;
        connect(socket_, &QUdpSocket::readyRead, this, [this] { receive(); });
        return socket_->localPort();
    }

    // Atomic because receive() increments it on the worker thread while requests() reads it from
    // the test's thread.
    QAtomicInt requests;

private:
    void receive()
    {
        while (socket_->hasPendingDatagrams()) {
            const QNetworkDatagram request = socket_->receiveDatagram();
            const qint64 arrived = sntp::wallUs();
            requests.fetchAndAddRelaxed(1);
            const QByteArray data = request.data();
            // Silent and short requests are still counted above.
            if (behaviour_ == Behaviour::Silent || data.size() < sntp::packetSize)
                continue;
            // Bytes 40 to 47 of the request are the client's transmit time, which is echoed back
            // as the reply's origin.
            const quint64 origin = qFromBigEndian<quint64>(data.constData() + 40);
            const QHostAddress to = request.senderAddress();
            const quint16 port = request.senderPort();
            QTimer::singleShot(int(delayUs_ / 1000), this,
                               [=, this] { answer(origin, arrived, to, port); });
        }
    }

    void answer(quint64 origin, qint64 arrived, const QHostAddress &to, quint16 port)
    {
        QByteArray reply(sntp::packetSize, '\0');
        const int leap = behaviour_ == Behaviour::Unsynchronised ? 3 : 0;
        // Leap indicator in the top two bits (3 means the clock is not set), version 4 in the next
        // three bits, mode 4 (server) in the low three.
        reply[0] = char((leap << 6) | (4 << 3) | 4);
        reply[1] = 2; // stratum
        // The precision byte is a signed power of two: 2^-20 s is about a microsecond.
        reply[3] = char(-20);
        // Shifted by half the round trip and by the offset: an arrival at T with delay 200 ms and
        // offset 1000 ms is stamped T+1100 ms.
        const qint64 received = arrived + delayUs_ / 2 + offsetUs_;
        qToBigEndian<quint64>(sntp::timestampOf(received - 1000000), reply.data() + 16);
        qToBigEndian<quint64>(origin, reply.data() + 24);
        qToBigEndian<quint64>(sntp::timestampOf(received), reply.data() + 32);
        // The answer goes out a full delay after arrival, and half of that is taken back as the
        // return trip; qMax keeps the transmit stamp from falling before the receive stamp.
        const qint64 sent = sntp::wallUs() - delayUs_ / 2 + offsetUs_;
        qToBigEndian<quint64>(sntp::timestampOf(qMax(sent, received)), reply.data() + 40);
        if (behaviour_ == Behaviour::Garbage)
            reply = QByteArrayLiteral("not a time");
        // With WrongPort the reply comes from other_, so its source port differs from the port the
        // client asked.
        QUdpSocket *from = behaviour_ == Behaviour::WrongPort ? other_ : socket_;
        from->writeDatagram(reply, to, port);
    }

    Behaviour behaviour_;
    qint64 offsetUs_;
    qint64 delayUs_;
    QUdpSocket *socket_ = nullptr;
    QUdpSocket *other_ = nullptr;
};

StandInNtp::StandInNtp(Behaviour behaviour, qint64 offsetMs, int delayMs)
    : worker_(new Worker(behaviour, offsetMs, delayMs))
{
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    // The blocking call waits until open() has run on the worker thread, so port_ is set when the
    // constructor returns and the sockets belong to that thread.
    QMetaObject::invokeMethod(
        worker_, [this] { port_ = worker_->open(); }, Qt::BlockingQueuedConnection);
}

StandInNtp::~StandInNtp()
{
    // Once the thread finishes, the finished connection deletes the Worker and its sockets.
    thread_.quit();
    thread_.wait();
}

QString StandInNtp::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

int StandInNtp::requests() const
{
    return worker_->requests.loadRelaxed();
}

} // namespace vododa::test
