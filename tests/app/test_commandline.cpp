// What the program does with its arguments: the bell program starts only with none (or a
// desktop's own), every command is found wherever its options stand, and a wrong word is a
// usage error that writes nothing and never starts the bell program, even where a display
// is at hand.
#include "app/commandline.h"
#include "core/settings.h"
#include "core/store.h"
#include "editor/qhpfile.h"
#include "support/consoletext.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace Qt::StringLiterals;

namespace {

// Reads a file whole. A file that cannot be opened reads as the marker (missing), so a
// before-and-after comparison also catches a file that appears or vanishes.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

struct Run {
    int status = -1; // -1: still running after the wait (it was killed)
    QString out, err;
};

// The program with a display at hand: a command line that starts the bell program by mistake
// keeps running and is killed.
Run runProgram(const QString &home, const QStringList &args, bool emptyHome = false)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // emptyHome sets VODODA_HOME to an empty string rather than leaving it out, and the program
    // must refuse that as a usage error.
    env.insert(u"VODODA_HOME"_s, emptyHome ? QString() : home);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"VODODA_POWER"_s, u"dry-run"_s);
    // The display name carries this test's process id, so two runs of this test at the same time
    // use different names.
    env.insert(u"WAYLAND_DISPLAY"_s,
               u"vododa-cmdline-"_s + QString::number(QCoreApplication::applicationPid()));
    // Both bus addresses point at a socket that does not exist, so the program finds neither a
    // system bus nor a session bus.
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path=/nonexistent/vododa-test-bus"_s);
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/vododa-test-bus"_s);
    p.setProcessEnvironment(env);
    // Running in home means that anything written relative to the working directory lands in the
    // folder whose entries wrongUseWritesNothing lists afterwards.
    p.setWorkingDirectory(home);
    p.start(QStringLiteral(VODODA_PROGRAM), args);
    Run r;
    // Twenty seconds is the limit. A command line that started the bell program by mistake is
    // still running then, so it is killed and returns status -1.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(10000);
        return r;
    }
    r.out = consoleText(p.readAllStandardOutput());
    r.err = consoleText(p.readAllStandardError());
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    return r;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void wrongUseWritesNothing_data();
    void wrongUseWritesNothing();
    void optionsBeforeTheCommand();
};

