/*
 * Sets up and runs the whole bell program for tests. makeBellFolder writes a folder and
 * bellProgramEnvironment points a started program at it. StartedBellProgram holds that process for
 * as long as the test keeps it, and readText with dayFileOf let the test read the day file it
 * writes under log/.
 */
#include "support/bellprogram.h"

#include "core/dayfiles.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/timetext.h"
#include "support/soundfixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace vododa::test {

bool makeBellFolder(const QString &folder, const QMap<QString, QList<QTime>> &plans,
                    const QString &active)
{
    // The tone is one second at 660 Hz, 6 dB below full scale; the bells below name it by its path
    // relative to the folder.
    if (!QDir(folder).mkpath(QStringLiteral("music")) ||
        !writeToneWav(QDir(folder).filePath(QStringLiteral("music/bell.wav")), 660, 1.0, -6.0))
        return false;
    AppSettings s(folder);
    s.ensureDefaultIni();
    if (!s.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"), active))
        return false;
    // No time servers: the clock check would ask the network, and a test machine's clock that
    // is off would make the program warn.
    if (!s.ini().writeini(QStringLiteral("cs"), QStringLiteral("timeservers"), QString()))
        return false;
    Store store(s.storePath());
    if (!store.prepare())
        return false;
    // Each plan key becomes one plan with its times in the list's order; a plan with no times is
    // still imported, with no rows.
    for (auto plan = plans.cbegin(); plan != plans.cend(); ++plan) {
        QList<BellRow> rows;
        for (const QTime &at : plan.value()) {
            BellRow p;
            p.plan = plan.key();
            p.playtime = timetext(at);
            p.playname = QStringLiteral("music/bell.wav");
            p.volu = 80;
            p.xq.fill(QStringLiteral("是"));
            rows << p;
        }
        if (!store.importPlan(plan.key(), rows))
            return false;
    }
    return true;
}

QProcessEnvironment bellProgramEnvironment(const QString &folder, const QString &desktop,
                                           const QString &systemBus, const QString &sessionBus)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VODODA_HOME"), folder);
    env.insert(QStringLiteral("VODODA_POWER"), QStringLiteral("dry-run"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // An empty bus argument sends the program to this socket path instead, so it reaches neither
    // of this machine's D-Bus buses.
    const QString nowhere = QStringLiteral("unix:path=/nonexistent/vododa-test-bus");
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               systemBus.isEmpty() ? nowhere : systemBus);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               sessionBus.isEmpty() ? nowhere : sessionBus);
    // The desktop name and the test's process id together, e.g. desktop "ring" in process 4242
    // gives "vododa-ring-4242", so copies in other tests and runs differ.
    env.insert(QStringLiteral("WAYLAND_DISPLAY"),
               QStringLiteral("vododa-%1-%2").arg(desktop).arg(QCoreApplication::applicationPid()));
    return env;
}

StartedBellProgram::StartedBellProgram(const QString &program, const QProcessEnvironment &env)
{
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(program, {});
    // started() stays false when the process has not started within 30 s.
    started_ = process_.waitForStarted(30000);
}

StartedBellProgram::~StartedBellProgram()
{
    process_.terminate();
    if (!process_.waitForFinished(30000))
        process_.kill();
}

QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString dayFileOf(const QString &folder, const QDate &date)
{
    return QDir(folder).filePath(QStringLiteral("log/") + DayFiles::fileName(date));
}

} // namespace vododa::test
