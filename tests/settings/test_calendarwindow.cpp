// The calendar window: what its logic shows for a month and a date and which changes it
// refuses, on a real store; then the window driven by its controls (adding, a refused range,
// changing, deleting, the preview), import with its confirmation (a small file, a clash, a
// malformed file, a real year's public holidays) and export.
#include "core/calendarimport.h"
#include "core/dialogs.h"
#include "core/icsfile.h"
#include "core/settings.h"
#include "core/store.h"
#include "settings/calendarbook.h"
#include "settings/calendarimportdialog.h"
#include "settings/calendarwindow.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace Qt::StringLiterals;

namespace {

// The plan that every Folder's activePlan callback reports, so each CalendarWindow and
// CalendarBook here treats 作息 as the current plan, including as the fallback when a special day's
// own plan no longer exists.
const QString kActive = QStringLiteral("作息");

// Builds one bell point for a plan. Each character of days stands for one weekday by index, 0 to
// 6, and a '1' becomes 是 while anything else becomes 否; days must therefore hold at least seven
// characters. The preview rows show that index 0 is Sunday and index 5 is Friday: "0111110" rings
// Monday to Friday, and "0000010" rings Friday only.
BellRow bell(const QString &plan, const QString &time, const QString &days)
{
    BellRow r;
    r.plan = plan;
    r.playtime = time;
    // A fixed sound and volume, since no test here reads them back.
    r.playname = QStringLiteral("bell1");
    r.volu = 80;
    for (int i = 0; i < 7; ++i)
        r.xq[i] = days.at(i) == QLatin1Char('1') ? QStringLiteral("是") : QStringLiteral("否");
    return r;
}

// Packs the fields of one calendar entry. A weekday of 0 means no other weekday is named: a day
// off ignores it and a special day runs its own weekday, while a make-up workday names the weekday
// whose bells it borrows (2 for Monday, 6 for Friday, as the list rows show).
CalendarEntry entry(const QDate &first, const QDate &last, CalendarKind kind, int weekday,
                    const QString &plan, const QString &name)
{
    CalendarEntry e;
    e.first = first;
    e.last = last;
    e.kind = kind;
    e.weekday = weekday;
    e.plan = plan;
    e.name = name;
    return e;
}

// A program folder's store: the active plan 作息 (8:00 Monday to Friday, 9:00 Friday only,
// 16:00 every day) and the plan 考试 (9:30 and 11:30 every day).
struct Folder {
    // Each step is chained on ok, so the first failure skips everything after it and leaves ok
    // false; every test checks f.ok before using the store. With october false the store holds the
    // two plans and five bells but no calendar entries or holidays, which the import tests need
    // because they expect an empty calendar at the start.
    explicit Folder(bool october = true)
    {
        // The store file lives inside the temporary directory, so each Folder starts from an empty
        // store and leaves nothing behind.
        store = std::make_unique<Store>(QDir(dir.path()).filePath(QStringLiteral("data.dat")));
        // The store is prepared before any plan or point is added, because the chain relies on it
        // being ready.
        ok = store->prepare();
        // Both plans exist before the points that name them are added.
        ok = ok && store->addPlan(kActive) && store->addPlan(QStringLiteral("考试"));
        ok = ok &&
            store->addPoint(bell(kActive, QStringLiteral("8:00:00"), QStringLiteral("0111110")));
        ok = ok &&
            store->addPoint(bell(kActive, QStringLiteral("9:00:00"), QStringLiteral("0000010")));
        ok = ok &&
            store->addPoint(bell(kActive, QStringLiteral("16:00:00"), QStringLiteral("1111111")));
        ok = ok &&
            store->addPoint(
                bell(QStringLiteral("考试"), QStringLiteral("9:30:00"), QStringLiteral("1111111")));
        ok = ok &&
            store->addPoint(bell(QStringLiteral("考试"), QStringLiteral("11:30:00"),
                                 QStringLiteral("1111111")));
        if (!october)
            return;
        // October 2026: the National Day break, its make-up Saturday, an exam day, a half day
        // whose plan is deleted afterwards, and the school's own day as a holiday of every year.
        ok = ok && store->addPlan(QStringLiteral("半天"));
        // A calendar over the same store, so the entries added here are the ones that CalendarBook
        // and CalendarWindow read later.
        SchoolCalendar cal(*store);
        // The four entries go in through a single addAll, and only its ok flag is kept. Afterwards
        // the store holds four calendar entries, the count that the refusal test expects to find
        // unchanged.
        ok = ok &&
            cal.addAll({entry(QDate(2026, 10, 1), QDate(2026, 10, 7), CalendarKind::Off, 0, {},
                              QStringLiteral("国庆节")),
                        entry(QDate(2026, 10, 10), QDate(2026, 10, 10), CalendarKind::Workday, 6,
                              {}, QStringLiteral("国庆节")),
                        entry(QDate(2026, 10, 15), QDate(2026, 10, 15), CalendarKind::Special, 0,
                              QStringLiteral("考试"), QStringLiteral("期中考试")),
                        entry(QDate(2026, 10, 16), QDate(2026, 10, 16), CalendarKind::Special, 0,
                              QStringLiteral("半天"), QStringLiteral("半天课"))})
                .ok;
        // The plan can be deleted while an entry still names it; the tests expect that entry to
        // stay in the calendar.
        ok = ok && store->deletePlan(QStringLiteral("半天"));
        // A yearly holiday given as month-day text rather than as a date. It marks 20 October as a
        // holiday but is stored outside the calendar entries, since their count stays at four with
        // it in place.
        ok = ok &&
            store->addHoliday({0, QStringLiteral("校庆"), QStringLiteral("10月20日"),
                               QStringLiteral("10月20日")});
    }
    // Hands the window and the book a callable rather than a name, so they ask for the current
    // plan whenever they need it; here the answer is always kActive.
    std::function<QString()> activePlan() const
    {
        return [] { return kActive; };
    }
    // A full path inside the folder's temporary directory, for files that are written, exported or
    // imported there.
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    // Writes text to a file in the folder and returns its full path, or an empty string when the
    // file cannot be opened. The file is closed when f goes out of scope, so its contents are
    // complete before the returned path is queued for an import.
    QString write(const QString &name, const QByteArray &text) const
    {
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(text);
        return f.fileName();
    }

