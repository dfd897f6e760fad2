// The bell point editor driven through its controls: opening in both modes, time entry,
// stop-time proposal, volumes, targets and choosers, relays, saving in series and editing,
// preview, and the reload of today's bells on closing.
#include "editorfixture.h"

#include "core/filechooser.h"
#include "editor/pointeditor.h"
#include "engine/bellengine.h"
#include "support/fakeplayer.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>

using namespace vododa;
using namespace vododa::test;

namespace {

template <typename T = QWidget> T *ctl(QWidget *w, const QString &name)
{
    T *c = w->findChild<T *>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}

QString text(QWidget *w, const char *name)
{
    return ctl<QLineEdit>(w, QLatin1String(name))->text();
}

QString timeOf(QWidget *w, const char *h, const char *m, const char *s)
{
    return text(w, h) + "|" + text(w, m) + "|" + text(w, s);
}

void setTime(QWidget *w, const QString &h, const QString &m, const QString &s)
{
    ctl<QLineEdit>(w, "t1")->setText(h);
    ctl<QLineEdit>(w, "t2")->setText(m);
    ctl<QLineEdit>(w, "t3")->setText(s);
}

void focusIn(QWidget *w)
{
    QFocusEvent e(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(w, &e);
}

void focusOut(QWidget *w)
{
    QFocusEvent e(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &e);
}

// Picks an item of the target list as the operator does.
void pick(QWidget *w, const QString &item)
{
    auto *c = ctl<QComboBox>(w, "Combb1");
    const int i = c->findText(item);
    QVERIFY2(i >= 0, qPrintable(item));
    c->setCurrentIndex(i);
    emit c->activated(i);
}

bool checked(QWidget *w, const QString &name)
{
    return ctl<QAbstractButton>(w, name)->isChecked();
}

// A program the editor knows as one: a script with its execute bit, on Windows a batch file.
QString makeProgram(const QString &pathWithoutExtension)
{
#ifdef Q_OS_WIN
    QFile f(pathWithoutExtension + ".bat");
    f.open(QIODevice::WriteOnly);
    f.write("@echo off\r\n");
#else
    QFile f(pathWithoutExtension + ".sh");
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n");
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
#endif
    f.close();
    return f.fileName();
}

} // namespace

class TestPointEditor : public QObject {
    Q_OBJECT
private slots:
    void addModeOpensWithDefaults();
    void editModeFillsFromTheRow_data();
    void editModeFillsFromTheRow();
    void keyRuleAndFocus();
    void clickThenTypeReplaces();
    void tabMovesFromBoxToBox_data();
    void tabMovesFromBoxToBox();
    void weekdayBoxesUnderTheirNames();
    void spinnersWrapMidnight();
    void stopTimeProposal();
    void programTargetAndVolumes();
    void choosersRememberTheFolder();
    void relayBoxes();
    void addingInSeries();
    void noWeekdayIsAskedAbout();
    void limitOf88AndScrolling();
    void editingSavesAndCloses();
    void editingFindsTheStoredTarget();
    void closingReloadsOnlyWhenItShould();
    void previewAndStop();
};

void TestPointEditor::addModeOpensWithDefaults()
{
    EditorFixture f;
    f.store->addPlan("作息");
    PlanManager *v = f.open();
    QSignalSpy panel(v, &PlanManager::controlPanelNeeded);

    v->addPoint();
    PointEditor *e = v->pointEditor();
    QVERIFY(e && e->isVisible());
    QCOMPARE(panel.count(), 1);
    QCOMPARE(e->windowModality(), Qt::WindowModal);
    QCOMPARE(e->windowTitle(), QStringLiteral("新增记录"));
    QCOMPARE(timeOf(e, "t1", "t2", "t3"), QStringLiteral("7|00|00"));
    QCOMPARE(ctl<QComboBox>(e, "Combb1")->currentText(), QStringLiteral("上课"));
    QCOMPARE(ctl<QComboBox>(e, "Combb1")->count(), 12);
    QCOMPARE(ctl<QComboBox>(e, "Combb1")->itemText(11), QStringLiteral("指定目录..."));
    QVERIFY(checked(e, "Option1"));
    QVERIFY(!checked(e, "Check8"));
    QVERIFY(!ctl(e, "T6")->isEnabled());
    for (int i = 0; i < 7; ++i)
        QCOMPARE(checked(e, QStringLiteral("Check1(%1)").arg(i)), i < 5);
    for (int i = 0; i < 8; ++i)
        QVERIFY(checked(e, QStringLiteral("Check17(%1)").arg(i)));
    QVERIFY(checked(e, "Check10"));
    QCOMPARE(ctl<QLabel>(e, "Label6")->text(), QStringLiteral("已增0条记录。"));
    QCOMPARE(ctl<QPushButton>(e, "Command1")->text(), QStringLiteral("添 入"));
    QCOMPARE(ctl<QPushButton>(e, "Command2")->text(), QStringLiteral("关 闭"));
    // The relay frame lies below what the operator sees.
    QVERIFY(ctl(e, "Frame2")->geometry().top() >= e->height());
    QCOMPARE(e->getvol(), 100);
}

void TestPointEditor::editModeFillsFromTheRow_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<int>("volume");
    QTest::addColumn<QString>("boxes");
    QTest::addColumn<QString>("stopBoxes");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("custom");
    QTest::addColumn<QString>("zones");  // the stored mask, empty for none
    QTest::addColumn<QString>("relays"); // the relay boxes ticked on opening, relay one first
    QTest::newRow("7:05 with stop, 100") << "7:05:00"
                                         << "8:00:00" << 100 << "7|05|00"
                                         << "8|00|00"
                                         << "Option1"
                                         << "100"
                                         << "10100000"
                                         << "10100000";
    QTest::newRow("17:05, 70") << "17:05:00"
                               << "" << 70 << "17|05|00"
                               << ""
                               << "Option4"
                               << "70"
                               << "00000001"
                               << "00000001";
    QTest::newRow("volume 0") << "9:00:00"
                              << "" << 0 << "9|00|00"
                              << ""
                              << "Option4"
                              << "0"
                              << "11111111"
                              << "11111111";
    QTest::newRow("volume 60") << "9:00:00"
                               << "" << 60 << "9|00|00"
                               << ""
                               << "Option3"
                               << "100"
                               << "01000000"
                               << "01000000";
    // The relay boxes are out of sight: a point without a usable mask opens with all eight,
    // so that saving it is not refused over boxes the operator cannot reach.
    QTest::newRow("no mask stored") << "9:00:00"
                                    << "" << 80 << "9|00|00"
                                    << ""
                                    << "Option2"
                                    << "100"
                                    << ""
                                    << "11111111";
    QTest::newRow("mask of no relay") << "9:00:00"
                                      << "" << 80 << "9|00|00"
                                      << ""
                                      << "Option2"
                                      << "100"
                                      << "00000000"
                                      << "11111111";
}

