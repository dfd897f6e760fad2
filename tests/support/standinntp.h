// A time server standing in for a real one, on 127.0.0.1 at a port of its own, on a thread of
// its own (so that it answers while the test waits for a program it started). It answers SNTP
// requests as a server whose clock is `offsetMs` ahead of this computer's, over a network whose
// round trip is `delayMs` (half each way: it holds every answer that long and stamps its
// times as if each half had passed on the wire), or misbehaves as asked.
#pragma once

#include <QString>
#include <QThread>

namespace vododa::test {

class StandInNtp {
public:
    enum class Behaviour {
        Answer,         // a good answer
        Silent,         // never answers
        Garbage,        // a few bytes that are no answer at all
        WrongPort,      // a good answer, sent from another port
        Unsynchronised, // an answer whose leap indicator says its clock is not set
    };

    explicit StandInNtp(Behaviour behaviour = Behaviour::Answer, qint64 offsetMs = 0,
                        int delayMs = 0);
    ~StandInNtp();
    StandInNtp(const StandInNtp &) = delete;
    StandInNtp &operator=(const StandInNtp &) = delete;

    quint16 port() const { return port_; }
    // "127.0.0.1:<port>", as the server list writes it.
    QString address() const;
    // How many requests it received.
    int requests() const;

private:
    class Worker;
    QThread thread_;
    Worker *worker_ = nullptr;
    quint16 port_ = 0;
};

} // namespace vododa::test
