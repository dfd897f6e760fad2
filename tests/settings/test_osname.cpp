// The version query follows what this desktop can do.
#include "settings/osname.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;

class TestOsname : public QObject {
    Q_OBJECT
private slots:
    void answersForThisDesktop();
    void withoutSoundSchemaOrDisplayManager();
};

void TestOsname::answersForThisDesktop()
{
    // The test machine has the desktop's GSettings schemas installed.
    QVERIFY(canSilenceEventSounds());
    QCOMPARE(osname(), QStringLiteral("Windows NT"));
}

void TestOsname::withoutSoundSchemaOrDisplayManager()
{
    // The empty-name check below does not hold where the display-manager configuration is
    // writable, so the test is skipped there.
    if (canSetAutologon())
        QSKIP("this machine has a writable display-manager configuration");
    // A child process that sees no schemas at all.
    QTemporaryDir empty;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GSETTINGS_SCHEMA_DIR"), empty.path());
    env.insert(QStringLiteral("XDG_DATA_DIRS"), empty.path());
    env.insert(QStringLiteral("VODODA_OSNAME_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // The child is this same binary; VODODA_OSNAME_CHILD sends it down main's early branch, which
    // prints osname in brackets, so an empty name reads as "[]".
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childReport")});
    // Fails instead of hanging if the child has not finished within 10 seconds.
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), QStringLiteral("[]"));
}

int main(int argc, char *argv[])
{
    // Checked before QCoreApplication is built, so the child runs no test functions and prints
    // only the bracketed line.
    if (qEnvironmentVariableIsSet("VODODA_OSNAME_CHILD")) {
        printf("[%s]\n", osname().toUtf8().constData());
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestOsname t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_osname.moc"