void TestPointEditor::editModeFillsFromTheRow()
{
    QFETCH(QString, time);
    QFETCH(QString, stop);
    QFETCH(int, volume);
    QFETCH(QString, boxes);
    QFETCH(QString, stopBoxes);
    QFETCH(QString, option);
    QFETCH(QString, custom);
    QFETCH(QString, zones);
    QFETCH(QString, relays);
    EditorFixture f;
    f.store->addPlan("作息");
    f.store->addPoint(bell("作息", time, "bell2", stop, volume, "1000101", zones));
    PlanManager *v = f.open();
    v->editPoint();
    PointEditor *e = v->pointEditor();
    QVERIFY(e);
    QCOMPARE(e->windowTitle(), QStringLiteral("编辑记录"));
    QVERIFY(!ctl(e, "Label6")->isVisible());
    QCOMPARE(ctl<QPushButton>(e, "Command1")->text(), QStringLiteral("确 定"));
    QCOMPARE(ctl<QPushButton>(e, "Command2")->text(), QStringLiteral("取 消"));
    QCOMPARE(timeOf(e, "t1", "t2", "t3"), boxes);
    QCOMPARE(ctl<QComboBox>(e, "Combb1")->currentText(), QStringLiteral("下课"));
    QCOMPARE(checked(e, "Check8"), !stop.isEmpty());
    QCOMPARE(ctl(e, "T6")->isEnabled(), !stop.isEmpty());
    if (!stop.isEmpty())
        QCOMPARE(timeOf(e, "T6", "T7", "T8"), stopBoxes);
    QVERIFY(checked(e, option));
    QCOMPARE(text(e, "Text1"), custom);
    QCOMPARE(e->getvol(), volume);
    // Sunday, Thursday, Saturday: Check1(6), Check1(3), Check1(5).
    const bool expected[7] = {false, false, false, true, false, true, true};
    for (int i = 0; i < 7; ++i)
        QVERIFY2(checked(e, QStringLiteral("Check1(%1)").arg(i)) == expected[i],
                 qPrintable(QString::number(i)));
    // The stored mask is read back into the relay boxes; select-all stays unticked.
    QString ticked;
    for (int i = 0; i < 8; ++i)
        ticked += checked(e, QStringLiteral("Check17(%1)").arg(i)) ? '1' : '0';
    QCOMPARE(ticked, relays);
    QVERIFY(!checked(e, "Check10"));
    // Saved unchanged: the point keeps its zones, and the dialog closes.
    ctl<QPushButton>(e, "Command1")->click();
    QCOMPARE(f.shownTexts(), QStringList());
    QVERIFY(!v->pointEditor());
    const auto rows = f.store->planPoints("作息");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].playqu, relays);
    QCOMPARE(rows[0].volu, volume);
    QCOMPARE(rows[0].endtime, stop);
}

void TestPointEditor::keyRuleAndFocus()
{
    EditorFixture f;
    f.store->addPlan("作息");
    PlanManager *v = f.open();
    v->addPoint();
    PointEditor *e = v->pointEditor();
    auto *t1 = ctl<QLineEdit>(e, "t1");
    auto *t2 = ctl<QLineEdit>(e, "t2");
    const auto type = [](QLineEdit *box, const QString &before, int caret, Qt::Key key, char ch) {
        box->setText(before);
        box->deselect();
        box->setCursorPosition(caret);
        QTest::keyClick(box, key, Qt::NoModifier);
        Q_UNUSED(ch);
        return box->text();
    };
    QCOMPARE(type(t1, "3", 1, Qt::Key_0, '0'), QStringLiteral("3"));  // 30 is no hour
    QCOMPARE(type(t1, "2", 1, Qt::Key_9, '9'), QStringLiteral("29")); // accepted …
    focusOut(t1);
    QCOMPARE(t1->text(), QStringLiteral("23"));                      // … and made 23
    QCOMPARE(type(t2, "7", 1, Qt::Key_1, '1'), QStringLiteral("7")); // 71 is no minute
    QCOMPARE(type(t2, "5", 1, Qt::Key_9, '9'), QStringLiteral("59"));
    QCOMPARE(type(t2, "5", 1, Qt::Key_A, 'a'), QStringLiteral("5"));          // letters never
    QCOMPARE(type(t2, "5", 1, Qt::Key_Backspace, '\b'), QStringLiteral("5")); // after the only char
    // Backspace over the whole selection leaves 0.
    t1->setText("17");
    t1->selectAll();
    QTest::keyClick(t1, Qt::Key_Backspace);
    QCOMPARE(t1->text(), QStringLiteral("0"));
    // A selected hour is typed over, whatever it held.
    t1->setText("3");
    t1->selectAll();
    QTest::keyClick(t1, Qt::Key_1);
    QCOMPARE(t1->text(), QStringLiteral("1"));
    // Delete is not filtered; an emptied hour becomes 00 when the focus leaves it.
    t1->selectAll();
    QTest::keyClick(t1, Qt::Key_Delete);
    QCOMPARE(t1->text(), QString());
    focusOut(t1);
    QCOMPARE(t1->text(), QStringLiteral("00"));
    // Getting the focus selects the whole text; the custom volume takes digits only.
    t2->setText("45");
    t2->deselect();
    focusIn(t2);
    QCOMPARE(t2->selectedText(), QStringLiteral("45"));
    ctl<QRadioButton>(e, "Option4")->setChecked(true);
    auto *text1 = ctl<QLineEdit>(e, "Text1");
    text1->setText("7");
    text1->setCursorPosition(1);
    QTest::keyClicks(text1, "x-5");
    QCOMPARE(text1->text(), QStringLiteral("75"));
}

