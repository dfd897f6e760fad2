// The Linux desktop backends against temporary folders: the start entry in XDG_CONFIG_HOME
// (checked by desktop-file-validate and read back as a desktop would), the event sounds in a
// keyfile GSettings backend, the display managers' autologin files, the account name, and
// the power actions written down under VODODA_POWER=dry-run.
#include "app/application.h"
#include "core/dialogs.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "settings/linuxintegration.h"
#include "settings/settingsdialog.h"
#include "shell/mainwindow.h"
#include "shell/tray.h"
#include "support/virtualclock.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

using namespace vododa;
using namespace vododa::test;

namespace {

// The config folder of this process (set in main before anything reads it).
QTemporaryDir *configHome = nullptr;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The command line a desktop runs for the entry: the Exec string unescaped by GKeyFile,
// then split by the shell-quoting rules of desktop entries.
QStringList execArgv(const QString &desktopFile)
{
    GKeyFile *kf = g_key_file_new();
    QStringList argv;
    if (g_key_file_load_from_file(kf, QFile::encodeName(desktopFile).constData(), G_KEY_FILE_NONE,
                                  nullptr)) {
        gchar *exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
        gint argc = 0;
        gchar **parts = nullptr;
        // %% stands for a per cent sign in an Exec line.
        const QByteArray line = QByteArray(exec ? exec : "").replace("%%", "%");
        if (g_shell_parse_argv(line.constData(), &argc, &parts, nullptr)) {
            for (int i = 0; i < argc; ++i)
                argv << QString::fromUtf8(parts[i]);
            g_strfreev(parts);
        }
        g_free(exec);
    }
    g_key_file_free(kf);
    return argv;
}

// A value as the display managers read their files (both use GKeyFile); "<none>" when absent.
QString keyValue(const QString &file, const char *group, const char *key)
{
    GKeyFile *kf = g_key_file_new();
    QString value = QStringLiteral("<unreadable>");
    if (g_key_file_load_from_file(kf, QFile::encodeName(file).constData(), G_KEY_FILE_NONE,
                                  nullptr)) {
        gchar *v = g_key_file_get_value(kf, group, key, nullptr);
        value = v ? QString::fromUtf8(v) : QStringLiteral("<none>");
        g_free(v);
    }
    g_key_file_free(kf);
    return value;
}

bool soundKey(const char *key)
{
    GSettings *s = g_settings_new("org.gnome.desktop.sound");
    const bool v = g_settings_get_boolean(s, key);
    g_object_unref(s);
    return v;
}

} // namespace

class TestDesktopIntegration : public QObject {
    Q_OBJECT
private slots:
    void startEntry_data();
    void startEntry();
    void startEntryAtStartUp();
    void startFolderThroughALink();
    void silentSounds();
    void noSoundSchemaNoSilencing();
    void autologinRefused();
    void accountName_data();
    void accountName();
    void powerIsWrittenDown();
    void dryRunRestartKeepsTheQuitQuestion();
};

void TestDesktopIntegration::startEntry_data()
{
    // The program, the folder it runs with and the one it would find by itself; the entry
    // hands the folder on only when it is not that one.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("defaultFolder");
    QTest::addColumn<QStringList>("argv");
    const QString opt = QStringLiteral("/opt/vododa/vododa");
    QTest::newRow("plain") << opt << QString() << QString() << QStringList{opt};
    QTest::newRow("the default folder") << opt << QStringLiteral("/opt/vododa")
                                        << QStringLiteral("/opt/vododa") << QStringList{opt};
    QTest::newRow("the default folder written otherwise")
        << opt << QStringLiteral("/opt/vododa/") << QStringLiteral("/opt//vododa/.")
        << QStringList{opt};
    const QString chinese = QStringLiteral("/home/教务 处/bell program/vododa");
    QTest::newRow("blanks and Chinese")
        << chinese << QString() << QString() << QStringList{chinese};
    QTest::newRow("a folder of its own, blanks and Chinese")
        << chinese << QStringLiteral("/home/教务 处/铃声 二/")
        << QStringLiteral("/home/教务 处/bell program")
        << QStringList{QStringLiteral("env"), QStringLiteral("VODODA_HOME=/home/教务 处/铃声 二"),
                       chinese};
    const QString shelly = QStringLiteral("/srv/a$b \"q\" `x` \\ 50%/vododa");
    QTest::newRow("shell characters") << shelly << QString() << QString() << QStringList{shelly};
    QTest::newRow("a folder of its own, shell characters")
        << shelly << QStringLiteral("/srv/$HOME \"q\" `id` \\ 5%;x") << QStringLiteral("/srv")
        << QStringList{QStringLiteral("env"),
                       QStringLiteral("VODODA_HOME=/srv/$HOME \"q\" `id` \\ 5%;x"), shelly};
    QTest::newRow("a folder of its own, default unknown")
        << opt << QStringLiteral("/var/lib/bells") << QString()
        << QStringList{QStringLiteral("env"), QStringLiteral("VODODA_HOME=/var/lib/bells"), opt};
}

