#include "app/singleinstance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vododa {

SingleInstance::SingleInstance(const QString &programFolder)
    : folder_(programFolder)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketName()
{
#ifdef Q_OS_WIN
    // One copy per desktop: the pipe's name holds the user and the logon session, since
    // Windows' pipe names are seen by the whole machine.
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    const QByteArray key = qEnvironmentVariable("USERNAME").toUtf8() + '|'
        + QByteArray::number(static_cast<qulonglong>(session));
#else
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    const QByteArray key = QByteArray::number(static_cast<qulonglong>(getuid())) + '|'
        + display.toUtf8();
#endif
    return QStringLiteral("vododa-")
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
}

bool SingleInstance::acquire()
{
    // Another copy on this desktop answers on the socket.
    {
        QLocalSocket probe;
        probe.connectToServer(socketName());
        if (probe.waitForConnected(300))
            return false;
    }
    // Another copy using this program folder holds the lock.
    lock_ = std::make_unique<QLockFile>(folder_ + QStringLiteral("/.vododa.lock"));
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        if (lock_->error() == QLockFile::LockFailedError)
            return false;
        // The folder cannot hold a lock file: rely on the socket alone.
    }
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketName())) {
        QLocalServer::removeServer(socketName()); // a socket left by a crashed copy
        server_->listen(socketName());
    }
    return true;
}

} // namespace vododa