void TestPointEditor::clickThenTypeReplaces()
{
    EditorFixture f;
    f.store->addPlan("作息");
    PlanManager *v = f.open();
    v->addPoint();
    PointEditor *e = v->pointEditor();
    e->show();
    QVERIFY(QTest::qWaitForWindowExposed(e));
    auto *t1 = ctl<QLineEdit>(e, "t1");
    auto *t2 = ctl<QLineEdit>(e, "t2");
    t1->setText("17");
    t2->setFocus();
    const QPoint end(t1->width() - 4, t1->height() / 2);
    // A click at the end of the number, from another box: typing replaces it.
    QTest::mouseClick(t1, Qt::LeftButton, {}, end);
    QTest::keyClicks(t1, "12");
    QCOMPARE(t1->text(), QStringLiteral("12"));
    // A second click into the box that has the focus, with the hand moving while pressed.
    QTest::mousePress(t1, Qt::LeftButton, {}, end);
    QTest::mouseMove(t1, end - QPoint(1, 0));
    QTest::mouseRelease(t1, Qt::LeftButton, {}, end - QPoint(1, 0));
    QTest::keyClicks(t1, "8");
    QCOMPARE(t1->text(), QStringLiteral("8"));
    // Ctrl+A selects as in any text box; paste brings nothing in.
    t2->setText("45");
    t2->setFocus();
    t2->deselect();
    t2->setCursorPosition(2);
    QTest::keyClick(t2, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(t2->selectedText(), QStringLiteral("45"));
    QTest::keyClick(t2, Qt::Key_3);
    QCOMPARE(t2->text(), QStringLiteral("3"));
    QGuiApplication::clipboard()->setText("x9");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("x9"));
    QTest::keyClick(t2, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(t2->text(), QStringLiteral("3"));
}

void TestPointEditor::tabMovesFromBoxToBox_data()
{
    QTest::addColumn<QStringList>("boxes"); // hour, minutes, seconds
    QTest::addColumn<bool>("stopTime");
    QTest::newRow("play time") << QStringList{"t1", "t2", "t3"} << false;
    QTest::newRow("stop time") << QStringList{"T6", "T7", "T8"} << true;
}

// A time typed the natural way: hour, Tab, minutes, Tab, seconds; Shift+Tab goes back.
void TestPointEditor::tabMovesFromBoxToBox()
{
    QFETCH(QStringList, boxes);
    QFETCH(bool, stopTime);
    EditorFixture f;
    f.store->addPlan("作息");
    PlanManager *v = f.open();
    v->addPoint();
    PointEditor *e = v->pointEditor();
    e->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(e));
    if (stopTime)
        ctl<QCheckBox>(e, "Check8")->setChecked(true);
    QWidget *h = ctl(e, boxes[0]), *m = ctl(e, boxes[1]), *s = ctl(e, boxes[2]);

    // Keys go where the focus is, and each is handled before the next, as at a keyboard.
    const auto typeKeys = [](const QString &keys) {
        for (const QChar c : keys) {
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
            QCoreApplication::processEvents();
        }
    };
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, mods);
        QCoreApplication::processEvents();
    };
    QTest::mouseClick(h, Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), h);
    typeKeys("8");
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m);
    typeKeys("30");
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), s);
    typeKeys("15");
    QCOMPARE(timeOf(e, qPrintable(boxes[0]), qPrintable(boxes[1]), qPrintable(boxes[2])),
             QStringLiteral("8|30|15"));
    // Back: each box takes the typing over its whole text.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), m);
    typeKeys("45");
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), h);
    typeKeys("9");
    QCOMPARE(timeOf(e, qPrintable(boxes[0]), qPrintable(boxes[1]), qPrintable(boxes[2])),
             QStringLiteral("9|45|15"));
    // A click on a separator still hands the focus to the box before it.
    QTest::mouseClick(ctl(e, stopTime ? "T10" : "t5"), Qt::LeftButton);
    QTRY_COMPARE(QApplication::focusWidget(), m);

    if (!stopTime) {
        ctl<QPushButton>(e, "Command1")->click();
        QCOMPARE(f.shownTexts(), QStringList());
        QCOMPARE(f.store->planPoints("作息").value(0).playtime, QStringLiteral("9:45:15"));
    }
}