    // Declared before store, so the directory exists when the store's path is built and is removed
    // only after the store has been destroyed, because members are destroyed in reverse order.
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    // Set only by the constructor; it is true when every step of the setup succeeded.
    bool ok = false;
};

// Finds a descendant widget by object name at any depth. When none is found it warns with the name
// and returns null, so the test log shows which control is missing.
template <typename T> T *child(QWidget *w, const QString &name)
{
    auto *c = w->findChild<T *>(name);
    if (!c)
        qWarning("no control %s", qPrintable(name));
    return c;
}

// Clicks a button only if it exists and is enabled, so a click on a disabled button fails the test
// instead of passing silently. A failed check returns from this helper only, and QTest has already
// recorded the failure.
void click(QWidget *w, const QString &name)
{
    auto *b = child<QAbstractButton>(w, name);
    QVERIFY2(b && b->isEnabled(), qPrintable(name));
    QTest::mouseClick(b, Qt::LeftButton);
}

// Picks an item by its exact, case-sensitive text. Setting the index emits the combo box's change
// signals, so the window reacts just as it would to the operator's choice, for example by enabling
// the plan box for a special day.
void choose(QWidget *w, const QString &name, const QString &text)
{
    auto *box = child<QComboBox>(w, name);
    QVERIFY2(box, qPrintable(name));
    const int i = box->findText(text);
    QVERIFY2(i >= 0, qPrintable(name + QLatin1Char('=') + text));
    box->setCurrentIndex(i);
}

// Chinese text arrives as an input method commits it.
void typeInto(QLineEdit *edit, const QString &text)
{
    // The commit is inserted at the cursor, so clearing first makes the field hold exactly the
    // committed text.
    edit->clear();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(edit, &commit);
}

// Types into a named line edit and checks that the text arrived whole, so a later failure cannot
// come from a half-typed field.
void type(QWidget *w, const QString &name, const QString &text)
{
    auto *edit = child<QLineEdit>(w, name);
    QVERIFY2(edit, qPrintable(name));
    typeInto(edit, text);
    QCOMPARE(edit->text(), text);
}

// A click on the day's cell in the month view.
void clickDay(CalendarWindow &w, const QDate &date)
{
    auto *month = child<QCalendarWidget>(&w, QStringLiteral("calendarMonth"));
    month->setCurrentPage(date.year(), date.month());
    month->setSelectedDate(date);
    // The month grid is the calendar widget's own internal table view; the first one found is
    // used.
    auto *view = month->findChild<QTableView *>();
    QVERIFY(view);
    const QRect cell = view->visualRect(view->currentIndex());
    QVERIFY(cell.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(month->selectedDate(), date);
}

// Reads the list as one string per row, with the cells joined by '|', the same form as
// CalendarBook::listRow joined by '|', so rows from the window and from the book can be compared
// directly.
QStringList listRows(CalendarWindow &w)
{
    auto *list = child<QTableWidget>(&w, QStringLiteral("calendarList"));
    QStringList rows;
    for (int r = 0; r < list->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->item(r, c)->text();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Named with a leading :: at its call sites, because the test class has a slot with the same name.
QString preview(CalendarWindow &w)
{
    return child<QLabel>(&w, QStringLiteral("calendarPreview"))->text();
}

// A day without a mark has no background brush and yields an invalid colour. That equals
// CalendarBook::colour for a normal day, which the month test checks is invalid.
QColor markOf(CalendarWindow &w, const QDate &date)
{
    const QTextCharFormat f =
        child<QCalendarWidget>(&w, QStringLiteral("calendarMonth"))->dateTextFormat(date);
    return f.background().style() == Qt::NoBrush ? QColor() : f.background().color();
}

// The most recent dialog that the scripted Dialogs recorded, or null when none has been shown
// since init cleared the record.
const Dialogs::Shown *lastShown()
{
    return Dialogs::shown().isEmpty() ? nullptr : &Dialogs::shown().last();
}

// Three all-day events. The first runs from 31 December to an end of 4 January that is not
// included, so it lasts until 3 January, as the import table shows. The second has no UID and no
// end, so it covers only Saturday 9 January 2027. The third lasts one day through a duration of
// P1D. The (休) and (班) in the summaries lead to the proposals of a day off and a make-up workday,
// while the exam summary has no such mark and is proposed as 不导入.
const QByteArray kSmallIcs = "BEGIN:VCALENDAR\r\n"
                             "VERSION:2.0\r\n"
                             "PRODID:-//vododa tests//small//CN\r\n"
                             "BEGIN:VEVENT\r\n"
                             "UID:new-year-off\r\n"
                             "DTSTAMP:20260901\r\n"
                             "DTSTART;VALUE=DATE:20261231\r\n"
                             "DTEND;VALUE=DATE:20270104\r\n"
                             "SUMMARY:元旦(休)\r\n"
                             "END:VEVENT\r\n"
                             "BEGIN:VEVENT\r\n"
                             "DTSTART;VALUE=DATE:20270109\r\n"
                             "SUMMARY:元旦(班)\r\n"
                             "END:VEVENT\r\n"
                             "BEGIN:VEVENT\r\n"
                             "UID:final-exam\r\n"
                             "DTSTART;VALUE=DATE:20270115\r\n"
                             "DURATION:P1D\r\n"
                             "SUMMARY:期末考试\r\n"
                             "END:VEVENT\r\n"
                             "END:VCALENDAR\r\n";

} // namespace

// Tests the calendar logic, both through CalendarBook directly and through the window's controls.
// Each data-driven test gets a fresh Folder for every row, so no row sees another row's changes.
class TestCalendarWindow : public QObject {
    Q_OBJECT
private slots:
    // QTest runs init before every test function. Scripted Dialogs record each dialog instead of
    // showing it, and clearing the record lets lastShown and shown refer to the current test only.
    void init()
    {
        Dialogs::setScripted(true);
        Dialogs::clearShown();
    }
    void monthMarks_data();
    void monthMarks();
    void preview_data();
    void preview();
    void changesChecked_data();
    void changesChecked();
    void windowAddsChangesDeletes();
    void windowRefusesARangeBackwards();
    void datesTypedAsDigits_data();
    void datesTypedAsDigits();
    void aNewKindStartsFromItsOwnProposal();
    void importConfirmed();
    void importWithAClash();
    void importRefusesMalformed_data();
    void importRefusesMalformed();
    void importRealYear();
    void exportAndImportAgain();
};

// The expected day kinds, as dayKindKey strings, for the October store. 17 October is a plain
// Saturday, so it is normal; 16 October is still special even though its plan is gone; and 20
// October is a holiday that comes from the yearly holiday, not from a calendar entry.
void TestCalendarWindow::monthMarks_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("kind");

    QTest::newRow("first day off") << QDate(2026, 10, 1) << "off";
    QTest::newRow("last day off") << QDate(2026, 10, 7) << "off";
    QTest::newRow("after the break") << QDate(2026, 10, 8) << "normal";
    QTest::newRow("make-up Saturday") << QDate(2026, 10, 10) << "workday";
    QTest::newRow("a Saturday") << QDate(2026, 10, 17) << "normal";
    QTest::newRow("exam day") << QDate(2026, 10, 15) << "special";
    QTest::newRow("plan gone") << QDate(2026, 10, 16) << "special";
    QTest::newRow("holiday of every year") << QDate(2026, 10, 20) << "holiday";
    QTest::newRow("month's end") << QDate(2026, 10, 31) << "normal";
}

// Checks the book's view of the day and then the window's mark for it. The two are meant to agree,
// because both derive from the same DayRun kind.
void TestCalendarWindow::monthMarks()
{
    QFETCH(QDate, date);
    QFETCH(QString, kind);
    Folder f;
    QVERIFY(f.ok);
    CalendarBook book(*f.store, f.activePlan());
    const QMap<QDate, DayRun> days = book.month(2026, 10);
    // month returns one DayRun for each day of October, with no gaps, so value(date) never falls
    // back to a default here.
    QCOMPARE(days.size(), 31);
    QCOMPARE(dayKindKey(days.value(date).kind), kind);

    // The month view marks the day in its kind's colour; a normal day is not marked.
    CalendarWindow w(*f.store, f.activePlan(), QDate(2026, 10, 1));
    QCOMPARE(markOf(w, date), CalendarBook::colour(days.value(date).kind));
    // Only normal days have no colour; every other kind in the rows is marked.
    QCOMPARE(CalendarBook::colour(days.value(date).kind).isValid(),
             kind != QLatin1String("normal"));
}

// Expected preview texts with the bells counted from the Folder. Saturday 10 October borrows
// Friday's bells: 8:00, 9:00 and 16:00, so 3 bells. The exam day runs 考试 with 9:30 and 11:30, so 2
// bells. On 16 October the plan 半天 is gone, so it falls back to 作息 on a Friday, again 3 bells.
// Sunday rings only at 16:00, 1 bell, and Wednesday at 8:00 and 16:00, 2 bells. Days off and
// holidays ring none.
void TestCalendarWindow::preview_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");

    QTest::newRow("make-up workday")
        << QDate(2026, 10, 10)
        << "2026年10月10日 星期六：调休上班，按星期五的铃声（国庆节）\n共 3 个铃声，8:00:00 至 "
           "16:00:00";
    QTest::newRow("day off") << QDate(2026, 10, 2)
                             << "2026年10月2日 星期五：放假，不打铃（国庆节）\n不打铃";
    QTest::newRow("special day")
        << QDate(2026, 10, 15)
        << "2026年10月15日 星期四：特殊安排，按计划“考试”星期四的铃声（期中考试）\n"
           "共 2 个铃声，9:30:00 至 11:30:00";
    QTest::newRow("special day, plan gone")
        << QDate(2026, 10, 16)
        << "2026年10月16日 星期五：特殊安排的计划“半天”已不存在，按当前计划“作息”星期五的铃声"
           "（半天课）\n共 3 个铃声，8:00:00 至 16:00:00";
    QTest::newRow("holiday of every year")
        << QDate(2026, 10, 20) << "2026年10月20日 星期二：节假日，不打铃（校庆）\n不打铃";
    QTest::newRow("Sunday")
        << QDate(2026, 10, 18)
        << "2026年10月18日 星期日：按计划“作息”星期日的铃声\n共 1 个铃声，16:00:00";
    QTest::newRow("Wednesday")
        << QDate(2026, 10, 21)
        << "2026年10月21日 星期三：按计划“作息”星期三的铃声\n共 2 个铃声，8:00:00 至 16:00:00";
}

// The same date is previewed by the book and in the window, and the two must give the same text.
void TestCalendarWindow::preview()
{
    QFETCH(QDate, date);
    QFETCH(QString, text);
    Folder f;
    QVERIFY(f.ok);
    CalendarBook book(*f.store, f.activePlan());
    QCOMPARE(book.preview(date), text);
    // Picking the date in the window shows the same.
    CalendarWindow w(*f.store, f.activePlan(), QDate(2026, 9, 1));
    clickDay(w, date);
    QCOMPARE(::preview(w), text);
}

// Each row is one attempted addition to the October store; an empty message means the entry is
// expected to be stored. The rows show what add checks and what it tidies up. A date inside 1–7
// October clashes, and the range from 12 to 18 October lists both entries it covers, in date
// order. A plan of only a space counts as no plan. A name of only spaces counts as no name, while
// " 运动会 " is stored trimmed. A day off drops both its weekday and its plan, a make-up workday
// drops its plan, and Sunday 20 September with weekday 2 runs Monday's bells.
void TestCalendarWindow::changesChecked_data()
{
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("weekday");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message"); // empty: stored
    QTest::addColumn<QString>("stored");  // the new entry's list row

    const int off = int(CalendarKind::Off), workday = int(CalendarKind::Workday),
              special = int(CalendarKind::Special);
    QTest::newRow("range ends before it starts")
        << QDate(2026, 12, 7) << QDate(2026, 12, 1) << off << 0 << ""
        << "冬令营"
        << "结束日期2026年12月1日早于开始日期2026年12月7日！"
        << "";
    QTest::newRow("two entries on one date")
        << QDate(2026, 10, 5) << QDate(2026, 10, 5) << workday << 2 << ""
        << "调课"
        << "这些日期已有条目，同一天只能有一个条目：\n  2026年10月1日至10月7日 国庆节（放假）"
        << "";
    QTest::newRow("range over an entry")
        << QDate(2026, 10, 12) << QDate(2026, 10, 18) << off << 0 << ""
        << "秋假"
        << "这些日期已有条目，同一天只能有一个条目：\n"
           "  2026年10月15日 期中考试（特殊安排，计划“考试”）\n"
           "  2026年10月16日 半天课（特殊安排，计划“半天”）"
        << "";
    QTest::newRow("plan that does not exist")
        << QDate(2026, 11, 12) << QDate(2026, 11, 12) << special << 0 << "期末"
        << "期末考试"
        << "没有名为“期末”的计划！"
        << "";
    QTest::newRow("special day without a plan")
        << QDate(2026, 11, 12) << QDate(2026, 11, 12) << special << 0 << " "
        << "期末考试"
        << "请选择特殊安排使用的计划！"
        << "";
    QTest::newRow("no name") << QDate(2026, 11, 2) << QDate(2026, 11, 2) << off << 0 << ""
                             << "  "
                             << "请输入名称（例如 元旦、期中考试、暑假）！"
                             << "";
    QTest::newRow("day off, weekday box ignored")
        << QDate(2026, 11, 2) << QDate(2026, 11, 6) << off << 4 << "考试"
        << " 运动会 "
        << ""
        << "2026年11月2日至11月6日|放假|不打铃|运动会";
    QTest::newRow("make-up workday")
        << QDate(2026, 9, 20) << QDate(2026, 9, 20) << workday << 2 << "考试"
        << "国庆节"
        << ""
        << "2026年9月20日|调休上班|按星期一|国庆节";
    QTest::newRow("special day on another weekday")
        << QDate(2026, 11, 12) << QDate(2026, 11, 12) << special << 6 << "考试"
        << "期中考试"
        << ""
        << "2026年11月12日|特殊安排|计划“考试”，按星期五|期中考试";
}

// Compares the count of entries before and after the call. A refusal must store nothing, and a
// success must add exactly one entry, which is then found on its first day and checked through its
// list row.
void TestCalendarWindow::changesChecked()
{
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(int, kind);
    QFETCH(int, weekday);
    QFETCH(QString, plan);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QString, stored);
    Folder f;
    QVERIFY(f.ok);
    CalendarBook book(*f.store, f.activePlan());
    const QList<CalendarEntry> before = book.entries();
    const CalendarResult r = book.add({first, last, CalendarKind(kind), weekday, plan, name});
    QCOMPARE(r.message, message);
    QCOMPARE(r.ok, message.isEmpty());
    const QList<CalendarEntry> after = book.entries();
    if (!r.ok) {
        QCOMPARE(after.size(), before.size());
        return;
    }
    QCOMPARE(after.size(), before.size() + 1);
    const auto added = book.calendar().entryOn(first);
    QVERIFY(added);
    QCOMPARE(CalendarBook::listRow(*added).join(QLatin1Char('|')), stored);
}