void TestDesktopIntegration::startEntry()
{
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QFETCH(QString, defaultFolder);
    QFETCH(QStringList, argv);
    LinuxIntegration::Places places;
    places.program = program;
    places.programFolder = folder;
    places.defaultFolder = defaultFolder;
    LinuxIntegration li(nullptr, places);
    const QString file = configHome->filePath(QStringLiteral("autostart/bell.desktop"));
    QCOMPARE(LinuxIntegration::autostartFile(), file);

    li.clearautorun(); // nothing there: no harm
    li.setautorun();
    QVERIFY(QFile::exists(file));
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {file});
    QVERIFY(validate.waitForFinished(20000));
    QCOMPARE(validate.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError())
                 .trimmed(),
             QString());
    QCOMPARE(execArgv(file), argv);

    li.setautorun(); // written again, same content
    QCOMPARE(
        readAll(file),
        LinuxIntegration::desktopEntry(program, argv.size() > 1 ? argv.at(1).mid(12) : QString()));
    li.clearautorun();
    QVERIFY(!QFile::exists(file));
}

void TestDesktopIntegration::startEntryAtStartUp()
{
    const QString file = configHome->filePath(QStringLiteral("autostart/bell.desktop"));
    QFile::remove(file);
    QTemporaryDir home;
    {
        AppSettings s(home.path());
        s.ensureDefaultIni();
        s.ini().writeini(QStringLiteral("cs"), QStringLiteral("auto"), QStringLiteral("1"));
    }
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(7, 0)));
    Application app(home.path(), clock, clock, nullptr);
    app.start(); // the program's own backends
    // A folder other than the program's own: the entry starts the program on it.
    QCOMPARE(execArgv(file),
             (QStringList{QStringLiteral("env"), QStringLiteral("VODODA_HOME=") + home.path(),
                          QCoreApplication::applicationFilePath()}));
    app.closeOperatorWindows();
}

void TestDesktopIntegration::startFolderThroughALink()
{
    // The default folder reached through a symbolic link is still the default folder.
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("bells"));
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(QDir().mkpath(real));
    QVERIFY(QFile::link(real, link));
    QCOMPARE(LinuxIntegration::startFolder(link, real), QString());
    QCOMPARE(LinuxIntegration::startFolder(real + QStringLiteral("/../bells"), link), QString());
    QCOMPARE(LinuxIntegration::startFolder(dir.path(), link), dir.path());
}

void TestDesktopIntegration::silentSounds()
{
    QVERIFY(soundKey("event-sounds")); // the schema's default
    LinuxIntegration li;
    QVERIFY(li.canSilenceSounds());
    li.setsilentsounds();
    QVERIFY(!soundKey("event-sounds"));
    QVERIFY(!soundKey("input-feedback-sounds"));
    // Kept in the keyfile backend's file, where a new session reads it.
    const QByteArray keyfile =
        readAll(configHome->filePath(QStringLiteral("glib-2.0/settings/keyfile")));
    QVERIFY2(keyfile.contains("[org/gnome/desktop/sound]"), keyfile.constData());
    QVERIFY(keyfile.contains("event-sounds=false"));
}

