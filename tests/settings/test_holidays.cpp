// Holidays: the rule shared with the day table, the day-list rule of the date boxes, adding
// and deleting on a real store, and the holiday page with its add dialog.
#include "core/dialogs.h"
#include "core/holidays.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/systemintegration.h"
#include "settings/addholidaydialog.h"
#include "settings/holidaybook.h"
#include "settings/settingsdialog.h"
#include "support/enginefixture.h"
#include "support/storelock.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

// The holiday page needs no desktop; nothing here may be called.
struct UnusedIntegration final : SystemIntegration {
    // Every action that would touch the desktop fails the current test, while the queries and the
    // text-returning setters just answer false or an empty string.
    void setautorun() override { QFAIL("unexpected"); }
    QString clearautorun() override
    {
        // QFAIL ends its function with a bare return, which cannot compile in a function returning
        // QString, so it is run inside a lambda: the test is marked failed, then an empty string
        // is returned.
        [] { QFAIL("unexpected"); }();
        return QString();
    }
    void setsilentsounds() override { QFAIL("unexpected"); }
    bool canSilenceSounds() const override { return false; }
    bool canAutoLogon() const override { return false; }
    QString setautologon(const QString &) override { return QString(); }
    QString getloginuser() const override { return QString(); }
    void requestPower(PowerAction, PowerAnswered) override { QFAIL("unexpected"); }
};

// Reads the first four columns of a row (number, name, start, end), with an empty string for any
// cell that has no item; the grid's fifth column is not compared.
QStringList gridRow(QTableWidget *g, int row)
{
    QStringList cells;
    for (int c = 0; c < 4; ++c)
        cells << (g->item(row, c) ? g->item(row, c)->text() : QString());
    return cells;
}

// Collects the texts of the messages Dialogs has recorded since the last clearShown, so a test can
// compare exactly what the user was told.
QStringList shownTexts()
{
    QStringList t;
    for (const auto &s : Dialogs::shown())
        t << s.text;
    return t;
}

} // namespace

class TestHolidays : public QObject {
    Q_OBJECT
private slots:
    // Qt runs this before each test function, so the recorded messages always belong to the test
    // being run.
    void init()
    {
        Dialogs::setScripted(true);
        Dialogs::clearShown();
    }
    void rule_data();
    void rule();
    void dayTableUsesTheRule();
    void keptDay_data();
    void keptDay();
    void bookChecksAndStores();
    void addDialogDayLists();
    void pageAddsDeletesAndSorts();
    void deleteOfVanishedRow();
    void storeInUseSavesNothingAndSaysSo();
};

void TestHolidays::rule_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<bool>("covered");
    // 2028 is a leap year, so 29 February lies between the 2月28日 and 3月1日 texts; the rule must
    // step over it by date rather than by day count.
    QTest::newRow("leap day inside 2月28日-3月1日") << "2月28日"
                                                    << "3月1日" << QDate(2028, 2, 29) << true;
    QTest::newRow("3月1日 of a leap year") << "2月28日"
                                           << "3月1日" << QDate(2028, 3, 1) << true;
    // 2027 has no 29 February, and 3 March is still outside the range.
    QTest::newRow("3月2日 after it") << "2月28日"
                                     << "3月1日" << QDate(2027, 3, 2) << false;
    QTest::newRow("first day included") << "10月1日"
                                        << "10月7日" << QDate(2026, 10, 1) << true;
    QTest::newRow("last day included") << "10月1日"
                                       << "10月7日" << QDate(2026, 10, 7) << true;
    QTest::newRow("day before") << "10月1日"
                                << "10月7日" << QDate(2026, 9, 30) << false;
    QTest::newRow("one-day holiday") << "5月1日"
                                     << "5月1日" << QDate(2026, 5, 1) << true;
    // A stored range over the new year (the add dialog refuses one, an older store may hold
    // one) covers both its ends of the year and nothing between.
    QTest::newRow("across new year, December") << "12月20日"
                                               << "1月5日" << QDate(2026, 12, 25) << true;
    QTest::newRow("across new year, January") << "12月20日"
                                              << "1月5日" << QDate(2027, 1, 2) << true;
    QTest::newRow("across new year, after its end") << "12月20日"
                                                    << "1月5日" << QDate(2027, 1, 6) << false;
    QTest::newRow("across new year, before its start") << "12月20日"
                                                       << "1月5日" << QDate(2026, 12, 19) << false;
    // A start text not of the month-day form covers nothing, even a day that lies inside a range
    // ending 10月7日.
    QTest::newRow("not a month-day text") << "国庆"
                                          << "10月7日" << QDate(2026, 10, 3) << false;
}