// Each weekday box lies under its day's name, and a click under a name ticks that day.
void TestPointEditor::weekdayBoxesUnderTheirNames()
{
    EditorFixture f;
    f.store->addPlan("作息");
    PlanManager *v = f.open();
    v->addPoint();
    PointEditor *e = v->pointEditor();
    e->show();
    QVERIFY(QTest::qWaitForWindowExposed(e));

    // Where the names are drawn: the inked columns of the heading, in runs separated by more
    // than the gap between the two characters of one name.
    auto *names = ctl<QLabel>(e, "Label5");
    const QImage ink = names->grab().toImage();
    const int gap = names->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 2;
    QList<QPair<int, int>> spans; // left, right (inclusive), in dialog coordinates
    int lastInk = -1000;
    for (int x = 0; x < ink.width(); ++x) {
        bool inked = false;
        for (int y = 0; y < ink.height() && !inked; ++y)
            inked = qGray(ink.pixel(x, y)) < 128;
        if (!inked)
            continue;
        const int at = names->x() + x * names->width() / ink.width();
        if (at - lastInk > gap)
            spans.append({at, at});
        spans.last().second = at;
        lastInk = at;
    }
    QCOMPARE(spans.size(), 7);

    const char *const days[7] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    for (int i = 0; i < 7; ++i) {
        auto *box = ctl<QCheckBox>(e, QStringLiteral("Check1(%1)").arg(i));
        const int centre = box->geometry().center().x();
        QVERIFY2(centre >= spans[i].first && centre <= spans[i].second,
                 qPrintable(QStringLiteral("%1: box centre %2, name %3..%4")
                                .arg(QString::fromUtf8(days[i]))
                                .arg(centre)
                                .arg(spans[i].first)
                                .arg(spans[i].second)));
        QVERIFY(box->geometry().top() >= names->geometry().bottom());
    }
    for (int i = 0; i < 7; ++i) {
        const QPoint under((spans[i].first + spans[i].second) / 2,
                           ctl(e, QStringLiteral("Check1(%1)").arg(i))->geometry().center().y());
        QWidget *target = e->childAt(under);
        QVERIFY2(target, days[i]);
        bool before[7];
        for (int d = 0; d < 7; ++d)
            before[d] = checked(e, QStringLiteral("Check1(%1)").arg(d));
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(e, under));
        for (int d = 0; d < 7; ++d)
            QVERIFY2(checked(e, QStringLiteral("Check1(%1)").arg(d)) == (before[d] != (d == i)),
                     qPrintable(QStringLiteral("click under %1 changed day %2")
                                    .arg(QString::fromUtf8(days[i]))
                                    .arg(d)));
    }
}

void TestPointEditor::spinnersWrapMidnight()
{
    EditorFixture f;
    f.store->addPlan("作息");
    PlanManager *v = f.open();
    v->addPoint();
    PointEditor *e = v->pointEditor();
    auto *vs1 = ctl<QScrollBar>(e, "vs1");
    focusIn(ctl(e, "t3")); // the seconds box is the one stepped
    setTime(e, "23", "59", "59");
    vs1->setValue(1);
    QCOMPARE(timeOf(e, "t1", "t2", "t3"), QStringLiteral("0|00|00"));
    QCOMPARE(vs1->value(), 2);
    vs1->setValue(3);
    QCOMPARE(timeOf(e, "t1", "t2", "t3"), QStringLiteral("23|59|59"));
    // Minutes holding 75.
    focusIn(ctl(e, "t2"));
    setTime(e, "8", "75", "00");
    vs1->setValue(1);
    QCOMPARE(timeOf(e, "t1", "t2", "t3"), QStringLiteral("8|01|00"));
    setTime(e, "8", "75", "00");
    vs1->setValue(3);
    QCOMPARE(timeOf(e, "t1", "t2", "t3"), QStringLiteral("7|59|00"));
    // Empty boxes become 00; the stop spinner steps the stop boxes.
    setTime(e, "8", "", "");
    vs1->setValue(1);
    QCOMPARE(timeOf(e, "t1", "t2", "t3"), QStringLiteral("8|01|00"));
    ctl<QCheckBox>(e, "Check8")->setChecked(true);
    focusIn(ctl(e, "T6"));
    ctl<QScrollBar>(e, "VS2")->setValue(1);
    QCOMPARE(text(e, "T6"), QStringLiteral("9"));
    // A separator passes the focus on.
    e->activateWindow();
    QApplication::setActiveWindow(e);
    ctl(e, "t5")->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), ctl(e, "t2"));
}

void TestPointEditor::stopTimeProposal()
{
    EditorFixture f;
    f.store->addPlan("作息");
    PlanManager *v = f.open();
    f.app->settings().shi2 = 2700;
    v->addPoint();
    PointEditor *e = v->pointEditor();
    auto *check8 = ctl<QCheckBox>(e, "Check8");
    setTime(e, "8", "00", "00");
    check8->setChecked(true);
    QCOMPARE(timeOf(e, "T6", "T7", "T8"), QStringLiteral("8|45|00"));
    QVERIFY(ctl(e, "T6")->isEnabled() && ctl(e, "VS2")->isEnabled());
    check8->setChecked(false);
    QVERIFY(!ctl(e, "T6")->isEnabled());
    QCOMPARE(text(e, "T6"), QStringLiteral("8")); // texts stay
    // Near midnight: only 119 seconds left, so the play time itself.
    f.app->settings().shi2 = 120;
    setTime(e, "23", "58", "00");
    check8->setChecked(true);
    QCOMPARE(timeOf(e, "T6", "T7", "T8"), QStringLiteral("23|58|00"));
    // Out-of-range play time is brought into range first.
    check8->setChecked(false);
    setTime(e, "25", "70", "");
    check8->setChecked(true);
    QCOMPARE(timeOf(e, "t1", "t2", "t3"), QStringLiteral("23|59|"));
    QCOMPARE(timeOf(e, "T6", "T7", "T8"), QStringLiteral("23|59|00"));
}

