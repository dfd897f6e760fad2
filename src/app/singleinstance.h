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

private:
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace vododa