void TestHolidays::rule()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QDate, day);
    QFETCH(bool, covered);
    // holidayCovers takes the stored start and end texts and a real date; the year comes only from
    // the date.
    QCOMPARE(holidayCovers(start, end, day), covered);
}

void TestHolidays::dayTableUsesTheRule()
{
    // With a bell at 8:00 and a holiday over 29 February stored, the engine must use the same
    // rule: it reports the holiday name and a paused status, and keeps no bells in today's table.
    EngineFixture f(at(2028, 2, 29, 7, 0));
    f.addBell(QStringLiteral("8:00:00"), QStringLiteral("a.wav"));
    f.addHoliday(QStringLiteral("寒假尾"), QStringLiteral("2月28日"), QStringLiteral("3月1日"));
    BellEngine &e = f.startEngine();
    QCOMPARE(e.holidayName(), QStringLiteral("寒假尾"));
    QCOMPARE(e.statusText(), QStringLiteral("系统状态：节假日暂停"));
    QVERIFY(e.daytable().isEmpty());
}

void TestHolidays::keptDay_data()
{
    QTest::addColumn<int>("fromMonth");
    QTest::addColumn<int>("fromDay"); // 0: no day selected
    QTest::addColumn<int>("toMonth");
    QTest::addColumn<int>("expectedDay");
    // holidayDaysInMonth(2) is 28 here, so February's list never offers 29, whatever the year.
    QTest::newRow("31 becomes 28 in February") << 1 << 31 << 2 << 28;
    QTest::newRow("29 becomes 28 in February") << 3 << 29 << 2 << 28;
    QTest::newRow("31 becomes 30 in April") << 1 << 31 << 4 << 30;
    QTest::newRow("30 kept back in January") << 4 << 30 << 1 << 30;
    QTest::newRow("15 kept") << 1 << 15 << 2 << 15;
    QTest::newRow("no selection stays none") << 1 << 0 << 4 << 0;
}

void TestHolidays::keptDay()
{
    QFETCH(int, fromMonth);
    QFETCH(int, fromDay);
    QFETCH(int, toMonth);
    QFETCH(int, expectedDay);
    // Guards the row itself: the starting day must exist in the starting month.
    QVERIFY(fromDay <= holidayDaysInMonth(fromMonth));
    // keptDayIndex works on zero-based indexes: for 31 → February, index 30 and 28 days give index
    // 27, and adding one gives 28. For no selection, fromDay 0 passes -1, and an expected 0 means
    // -1 comes back unchanged.
    QCOMPARE(keptDayIndex(fromDay - 1, holidayDaysInMonth(toMonth)) + 1, expectedDay);
}

