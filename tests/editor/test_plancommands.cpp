// The plan commands as a script runs them: the real program on a program folder of its own,
// beside a running copy, with its output, messages and exit status.
#include "app/singleinstance.h"
#include "core/store.h"
#include "support/consoletext.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vododa;

namespace {

QByteArray gbk(const char *hex)
{
    return QByteArray::fromHex(hex);
}
const QByteArray shi = gbk("cac7"), fou = gbk("b7f1");

// Eleven lines of one point in GBK, CR LF after each.
QByteArray group(const QByteArray &time, const QByteArray &target, const QByteArray &end,
                 const QByteArray &vol, const QList<QByteArray> &flags)
{
    QByteArray g = time + "\r\n" + target + "\r\n" + end + "\r\n" + vol + "\r\n";
    for (const QByteArray &f : flags)
        g += f + "\r\n";
    return g;
}

QList<QByteArray> weekdaysMonFri()
{
    return {shi, shi, shi, shi, shi, fou, fou};
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Something named like a file that is no regular file: a FIFO, or on Windows, which has none,
// a folder.
bool makeFifo(const QString &path)
{
#ifdef Q_OS_WIN
    return QDir().mkdir(path);
#else
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
}

// The program, run without a display on a program folder of its own.
struct Program {
    bool exists() const { return QFile::exists(exe); }
    // The exit status; -99 when it has not ended within a minute.
    int run(const QStringList &args, QString *out, QString *err)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VODODA_HOME", home.path());
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        p.start(exe, args);
        if (!p.waitForFinished(60000))
            return -99;
        if (out)
            *out = consoleText(p.readAllStandardOutput());
        if (err)
            *err = consoleText(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -98;
    }

    const QString exe = QStringLiteral(VODODA_PROGRAM);
    QTemporaryDir home;
};

} // namespace

class TestPlanCommands : public QObject {
    Q_OBJECT
private slots:
    void commandLine();
    void commandLineRefusals();
};

void TestPlanCommands::commandLine()
{
    Program program;
    QVERIFY2(program.exists(), "build the vododa target first");
    QTemporaryDir &home = program.home;
    const auto run = [&](const QStringList &args, QString *out = nullptr, QString *err = nullptr) {
        return program.run(args, out, err);
    };
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(home.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(bytes);
        return file.fileName();
    };
    // The program itself runs on this folder: the plan commands still work beside it.
    SingleInstance running(home.path());
    QVERIFY(running.acquire());
    QString out, err;
    QCOMPARE(run({"--help"}, &out), 0);
    for (const char *opt : {"--plans", "--import-plan", "--export-plan", "--use-plan"})
        QVERIFY(out.contains(QLatin1String(opt)));

    const QByteArray plan = "QHvododa\r\n  " + gbk("d4e7b2d9") + " \r\n" +
        group("7:05:00", "bell1", " ", "80", weekdaysMonFri());
    const QString good = write("good.qhp", plan);
    QCOMPARE(run({"--import-plan", good}, &out, &err), 0);
    QVERIFY2(err.isEmpty(), qPrintable(err));
    // Twice: refused with the operator's message, exit 1.
    QCOMPARE(run({"--import-plan", good}, &out, &err), 1);
    QCOMPARE(err.trimmed(), QStringLiteral("早操 计划已存在于计划列表中，无法导入计划！"));
    // Damaged files: refused, nothing stored.
    const QByteArray other =
        "QHvododa\r\nother\r\n" + group("7:05:00", "bell1", " ", "80", weekdaysMonFri());
    QCOMPARE(run({"--import-plan", write("cut.qhp", other.left(other.size() - 6))}, &out, &err), 1);
    QVERIFY(err.contains(QStringLiteral("意外结束")));
    QCOMPARE(run({"--import-plan",
                  write("bad.qhp",
                        "QHvododa\r\nx\r\n" + group("7:00", "a", " ", "abc", weekdaysMonFri()))},
                 &out, &err),
             1);
    QVERIFY(err.contains(QStringLiteral("第6行的音量")));
    QCOMPARE(run({"--import-plan", write("hdr.qhp", "hello\r\n")}, &out, &err), 1);
    QCOMPARE(err.trimmed(), QStringLiteral("错误的QHvododa存档文件!"));
    QCOMPARE(run({"--import-plan"}, &out, &err), 2);

    // The list, with the active plan marked.
    QCOMPARE(run({"--use-plan", QStringLiteral("早操")}, &out, &err), 0);
    QCOMPARE(run({"--plans"}, &out, &err), 0);
    QCOMPARE(out, QStringLiteral("早操\t使用中\n"));
    QCOMPARE(run({"--use-plan", "none"}, &out, &err), 1);

    // Export: byte for byte what the plan manager writes.
    const QString exported = home.filePath("out.qhp");
    QCOMPARE(run({"--export-plan", QStringLiteral("早操"), exported}, &out, &err), 0);
    QFile e(exported);
    QVERIFY(e.open(QIODevice::ReadOnly));
    QCOMPARE(e.readAll(),
             "QHvododa\r\n" + gbk("d4e7b2d9") + "\r\n" +
                 group("7:05:00", "bell1", " ", "80", weekdaysMonFri()));
    QCOMPARE(run({"--export-plan", "none", exported}, &out, &err), 1);
    QCOMPARE(err.trimmed(), QStringLiteral("没有名为“none”的计划！"));
    QCOMPARE(run({"--export-plan", QStringLiteral("早操"), home.filePath("no/such/dir/x.qhp")},
                 &out, &err),
             1);

    Store store(home.filePath("data.dat"));
    QVERIFY(store.prepare());
    QCOMPARE(store.plans(), QStringList{QStringLiteral("早操")});
    QCOMPARE(store.planPoints(QStringLiteral("早操")).size(), 1);
}

void TestPlanCommands::commandLineRefusals()
{
    Program program;
    QVERIFY2(program.exists(), "build the vododa target first");
    QTemporaryDir &home = program.home;
    const auto run = [&](const QStringList &args, QString *out, QString *err) {
        return program.run(args, out, err);
    };
    {
        // Names an earlier program let in.
        Store store(home.filePath("data.dat"));
        QVERIFY(store.prepare());
        for (const char *name : {"早操", "a\tb", "c\nd"})
            QVERIFY(store.addPlan(QString::fromUtf8(name)));
    }
    QString out, err;
    QCOMPARE(run({"--plans"}, &out, &err), 0);
    QCOMPARE(out, QStringLiteral("早操\t-\na␉b\t-\nc␊d\t-\n")); // one plan a line

    QCOMPARE(run({"--use-plan", "a\tb"}, &out, &err), 1);
    QCOMPARE(err, QStringLiteral("计划名不能含有制表符、回车、换行等控制字符或看不见的字符！\n"));
    QCOMPARE(run({"--use-plan", "x\ty"}, &out, &err), 1);
    QCOMPARE(err, QStringLiteral("计划名不能含有制表符、回车、换行等控制字符或看不见的字符！\n"));

    const QString fifo = home.filePath("pipe.QHP");
    QVERIFY(makeFifo(fifo));
    QCOMPARE(run({"--import-plan", fifo}, &out, &err), 1);
#ifdef Q_OS_WIN
    QVERIFY2(err.contains("是一个文件夹"), qPrintable(err));
#else
    QVERIFY2(err.contains("不是普通文件"), qPrintable(err));
#endif

    const QByteArray data = contents(home.filePath("data.dat"));
    for (const char *own : {"data.dat", "bell.ini"}) {
        QCOMPARE(run({"--export-plan", QStringLiteral("早操"), home.filePath(own)}, &out, &err), 1);
        QVERIFY2(err.contains("是本程序自己的"), qPrintable(err));
    }
    QCOMPARE(contents(home.filePath("data.dat")), data);
    QVERIFY(!QFile::exists(home.filePath("bell.ini")));

    // A name of 100,000 characters (on Windows 30,000: its command line holds at most 32,767)
    // is quoted in part.
#ifdef Q_OS_WIN
    const int longName = 30000;
#else
    const int longName = 100000;
#endif
    QCOMPARE(run({"--export-plan", QString(longName, QLatin1Char('x')), home.filePath("o.QHP")},
                 &out, &err),
             1);
    QCOMPARE(err, "没有名为“" + QString(40, QLatin1Char('x')) + "…”的计划！\n");
}

QTEST_GUILESS_MAIN(TestPlanCommands)
#include "test_plancommands.moc"
