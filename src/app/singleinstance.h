// One copy of the program per desktop: a lock in the program folder plus a local socket
// named for the user and the display.
#pragma once

#include <QString>
#include <memory>

class QLockFile;
class QLocalServer;

namespace vododa {

class SingleInstance {
public:
    explicit SingleInstance(const QString &programFolder);
    ~SingleInstance();
    // True when this is the only copy; it then holds the lock until destroyed.
    bool acquire();
    static QString socketName();
    // Whether a copy of the program on this machine holds the program folder's lock now (read
    // without taking it; a lock left by a copy that ended does not count).
    static bool runningIn(const QString &programFolder);

private:
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace vododa