void TestHolidays::bookChecksAndStores()
{
    QTemporaryDir dir;
    Store store(dir.filePath(QStringLiteral("data.dat")));
    QVERIFY(store.prepare());
    HolidayBook book(store, 2026);

    // An empty name and a blank one give the same refusal, so the name is checked after trimming.
    QCOMPARE(book.add(QString(), 5, 1, 5, 3).message, QStringLiteral("请输入节假日名称!"));
    QCOMPARE(book.add(QStringLiteral("   "), 5, 1, 5, 3).message,
             QStringLiteral("请输入节假日名称!"));
    // 12月20日 to 1月5日 has its start after its end within the year, so the book refuses it.
    QCOMPARE(book.add(QStringLiteral("寒假"), 12, 20, 1, 5).message,
             QStringLiteral("开始日期后于结束日期!"));
    // Refused adds leave the store untouched.
    QVERIFY(store.holidays().isEmpty());

    // Success is an empty message; the leading space is trimmed before storing.
    QCOMPARE(book.add(QStringLiteral(" 国庆节"), 10, 1, 10, 7).message, QString());
    // An exact repeat of a stored period is refused with the stored name.
    QCOMPARE(book.add(QStringLiteral("又一个"), 10, 1, 10, 7).message,
             QStringLiteral("这个日期段已被设置为:国庆节"));
    // 10月1日-10月8日 shares only a start with 国庆节 and is accepted, so only an identical start and end
    // count as taken.
    QCOMPARE(book.add(QStringLiteral("国庆长"), 10, 1, 10, 8).message, QString());
    QCOMPARE(book.add(QStringLiteral("劳动节"), 5, 1, 5, 1).message, QString());

    const QList<HolidayRow> stored = store.holidays();
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored[0].honame, QStringLiteral("国庆节")); // trimmed
    QCOMPARE(stored[0].startdate, QStringLiteral("10月1日"));
    QCOMPARE(stored[0].enddate, QStringLiteral("10月7日"));

    QStringList order;
    // 劳动节 was added last yet comes first, so list() orders by date, not by insertion.
    for (const HolidayRow &r : book.list())
        order << r.honame;
    QCOMPARE(order,
             (QStringList{QStringLiteral("劳动节"), QStringLiteral("国庆节"),
                          QStringLiteral("国庆长")}));

    // remove matches on the start and end texts and reports whether a row went; a second call
    // finds nothing and returns false.
    QVERIFY(book.remove(QStringLiteral("10月1日"), QStringLiteral("10月8日")));
    QVERIFY(!book.remove(QStringLiteral("10月1日"), QStringLiteral("10月8日")));
    QCOMPARE(store.holidays().size(), 2);

    // A store that cannot be written is not reported as a stored holiday.
    Store broken(dir.path()); // a folder, not a database
    // prepare fails on a folder, yet add still answers with a message rather than reporting
    // success.
    QVERIFY(!broken.prepare());
    HolidayBook nowhere(broken, 2026);
    QCOMPARE(nowhere.add(QStringLiteral("校庆"), 4, 8, 4, 8).message,
             QStringLiteral("节假日未能保存：数据文件无法写入。"));
}

void TestHolidays::addDialogDayLists()
{
    QTemporaryDir dir;
    Store store(dir.filePath(QStringLiteral("data.dat")));
    QVERIFY(store.prepare());
    HolidayBook book(store, 2026);
    AddHolidayDialog d(book);
    // The four combo boxes are start month, start day, end month and end day; each starts at 1.
    auto *m1 = d.findChild<QComboBox *>(QStringLiteral("Combo1"));
    auto *d1 = d.findChild<QComboBox *>(QStringLiteral("Combo2"));
    auto *m2 = d.findChild<QComboBox *>(QStringLiteral("Combo3"));
    auto *d2 = d.findChild<QComboBox *>(QStringLiteral("Combo4"));
    QVERIFY(m1 && d1 && m2 && d2);
    QVERIFY(!m1->isEditable() && !d1->isEditable());
    QCOMPARE(m1->count(), 12);
    QCOMPARE(m1->currentText(), QStringLiteral("1"));
    QCOMPARE(d1->count(), 31);
    QCOMPARE(d1->currentText(), QStringLiteral("1"));
    QCOMPARE(d2->currentText(), QStringLiteral("1"));

    // Day 31 is chosen first, so the month change must shrink the list to 28 entries and pull the
    // choice back to 28.
    d1->setCurrentIndex(30); // 31
    m1->setCurrentIndex(1);  // February
    QCOMPARE(d1->count(), 28);
    QCOMPARE(d1->currentText(), QStringLiteral("28"));
    // A kept day that exists in the new month stays as it was.
    m2->setCurrentIndex(3); // April, day 1 kept
    QCOMPARE(d2->count(), 30);
    QCOMPARE(d2->currentText(), QStringLiteral("1"));
    d2->setCurrentIndex(29); // 30
    // Growing the list from 30 to 31 days keeps day 30 chosen.
    m2->setCurrentIndex(0);  // January
    QCOMPARE(d2->count(), 31);
    QCOMPARE(d2->currentText(), QStringLiteral("30"));
}

