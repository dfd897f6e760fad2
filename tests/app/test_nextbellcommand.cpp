// vododa --next-bell: the line it prints, its exit status when no bell comes or it is misused
// or the store cannot be read, and once through the built program on a temporary folder.
#include "app/nextbellcommand.h"
#include "core/settings.h"
#include "engine/bellsahead.h"
#include "support/bellfolder.h"
#include "support/consoletext.h"
#include "support/windowsskips.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <QTextStream>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace vododa;
using namespace vododa::test;

namespace {

// Holds what one NextBellCommand::run call produced; status starts at -1, so a run that never sets
// it stays visible.
struct Said {
    int status = -1;
    QString out, err;
};

// Runs the command with both streams bound to QStrings. The flushes are needed because QTextStream
// buffers, and without them the strings could still be empty when returned.
Said run(const QStringList &args, const QString &folder, const QDateTime &now)
{
    Said s;
    QTextStream out(&s.out);
    QTextStream err(&s.err);
    s.status = NextBellCommand::run(args, folder, now, out, err);
    out.flush();
    err.flush();
    return s;
}

const QString option = QStringLiteral("--next-bell");

} // namespace

class TestNextBellCommand : public QObject {
    Q_OBJECT
private slots:
    void answers_data()
    {
        // bells are the lines handed to BellFolder as plan|time|target|days, and args is the full
        // argument list after the program name.
        QTest::addColumn<QStringList>("bells");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QStringList args{option};
        // 2026-12-18 is a Friday: the next school day is Monday.
        QTest::newRow("across the weekend")
            << QStringList{QStringLiteral("作息|8:00:00|music/上课 铃.wav|0111110")} << args << 0
            << QStringLiteral("2026-12-21T08:00:00 music/上课 铃.wav\n") << QString();
        // The clock stands at 9:00 and the day field is all ones, so the 9:05 bell comes the same
        // day, and its target is printed as stored, here bell3, rather than as a file path.
        QTest::newRow("a quick bell's key as stored")
            << QStringList{QStringLiteral("作息|9:05:00|bell3|1111111")} << args << 0
            << QStringLiteral("2026-12-18T09:05:00 bell3\n") << QString();
        // A plan with no bells: stdout stays empty, the reason goes to stderr, and the status is
        // 1.
        QTest::newRow("none within a year")
            << QStringList{QStringLiteral("作息")} << args << 1 << QString()
            << QStringLiteral("366 天内没有要响的铃声。\n");
        // A second argument is misuse: status 2, with the usage message on stderr.
        QTest::newRow("an argument too many")
            << QStringList{QStringLiteral("作息|8:00:00|a.wav|1111111")}
            << QStringList{option, QStringLiteral("2026-12-18")} << 2 << QString()
            << QStringLiteral("vododa: --next-bell 不带参数。\n");
    }

    void answers()
    {
        QFETCH(QStringList, bells);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        BellFolder folder(QStringLiteral("作息"), bells);
        // wanted() has to accept even the row with an extra argument, so that the misuse reaches
        // run() and is answered with status 2.
        QVERIFY(NextBellCommand::wanted(args));
        // A fixed "now" at 9:00 on one Friday keeps every expected line fixed.
        const Said s = run(args, folder.path(), QDateTime(QDate(2026, 12, 18), QTime(9, 0)));
        QCOMPARE(s.out, out);
        QCOMPARE(s.err, err);
        QCOMPARE(s.status, status);
    }

    void notWantedOtherwise()
    {
        // Only an exact --next-bell as the first argument counts: not an empty list, not after
        // another option, and not a longer option that merely starts the same way.
        QVERIFY(!NextBellCommand::wanted({}));
        QVERIFY(!NextBellCommand::wanted({QStringLiteral("--day"), option}));
        QVERIFY(!NextBellCommand::wanted({QStringLiteral("--next-bells")}));
    }