void TestPointEditor::programTargetAndVolumes()
{
    EditorFixture f;
    f.store->addPlan("作息");
    const QString prog = makeProgram(f.dir.filePath("ring"));
    PlanManager *v = f.open();
    v->addPoint();
    PointEditor *e = v->pointEditor();
    ctl<QRadioButton>(e, "Option2")->setChecked(true);
    ctl<QCheckBox>(e, "Check8")->setChecked(true);

    Dialogs::queuePath(prog);
    pick(e, "指定文件...");
    QCOMPARE(ctl<QComboBox>(e, "Combb1")->currentText(), prog);
    for (const char *o : {"Option1", "Option2", "Option3", "Option4"}) {
        QVERIFY(!checked(e, o));
        QVERIFY(!ctl(e, o)->isEnabled());
    }
    QVERIFY(!checked(e, "Check8"));
    QVERIFY(!ctl(e, "Check8")->isEnabled());
    QVERIFY(!ctl(e, "Text1")->isEnabled());
    QCOMPARE(e->getvol(), 0);
    QCOMPARE(e->savedvol(), 80);
    QCOMPARE(ctl(e, "Combb1")->toolTip(), QStringLiteral("文件：") + prog);

    // Saved with volume 0 and no stop time.
    ctl<QPushButton>(e, "Command1")->click();
    const auto rows = f.store->planPoints("作息");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].playname, prog);
    QCOMPARE(rows[0].volu, 0);
    QVERIFY(rows[0].endtimeNull);

    // A file picked afterwards brings back the volume chosen before: 80.
    Dialogs::queuePath(f.dir.filePath("music/a.wav"));
    pick(e, "指定文件...");
    QVERIFY(checked(e, "Option2"));
    QVERIFY(ctl(e, "Check8")->isEnabled());
    // Two programs in a row forget it: the second remembers 0, which comes back as 100 %.
    Dialogs::queuePath(prog);
    pick(e, "指定文件...");
    Dialogs::queuePath(prog);
    pick(e, "指定文件...");
    QCOMPARE(e->savedvol(), 0);
    Dialogs::queuePath(f.dir.filePath("music/a.wav"));
    pick(e, "指定文件...");
    QVERIFY(checked(e, "Option1"));
    QCOMPARE(text(e, "Text1"), QStringLiteral("100"));
    // The custom box and its scroll bar follow each other.
    ctl<QRadioButton>(e, "Option4")->setChecked(true);
    QVERIFY(ctl(e, "Text1")->isEnabled());
    ctl<QScrollBar>(e, "VScroll1")->setValue(35);
    QCOMPARE(text(e, "Text1"), QStringLiteral("35"));
    ctl<QLineEdit>(e, "Text1")->setText("250"); // too big: the scroll bar stays in range
    QCOMPARE(ctl<QScrollBar>(e, "VScroll1")->value(), 35);
    Dialogs::clearShown();
    ctl<QPushButton>(e, "Command1")->click();
    QCOMPARE(f.shownTexts(), QStringList{"音量范围为0-100！"});
}

void TestPointEditor::choosersRememberTheFolder()
{
    EditorFixture f;
    f.store->addPlan("作息");
    PlanManager *v = f.open();
    v->addPoint();
    PointEditor *e = v->pointEditor();
    auto *combo = ctl<QComboBox>(e, "Combb1");
    // Cancel puts back the text before, not "指定文件...".
    pick(e, "指定文件...");
    QCOMPARE(combo->currentText(), QStringLiteral("上课"));
    QCOMPARE(Dialogs::shown().last().text, f.app->settings().musicFolder()); // starts in music/
    // The pickers' one filter, with programs: files copied from Windows and today's formats too.
    QCOMPARE(Dialogs::shown().last().filter,
             FileChooser::dialogFilter(FileChooser::musicAndProgramFilter()));
    QVERIFY(Dialogs::shown().last().filter.contains(QStringLiteral("*.WAV *.mp3 *.MP3")));
    QVERIFY(Dialogs::shown().last().filter.contains(QStringLiteral("*.ogg *.OGG")));
    pick(e, "指定目录...");
    QCOMPARE(combo->currentText(), QStringLiteral("上课"));
    QCOMPARE(Dialogs::shown().last().title, QStringLiteral("请指定需要播放的目录...."));
    // A chosen folder ends in the separator; both choosers start there next time.
    const QString folder = f.dir.filePath("music");
    Dialogs::queuePath(folder);
    pick(e, "指定目录...");
    QCOMPARE(combo->currentText(), folder + "/");
    QCOMPARE(f.app->settings().lastfolder, folder + "/");
    pick(e, "指定文件...");
    QCOMPARE(Dialogs::shown().last().kind, Dialogs::Kind::OpenFile);
    QCOMPARE(Dialogs::shown().last().text, folder + "/");
    QCOMPARE(combo->currentText(), folder + "/");
    pick(e, "指定目录...");
    QCOMPARE(Dialogs::shown().last().text, folder + "/");
    // A folder target saves; a file's folder becomes the next start.
    Dialogs::queuePath(f.dir.filePath("music/a.wav"));
    pick(e, "指定文件...");
    QCOMPARE(f.app->settings().lastfolder, folder + "/");
}

void TestPointEditor::relayBoxes()
{
    EditorFixture f;
    f.store->addPlan("作息");
    PlanManager *v = f.open();
    v->addPoint();
    PointEditor *e = v->pointEditor();
    ctl<QCheckBox>(e, "Check17(4)")->click();
    QVERIFY(!checked(e, "Check10"));
    for (int i = 0; i < 8; ++i)
        QCOMPARE(checked(e, QStringLiteral("Check17(%1)").arg(i)), i != 4);
    QCOMPARE(e->fields().relays[4], false);
    // Ticking the select-all box with the mouse ticks all eight.
    auto *all = ctl<QCheckBox>(e, "Check10");
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(6, all->height() / 2));
    QVERIFY(checked(e, "Check10"));
    for (int i = 0; i < 8; ++i)
        QVERIFY(checked(e, QStringLiteral("Check17(%1)").arg(i)));
    // Unticking it with the mouse unticks them all; the save then wants one relay.
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(6, all->height() / 2));
    for (int i = 0; i < 8; ++i)
        QVERIFY(!checked(e, QStringLiteral("Check17(%1)").arg(i)));
    ctl<QPushButton>(e, "Command1")->click();
    QCOMPARE(f.shownTexts().last(), QStringLiteral("您至少需要选中一只继电器！"));
}

