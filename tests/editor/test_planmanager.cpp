// The plan manager driven as the operator drives it: plans made, renamed, deleted and
// activated; points deleted and played; menus; plan files; layout.
#include "editorfixture.h"

#include "editor/pointeditor.h"
#include "engine/bellengine.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

using namespace vododa;
using namespace vododa::test;

namespace {

void clickLink(PlanManager *v, const char *name)
{
    auto *l = v->findChild<QLabel *>(QLatin1String(name));
    QVERIFY2(l, name);
    QTest::mouseClick(l, Qt::LeftButton);
}

QAction *action(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

void rightClick(QWidget *viewport)
{
    const QPoint p(5, 5);
    QMouseEvent release(QEvent::MouseButtonRelease, p, viewport->mapToGlobal(p), Qt::RightButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
}

} // namespace

class TestPlanManager : public QObject {
    Q_OBJECT
private slots:
    void opensOnTheActivePlan();
    void newPlanNamesAndLimit();
    void newPlanEscAndNewte1();
    void renameRules();
    void deleteActivePlan();
    void activatePlan();
    void deletePointRanges();
    void deleteFindsTheStoredTarget_data();
    void deleteFindsTheStoredTarget();
    void playNowAndMenus();
    void planFilesThroughTheMenu();
    void layoutAndShutdownOption();
    void doubleClickAndKeys();
};

void TestPlanManager::opensOnTheActivePlan()
{
    EditorFixture f(QStringLiteral("作息"));
    f.store->addPlan("冬季");
    f.store->addPlan("作息");
    f.store->addPoint(bell("作息", "8:00:00", "bell3", "8:00:30", 80, "0111110"));
    f.store->addPoint(bell("作息", "7:30:00", "music/a.wav", "", 100, "1000001"));
    f.app.reset();
    AppSettings(f.dir.path()).ini().writeini("cs", "colsej", "1");
    PlanManager *v = f.open();
    QVERIFY(v);
    QCOMPARE(v->windowTitle(), QStringLiteral("计划编辑器"));
    QVERIFY(!f.app->settings().shutdownafter); // cleared while the window is open
    QCOMPARE(listColumn(v->list(), 0), QStringList({"冬季", "作息"}));
    QCOMPARE(listColumn(v->list(), 1), QStringList({"-", "使用中"}));
    QCOMPARE(v->list()->headerItem()->text(0), QStringLiteral(" 计划名"));
    QCOMPARE(v->list()->headerItem()->text(1), QStringLiteral("状 态"));
    QCOMPARE(v->selectedPlan(), QStringLiteral("作息"));
    QCOMPARE(v->findChild<QLabel *>("Label1")->text(), QStringLiteral("作息"));

    QTableWidget *g = v->grid();
    QCOMPARE(g->columnCount(), 13);
    QCOMPARE(g->horizontalHeaderItem(2)->text(), QStringLiteral("   播放音乐   "));
    QCOMPARE(g->horizontalHeaderItem(11)->text(), QStringLiteral("周日"));
    QCOMPARE(g->toolTip(), QStringLiteral("计划内容"));
    QCOMPARE(gridColumn(g, 0), QStringList({"1", "2"}));
    QCOMPARE(gridColumn(g, 1), QStringList({"7:30:00", "8:00:00"}));
    QCOMPARE(gridColumn(g, 2), QStringList({"music/a.wav", "预备"})); // quick bell 3's name
    QCOMPARE(gridColumn(g, 3), QStringList({"", "8:00:30"}));
    QCOMPARE(gridColumn(g, 5), QStringList({"否", "是"}));  // Monday
    QCOMPARE(gridColumn(g, 11), QStringList({"是", "否"})); // Sunday
    QCOMPARE(gridColumn(g, 12), QStringList({"", ""}));
    QCOMPARE(g->currentRow(), 0);

    // Closing with colsej = 1 switches the shutdown option on again.
    v->close();
    QVERIFY(f.app->settings().shutdownafter);
}

void TestPlanManager::newPlanNamesAndLimit()
{
    EditorFixture f;
    for (int i = 1; i <= 23; ++i)
        f.store->addPlan(QStringLiteral("p%1").arg(i));
    PlanManager *v = f.open();
    QTreeWidget *list = v->list();

    // 24th: the placeholder left unchanged becomes the plan's name.
    clickLink(v, "Label7");
    QCOMPARE(list->topLevelItem(23)->text(1), QStringLiteral(" _"));
    QVERIFY(v->nameEditOpen());
    QVERIFY(typeName(list, QStringLiteral("请键入计划名")));
    QCOMPARE(f.store->plans().last(), QStringLiteral("请键入计划名"));
    QCOMPARE(v->selectedPlan(), QStringLiteral("请键入计划名"));

    // 25th: empty and too long names reopen the edit; an apostrophe is just a character.
    v->newPlan();
    QVERIFY(typeName(list, QStringLiteral("   ")));
    QCOMPARE(f.shownTexts().last(), QStringLiteral("计划名不能为空！请重新输入"));
    QVERIFY(v->nameEditOpen());
    QVERIFY(typeName(list, QStringLiteral("一二三四五六七八九")));
    QCOMPARE(f.shownTexts().last(), QStringLiteral("计划名不能大于八个字符！请重新输入"));
    QCOMPARE(list->topLevelItem(24)->text(0), QStringLiteral("请键入计划名"));
    QVERIFY(typeName(list, QStringLiteral(" P1 "))); // taken: the store folds Latin case
    QCOMPARE(f.shownTexts().last(), QStringLiteral("与现有计划重名，无法新建计划！"));
    QCOMPARE(list->topLevelItemCount(), 24);
    v->newPlan();
    QVERIFY(typeName(list, QStringLiteral("O'Neil's")));
    QCOMPARE(f.store->plans().size(), 25);
    QVERIFY(f.store->planExists(QStringLiteral("O'Neil's")));

    // 26th: refused, nothing added.
    Dialogs::clearShown();
    v->newPlan();
    QCOMPARE(f.shownTexts(), QStringList{"最多可制订25套计划！"});
    QCOMPARE(list->topLevelItemCount(), 25);
    QVERIFY(!v->nameEditOpen());

    // More than 26 in the store (by import): only 26 shown.
    f.store->addPlan("x26");
    f.store->addPlan("x27");
    v->viewlist(0);
    QCOMPARE(list->topLevelItemCount(), 26);
    v->viewlist(40);
    QCOMPARE(v->selectedPlan(), QStringLiteral("x26"));
}

void TestPlanManager::newPlanEscAndNewte1()
{
    EditorFixture f;
    f.store->addPlan("作息");
    PlanManager *v = f.open();
    QTreeWidget *list = v->list();
    v->newPlan();
    QLineEdit *e = nameEditor(list);
    QVERIFY(e);
    v->addPoint(); // the placeholder is no plan: no points can be added to it
    QVERIFY(!v->pointEditor());
    QTest::keyClick(e, Qt::Key_Escape);
    QTest::qWait(5);
    QCOMPARE(list->topLevelItemCount(), 1);
    QVERIFY(!v->nameEditOpen());
    QCOMPARE(f.store->plans(), QStringList{"作息"});

    // The commit used when the edit did not end by itself: only for the last item.
    v->newte1(5, QStringLiteral("晚"));
    QCOMPARE(f.store->plans().size(), 1);
    v->newte1(1, QStringLiteral("   "));
    QCOMPARE(f.shownTexts().last(), QStringLiteral("计划名不能为空"));
    v->newte1(1, QStringLiteral("一二三四五六七八九"));
    QCOMPARE(f.shownTexts().last(), QStringLiteral("计划名不能超过8个字符"));
    v->newte1(1, QStringLiteral("作息"));
    QCOMPARE(f.shownTexts().last(), QStringLiteral("与现有计划重名，无法新建计划！"));
    v->newte1(1, QStringLiteral(" 晚 "));
    QCOMPARE(f.store->plans(), QStringList({"作息", "晚"}));

    // Closing the window while a name is being typed: no crash, no half-made plan (neither
    // the placeholder nor an empty name becomes one).
    v->newPlan();
    QVERIFY(nameEditor(list));
    v->close();
    QCoreApplication::processEvents();
    QVERIFY(!f.manager());
    QCOMPARE(f.store->plans(), QStringList({"作息", "晚"}));
}

void TestPlanManager::renameRules()
{
    EditorFixture f(QStringLiteral("abc"));
    f.store->addPlan("abc");
    f.store->addPlan("other");
    f.store->addPoint(bell("abc", "8:00:00", "bell1"));
    PlanManager *v = f.open();
    QTreeWidget *list = v->list();

    // abc to ABC: the store finds abc under the new name.
    clickLink(v, "Label8");
    QVERIFY(typeName(list, QStringLiteral("ABC")));
    QCOMPARE(f.shownTexts().last(), QStringLiteral("发现同名计划，无法改名，请删除后重试！"));
    QCOMPARE(listColumn(list, 0), QStringList({"abc", "other"}));

    // The active plan renamed: store, settings file and main window label follow.
    v->renamePlan();
    QVERIFY(typeName(list, QStringLiteral("It's 早")));
    QCOMPARE(f.store->plans(), QStringList({"It's 早", "other"}));
    QCOMPARE(f.store->planPoints("It's 早").size(), 1);
    QCOMPARE(f.ini("当前计划", "name"), QStringLiteral("It's 早"));
    QCOMPARE(f.app->mainWindow().findChild<QLabel *>("Label3")->text(),
             QStringLiteral("当前计划：It's 早"));
    QCOMPARE(listColumn(list, 1), QStringList({"使用中", "-"}));

    // An empty name reopens the edit with the old name back.
    v->renamePlan();
    QVERIFY(typeName(list, QString()));
    QCOMPARE(f.shownTexts().last(), QStringLiteral("计划名不能为空！请重新输入"));
    QLineEdit *e = nameEditor(list);
    QVERIFY(e);
    QCOMPARE(e->text(), QStringLiteral("It's 早"));
    QTest::keyClick(e, Qt::Key_Escape);
    QTest::qWait(5);
    QVERIFY(!v->nameEditOpen());
    QCOMPARE(f.store->plans().first(), QStringLiteral("It's 早"));
}

void TestPlanManager::deleteActivePlan()
{
    EditorFixture f(QStringLiteral("作息"));
    f.store->addPlan("冬季");
    f.store->addPlan("作息");
    f.store->addPoint(bell("作息", "9:00:00", "bell1", "", 80, "1111111"));
    PlanManager *v = f.open();
    QCOMPARE(f.app->engine().daytable().size(), 1);

    Dialogs::queueAnswer(false);
    clickLink(v, "Label9");
    QCOMPARE(f.shownTexts(), QStringList{"真的要删除“作息”吗?"});
    QCOMPARE(f.store->plans().size(), 2);

    Dialogs::clearShown();
    Dialogs::queueAnswer(true);
    Dialogs::queueAnswer(true);
    v->deletePlan();
    QCOMPARE(f.shownTexts(),
             QStringList({"真的要删除“作息”吗?", "此计划正在运行中，是否真的要删除？",
                          "当前计划将被删除，铃声会立即停止，请尽快启用其他计划……"}));
    QCOMPARE(Dialogs::shown().at(1).title, QStringLiteral("警告"));
    QCOMPARE(f.ini("当前计划", "name"), QString());
    QCOMPARE(f.store->plans(), QStringList{"冬季"});
    QVERIFY(f.store->planPoints("作息").isEmpty());
    QVERIFY(f.app->engine().daytable().isEmpty()); // the bells stopped

    // Opened again: the first plan, none in use.
    v->close();
    f.app->showPlanManager();
    v = f.manager();
    QVERIFY(v);
    QCOMPARE(v->selectedPlan(), QStringLiteral("冬季"));
    QCOMPARE(listColumn(v->list(), 1), QStringList{"-"});
}

void TestPlanManager::activatePlan()
{
    EditorFixture f(QStringLiteral("作息"));
    f.store->addPlan("作息");
    f.store->addPlan("冬季");
    f.store->addPoint(bell("冬季", "9:00:00", "bell1", "", 80, "1111111"));
    PlanManager *v = f.open();
    v->activatePlan();
    QCOMPARE(f.shownTexts(),
             QStringList{"此计划正在使用中，若要重启此计划请至主界面暂停后再开始！"});

    Dialogs::clearShown();
    QTest::mouseClick(v->list()->viewport(), Qt::LeftButton, {},
                      v->list()->visualItemRect(v->list()->topLevelItem(1)).center());
    QCOMPARE(v->selectedPlan(), QStringLiteral("冬季"));
    QCOMPARE(v->grid()->rowCount(), 1);
    Dialogs::queueAnswer(true);
    clickLink(v, "Label10");
    QCOMPARE(f.shownTexts(), QStringList{"真的要立即启用“冬季”吗？"});
    QCOMPARE(f.ini("当前计划", "name"), QStringLiteral("冬季"));
    QCOMPARE(listColumn(v->list(), 1), QStringList({"-", "使用中"}));
    QCOMPARE(f.app->engine().daytable().size(), 1);
}

void TestPlanManager::deletePointRanges()
{
    EditorFixture f(QStringLiteral("p"));
    f.store->addPlan("p");
    for (int i = 1; i <= 8; ++i)
        f.store->addPoint(
            bell("p", QStringLiteral("%1:00:00").arg(7 + i),
                 i == 4 ? QStringLiteral("bell3") : QStringLiteral("it's %1.wav").arg(i)));
    PlanManager *v = f.open();
    QTableWidget *g = v->grid();
    QCOMPARE(g->rowCount(), 8);

    // Rows 3 to 5 selected, row 3 current: asked once, naming rows 3 and 5.
    g->setCurrentCell(2, 0);
    g->setRangeSelected(QTableWidgetSelectionRange(2, 0, 4, 12), true);
    Dialogs::queueAnswer(true);
    clickLink(v, "Label4");
    QCOMPARE(f.shownTexts(), QStringList{"真的要删除10:00:00至12:00:00之间所有的铃声！"});
    QCOMPARE(Dialogs::shown().first().title, QStringLiteral("真的要删除吗？"));
    QCOMPARE(gridColumn(g, 1),
             QStringList({"8:00:00", "9:00:00", "13:00:00", "14:00:00", "15:00:00"}));
    QCOMPARE(g->currentRow(), 2);
    QVERIFY(f.store->pointsAtTime("p", "11:00:00").isEmpty()); // quick bell 3 (bell3) went too

    // One row; No still refills the grid (a point removed behind its back disappears).
    Dialogs::clearShown();
    f.store->deletePoint("p", "15:00:00", "it's 8.wav");
    g->setCurrentCell(0, 0);
    Dialogs::queueAnswer(false);
    v->deletePoints();
    QCOMPARE(f.shownTexts(), QStringList{"真的要删除8:00:00的“it's 1.wav”铃声吗！"});
    QCOMPARE(g->rowCount(), 4);

    // A row the store no longer has: told, and the rest still deleted.
    Dialogs::clearShown();
    f.store->deletePoint("p", "13:00:00", "it's 6.wav");
    g->setCurrentCell(1, 0);
    g->setRangeSelected(QTableWidgetSelectionRange(1, 0, 3, 12), true);
    Dialogs::queueAnswer(true);
    v->deletePoints();
    QCOMPARE(f.shownTexts().last(), QStringLiteral("不会吧，竟然找不到这个记录！！！"));
    QCOMPARE(gridColumn(g, 1), QStringList{"8:00:00"});
}

void TestPlanManager::deleteFindsTheStoredTarget_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("program, two blanks before its switches") << "x.exe  /s";
    QTest::newRow("stream address") << "http://radio.example/live.mp3";
    QTest::newRow("quick bell named as a lower one") << "bell5";
}

// A point is shown as stored (a quick bell by its name) and found again for deleting by
// exactly what the store holds.
void TestPlanManager::deleteFindsTheStoredTarget()
{
    QFETCH(QString, stored);
    EditorFixture f(QStringLiteral("p"));
    AppSettings(f.dir.path()).ini().writeini("bellname", "bellname5", "预备"); // as bell3
    f.store->addPlan("p");
    f.store->addPoint(bell("p", "8:00:00", stored));
    f.store->addPoint(bell("p", "8:00:00", "bell3", "", 80, "0000001"));
    PlanManager *v = f.open();
    QTableWidget *g = v->grid();
    QCOMPARE(g->rowCount(), 2);
    const int row = g->item(0, 10)->text() == QStringLiteral("否") ? 0 : 1; // not Saturday
    g->setCurrentCell(row, 0);
    Dialogs::queueAnswer(true);
    v->deletePoints();
    QCOMPARE(f.shownTexts().size(), 1); // the question, and no "cannot find it"
    const auto left = f.store->planPoints("p");
    QCOMPARE(left.size(), 1);
    QCOMPARE(left[0].playname, QStringLiteral("bell3"));
    QCOMPARE(gridColumn(g, 2), QStringList{"预备"});
}

void TestPlanManager::playNowAndMenus()
{
    EditorFixture f(QStringLiteral("p"));
    f.store->addPlan("p");
    f.store->addPoint(bell("p", "8:00:00", "bell2", "8:05:00", 70, "0111110", "01000000"));
    f.store->addPoint(bell("p", "9:00:00", "music/a.wav", "", 40, "0111110", QString()));
    PlanManager *v = f.open();
    QTableWidget *g = v->grid();

    // The point's own stop time is not used; its zone mask is, or none at all.
    g->setCurrentCell(0, 0);
    v->playNow();
    const PlayRequest &r = f.app->engine().playrequest();
    QVERIFY(f.app->engine().requestPending());
    QCOMPARE(r.target, QStringLiteral("bell2"));
    QCOMPARE(r.stoptime, QString());
    QCOMPARE(r.index, 1000);
    QCOMPARE(r.volume, 70);
    QCOMPARE(f.app->lastZoneMask(), QStringLiteral("01000000"));
    g->setCurrentCell(1, 0);
    v->playNow();
    QCOMPARE(f.app->engine().playrequest().target, QStringLiteral("music/a.wav"));
    QCOMPARE(f.app->lastZoneMask(), QStringLiteral("00000000"));

    // The grid's menu: caption of the music item, enabling rules.
    rightClick(g->viewport());
    QMenu *menu = v->gridMenu();
    QTRY_VERIFY(menu->isVisible());
    QAction *info = v->findChild<QAction *>("wenjian");
    QCOMPARE(info->text(), QStringLiteral("文件：") + f.dir.filePath("music/a.wav"));
    QVERIFY(action(menu, "立即播放")->isEnabled());
    menu->hide();
    g->setCurrentCell(0, 0);
    v->prepareGridMenu();
    QCOMPARE(info->text(),
             QStringLiteral("文件：找不到该文件!")); // quick bell 2's own file is not there

    f.store->deletePlan("p");
    f.store->addPlan("empty");
    v->viewlist(0);
    v->prepareGridMenu();
    QVERIFY(action(menu, "添加铃声")->isEnabled());
    for (const char *t : {"编辑铃声", "删除所选铃声", "音乐信息", "立即播放"})
        QVERIFY2(!action(menu, QString::fromUtf8(t))->isEnabled(), t);
    f.store->deletePlan("empty");
    v->viewlist(0);
    v->prepareGridMenu();
    QVERIFY(!action(menu, "添加铃声")->isEnabled());
    rightClick(v->list()->viewport());
    QTRY_VERIFY(v->listMenu()->isVisible());
    QVERIFY(!action(v->listMenu(), "删除所选计划")->isEnabled());
    QVERIFY(!action(v->listMenu(), "重命名计划")->isEnabled());
    QVERIFY(action(v->listMenu(), "导入计划")->isEnabled());
    v->listMenu()->hide();
}

void TestPlanManager::planFilesThroughTheMenu()
{
    EditorFixture f(QStringLiteral("p"));
    f.store->addPlan("p");
    f.store->addPoint(bell("p", "8:00:00", "bell2", "8:05:00", 70));
    PlanManager *v = f.open();
    // Export: a name without an extension gets .QHP.
    Dialogs::queuePath(f.dir.filePath("saved"));
    v->findChild<QAction *>("jihuaout")->trigger();
    QCOMPARE(Dialogs::shown().last().title, QStringLiteral("输入计划名"));
    QVERIFY(QFile::exists(f.dir.filePath("saved.QHP")));

    // Import: refused while the name is taken, accepted once the plan is gone.
    Dialogs::queuePath(f.dir.filePath("saved.QHP"));
    v->findChild<QAction *>("jihuainput")->trigger();
    QCOMPARE(f.shownTexts().last(), QStringLiteral("p 计划已存在于计划列表中，无法导入计划！"));
    f.store->addPlan("q");
    f.store->deletePlan("p");
    Dialogs::queuePath(f.dir.filePath("saved.QHP"));
    v->findChild<QAction *>("jihuainput")->trigger();
    QCOMPARE(Dialogs::shown().last().title, QStringLiteral("选择....."));
    QCOMPARE(listColumn(v->list(), 0), QStringList({"q", "p"}));
    QCOMPARE(v->selectedPlan(), QStringLiteral("p")); // the imported plan is selected
    QCOMPARE(gridColumn(v->grid(), 3), QStringList{"8:05:00"});
    // A cancelled file dialog does nothing: no message, no file, the same plans, list,
    // selection and grid.
    const QStringList files = QDir(f.dir.path()).entryList(QDir::Files);
    const QStringList plans = f.store->plans();
    const QStringList times = gridColumn(v->grid(), 1);
    for (const char *name : {"jihuainput", "jihuaout"}) {
        const int shown = Dialogs::shown().size();
        v->findChild<QAction *>(name)->trigger();
        QCOMPARE(Dialogs::shown().size(), shown + 1);
        const Dialogs::Kind kind = Dialogs::shown().last().kind;
        QVERIFY(kind == Dialogs::Kind::OpenFile || kind == Dialogs::Kind::SaveFile);
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), files);
        QCOMPARE(f.store->plans(), plans);
        QCOMPARE(listColumn(v->list(), 0), plans);
        QCOMPARE(v->selectedPlan(), QStringLiteral("p"));
        QCOMPARE(gridColumn(v->grid(), 1), times);
    }
}