void TestHolidays::pageAddsDeletesAndSorts()
{
    QTemporaryDir dir;
    AppSettings settings(dir.path());
    settings.ensureDefaultIni();
    Store store(settings.storePath());
    QVERIFY(store.prepare());
    QVERIFY(store.addHoliday(
        {0, QStringLiteral("国庆节"), QStringLiteral("10月1日"), QStringLiteral("10月7日")}));
    QVERIFY(store.addHoliday(
        {0, QStringLiteral("劳动节"), QStringLiteral("5月1日"), QStringLiteral("5月3日")}));
    UnusedIntegration integration;
    int reloads = 0;
    SetupHooks hooks;
    hooks.loadtoday = [&] { ++reloads; };
    // Page 3 is the one whose title is checked as 节假日设置; the hook counts how often today's bells
    // are reloaded.
    SettingsDialog page(3, settings, store, integration, hooks);
    page.show();
    QCOMPARE(page.windowTitle(), QStringLiteral("节假日设置"));
    auto *grid = page.findChild<QTableWidget *>(QStringLiteral("MSFlexGrid1"));
    QVERIFY(grid);
    QCOMPARE(grid->columnCount(), 5);
    QCOMPARE(grid->rowCount(), 2);
    // 国庆节 was stored first but is shown second: the grid is filled in date order and numbered from
    // 1.
    QCOMPARE(gridRow(grid, 0), (QStringList{"1", "劳动节", "5月1日", "5月3日"}));
    QCOMPARE(gridRow(grid, 1), (QStringList{"2", "国庆节", "10月1日", "10月7日"}));

    // Add: the row goes to the end at once, the name as typed, the next number.
    QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("Command23")), Qt::LeftButton);
    auto *add = page.findChild<AddHolidayDialog *>(QStringLiteral("addholiday"));
    QVERIFY(add);
    QVERIFY(add->isModal() || add->windowModality() != Qt::NonModal);
    auto *ok = add->findChild<QPushButton *>(QStringLiteral("Command1"));
    // OK with an empty name shows the refusal and adds no row.
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(shownTexts(), QStringList{QStringLiteral("请输入节假日名称!")});
    add->findChild<QLineEdit *>(QStringLiteral("text1"))->setText(QStringLiteral(" 元旦"));
    QTest::mouseClick(ok, Qt::LeftButton);
    // The new row carries the name as typed, leading space included, and the combos' default 1月1日
    // dates, while the store holds the trimmed name.
    QCOMPARE(gridRow(grid, 2), (QStringList{"3", " 元旦", "1月1日", "1月1日"}));
    QCOMPARE(store.holidays().last().honame, QStringLiteral("元旦"));
    // Waits until the dialog is gone from the page's children, which may take until events are
    // processed.
    QTRY_VERIFY(!page.findChild<AddHolidayDialog *>(QStringLiteral("addholiday")));

    // The same period again is refused with the stored name; the dialog stays.
    Dialogs::clearShown();
    QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("Command23")), Qt::LeftButton);
    add = page.findChild<AddHolidayDialog *>(QStringLiteral("addholiday"));
    add->findChild<QLineEdit *>(QStringLiteral("text1"))->setText(QStringLiteral("新年"));
    QTest::mouseClick(add->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    // 1月1日-1月1日 is already 元旦's period, so it is refused; the dialog stays open and the store
    // keeps three rows.
    QCOMPARE(shownTexts(), QStringList{QStringLiteral("这个日期段已被设置为:元旦")});
    QVERIFY(add->isVisible());
    QCOMPARE(store.holidays().size(), 3);
    // Command2 closes the dialog without adding, so the grid keeps its three rows.
    QTest::mouseClick(add->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
    QCOMPARE(grid->rowCount(), 3);

    // Delete: No keeps the row; Yes deletes it and refills the grid in date order.
    Dialogs::clearShown();
    // Row 1 is 国庆节, between 劳动节 and the appended 元旦.
    grid->setCurrentCell(1, 1); // 国庆节
    // The queued answer is given to the next question, so this delete is declined and the store
    // keeps three rows.
    Dialogs::queueAnswer(false);
    QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("Command24")), Qt::LeftButton);
    QCOMPARE(shownTexts(), QStringList{QStringLiteral("是否真的删除国庆节吗?")});
    QCOMPARE(store.holidays().size(), 3);
    Dialogs::queueAnswer(true);
    QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("Command24")), Qt::LeftButton);
    QCOMPARE(store.holidays().size(), 2);
    QCOMPARE(grid->rowCount(), 2);
    // After a delete the grid is refilled from the store, so 元旦 moves to the top and loses its
    // typed leading space.
    QCOMPARE(gridRow(grid, 0), (QStringList{"1", "元旦", "1月1日", "1月1日"}));
    QCOMPARE(gridRow(grid, 1), (QStringList{"2", "劳动节", "5月1日", "5月3日"}));

    // "完  成" reloads today's bells and closes.
    QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("Command11")), Qt::LeftButton);
    QCOMPARE(reloads, 1);
    QVERIFY(!page.isVisible());
}

