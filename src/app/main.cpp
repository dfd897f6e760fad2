#include "app/application.h"
#include "app/nextbellcommand.h"
#include "app/status.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "editor/calendarcommands.h"
#include "editor/plancommands.h"
#include "app/singleinstance.h"
#ifdef Q_OS_WIN
#include "playback/winplayer.h"
#else
#include "playback/vlcplayer.h"
#endif

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>
// After windows.h:
#include <shellapi.h>
#endif

namespace {

bool displayAvailable()
{
#ifdef Q_OS_WIN
    return true; // Windows always has its desktop
#endif
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true; // offscreen, vnc, …: the chosen platform decides
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char *argv[])
{
    // Plan and calendar commands (--plans, --import-plan, --day, …) and the status need no
    // display and no single-copy guard.
    QStringList args;
#ifdef Q_OS_WIN
    // The command line as typed (argv holds it in the ANSI code page, which may lack a plan's name).
    int count = 0;
    if (LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            args << QString::fromWCharArray(wide[i]);
        LocalFree(wide);
    }
#else
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
#endif
    if (vododa::CalendarCommands::wanted(args)) {
        QCoreApplication core(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return vododa::CalendarCommands::run(
            args, vododa::resolveProgramFolder(QCoreApplication::applicationDirPath()), out, err);
    }
    if (vododa::NextBellCommand::wanted(args)) {
        QCoreApplication core(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return vododa::NextBellCommand::run(
            args, vododa::resolveProgramFolder(QCoreApplication::applicationDirPath()),
            QDateTime::currentDateTime(), out, err);
    }
    if (vododa::Status::wanted(args)) {
        QCoreApplication core(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return vododa::Status::run(
            args, vododa::resolveProgramFolder(QCoreApplication::applicationDirPath()), out, err);
    }
    if (vododa::PlanCommands::wanted(args)) {
        QCoreApplication core(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return vododa::PlanCommands::run(
            args, vododa::resolveProgramFolder(QCoreApplication::applicationDirPath()), out, err);
    }

    if (!displayAvailable()) {
        std::fprintf(stderr, "vododa: no display available (set DISPLAY, or run it under Xvfb: "
                             "xvfb-run -a build/vododa)\n");
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vododa"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The operator's texts are Chinese; so are Qt's own (file dialogs, standard buttons).
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    const QString folder = vododa::resolveProgramFolder(QCoreApplication::applicationDirPath());

    vododa::SingleInstance instance(folder);
    if (!instance.acquire()) {
        vododa::Dialogs::information(nullptr, QStringLiteral("该程序已经运行!"));
        return 0;
    }

#ifdef Q_OS_WIN
    vododa::WinPlayer player;
#else
    vododa::VlcPlayer player;
#endif
    vododa::Application vododaApp(folder, vododa::systemClock(), vododa::systemTimers(), &player);
    vododaApp.setHeardCheck(true);
    vododaApp.start();
    return app.exec();
}
