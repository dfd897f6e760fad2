#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace fuzzsupport {

namespace {
std::unique_ptr<QTemporaryDir> dir;
QString folder;
bool replay = false;
} // namespace

void start()
{
    if (dir)
        return;
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    qputenv("VODODA_POWER", "dry-run");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process: libFuzzer leaves by exit(), after which Qt's own globals
    // are gone before an application object could be destroyed safely.
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    // A memory-backed folder when there is one: the targets write a file per input.
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/vododa-fuzz-XXXXXX"));
    folder = dir->path();
}

const QString &scratch()
{
    return folder;
}

QString put(const QString &name, const QByteArray &bytes)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

void setReplaying(bool replaying)
{
    replay = replaying;
}

void broken(const char *what, const QString &detail)
{
    if (replay)
        throw std::runtime_error(std::string(what) + ' ' + detail.toStdString());
    std::fprintf(stderr, "fuzz: broken promise: %s %s\n", what, qPrintable(detail));
    std::abort();
}

} // namespace fuzzsupport