void TestPointEditor::noWeekdayIsAskedAbout()
{
    EditorFixture f(QStringLiteral("作息"));
    f.store->addPlan("作息");
    PlanManager *v = f.open();
    v->addPoint();
    PointEditor *e = v->pointEditor();
    for (int i = 0; i < 7; ++i)
        ctl<QCheckBox>(e, QStringLiteral("Check1(%1)").arg(i))->setChecked(false);
    setTime(e, "8", "00", "00");
    const QString asked = QStringLiteral("未选择星期，此铃声不会播放。仍然保存吗？");
    // "No": nothing is stored and the fields stay for the operator to tick a day.
    Dialogs::queueAnswer(false);
    ctl<QPushButton>(e, "Command1")->click();
    QCOMPARE(f.shownTexts(), QStringList{asked});
    QCOMPARE(Dialogs::shown().last().kind, Dialogs::Kind::Question);
    QCOMPARE(f.store->pointsAtTime("作息", "8:00:00").size(), 0);
    QCOMPARE(timeOf(e, "t1", "t2", "t3"), QStringLiteral("8|00|00"));
    // "Yes": stored as it is.
    Dialogs::queueAnswer(true);
    ctl<QPushButton>(e, "Command1")->click();
    QCOMPARE(f.store->pointsAtTime("作息", "8:00:00").size(), 1);
    // With a day ticked nothing is asked.
    Dialogs::clearShown();
    ctl<QCheckBox>(e, "Check1(2)")->setChecked(true);
    setTime(e, "9", "00", "00");
    ctl<QPushButton>(e, "Command1")->click();
    QCOMPARE(f.shownTexts(), QStringList());
    QCOMPARE(f.store->pointsAtTime("作息", "9:00:00").size(), 1);
}

void TestPointEditor::addingInSeries()
{
    EditorFixture f(QStringLiteral("作息"));
    f.store->addPlan("作息");
    f.touch("music/it's.wav");
    PlanManager *v = f.open();
    f.app->settings().shi1 = 2700;
    f.app->settings().shi2 = 60;
    v->addPoint();
    PointEditor *e = v->pointEditor();
    auto *save = ctl<QPushButton>(e, "Command1");
    setTime(e, "08", "0", "00");
    ctl<QCheckBox>(e, "Check8")->setChecked(true);
    save->click();
    QCOMPARE(f.shownTexts(), QStringList());
    // The next time is proposed and the stop time switched off.
    QCOMPARE(timeOf(e, "t1", "t2", "t3"), QStringLiteral("8|45|00"));
    QVERIFY(!checked(e, "Check8"));
    QVERIFY(!ctl(e, "T6")->isEnabled());
    QCOMPARE(ctl<QLabel>(e, "Label6")->text(), QStringLiteral("已增1条记录。"));
    // A target with an apostrophe, typed.
    ctl<QComboBox>(e, "Combb1")->setEditText(f.dir.filePath("music/it's.wav"));
    save->click();
    QCOMPARE(ctl<QLabel>(e, "Label6")->text(), QStringLiteral("已增2条记录。"));
    // The same time again on a shared weekday clashes.
    setTime(e, "8", "45", "00");
    save->click();
    QCOMPARE(f.shownTexts(), QStringList{"这个时间已经有铃声了，请改时！！"});
    QCOMPARE(Dialogs::shown().last().title, QStringLiteral("警告！"));

    QTableWidget *g = v->grid();
    QCOMPARE(gridColumn(g, 0), QStringList({"1", "2"}));
    QCOMPARE(gridColumn(g, 1), QStringList({"8:00:00", "8:45:00"}));
    QCOMPARE(gridColumn(g, 2), QStringList({"上课", f.dir.filePath("music/it's.wav")}));
    QCOMPARE(gridColumn(g, 3), QStringList({"8:01:00", ""}));
    QCOMPARE(g->currentRow(), 1);
    const auto rows = f.store->planPoints("作息");
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1].playname, f.dir.filePath("music/it's.wav"));

    // Near midnight the proposal keeps the time when too little is left.
    f.app->settings().shi1 = 600;
    setTime(e, "23", "50", "00");
    save->click();
    QCOMPARE(timeOf(e, "t1", "t2", "t3"), QStringLiteral("23|50|00"));
    f.app->settings().shi1 = 300;
    ctl<QCheckBox>(e, "Check1(5)")->setChecked(true); // another day, so no clash
    ctl<QCheckBox>(e, "Check1(0)")->setChecked(false);
    for (int i = 1; i < 5; ++i)
        ctl<QCheckBox>(e, QStringLiteral("Check1(%1)").arg(i))->setChecked(false);
    save->click();
    QCOMPARE(timeOf(e, "t1", "t2", "t3"), QStringLiteral("23|55|00"));

    // Closing reloads today's bells of the active plan (today is a Monday, 7:00).
    QCOMPARE(f.app->engine().daytable().size(), 0);
    ctl<QPushButton>(e, "Command2")->click();
    QVERIFY(!v->pointEditor());
    QCOMPARE(f.app->engine().daytable().size(), 3);
}