    void storeThatCannotBeRead_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("said");
        QTest::newRow("a folder where the store should be")
            << QStringLiteral("folder") << QStringLiteral("这是一个文件夹");
        QTest::newRow("a pipe") << QStringLiteral("fifo") << QStringLiteral("不是普通文件");
        QTest::newRow("a link to nothing") << QStringLiteral("link")
                                           << QStringLiteral("不是普通文件");
        QTest::newRow("the program folder is a file")
            << QStringLiteral("home") << QStringLiteral("不是文件夹");
    }

    void storeThatCannotBeRead()
    {
        QFETCH(QString, what);
        QFETCH(QString, said);
        BellFolder folder(QStringLiteral("作息"), {});
        QString home = folder.path();
        // The store BellFolder wrote is removed so that something else can be put at its path.
        const QString store = AppSettings(folder.path()).storePath();
        QVERIFY(QFile::remove(store));
        if (what == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(store));
        } else if (what == QLatin1String("fifo")) {
#ifdef Q_OS_WIN
            QSKIP("no named pipes in the file system");
#else
            // Creates a named pipe with mode 0600 where the store file should be.
            QVERIFY(::mkfifo(QFile::encodeName(store).constData(), 0600) == 0);
#endif
        } else if (what == QLatin1String("link")) {
            SKIP_ON_WINDOWS("links need an administrator");
            // The link points at gone.dat, which is never created, so it dangles.
            QVERIFY(QFile::link(folder.path() + QStringLiteral("/gone.dat"), store));
        } else {
            // Here the store's path becomes an empty plain file, and that file is passed as the
            // program folder.
            home = store; // a file given as the program folder
            QFile f(home);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const Said s = run({option}, home, QDateTime(QDate(2026, 12, 18), QTime(9, 0)));
        // Every case ends with status 3 and nothing on stdout; only the reason on stderr differs.
        QCOMPARE(s.status, 3);
        QCOMPARE(s.out, QString());
        QVERIFY2(s.err.contains(said), qPrintable(s.err));
    }

    void builtProgram()
    {
        const QString exe = QStringLiteral(VODODA_PROGRAM);
        QVERIFY2(QFile::exists(exe), "build the vododa target first");
        BellFolder folder(QStringLiteral("作息"),
                          {QStringLiteral("作息|12:00:00|music/午休.wav|1111111")});
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // VODODA_HOME points the built program at the temporary folder; the display variables are
        // removed so the command runs with no desktop to connect to.
        env.insert(QStringLiteral("VODODA_HOME"), folder.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        const QDateTime before = QDateTime::currentDateTime();
        p.start(exe, {option});
        QVERIFY(p.waitForFinished(60000));
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString out = consoleText(p.readAllStandardOutput());
        // Noon today or tomorrow, whichever came next while it ran.
        QStringList expected;
        // The expected line is computed for the moments before and after the run, so if noon
        // passes while the program runs, either answer is accepted.
        for (const QDateTime &t : {before, after}) {
            const auto bell = nextBellIn(folder.path(), t);
            QVERIFY(bell);
            expected << bell->at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
                    QStringLiteral(" music/午休.wav\n");
        }
        QVERIFY2(expected.contains(out), qPrintable(out));
        // Pins the time of day, so an expected line that was itself wrong cannot match by chance.
        QVERIFY(out.contains(QStringLiteral("T12:00:00 ")));

        // Nothing to ring: status 1, the reason in Chinese, and the folder left as it was.
        QVERIFY(QFile::remove(AppSettings(folder.path()).storePath()));
        // Without a store there is nothing to ring: the same command now has to end with status 1.
        p.start(exe, {option});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(consoleText(p.readAllStandardOutput()), QString());
        QCOMPARE(consoleText(p.readAllStandardError()),
                 QStringLiteral("366 天内没有要响的铃声。\n"));
        // Answering must not create the store it found missing.
        QVERIFY(!QFile::exists(AppSettings(folder.path()).storePath()));
    }
};

QTEST_GUILESS_MAIN(TestNextBellCommand)
#include "test_nextbellcommand.moc"