// Each row holds the raw arguments, the kind CommandLine::read should give, and either the words
// handed to the command's runner or a part of the error text. A command's own words come first,
// then its options in the order they stood, so --replace --import-plan a.qhp becomes --import-plan
// a.qhp --replace.
void TestCommandLine::read_data()
{
    QTest::addColumn<QStringList>("raw");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("args"); // the command's words as its runner gets them
    QTest::addColumn<QString>("error");    // a part of the reason

    const int program = int(CommandLine::Kind::Program), command = int(CommandLine::Kind::Command),
              version = int(CommandLine::Kind::Version), wrong = int(CommandLine::Kind::Wrong);
    QTest::newRow("nothing: the bell program") << QStringList() << program << QStringList()
                                               << QString();
    // Desktop arguments such as -platform xcb pass through unchanged to the bell program, but
    // -style without its value is wrong.
    QTest::newRow("a desktop's arguments")
        << QStringList{u"-platform"_s, u"xcb"_s, u"-session"_s, u"1a2b"_s, u"-reverse"_s}
        << program << QStringList{u"-platform"_s, u"xcb"_s, u"-session"_s, u"1a2b"_s, u"-reverse"_s}
        << QString();
    QTest::newRow("a desktop's argument without its value")
        << QStringList{u"-style"_s} << wrong << QStringList() << u"“-style”"_s;
    QTest::newRow("option after") << QStringList{u"--import-plan"_s, u"a.qhp"_s, u"--replace"_s}
                                  << command
                                  << QStringList{u"--import-plan"_s, u"a.qhp"_s, u"--replace"_s}
                                  << QString();
    QTest::newRow("option before") << QStringList{u"--replace"_s, u"--import-plan"_s, u"a.qhp"_s}
                                   << command
                                   << QStringList{u"--import-plan"_s, u"a.qhp"_s, u"--replace"_s}
                                   << QString();
    QTest::newRow("option with a value before")
        << QStringList{u"--workday-runs"_s, u"6"_s, u"--import-calendar"_s, u"年历.ics"_s}
        << command << QStringList{u"--import-calendar"_s, u"年历.ics"_s, u"--workday-runs"_s, u"6"_s}
        << QString();
    // An =value form is split at the first = only: --set=hangfire=5 becomes --set and hangfire=5,
    // and --plans= gives --plans followed by an empty word.
    QTest::newRow("option=value")
        << QStringList{u"--import-calendar=年历.ics"_s, u"--workday-runs=星期五"_s} << command
        << QStringList{u"--import-calendar"_s, u"年历.ics"_s, u"--workday-runs"_s, u"星期五"_s}
        << QString();
    QTest::newRow("--set=") << QStringList{u"--set=hangfire=5"_s, u"colsej=1"_s} << command
                            << QStringList{u"--set"_s, u"hangfire=5"_s, u"colsej=1"_s}
                            << QString();
    // The weekday option and its value move behind --add-day and its four words.
    QTest::newRow("special day, weekday first")
        << QStringList{u"--weekday"_s, u"3"_s, u"--add-day"_s, u"2026-11-12"_s, u"special"_s,
                       u"考试"_s, u"期中考试"_s}
        << command
        << QStringList{u"--add-day"_s, u"2026-11-12"_s, u"special"_s, u"考试"_s, u"期中考试"_s,
                       u"--weekday"_s, u"3"_s}
        << QString();
    QTest::newRow("--plans=") << QStringList{u"--plans="_s} << command
                              << QStringList{u"--plans"_s, QString()} << QString();
    QTest::newRow("version") << QStringList{u"--version"_s} << version
                             << QStringList{u"--version"_s} << QString();
    // These are the wrong uses: a word after --version, unknown flags including the upper-case
    // --HELP, a bare - or --, a bare word, typos before or after a command, two commands, an
    // option missing its value, and an option with no command. Each error names the word or the
    // pair at fault.
    QTest::newRow("version with a word") << QStringList{u"--version"_s, u"x"_s} << wrong
                                         << QStringList() << u"--version 不带参数"_s;
    QTest::newRow("-v") << QStringList{u"-v"_s} << wrong << QStringList() << u"“-v”"_s;
    QTest::newRow("--HELP") << QStringList{u"--HELP"_s} << wrong << QStringList() << u"“--HELP”"_s;
    QTest::newRow("-") << QStringList{u"-"_s} << wrong << QStringList() << u"“-”"_s;
    QTest::newRow("--") << QStringList{u"--"_s} << wrong << QStringList() << u"“--”"_s;
    QTest::newRow("a bare word") << QStringList{u"x"_s} << wrong << QStringList()
                                 << u"不认识的参数“x”"_s;
    QTest::newRow("a typo") << QStringList{u"--chek-clock"_s} << wrong << QStringList()
                            << u"“--chek-clock”"_s;
    QTest::newRow("a typo after a command") << QStringList{u"--plans"_s, u"--al"_s} << wrong
                                            << QStringList() << u"“--al”"_s;
    QTest::newRow("two commands") << QStringList{u"--plans"_s, u"--status"_s} << wrong
                                  << QStringList() << u"--plans 与 --status"_s;
    QTest::newRow("an option without its value")
        << QStringList{u"--import-calendar"_s, u"a.ics"_s, u"--workday-runs"_s} << wrong
        << QStringList() << u"--workday-runs 缺少"_s;
    QTest::newRow("an option alone") << QStringList{u"--replace"_s} << wrong << QStringList()
                                     << u"没有给出命令"_s;
}

void TestCommandLine::read()
{
    QFETCH(QStringList, raw);
    QFETCH(int, kind);
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    // read only parses and runs nothing. For a wrong line only the reason is checked; args are not
    // compared.
    const CommandLine c = CommandLine::read(raw);
    QCOMPARE(int(c.kind), kind);
    if (c.kind == CommandLine::Kind::Wrong)
        QVERIFY2(c.error.contains(error), qPrintable(c.error));
    else
        QCOMPARE(c.args, args);
}

// The same wrong command lines run against the built program, plus two runs with VODODA_HOME set
// but empty. In those, even a valid --plans and an empty line, which would otherwise start the
// bell program, must stop with a usage error. One row holds --set hangfire=5, which would change
// the settings, so an unchanged bell.ini shows that nothing ran.
void TestCommandLine::wrongUseWritesNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("emptyHome");
    for (const QStringList &args :
         {QStringList{u"-v"_s}, QStringList{u"--HELP"_s}, QStringList{u"-"_s}, QStringList{u"--"_s},
          QStringList{u"x"_s}, QStringList{u"--chek-clock"_s},
          QStringList{u"--plans"_s, u"--status"_s},
          QStringList{u"--use-plan"_s, u"考试"_s, u"--set"_s, u"hangfire=5"_s},
          QStringList{u"--import-calendar"_s, u"a.ics"_s, u"--workday-runs"_s},
          QStringList{u"--version"_s, u"x"_s}, QStringList{u"-style"_s}})
        QTest::newRow(qPrintable(args.join(u' '))) << args << false;
    QTest::newRow("VODODA_HOME set empty") << QStringList{u"--plans"_s} << true;
    QTest::newRow("VODODA_HOME set empty, no command") << QStringList() << true;
}

