// The plan manager and the bell point editor on a real X display (Xvfb): the windows are
// exposed, laid out inside the screen, and a screenshot of the whole screen is kept in
// the build folder (editor-screens/) for a look.
#include "editorfixture.h"

#include "editor/pointeditor.h"

#include <QComboBox>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

using namespace vododa;
using namespace vododa::test;

class TestScreens : public QObject {
    Q_OBJECT
private slots:
    void planManagerAndEditor();
};

void TestScreens::planManagerAndEditor()
{
    EditorFixture f(QStringLiteral("示例作息"));
    QFile sample(QStringLiteral(VODODA_SOURCE_DIR "/assets/sample-plan.qhp"));
    QVERIFY(sample.copy(f.dir.filePath("sample.qhp")));
    f.store->addPlan(QStringLiteral("冬季作息"));
    PlanManager *v = f.open();
    QVERIFY(v);
    Dialogs::queuePath(f.dir.filePath("sample.qhp"));
    v->importPlan();
    QCOMPARE(v->selectedPlan(), QStringLiteral("示例作息"));
    v->move(20, 20);
    QVERIFY(QTest::qWaitForWindowExposed(v));
    v->grid()->setCurrentCell(3, 0);
    v->editPoint();
    PointEditor *e = v->pointEditor();
    QVERIFY(e);
    QVERIFY(QTest::qWaitForWindowExposed(e));
    QTest::qWait(300);

    const QString folder = QStringLiteral(VODODA_BINARY_DIR "/editor-screens");
    QDir().mkpath(folder);
    QVERIFY(v->grab().save(folder + "/planmanager.png"));
    QVERIFY(e->grab().save(folder + "/pointeditor.png"));
    if (!QStandardPaths::findExecutable("import").isEmpty()) {
        const int rc = QProcess::execute("import", {"-window", "root", folder + "/screen.png"});
        QCOMPARE(rc, 0);
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY(screen.contains(v->frameGeometry()));
    QVERIFY(screen.contains(e->frameGeometry()));
    // Every control the operator uses lies inside the dialog; only the relays lie below.
    for (const char *name : {"t1", "t3", "vs1", "T8", "VS2", "Combb1", "Command3", "Command4",
                             "Option4", "Text1", "VScroll1", "Check1(6)", "Command1", "Command2"}) {
        QWidget *w = e->findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(w && e->rect().contains(w->geometry()), name);
    }

    e->close();
    v->close();
}

QTEST_MAIN(TestScreens)
#include "test_screens_x11.moc"
