// Another program holding data.dat locked, as a plan command or a database browser does while
// it works: a second connection of this process, or the sqlite3 shell in a process of its own
// (on Windows, tests/support/sqlshell in its place).
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <functional>
#include <memory>

namespace vododa::test {

class StoreLock {
public:
    enum Kind {
        Exclusive, // BEGIN EXCLUSIVE: nobody else reads or writes
        Reading,   // a read transaction left open: others read, but cannot write
    };
    enum Holder { ThisProcess, OtherProcess };

    StoreLock(const QString &path, Kind kind, Holder holder = ThisProcess);
    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    bool held() const { return held_; }
    // Ends the transaction and lets go of the file.
    void release();

private:
    QString connection_;
    std::unique_ptr<QProcess> shell_;
    bool held_ = false;
};

// How long work takes, in milliseconds.
qint64 msTaken(const std::function<void()> &work);

} // namespace vododa::test