void TestDesktopIntegration::noSoundSchemaNoSilencing()
{
    // A child process that sees no GSettings schemas at all.
    QTemporaryDir empty;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GSETTINGS_SCHEMA_DIR"), empty.path());
    env.insert(QStringLiteral("XDG_DATA_DIRS"), empty.path());
    env.insert(QStringLiteral("VODODA_SOUNDS_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), QStringLiteral("cannot"));
}

void TestDesktopIntegration::autologinRefused()
{
    QTemporaryDir etc;
    LinuxIntegration::Places places;
    places.lightdmFiles = {etc.filePath(QStringLiteral("lightdm/lightdm.conf"))};
    places.gdmFiles = {etc.filePath(QStringLiteral("gdm3/daemon.conf"))};
    LinuxIntegration li(nullptr, places);
    QVERIFY(!li.canAutoLogon());
    QCOMPARE(li.setautologon(QString()), QStringLiteral("注册表操作失败 ！"));
    QVERIFY(QDir(etc.path()).isEmpty());
}

void TestDesktopIntegration::accountName_data()
{
    // The process takes these ids for the moment of the question (real, effective; the saved
    // id stays root so that it can take its own back), with the variables sudo and pkexec set.
    QTest::addColumn<int>("real");
    QTest::addColumn<int>("effective");
    QTest::addColumn<QByteArray>("sudoUid");
    QTest::addColumn<QByteArray>("pkexecUid");
    // The kernel's record of who logged on (null: no record).
    QTest::addColumn<QByteArray>("loginUid");
    QTest::addColumn<QString>("account");
    const int nobody = 65534;
    const QByteArray none;
    QTest::newRow("as itself") << 0 << 0 << none << none << none << "root";
    QTest::newRow("another effective user") << 0 << nobody << none << none << none << "root";
    QTest::newRow("another real user") << nobody << nobody << none << none << none << "nobody";
    QTest::newRow("sudo to root") << 0 << 0 << QByteArray("65534") << none << none << "nobody";
    QTest::newRow("pkexec to root") << 0 << 0 << none << QByteArray("65534") << none << "nobody";
    // Run as another account through sudo: that account's program and desktop files.
    QTest::newRow("sudo from root to another user")
        << nobody << nobody << QByteArray("0") << none << none << "nobody";
    QTest::newRow("sudo variable not a number")
        << 0 << 0 << QByteArray("x") << none << none << "root";
    // A root shell (su) in the session of the person who logged on.
    QTest::newRow("root, logged on as another user")
        << 0 << 0 << none << none << QByteArray("65534\n") << "nobody";
    QTest::newRow("root, no one logged on")
        << 0 << 0 << none << none << QByteArray("4294967295") << "root";
    QTest::newRow("root, record unreadable") << 0 << 0 << none << none << QByteArray("x") << "root";
    QTest::newRow("sudo is asked before the record")
        << 0 << 0 << QByteArray("65534") << none << QByteArray("0") << "nobody";
    QTest::newRow("another real user, root logged on")
        << nobody << nobody << none << none << QByteArray("0") << "nobody";
}

void TestDesktopIntegration::accountName()
{
    QFETCH(int, real);
    QFETCH(int, effective);
    QFETCH(QByteArray, sudoUid);
    QFETCH(QByteArray, pkexecUid);
    QFETCH(QByteArray, loginUid);
    QFETCH(QString, account);
    if (getuid() != 0 || geteuid() != 0)
        QSKIP("taking another user's ids needs root");

    // The variables as they were, given back after the question.
    struct Variable {
        const char *name;
        bool wasSet = qEnvironmentVariableIsSet(name);
        QByteArray value = qgetenv(name);
        void set(const QByteArray &v) const { v.isNull() ? qunsetenv(name) : qputenv(name, v); }
        ~Variable() { wasSet ? qputenv(name, value) : qunsetenv(name); }
    };
    const Variable sudo{"SUDO_UID"}, pkexec{"PKEXEC_UID"};
    sudo.set(sudoUid);
    pkexec.set(pkexecUid);
    QTemporaryDir dir;
    LinuxIntegration::Places places;
    places.loginUidFile = dir.filePath(QStringLiteral("loginuid"));
    if (!loginUid.isNull())
        writeFile(places.loginUidFile, loginUid);
    QCOMPARE(setresuid(real, effective, 0), 0);
    const QString name = LinuxIntegration(nullptr, places).getloginuser();
    QCOMPARE(setresuid(0, 0, 0), 0);
    QCOMPARE(name, account);
}

void TestDesktopIntegration::powerIsWrittenDown()
{
    QCOMPARE(qgetenv("VODODA_POWER"), QByteArray("dry-run"));
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(17, 30)));
    LogBook log(clock);
    LinuxIntegration li(&log);
    QList<PowerAnswer::Outcome> answers;
    const auto answered = [&answers](const PowerAnswer &a) { answers << a.outcome; };
    li.requestPower(PowerAction::PowerOff, answered);
    li.requestPower(PowerAction::Restart, answered);
    // Answered at once: nothing was asked of the system.
    QCOMPARE(answers,
             (QList<PowerAnswer::Outcome>{PowerAnswer::WrittenDown, PowerAnswer::WrittenDown}));
    QCOMPARE(li.powerRequests(),
             (QStringList{QStringLiteral("poweroff"), QStringLiteral("restart")}));
    QVERIFY(log.text().contains(QStringLiteral("关闭计算机，未执行")));
    QVERIFY(log.text().contains(QStringLiteral("重新启动计算机，未执行")));
}