void TestPointEditor::limitOf88AndScrolling()
{
    EditorFixture f;
    f.store->addPlan("p");
    for (int i = 0; i < 87; ++i)
        f.store->addPoint(
            bell("p", QStringLiteral("%1:%2:00").arg(6 + i / 60).arg(i % 60, 2, 10, QChar('0')),
                 "bell1"));
    PlanManager *v = f.open();
    v->resize(760, 900); // tall enough to show 20 rows
    QTest::qWait(5);
    QTableWidget *g = v->grid();
    QCOMPARE(g->rowCount(), 87);
    v->addPoint();
    PointEditor *e = v->pointEditor();
    setTime(e, "20", "00", "00");
    ctl<QPushButton>(e, "Command1")->click();
    QCOMPARE(f.shownTexts(), QStringList());
    QCOMPARE(g->rowCount(), 88);
    QCOMPARE(g->item(87, 0)->text(), QStringLiteral("88"));
    QCOMPARE(g->currentRow(), 87);
    // First shown: the row 20 above the end (as far as the scroll bar reaches), the new row in
    // view.
    QCOMPARE(g->verticalScrollBar()->value(),
             qMin(88 + 1 - 20 - 1, g->verticalScrollBar()->maximum()));
    QVERIFY(g->verticalScrollBar()->value() > 0);
    QVERIFY(g->visualItemRect(g->item(87, 0)).intersects(g->viewport()->rect()));
    // 88 shown: refused after the field checks pass; a field fault is reported first.
    setTime(e, "21", "00", "00");
    ctl<QLineEdit>(e, "Text1")->setText("");
    ctl<QPushButton>(e, "Command1")->click();
    QCOMPARE(f.shownTexts().last(), QStringLiteral("音量范围为0-100！"));
    ctl<QLineEdit>(e, "Text1")->setText("100");
    ctl<QPushButton>(e, "Command1")->click();
    QCOMPARE(f.shownTexts().last(), QStringLiteral("记录数不能超过88个"));
    QCOMPARE(f.store->planPoints("p").size(), 88);
    QCOMPARE(g->rowCount(), 88);
}

void TestPointEditor::editingSavesAndCloses()
{
    EditorFixture f;
    f.store->addPlan("p");
    f.store->addPoint(bell("p", "8:00:00", "bell1", "", 80, "0111110"));
    f.store->addPoint(bell("p", "8:00:00", "bell2", "", 80, "0000001")); // Saturday
    f.store->addPoint(bell("p", "9:00:00", "bell4", "", 80, "0000010")); // Friday
    PlanManager *v = f.open();
    QTableWidget *g = v->grid();
    g->setCurrentCell(0, 0);
    v->editPoint();
    PointEditor *e = v->pointEditor();
    // Time unchanged, Saturday added: no clash check.
    ctl<QCheckBox>(e, "Check1(5)")->setChecked(true);
    ctl<QCheckBox>(e, "Check8")->setChecked(true);
    ctl<QLineEdit>(e, "T7")->setText("10");
    ctl<QPushButton>(e, "Command1")->click();
    QCOMPARE(f.shownTexts(), QStringList());
    QVERIFY(!v->pointEditor());
    QCOMPARE(g->item(0, 10)->text(), QStringLiteral("是"));
    QCOMPARE(g->item(0, 3)->text(), QStringLiteral("8:10:00"));
    QCOMPARE(g->item(0, 0)->text(), QStringLiteral("1"));
    QCOMPARE(f.store->pointsAtTime("p", "8:00:00").at(0).endtime, QStringLiteral("8:10:00"));

    // To 9:00:00: clashes with the Friday point there, and stays open with its fields.
    g->setCurrentCell(0, 0);
    v->editPoint();
    e = v->pointEditor();
    ctl<QCheckBox>(e, "Check8")->setChecked(false);
    setTime(e, "9", "00", "00");
    ctl<QPushButton>(e, "Command1")->click();
    QCOMPARE(f.shownTexts(), QStringList{"这个时间已经有铃声了，请改时！！"});
    QVERIFY(v->pointEditor());
    QCOMPARE(timeOf(e, "t1", "t2", "t3"), QStringLiteral("9|00|00"));

    // The point vanished from the store meanwhile: the 121 message, nothing written.
    f.store->deletePoint("p", "8:00:00", "bell1");
    setTime(e, "10", "00", "00");
    ctl<QPushButton>(e, "Command1")->click();
    QCOMPARE(f.shownTexts().last(), QStringLiteral("出现未知错误，请与作者联系。错误代码：121"));
    QVERIFY(v->pointEditor());
    QVERIFY(f.store->pointsAtTime("p", "10:00:00").isEmpty());
    ctl<QPushButton>(e, "Command2")->click();
    QVERIFY(!v->pointEditor());
}

// A point imported with a program and two blanks before its switches is shown as stored, and
// an edit finds it again by exactly that text.
void TestPointEditor::editingFindsTheStoredTarget()
{
    EditorFixture f;
    f.touch("x.exe");
    f.store->addPlan("p");
    f.store->addPoint(bell("p", "8:00:00", "x.exe  /s"));
    PlanManager *v = f.open();
    QCOMPARE(gridColumn(v->grid(), 2), QStringList{"x.exe  /s"});
    v->editPoint();
    PointEditor *e = v->pointEditor();
    QVERIFY(e);
    setTime(e, "10", "00", "00");
    ctl<QPushButton>(e, "Command1")->click();
    QCOMPARE(f.shownTexts(), QStringList());
    QVERIFY(!v->pointEditor());
    const auto rows = f.store->planPoints("p");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].playtime, QStringLiteral("10:00:00"));
    QCOMPARE(rows[0].playname, QStringLiteral("x.exe /s")); // the stored form of a program
    QCOMPARE(gridColumn(v->grid(), 1), QStringList{"10:00:00"});
    // Edited again from the rewritten row: found by what was stored just now.
    v->editPoint();
    e = v->pointEditor();
    QVERIFY(e);
    setTime(e, "11", "00", "00");
    ctl<QPushButton>(e, "Command1")->click();
    QCOMPARE(f.shownTexts(), QStringList());
    QCOMPARE(f.store->planPoints("p").value(0).playtime, QStringLiteral("11:00:00"));
}