// Goes through one session in the window, with the spy counting calendarChanged once for each
// stored change. Opened on 1 October, the window starts inside the National Day entry, so that
// entry fills the fields and the change button is enabled.
void TestCalendarWindow::windowAddsChangesDeletes()
{
    Folder f;
    QVERIFY(f.ok);
    CalendarWindow w(*f.store, f.activePlan(), QDate(2026, 10, 1));
    QSignalSpy changed(&w, &CalendarWindow::calendarChanged);
    QCOMPARE(listRows(w),
             (QStringList{"2026年10月1日至10月7日|放假|不打铃|国庆节",
                          "2026年10月10日|调休上班|按星期五|国庆节",
                          "2026年10月15日|特殊安排|计划“考试”|期中考试",
                          "2026年10月16日|特殊安排|计划“半天”|半天课"}));
    // Opened on a day of an entry, the entry is in the fields.
    QVERIFY(child<QPushButton>(&w, QStringLiteral("calendarChange"))->isEnabled());
    QCOMPARE(child<QLineEdit>(&w, QStringLiteral("calendarName"))->text(),
             QStringLiteral("国庆节"));
    QCOMPARE(child<QDateEdit>(&w, QStringLiteral("calendarLast"))->date(), QDate(2026, 10, 7));

    // A click on a free date puts it in the fields; an exam day on Thursday 12 November.
    clickDay(w, QDate(2026, 11, 12));
    QVERIFY(!child<QPushButton>(&w, QStringLiteral("calendarChange"))->isEnabled());
    QVERIFY(!child<QPushButton>(&w, QStringLiteral("calendarDelete"))->isEnabled());
    QCOMPARE(::preview(w),
             QStringLiteral("2026年11月12日 星期四：按计划“作息”星期四的铃声\n"
                            "共 2 个铃声，8:00:00 至 16:00:00"));
    QCOMPARE(child<QDateEdit>(&w, QStringLiteral("calendarFirst"))->date(), QDate(2026, 11, 12));
    QCOMPARE(child<QDateEdit>(&w, QStringLiteral("calendarLast"))->date(), QDate(2026, 11, 12));
    // Choosing a special day enables the plan box and sets the weekday box to the day's own
    // weekday.
    choose(&w, QStringLiteral("calendarKind"), QStringLiteral("特殊安排"));
    QVERIFY(child<QComboBox>(&w, QStringLiteral("calendarPlan"))->isEnabled());
    QCOMPARE(child<QComboBox>(&w, QStringLiteral("calendarWeekday"))->currentText(),
             QStringLiteral("当天的星期"));
    // The plan box is editable, so the plan name is committed into its line edit the way an input
    // method would enter it.
    typeInto(child<QComboBox>(&w, QStringLiteral("calendarPlan"))->lineEdit(),
             QStringLiteral("考试"));
    type(&w, QStringLiteral("calendarName"), QStringLiteral("期中考试"));
    click(&w, QStringLiteral("calendarAdd"));
    // A successful addition shows no dialog at all.
    QVERIFY(Dialogs::shown().isEmpty());
    QCOMPARE(changed.size(), 1);
    QVERIFY(listRows(w).contains(QStringLiteral("2026年11月12日|特殊安排|计划“考试”|期中考试")));
    QCOMPARE(markOf(w, QDate(2026, 11, 12)), CalendarBook::colour(DayKind::Special));
    QCOMPARE(::preview(w),
             QStringLiteral("2026年11月12日 星期四：特殊安排，按计划“考试”星期四的铃声"
                            "（期中考试）\n共 2 个铃声，9:30:00 至 11:30:00"));

    // A make-up Sunday proposes Monday's bells.
    clickDay(w, QDate(2026, 9, 20));
    choose(&w, QStringLiteral("calendarKind"), QStringLiteral("调休上班"));
    QVERIFY(!child<QComboBox>(&w, QStringLiteral("calendarPlan"))->isEnabled());
    QCOMPARE(child<QComboBox>(&w, QStringLiteral("calendarWeekday"))->currentText(),
             QStringLiteral("星期一的铃声"));
    type(&w, QStringLiteral("calendarName"), QStringLiteral("国庆节"));
    click(&w, QStringLiteral("calendarAdd"));
    QCOMPARE(changed.size(), 2);
    // The list is in date order, so the September entry comes before all the October ones.
    QCOMPARE(listRows(w).first(), QStringLiteral("2026年9月20日|调休上班|按星期一|国庆节"));
    QCOMPARE(markOf(w, QDate(2026, 9, 20)), CalendarBook::colour(DayKind::Workday));

    // Selecting the exam day fills the fields; it is moved to Friday's bells.
    clickDay(w, QDate(2026, 11, 12));
    QVERIFY(child<QPushButton>(&w, QStringLiteral("calendarChange"))->isEnabled());
    QCOMPARE(child<QLineEdit>(&w, QStringLiteral("calendarName"))->text(),
             QStringLiteral("期中考试"));
    QCOMPARE(child<QComboBox>(&w, QStringLiteral("calendarKind"))->currentText(),
             QStringLiteral("特殊安排"));
    QCOMPARE(child<QComboBox>(&w, QStringLiteral("calendarPlan"))->currentText(),
             QStringLiteral("考试"));
    choose(&w, QStringLiteral("calendarWeekday"), QStringLiteral("星期五的铃声"));
    click(&w, QStringLiteral("calendarChange"));
    QCOMPARE(changed.size(), 3);
    QVERIFY(listRows(w).contains(
        QStringLiteral("2026年11月12日|特殊安排|计划“考试”，按星期五|期中考试")));
    // Four entries from the Folder plus the two added here; a change replaces an entry in place
    // and does not add another.
    QCOMPARE(f.store->calendarEntries().size(), 6);

    // Deleting asks first; No keeps it.
    const QString question = QStringLiteral(
        "确定要删除校历条目“2026年11月12日 期中考试（特殊安排，计划“考试”，按星期五的铃声）”吗？");
    // queueAnswer supplies the reply to the next question that the scripted Dialogs would ask.
    Dialogs::queueAnswer(false);
    click(&w, QStringLiteral("calendarDelete"));
    QCOMPARE(lastShown()->text, question);
    QCOMPARE(f.store->calendarEntries().size(), 6);
    QCOMPARE(changed.size(), 3);
    Dialogs::queueAnswer(true);
    click(&w, QStringLiteral("calendarDelete"));
    QCOMPARE(lastShown()->text, question);
    QCOMPARE(f.store->calendarEntries().size(), 5);
    QCOMPARE(changed.size(), 4);
    QVERIFY(!listRows(w).join(QLatin1Char('\n')).contains(QStringLiteral("2026年11月12日")));
    QVERIFY(!markOf(w, QDate(2026, 11, 12)).isValid());
    // Once the entry is gone the selected day is free again, so the delete button is disabled.
    QVERIFY(!child<QPushButton>(&w, QStringLiteral("calendarDelete"))->isEnabled());
}