void TestDesktopIntegration::dryRunRestartKeepsTheQuitQuestion()
{
    // The program with its own backends (autologin pointed at a LightDM file of ours): the
    // operator sets the automatic logon and says Yes to the restart, which is only written
    // down. The program runs on, and quitting it asks as before.
    Dialogs::setScripted(true);
    Dialogs::clearShown();
    QTemporaryDir home;
    QTemporaryDir etc;
    const QString lightdm = etc.filePath(QStringLiteral("lightdm.conf"));
    writeFile(lightdm, "[Seat:*]\n");
    {
        AppSettings s(home.path());
        s.ensureDefaultIni();
    }
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(7, 0)));
    Application app(home.path(), clock, clock, nullptr);
    LinuxIntegration::Places places;
    places.program = QCoreApplication::applicationFilePath();
    places.lightdmFiles = {lightdm};
    // Present, never run under dry-run.
    places.wakeHelper = places.logonHelper = places.pkexec =
        QCoreApplication::applicationFilePath();
    app.setIntegration(std::make_unique<LinuxIntegration>(&app.log(), places));
    app.start();
    QCOMPARE(app.settings().exitmode, 1);

    emit app.tray().settingsRequested(2);
    SettingsDialog *dialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<SettingsDialog *>(w); d && d->isVisible())
            dialog = d;
    QVERIFY(dialog);
    Dialogs::queueAnswer(true); // the account and password are right
    Dialogs::queueAnswer(true); // restart now
    dialog->findChild<QPushButton *>(QStringLiteral("Command26"))->click();
    QCOMPARE(Dialogs::shown().last().text,
             QStringLiteral("自动登陆设置已完成，重启以验证自动登陆是否有效？"));
    QVERIFY(app.log().text().contains(QStringLiteral("重新启动计算机，未执行")));
    QCOMPARE(app.settings().exitmode, 1);

    Dialogs::clearShown();
    Dialogs::queueAnswer(false);
    QVERIFY(!app.mainWindow().close());
    QCOMPARE(Dialogs::shown().size(), 1);
    QCOMPARE(Dialogs::shown().at(0).text, QStringLiteral("真的要关闭青禾vododa吗."));
    QVERIFY(app.mainWindow().isVisible());
    app.closeOperatorWindows();
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("VODODA_SOUNDS_CHILD")) {
        std::printf("%s\n", LinuxIntegration(nullptr, {}).canSilenceSounds() ? "can" : "cannot");
        return 0;
    }
    // Before GLib or Qt read them: a config folder of our own and GSettings in a keyfile.
    QTemporaryDir config;
    configHome = &config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("VODODA_POWER", "dry-run");
    QApplication app(argc, argv);
    TestDesktopIntegration t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_desktopintegration.moc"