void TestHolidays::deleteOfVanishedRow()
{
    QTemporaryDir dir;
    AppSettings settings(dir.path());
    settings.ensureDefaultIni();
    Store store(settings.storePath());
    QVERIFY(store.prepare());
    QVERIFY(store.addHoliday(
        {0, QStringLiteral("校庆"), QStringLiteral("4月8日"), QStringLiteral("4月8日")}));
    UnusedIntegration integration;
    // Empty hooks suffice because the finish button is never pressed here.
    SettingsDialog page(3, settings, store, integration, SetupHooks{});
    auto *grid = page.findChild<QTableWidget *>(QStringLiteral("MSFlexGrid1"));
    // The holiday is deleted behind the page's back, so the grid still shows a row that the store
    // no longer has.
    QVERIFY(
        store.deleteHoliday(QStringLiteral("4月8日"), QStringLiteral("4月8日"))); // gone meanwhile
    grid->setCurrentCell(0, 1);
    Dialogs::queueAnswer(true);
    QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("Command24")), Qt::LeftButton);
    // Two messages are recorded: the confirmation question, then the not-found message with its
    // own title; the grid is then refilled and left empty.
    QCOMPARE(Dialogs::shown().size(), 2);
    QCOMPARE(Dialogs::shown().last().text, QStringLiteral("不会吧，竟然找不到这个记录！！！"));
    QCOMPARE(Dialogs::shown().last().title, QStringLiteral("真可笑！"));
    QCOMPARE(grid->rowCount(), 0);
}

// Another program holds data.dat: the holiday is not saved, and the message says the file is
// in use, promptly; once the file is free the same holiday is stored.
void TestHolidays::storeInUseSavesNothingAndSaysSo()
{
    QTemporaryDir dir;
    Store store(dir.filePath(QStringLiteral("data.dat")));
    QVERIFY(store.prepare());
    HolidayBook book(store, 2026);
    {
        // The exclusive lock lasts only until this block ends, so the add below must fail while it
        // is held.
        StoreLock lock(store.path(), StoreLock::Exclusive);
        HolidayBook::Added added;
        // msTaken times the lambda; staying under 1000 ms shows that add reports a locked file
        // instead of waiting it out.
        const qint64 ms = msTaken([&] { added = book.add(QStringLiteral("校庆"), 4, 8, 4, 8); });
        QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
        QVERIFY2(added.message.contains(QStringLiteral("节假日没有保存")),
                 qPrintable(added.message));
        QVERIFY2(added.message.contains(QStringLiteral("正被其他程序使用")),
                 qPrintable(added.message));
    }
    // Nothing reached the store while the lock was held.
    QVERIFY(store.holidays().isEmpty());
    // Once the lock is gone, the same add succeeds on the same book.
    QCOMPARE(book.add(QStringLiteral("校庆"), 4, 8, 4, 8).message, QString());
    QCOMPARE(store.holidays().size(), 1);
}

// QTEST_MAIN supplies main and runs each private slot as a test, with init before each one.
QTEST_MAIN(TestHolidays)
#include "test_holidays.moc"