// The date fields keep a one-day entry together when its start moves, but moving the end before
// the start is allowed to stand and is refused only when the entry is added. The warning then
// carries the same message that CalendarBook::add gives, and the fields are left as typed so the
// operator can correct them.
void TestCalendarWindow::windowRefusesARangeBackwards()
{
    Folder f;
    QVERIFY(f.ok);
    CalendarWindow w(*f.store, f.activePlan(), QDate(2026, 12, 1));
    QSignalSpy changed(&w, &CalendarWindow::calendarChanged);
    auto *first = child<QDateEdit>(&w, QStringLiteral("calendarFirst"));
    auto *last = child<QDateEdit>(&w, QStringLiteral("calendarLast"));
    // Moving the start drags the end along with it.
    first->setDate(QDate(2026, 12, 7));
    // A one-day entry's end follows its start.
    QCOMPARE(last->date(), QDate(2026, 12, 7));
    // Moving the end before the start leaves the start where it is.
    last->setDate(QDate(2026, 12, 1));
    QCOMPARE(first->date(), QDate(2026, 12, 7));
    type(&w, QStringLiteral("calendarName"), QStringLiteral("冬令营"));
    click(&w, QStringLiteral("calendarAdd"));
    QVERIFY(lastShown());
    QCOMPARE(lastShown()->kind, Dialogs::Kind::Warning);
    QCOMPARE(lastShown()->title, QStringLiteral("校历"));
    QCOMPARE(lastShown()->text, QStringLiteral("结束日期2026年12月1日早于开始日期2026年12月7日！"));
    QCOMPARE(changed.size(), 0);
    // Still only the Folder's four entries.
    QCOMPARE(f.store->calendarEntries().size(), 4);
    // The fields stay as typed.
    QCOMPARE(child<QLineEdit>(&w, QStringLiteral("calendarName"))->text(),
             QStringLiteral("冬令营"));
    QCOMPARE(last->date(), QDate(2026, 12, 1));
}