void TestPointEditor::closingReloadsOnlyWhenItShould()
{
    EditorFixture f(QStringLiteral("p"));
    f.store->addPlan("p");
    f.store->addPlan("q");
    f.store->addPoint(bell("p", "9:00:00", "bell1"));
    f.store->addPoint(bell("p", "9:30:00", "bell2", QString(), 80, "0000001")); // Saturday
    PlanManager *v = f.open();
    BellEngine &engine = f.app->engine();
    QCOMPARE(engine.daytable().size(), 1);
    const auto behindItsBack = [&](const QString &time) {
        f.store->addPoint(bell("p", time, "bell1"));
    };

    // "取 消" in edit mode leaves today's bells as the operator set them: a bell disabled for
    // today stays disabled, and a temporary weekday stays in force.
    engine.gridClicked(1, 1);
    QCOMPARE(engine.daytable().at(0).state, int(Disabled));
    v->editPoint();
    ctl<QPushButton>(v->pointEditor(), "Command2")->click();
    QVERIFY(!v->pointEditor());
    QCOMPARE(engine.daytable().size(), 1);
    QCOMPARE(engine.daytable().at(0).state, int(Disabled));
    engine.go(7); // Saturday's bells for the rest of today
    QCOMPARE(engine.runmode(), 2);
    QCOMPARE(engine.daytable().at(0).playtime, QStringLiteral("9:30:00"));
    engine.gridClicked(1, 1);
    v->editPoint();
    QPointer<PointEditor> cancelled = v->pointEditor();
    ctl<QPushButton>(cancelled, "Command2")->click();
    QCOMPARE(engine.runmode(), 2);
    QCOMPARE(engine.daytable().size(), 1);
    QCOMPARE(engine.daytable().at(0).playtime, QStringLiteral("9:30:00"));
    QCOMPARE(engine.daytable().at(0).state, int(Disabled));
    QVERIFY(cancelled && !cancelled->needreload()); // not yet deleted: the flag it closed with
    // A saved edit of the active plan reloads: back to today's own bells.
    v->editPoint();
    ctl<QPushButton>(v->pointEditor(), "Command1")->click();
    QVERIFY(!v->pointEditor());
    QCOMPARE(engine.runmode(), 1);
    QCOMPARE(engine.daytable().size(), 1);
    QCOMPARE(engine.daytable().at(0).playtime, QStringLiteral("9:00:00"));
    QCOMPARE(engine.daytable().at(0).state, int(Waiting));
    // The close box in edit mode keeps the reload.
    v->editPoint();
    QPointer<PointEditor> boxed = v->pointEditor();
    boxed->close();
    QVERIFY(boxed && boxed->needreload());

    // The close box after adding to the active plan: reloaded.
    behindItsBack("10:00:00");
    behindItsBack("11:00:00");
    v->addPoint();
    v->pointEditor()->close();
    QCOMPARE(engine.daytable().size(), 3);

    // Paused: no reload.
    engine.pauserun();
    QVERIFY(!engine.bellWait().isEnabled());
    behindItsBack("12:00:00");
    v->addPoint();
    v->pointEditor()->close();
    QCOMPARE(engine.daytable().size(), 3);
    engine.onrun();

    // Another plan than the active one: no reload.
    QTest::mouseClick(v->list()->viewport(), Qt::LeftButton, {},
                      v->list()->visualItemRect(v->list()->topLevelItem(1)).center());
    QCOMPARE(v->selectedPlan(), QStringLiteral("q"));
    const int before = engine.daytable().size();
    behindItsBack("13:00:00");
    v->addPoint();
    v->pointEditor()->close();
    QCOMPARE(engine.daytable().size(), before);
}

void TestPointEditor::previewAndStop()
{
    EditorFixture f;
    f.store->addPlan("p");
    f.open();
    FileChooser chooser;
    FakePlayer player;
    QStringList rung;
    EditorServices services{f.app->settings(),
                            f.app->store(),
                            f.app->engine(),
                            chooser,
                            &player,
                            [&](const QString &t, const QString &s, int i, int vol) {
                                rung << QStringLiteral("%1|%2|%3|%4").arg(t, s).arg(i).arg(vol);
                            }};
    PlanManager v(services);
    v.show();
    v.addPoint();
    PointEditor *e = v.pointEditor();
    ctl<QRadioButton>(e, "Option3")->setChecked(true);
    ctl<QPushButton>(e, "Command3")->click(); // quick bell 1: its own target
    QCOMPARE(rung, QStringList{f.dir.filePath("music/shangke.wav") + "||1000|60"});
    ctl<QComboBox>(e, "Combb1")->setEditText("music/a.wav");
    ctl<QPushButton>(e, "Command3")->click();
    QCOMPARE(rung.last(), QStringLiteral("music/a.wav||1000|60"));
    player.setPlayState(MediaPlayer::Playing);
    ctl<QPushButton>(e, "Command4")->click();
    QCOMPARE(player.calls.last(), QStringLiteral("stop"));
    player.calls.clear();
    player.setPlayState(MediaPlayer::Stopped);
    ctl<QPushButton>(e, "Command4")->click();
    QVERIFY(player.calls.isEmpty());
    e->close();
}

QTEST_MAIN(TestPointEditor)
#include "test_pointeditor.moc"
