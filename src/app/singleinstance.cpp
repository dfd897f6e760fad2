#include "app/singleinstance.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>

#include <iterator>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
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
    const QByteArray key = qEnvironmentVariable("USERNAME").toUtf8() + '|' +
        QByteArray::number(static_cast<qulonglong>(session));
#else
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    const QByteArray key =
        QByteArray::number(static_cast<qulonglong>(getuid())) + '|' + display.toUtf8();
#endif
    return QStringLiteral("vododa-") +
        QString::fromLatin1(
               QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
}

namespace {

QString lockPath(const QString &programFolder)
{
    return programFolder + QStringLiteral("/.vododa.lock");
}

// Whether a lock's host name is this machine's. Windows' lock files hold the computer's
// NetBIOS name (COMPUTERNAME: upper case, at most 15 characters), not its DNS host name.
bool thisMachine(const QString &host)
{
#ifdef Q_OS_WIN
    if (host.compare(qEnvironmentVariable("COMPUTERNAME"), Qt::CaseInsensitive) == 0)
        return true;
    return host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
#else
    return host == QSysInfo::machineHostName();
#endif
}

} // namespace

bool SingleInstance::runningIn(const QString &programFolder)
{
    qint64 pid = 0;
    QString host, app;
    if (!QLockFile(lockPath(programFolder)).getLockInfo(&pid, &host, &app) || pid <= 0)
        return false;
    if (!host.isEmpty() && !thisMachine(host))
        return false; // a folder shared with another machine
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED; // running, under another account
    DWORD code = 0;
    const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    wchar_t path[MAX_PATH * 2];
    DWORD size = DWORD(std::size(path));
    QString exe;
    if (alive && QueryFullProcessImageNameW(process, 0, path, &size))
        exe = QString::fromWCharArray(path, int(size));
    CloseHandle(process);
    if (!alive)
        return false;
    // The number may since have gone to another program.
    return exe.isEmpty() || app.isEmpty() ||
        QFileInfo(exe).fileName().compare(app, Qt::CaseInsensitive) == 0 ||
        QFileInfo(exe).completeBaseName().compare(app, Qt::CaseInsensitive) == 0;
#else
    if (app.isEmpty() || (::kill(pid_t(pid), 0) != 0 && errno != EPERM))
        return false;
    // The number may since have gone to another program: the process must run the program
    // the lock names. Its executable is hidden from other accounts; its name (cut to 15
    // characters) is not.
    QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    exe.remove(QStringLiteral(" (deleted)"));
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName() == app;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) &&
        QString::fromLocal8Bit(comm.readAll()).trimmed() == app.left(15);
#endif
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
    lock_ = std::make_unique<QLockFile>(lockPath(folder_));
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