// Dates typed as plain digits into the start field. how selects how the field is reached first:
// with everything selected, by tabbing in, or by clicking on the month. Seven digits such as
// 2027315 give 15 March 2027. Clicking on the month replaces only that part of the date, so typing
// 3 over December 2026 gives 1 March 2026 and typing 10 gives 1 October 2026. The 1950 row checks
// that the box takes a date before 2000.
void TestCalendarWindow::datesTypedAsDigits_data()
{
    QTest::addColumn<QString>("how"); // how the box is reached before typing
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("date");
    QTest::newRow("whole text selected") << u"selectAll"_s << u"20261001"_s << QDate(2026, 10, 1);
    QTest::newRow("with dashes") << u"selectAll"_s << u"2026-10-1"_s << QDate(2026, 10, 1);
    QTest::newRow("before the store's 2000") << u"selectAll"_s << u"19500101"_s
                                            << QDate(1950, 1, 1);
    QTest::newRow("tabbed into") << u"tab"_s << u"2027315"_s << QDate(2027, 3, 15);
    QTest::newRow("clicked into the month") << u"clickMonth"_s << u"3"_s << QDate(2026, 3, 1);
    QTest::newRow("10 into the month") << u"clickMonth"_s << u"10"_s << QDate(2026, 10, 1);
}