void TestPlanManager::layoutAndShutdownOption()
{
    EditorFixture f;
    PlanManager *v = f.open();
    QCOMPARE(v->minimumSize(), QSize(495, 325));
    v->resize(800, 400);
    QTest::qWait(5);
    const int col2 = v->grid()->columnWidth(2);
    const int col1 = v->grid()->columnWidth(1);
    v->resize(900, 400);
    QTest::qWait(5);
    QCOMPARE(v->grid()->columnWidth(2), col2 + 100);
    QCOMPARE(v->grid()->columnWidth(1), col1);
    QCOMPARE(v->list()->height(), 400);
    QCOMPARE(v->grid()->geometry().right() + 1, 900 - 5);
    QVERIFY(v->grid()->geometry().left() >= v->list()->geometry().right());
    // colsej not 1: the option stays off and "0" is written.
    v->close();
    QVERIFY(!f.app->settings().shutdownafter);
    QCOMPARE(f.ini("cs", "colsej"), QStringLiteral("0"));
}

void TestPlanManager::doubleClickAndKeys()
{
    EditorFixture f(QStringLiteral("a"));
    f.store->addPlan("a");
    f.store->addPlan("b");
    f.store->addPoint(bell("b", "8:00:00", "bell1"));
    PlanManager *v = f.open();
    QTableWidget *g = v->grid();
    // No points: a double click adds.
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(v->pointEditor());
    QCOMPARE(v->xinorren(), 1);
    v->pointEditor()->close();
    QVERIFY(!v->pointEditor());
    // The arrow key moves to plan b and shows its points; a double click then edits.
    v->list()->setFocus();
    QTest::keyClick(v->list(), Qt::Key_Down);
    QCOMPARE(v->selectedPlan(), QStringLiteral("b"));
    QCOMPARE(gridColumn(g, 1), QStringList{"8:00:00"});
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {},
                       g->visualItemRect(g->item(0, 1)).center());
    QVERIFY(v->pointEditor());
    QCOMPARE(v->xinorren(), 2);
    v->pointEditor()->close();
    // No plan at all: nothing.
    f.store->deletePlan("a");
    f.store->deletePlan("b");
    v->viewlist(0);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(!v->pointEditor());
}

QTEST_MAIN(TestPlanManager)
#include "test_planmanager.moc"