void TestCommandLine::wrongUseWritesNothing()
{
    QFETCH(QStringList, args);
    QFETCH(bool, emptyHome);
    // The home gets two plans, with 作息 as the current one, so the program has a real folder it
    // could change.
    QTemporaryDir home;
    {
        AppSettings s(home.path());
        s.ensureDefaultIni();
        QVERIFY(s.ini().writeini(u"当前计划"_s, u"name"_s, u"作息"_s));
        Store store(s.storePath());
        QVERIFY(store.prepare());
        QVERIFY(store.addPlan(u"作息"_s));
        QVERIFY(store.addPlan(u"考试"_s));
    }
    // bell.ini and data.dat are kept byte for byte, along with the folder's entry list, to compare
    // after the run.
    const QString ini = home.filePath(u"bell.ini"_s), data = home.filePath(u"data.dat"_s);
    const QByteArray iniBefore = contents(ini), dataBefore = contents(data);
    const QStringList before = QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const Run r = runProgram(home.path(), args, emptyHome);
    // Status -1 means the process was killed after the wait, which is what happens when the bell
    // program starts.
    QVERIFY2(r.status != -1, "the bell program was started");
    QCOMPARE(r.status, 2);
    QVERIFY(r.out.isEmpty());
    // Usage errors go only to standard error and begin with the program name. A normal home gets
    // the usage text, and an empty VODODA_HOME gets a message about it instead.
    QVERIFY2(r.err.startsWith(u"vododa: "_s), qPrintable(r.err));
    if (!emptyHome)
        QVERIFY2(r.err.contains(u"用法: vododa"_s), qPrintable(r.err));
    else
        QVERIFY2(r.err.contains(u"VODODA_HOME 为空"_s), qPrintable(r.err));
    QCOMPARE(contents(ini), iniBefore);
    QCOMPARE(contents(data), dataBefore);
    // No lock, no day file, nothing else.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

// --replace must act the same before the command as after it. A plan file for 考试 with one point
// (9:00:00, no end time, volume 80, every xq entry 是) is imported into that plan, which starts
// empty. The first import reports changed; the second, in the = form with --replace after, reports
// unchanged because the points already match.
void TestCommandLine::optionsBeforeTheCommand()
{
    QTemporaryDir home;
    {
        AppSettings s(home.path());
        s.ensureDefaultIni();
        Store store(s.storePath());
        QVERIFY(store.prepare());
        QVERIFY(store.addPlan(u"考试"_s));
    }
    BellRow p;
    p.playtime = u"9:00:00"_s;
    p.playname = u"bell1"_s;
    p.endtimeNull = true;
    p.volu = 80;
    p.xq.fill(u"是"_s);
    QFile file(home.filePath(u"考试.qhp"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QhpFile::write(u"考试"_s, {p}));
    file.close();
    // --replace before the command replaces the plan's points, as after it.
    Run r = runProgram(home.path(), {u"--replace"_s, u"--import-plan"_s, file.fileName()});
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.startsWith(u"changed"_s), qPrintable(r.out + r.err));
    r = runProgram(home.path(), {u"--import-plan="_s + file.fileName(), u"--replace"_s});
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.startsWith(u"unchanged"_s), qPrintable(r.out + r.err));
    // --set in the = form writes the value 5 for hangfire into section cs of the settings and
    // exits 0.
    r = runProgram(home.path(), {u"--set=hangfire=5"_s});
    QCOMPARE(r.status, 0);
    QCOMPARE(AppSettings(home.path()).ini().peek(u"cs"_s, u"hangfire"_s), u"5"_s);
    // --version exits 0 and prints exactly the version text, which starts with the program name.
    r = runProgram(home.path(), {u"--version"_s});
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.startsWith(u"vododa "_s), qPrintable(r.out));
    QCOMPARE(r.out.trimmed(), CommandLine::versionText());
}

// The test itself needs no display; only the program it starts is given one.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