// Real key events need a shown, active window, because keys go to the focus widget, so the test
// waits for both before typing.
void TestCalendarWindow::datesTypedAsDigits()
{
    QFETCH(QString, how);
    QFETCH(QString, typed);
    QFETCH(QDate, date);
    Folder f;
    QVERIFY(f.ok);
    CalendarWindow w(*f.store, f.activePlan(), QDate(2026, 12, 1));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Keys go where the focus is, and a window has a focus only once it is active (on a busy
    // desktop that takes a moment after it is shown).
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto *first = child<QDateEdit>(&w, u"calendarFirst"_s);
    auto *line = first->findChild<QLineEdit *>();
    QVERIFY(line);
    QCOMPARE(first->date(), QDate(2026, 12, 1));
    if (how == u"selectAll"_s) {
        // The click lands near the right end of the text, and Ctrl+A is expected to select all of
        // it, so the digits replace the whole date.
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() - 4, line->height() / 2));
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(line->selectedText(), line->text());
    } else if (how == u"tab"_s) {
        // Focus is moved away and then brought back with a tab reason, so the date edit receives
        // focus as it would from the Tab key; processing events lets the focus change settle.
        child<QLineEdit>(&w, u"calendarName"_s)->setFocus();
        first->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    } else {
        // "2026年12月1日": between the "1" and the "2" of the month.
        const QPoint month(line->contentsRect().left() + 2 +
                               QFontMetrics(line->font()).horizontalAdvance(line->text().left(6)),
                           line->height() / 2);
        // Puts the cursor at the start first, so the later click alone decides where it lands.
        line->setCursorPosition(0);
        QTest::mouseClick(line, Qt::LeftButton, {}, month);
        QCoreApplication::processEvents();
        QCOMPARE(line->selectedText(), u"12"_s);
    }
    // The keys must go to the date edit or to its inner line edit, or the typing would land
    // somewhere else.
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus && (focus == first || first->isAncestorOf(focus)));
    QTest::keyClicks(QApplication::focusWidget(), typed);
    // Tab commits the typed digits, so the date is read only after the field has taken them.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(first->date(), date);
}

// Opened on Saturday 10 October, so the make-up workday with Friday's bells and the name 国庆节 fills
// the fields.
void TestCalendarWindow::aNewKindStartsFromItsOwnProposal()
{
    Folder f;
    QVERIFY(f.ok);
    CalendarWindow w(*f.store, f.activePlan(), QDate(2026, 10, 10));
    // The make-up workday of 10 October is in the fields: Friday's bells, 国庆节.
    auto *weekday = child<QComboBox>(&w, u"calendarWeekday"_s);
    auto *name = child<QLineEdit>(&w, u"calendarName"_s);
    QCOMPARE(weekday->currentText(), u"星期五的铃声"_s);
    QCOMPARE(name->text(), u"国庆节"_s);
    // Made a special day, it runs its own weekday's bells and takes a name of its own.
    choose(&w, u"calendarKind"_s, u"特殊安排"_s);
    QCOMPARE(weekday->currentText(), u"当天的星期"_s);
    QCOMPARE(name->text(), QString());
    // A name the operator typed stays when the kind changes again.
    type(&w, u"calendarName"_s, u"运动会"_s);
    choose(&w, u"calendarKind"_s, u"调休上班"_s);
    QCOMPARE(name->text(), u"运动会"_s);
    // 10 October 2026 is a Saturday: a make-up Saturday proposes Friday's bells.
    QCOMPARE(weekday->currentText(), u"星期五的铃声"_s);
    // Selecting the entry again shows it as it is stored.
    clickDay(w, QDate(2026, 10, 15));
    clickDay(w, QDate(2026, 10, 10));
    QCOMPARE(weekday->currentText(), u"星期五的铃声"_s);
    QCOMPARE(name->text(), u"国庆节"_s);
}

// Imports kSmallIcs into an empty calendar. The path queued for the scripted open-file dialog is
// the file that the import reads, and the first recorded dialog is that file prompt. The rows of
// the import dialog are numbered in file order with the suffixes _0, _1 and _2.
void TestCalendarWindow::importConfirmed()
{
    Folder f(false);
    QVERIFY(f.ok);
    CalendarWindow w(*f.store, f.activePlan(), QDate(2026, 12, 1));
    QSignalSpy changed(&w, &CalendarWindow::calendarChanged);
    Dialogs::queuePath(f.write(QStringLiteral("元旦.ics"), kSmallIcs));
    click(&w, QStringLiteral("calendarImport"));
    // The dialog stays open with its proposals until the operator confirms them.
    CalendarImportDialog *d = w.importDialog();
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QCOMPARE(Dialogs::shown().first().kind, Dialogs::Kind::OpenFile);

    // Proposed from the summaries: a day off, a make-up Saturday on Friday's bells, and the
    // exam left out until it gets a kind.
    QCOMPARE(child<QComboBox>(d, QStringLiteral("importKind_0"))->currentText(),
             QStringLiteral("放假"));
    QCOMPARE(child<QComboBox>(d, QStringLiteral("importKind_1"))->currentText(),
             QStringLiteral("调休上班"));
    QCOMPARE(child<QComboBox>(d, QStringLiteral("importWeekday_1"))->currentText(),
             QStringLiteral("星期五的铃声"));
    QCOMPARE(child<QComboBox>(d, QStringLiteral("importKind_2"))->currentText(),
             QStringLiteral("不导入"));
    auto *table = child<QTableWidget>(d, QStringLiteral("importTable"));
    QCOMPARE(table->item(0, CalendarImportDialog::Dates)->text(),
             QStringLiteral("2026年12月31日至2027年1月3日"));
    // The summary counts the proposals as they stand: one day off, one make-up workday, no special
    // day and one row left out, 3 events in all.
    QCOMPARE(
        child<QLabel>(d, QStringLiteral("importSummary"))->text(),
        QStringLiteral("共 3 个全天事件：放假 1 个，调休上班 1 个，特殊安排 0 个，不导入 1 个。"));
    // Nothing is stored before the operator confirms.
    QVERIFY(f.store->calendarEntries().isEmpty());

    // This school runs Monday's bells on that Saturday; the exam runs the plan 考试.
    choose(d, QStringLiteral("importWeekday_1"), QStringLiteral("星期一的铃声"));
    choose(d, QStringLiteral("importKind_2"), QStringLiteral("特殊安排"));
    choose(d, QStringLiteral("importPlan_2"), QStringLiteral("考试"));
    type(d, QStringLiteral("importName_1"), QStringLiteral("元旦调休"));
    // Confirming stores every row, closes the dialog, reports the count and emits calendarChanged
    // once for the whole import.
    click(d, QStringLiteral("importConfirm"));
    QVERIFY(!d->isVisible());
    QCOMPARE(lastShown()->text, QStringLiteral("已导入 3 个校历条目。"));
    QCOMPARE(changed.size(), 1);
    QStringList stored;
    for (const CalendarEntry &e : f.store->calendarEntries())
        stored << CalendarBook::listRow(e).join(QLatin1Char('|'));
    // The file's summaries become the entry names unless they were edited in the dialog, as 元旦调休
    // was.
    QCOMPARE(stored,
             (QStringList{"2026年12月31日至2027年1月3日|放假|不打铃|元旦(休)",
                          "2027年1月9日|调休上班|按星期一|元旦调休",
                          "2027年1月15日|特殊安排|计划“考试”|期末考试"}));
    QCOMPARE(listRows(w), stored);
}

