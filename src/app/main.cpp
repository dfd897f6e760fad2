#include "app/application.h"
#include "app/clockcommand.h"
#include "app/commandline.h"
#include "app/nextbellcommand.h"
#include "app/singleinstance.h"
#include "app/status.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "editor/calendarcommands.h"
#include "editor/plancommands.h"
#include "playback/loudnesschild.h"
#ifdef Q_OS_WIN
#include "playback/winplayer.h"
#else
#include "playback/vlcplayer.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QStringDecoder>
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

#ifdef VODODA_CONSOLE
// The console the commands were typed in shows their UTF-8 output as such while they run; its
// own code page is given back at the end.
class ConsoleUtf8 {
public:
    ConsoleUtf8()
    {
        DWORD mode = 0;
        if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
            GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) {
            old_ = GetConsoleOutputCP();
            SetConsoleOutputCP(CP_UTF8);
        }
    }
    ~ConsoleUtf8()
    {
        if (old_ != 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            SetConsoleOutputCP(old_);
        }
    }
    ConsoleUtf8(const ConsoleUtf8 &) = delete;
    ConsoleUtf8 &operator=(const ConsoleUtf8 &) = delete;

private:
    UINT old_ = 0;
};
#endif

bool displayAvailable()
{
#ifdef Q_OS_WIN
    return true; // Windows always has its desktop
#endif
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true; // offscreen, vnc, …: the chosen platform decides
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char *argv[])
{
    // Plan and calendar commands (--plans, --import-plan, --day, …) and the status need no
    // display and no single-copy guard.
    QStringList args;
#ifdef Q_OS_WIN
    // The command line as typed (argv holds it in the ANSI code page, which may lack a plan's
    // name).
    int count = 0;
    if (LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            args << QString::fromWCharArray(wide[i]);
        LocalFree(wide);
    }
#else
    bool utf8 = true;
    for (int i = 1; i < argc; ++i) {
        // A name that is not UTF-8 text would be stored with its bytes lost.
        QStringDecoder decode(QStringDecoder::System);
        args << decode(QByteArrayView(argv[i]));
        utf8 = utf8 && !decode.hasError();
    }
    if (!utf8) {
        QCoreApplication core(argc, argv);
        QTextStream(stderr) << QStringLiteral("vododa: 参数中有无效的文字（不是 UTF-8 编码）。\n");
        return 2;
    }
#endif
    // The measuring process the running program starts for the loudness of its bell files.
    if (vododa::LoudnessChild::wanted(args)) {
        QCoreApplication core(argc, argv);
        return vododa::LoudnessChild::run(args, stdin, stdout);
    }
    // A set but empty VODODA_HOME would put data.dat and bell.ini beside the program.
    if (qEnvironmentVariableIsSet("VODODA_HOME") && qEnvironmentVariableIsEmpty("VODODA_HOME")) {
        QCoreApplication core(argc, argv);
        QTextStream(stderr) << QStringLiteral(
            "vododa: 环境变量 VODODA_HOME 为空：请设为程序文件夹，或不设置它。\n");
        return 2;
    }
    const vododa::CommandLine line = vododa::CommandLine::read(args);
#ifdef VODODA_CONSOLE
    // vododa.com, the console program the command prompt finds ahead of vododa.exe when
    // "vododa" is typed: it runs the commands itself, so that the prompt waits for them, shows
    // what they print and gets their exit status; the bell program it starts as vododa.exe.
    const ConsoleUtf8 utf8;
    if (line.kind == vododa::CommandLine::Kind::Program) {
        QCoreApplication core(argc, argv);
        const QString program =
            QCoreApplication::applicationDirPath() + QStringLiteral("/vododa.exe");
        if (QProcess::startDetached(program, args))
            return 0;
        QTextStream(stderr)
            << QStringLiteral("无法启动 %1。\n").arg(QDir::toNativeSeparators(program));
        return 1;
    }
#endif
    if (line.kind == vododa::CommandLine::Kind::Wrong) {
        QCoreApplication core(argc, argv);
        QTextStream err(stderr);
        err << QStringLiteral("vododa: %1\n\n").arg(line.error)
            << vododa::PlanCommands::helpText();
        return 2;
    }
    if (line.kind == vododa::CommandLine::Kind::Version) {
        QCoreApplication core(argc, argv);
        QTextStream(stdout) << vododa::CommandLine::versionText() << '\n';
        return 0;
    }
    args = line.args;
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
    if (vododa::ClockCommand::wanted(args)) {
        QCoreApplication core(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return vododa::ClockCommand::run(
            args, vododa::resolveProgramFolder(QCoreApplication::applicationDirPath()), out, err);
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
        std::fprintf(stderr,
                     "vododa: no display available (set DISPLAY, or run it under Xvfb: "
                     "xvfb-run -a build/vododa)\n");
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vododa"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The operator's texts are Chinese; so are Qt's own (file dialogs, standard buttons).
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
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
    vododaApp.setKeepAwake(true);
    vododaApp.setClockCheck(true);
    vododaApp.start();
    return app.exec();
}