// An existing day off on 1 January 2027 lies inside the file's first range, 31 December to 3
// January. Only the clashing row shows the clash and gets a replace box, and the row for 9 January
// gets neither.
void TestCalendarWindow::importWithAClash()
{
    Folder f(false);
    QVERIFY(f.ok);
    SchoolCalendar cal(*f.store);
    QVERIFY(cal.add(entry(QDate(2027, 1, 1), QDate(2027, 1, 1), CalendarKind::Off, 0, {},
                          QStringLiteral("元旦")))
                .ok);
    CalendarWindow w(*f.store, f.activePlan(), QDate(2026, 12, 1));
    QSignalSpy changed(&w, &CalendarWindow::calendarChanged);
    Dialogs::queuePath(f.write(QStringLiteral("元旦.ics"), kSmallIcs));
    click(&w, QStringLiteral("calendarImport"));
    CalendarImportDialog *d = w.importDialog();
    QVERIFY(d);
    auto *table = child<QTableWidget>(d, QStringLiteral("importTable"));
    QCOMPARE(table->item(0, CalendarImportDialog::Clashes)->text(),
             QStringLiteral("2027年1月1日 元旦（放假）"));
    QVERIFY(table->item(1, CalendarImportDialog::Clashes)->text().isEmpty());
    QVERIFY(!d->findChild<QCheckBox *>(QStringLiteral("importReplace_1")));
    auto *replace = child<QCheckBox>(d, QStringLiteral("importReplace_0"));
    QVERIFY(replace && !replace->isChecked());

    // Not replaced: refused whole, nothing stored, the dialog stays.
    Dialogs::clearShown();
    // With the clash not replaced, the whole import is refused: the warning lists the clash and
    // says that nothing was imported, the dialog stays open and the store still holds only 元旦.
    click(d, QStringLiteral("importConfirm"));
    QVERIFY(lastShown());
    QCOMPARE(lastShown()->kind, Dialogs::Kind::Warning);
    QVERIFY2(lastShown()->text.startsWith(QStringLiteral(
                 "这些日期已有条目，同一天只能有一个条目：\n  2027年1月1日 元旦（放假）")),
             qPrintable(lastShown()->text));
    QVERIFY(lastShown()->text.contains(QStringLiteral("没有导入任何条目")));
    QVERIFY(d->isVisible());
    QCOMPARE(changed.size(), 0);
    QCOMPARE(f.store->calendarEntries().size(), 1);
    QCOMPARE(f.store->calendarEntries().first().name, QStringLiteral("元旦"));

    // Replaced: the stored day gives way to the file's range.
    replace->setChecked(true);
    click(d, QStringLiteral("importConfirm"));
    QVERIFY(!d->isVisible());
    QCOMPARE(changed.size(), 1);
    const QList<CalendarEntry> after = f.store->calendarEntries();
    QCOMPARE(after.size(), 2);
    QCOMPARE(after.first().first, QDate(2026, 12, 31));
    QCOMPARE(after.first().last, QDate(2027, 1, 3));
    QCOMPARE(after.first().name, QStringLiteral("元旦(休)"));
}

// Each file starts with a valid header and one good all-day event, followed by a fault: an event
// with a time of day, a recurring event, a file cut off before its END lines, or text that is not
// a calendar at all. A single bad part is expected to refuse the whole file.
void TestCalendarWindow::importRefusesMalformed_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//CN\r\n";
    const QByteArray good =
        "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20261001\r\nSUMMARY:国庆(休)\r\nEND:VEVENT\r\n";
    QTest::newRow("event with a time") << head + good +
            "BEGIN:VEVENT\r\nDTSTART:20261010T080000\r\nSUMMARY:上班\r\nEND:VEVENT\r\n"
            "END:VCALENDAR\r\n";
    QTest::newRow("recurring event") << head + good +
            "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20261010\r\nRRULE:FREQ=WEEKLY\r\n"
            "SUMMARY:补班\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    QTest::newRow("cut off") << head + good;
    QTest::newRow("not a calendar") << QByteArray("国庆节 10月1日至7日\n");
}

// A malformed file opens no import dialog. The warning is made of the native path, the reader's
// own error and a closing line saying the calendar is unchanged; the middle part is compared with
// IcsFile::read, and that error must not be empty.
void TestCalendarWindow::importRefusesMalformed()
{
    QFETCH(QByteArray, text);
    Folder f(false);
    QVERIFY(f.ok);
    CalendarWindow w(*f.store, f.activePlan(), QDate(2026, 10, 1));
    QSignalSpy changed(&w, &CalendarWindow::calendarChanged);
    const QString path = f.write(QStringLiteral("bad.ics"), text);
    Dialogs::queuePath(path);
    click(&w, QStringLiteral("calendarImport"));
    QVERIFY(!w.importDialog());
    QVERIFY(lastShown());
    QCOMPARE(lastShown()->kind, Dialogs::Kind::Warning);
    // The warning shows the path with native separators, so the expected prefix is built the same
    // way.
    const QString prefix =
        QStringLiteral("无法导入文件 %1：\n").arg(QDir::toNativeSeparators(path));
    QVERIFY2(lastShown()->text.startsWith(prefix), qPrintable(lastShown()->text));
    QVERIFY(lastShown()->text.endsWith(QStringLiteral("\n校历没有改变。")));
    // The reason is the reader's own.
    QCOMPARE(
        lastShown()->text.mid(prefix.size()).chopped(QStringLiteral("\n校历没有改变。").size()),
        IcsFile::read(path).error);
    QVERIFY(!IcsFile::read(path).error.isEmpty());
    QVERIFY(f.store->calendarEntries().isEmpty());
    QCOMPARE(changed.size(), 0);
}

// The fixture path is built from VODODA_SOURCE_DIR at compile time, so the files are read from the
// source tree. The size checks guard against a fixture that reads as empty, which would make the
// loop below pass without checking anything.
void TestCalendarWindow::importRealYear()
{
    // The 2026 public holidays as published (chinese-days, MIT), imported through the window
    // with every proposal confirmed as it stands, then checked day by day against the same
    // package's JSON list of the year's holidays and make-up workdays.
    const QString fixtures = QStringLiteral(VODODA_SOURCE_DIR "/tests/fixtures/holidays-cn-2026/");
    QFile json(fixtures + QStringLiteral("2026.json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject year = QJsonDocument::fromJson(json.readAll()).object();
    const QJsonObject holidays = year.value(QStringLiteral("holidays")).toObject();
    const QJsonObject workdays = year.value(QStringLiteral("workdays")).toObject();
    QVERIFY(holidays.size() > 20);
    QVERIFY(workdays.size() > 4);

    Folder f(false);
    QVERIFY(f.ok);
    CalendarWindow w(*f.store, f.activePlan(), QDate(2026, 1, 1));
    Dialogs::queuePath(fixtures + QStringLiteral("2026.ics"));
    click(&w, QStringLiteral("calendarImport"));
    QVERIFY(w.importDialog());
    // Confirmed without any change, so every proposal made from the file's summaries is taken as
    // it stands.
    click(w.importDialog(), QStringLiteral("importConfirm"));
    // After a confirmation the dialog may be gone entirely or only hidden; both are accepted.
    QVERIFY(!w.importDialog() || !w.importDialog()->isVisible());

    CalendarBook book(*f.store, f.activePlan());
    // The days counted as holidays and as make-up workdays must match the JSON lists exactly,
    // which also proves that every listed date is a 2026 date and was found.
    int offs = 0, makeUps = 0;
    for (int m = 1; m <= 12; ++m) {
        const QMap<QDate, DayRun> days = book.month(2026, m);
        for (auto it = days.cbegin(); it != days.cend(); ++it) {
            const QString key = it.key().toString(Qt::ISODate);
            const DayRun &run = it.value();
            if (holidays.contains(key)) {
                QVERIFY2(run.kind == DayKind::Off, qPrintable(key));
                // A day off must also ring no bells, not just carry the kind.
                QVERIFY(run.ringsNone());
                ++offs;
            } else if (workdays.contains(key)) {
                QVERIFY2(run.kind == DayKind::Workday, qPrintable(key));
                // Saturday runs Friday's bells, Sunday Monday's.
                QCOMPARE(run.weekday, it.key().dayOfWeek() == Qt::Saturday ? 6 : 2);
                ++makeUps;
            } else {
                QVERIFY2(run.kind == DayKind::Normal, qPrintable(key));
            }
            // The month view marks each day in its kind's colour.
            w.pickDate(it.key());
            QCOMPARE(markOf(w, it.key()), CalendarBook::colour(run.kind));
        }
    }
    QCOMPARE(offs, holidays.size());
    QCOMPARE(makeUps, workdays.size());
}

// Exports the October store and then imports the exported file again. The queued save path has no
// suffix, and the export is expected to add ".ics".
void TestCalendarWindow::exportAndImportAgain()
{
    Folder f;
    QVERIFY(f.ok);
    CalendarWindow w(*f.store, f.activePlan(), QDate(2026, 10, 1));
    // A name without its suffix gets ".ics".
    Dialogs::queuePath(f.path(QStringLiteral("十月")));
    click(&w, QStringLiteral("calendarExport"));
    const QString path = f.path(QStringLiteral("十月.ics"));
    // The half day whose plan is gone would be refused by an import: it is left out, and said.
    QCOMPARE(lastShown()->text.section(u'\n', 0, 0),
             QStringLiteral("已导出 3 个校历条目到 %1。").arg(QDir::toNativeSeparators(path)));
    QVERIFY2(lastShown()->text.contains(u"1 个条目没有导出"_s) &&
                 lastShown()->text.contains(u"半天课"_s) &&
                 lastShown()->text.contains(u"没有名为“半天”的计划"_s),
             qPrintable(lastShown()->text));
    // Read back, the events follow the stored entries in the same order once the half day is
    // removed, and every field, including kind, weekday and plan, survives the round trip.
    const IcsRead read = IcsFile::read(path);
    QVERIFY2(read.ok, qPrintable(read.error));
    QList<CalendarEntry> stored = f.store->calendarEntries();
    stored.removeIf([](const CalendarEntry &e) { return e.plan == u"半天"_s; });
    QCOMPARE(read.events.size(), stored.size());
    for (int i = 0; i < stored.size(); ++i) {
        QCOMPARE(read.events.at(i).first, stored.at(i).first);
        QCOMPARE(read.events.at(i).last, stored.at(i).last);
        QCOMPARE(read.events.at(i).summary, stored.at(i).name);
        QCOMPARE(read.events.at(i).kind, std::optional<CalendarKind>(stored.at(i).kind));
        QCOMPARE(read.events.at(i).weekday, stored.at(i).weekday);
        QCOMPARE(read.events.at(i).plan, stored.at(i).plan);
    }

    // The same file again: every row is there already, and nothing is stored twice.
    QSignalSpy changed(&w, &CalendarWindow::calendarChanged);
    Dialogs::queuePath(path);
    click(&w, QStringLiteral("calendarImport"));
    CalendarImportDialog *d = w.importDialog();
    QVERIFY(d);
    auto *table = child<QTableWidget>(d, QStringLiteral("importTable"));
    // Every row of the re-imported file matches an existing entry and is marked as already
    // present.
    for (int r = 0; r < table->rowCount(); ++r)
        QCOMPARE(table->item(r, CalendarImportDialog::Clashes)->text(),
                 QStringLiteral("已有相同条目，不再导入"));
    click(d, QStringLiteral("importConfirm"));
    // With nothing new to store, confirming gives an information message instead of a warning,
    // leaves the four entries as they are and emits no change.
    QCOMPARE(lastShown()->kind, Dialogs::Kind::Information);
    QVERIFY(lastShown()->text.startsWith(QStringLiteral("没有要导入的新条目")));
    QCOMPARE(f.store->calendarEntries().size(), 4);
    QCOMPARE(changed.size(), 0);
}

// Creates the application object and runs every private slot as a test, with init called before
// each one.
QTEST_MAIN(TestCalendarWindow)
#include "test_calendarwindow.moc"
