// A program folder with plans in a real data.dat, the application started on a virtual
// clock, and the plan manager opened from it.
#pragma once

#include "app/application.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/store.h"
#include "editor/planmanager.h"
#include "support/virtualclock.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace vododa::test {

// Days are read one character per day, Sunday first, '1' giving 是 and anything else 否, so the
// default rings Monday to Friday; days needs at least seven characters. An empty end or zones sets
// the matching Null flag.
inline BellRow bell(const QString &plan, const QString &time, const QString &target,
                    const QString &end = QString(), int vol = 80,
                    const QString &days = QStringLiteral("0111110"), // Sunday … Saturday
                    const QString &zones = QStringLiteral("10100000"))
{
    BellRow r;
    r.plan = plan;
    r.playtime = time;
    r.playname = target;
    r.endtime = end;
    r.endtimeNull = end.isEmpty();
    r.volu = vol;
    for (int i = 0; i < 7; ++i)
        r.xq[i] = days.at(i) == QLatin1Char('1') ? QStringLiteral("是") : QStringLiteral("否");
    r.playqu = zones;
    r.playquNull = zones.isEmpty();
    return r;
}

// Members are built in declaration order, so dir and clock exist before the constructor body uses
// them. The application exists only after open(), so ini() must wait for it.
struct EditorFixture {
    // active: the plan named in bell.ini (may be empty).
    explicit EditorFixture(const QString &active = QStringLiteral("作息"))
        : clock(QDateTime(QDate(2026, 9, 7), QTime(7, 0, 0))) // a Monday
    {
        // The record of shown dialogs is cleared so shownTexts() reports only this fixture's
        // dialogs.
        Dialogs::setScripted(true);
        Dialogs::clearShown();
        AppSettings s(dir.path());
        s.ensureDefaultIni();
        s.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"), active);
        QDir(dir.path()).mkpath(QStringLiteral("music"));
        touch(QStringLiteral("music/a.wav"));
        store = std::make_unique<Store>(s.storePath());
        if (!store->prepare())
            qFatal("store");
    }
    ~EditorFixture()
    {
        // The application is released before the dialog record is cleared; the other members then
        // go in reverse declaration order, the folder last.
        app.reset();
        Dialogs::clearShown();
    }
    // Writes a few bytes so the file exists and is not empty; an open failure is ignored.
    void touch(const QString &rel)
    {
        QFile f(dir.filePath(rel));
        if (f.open(QIODevice::WriteOnly))
            f.write("RIFF");
    }
    // Starts the program and opens the plan manager.
    PlanManager *open()
    {
        app = std::make_unique<Application>(dir.path(), clock, clock, nullptr);
        app->start();
        app->showPlanManager();
        return manager();
    }
    // Returns the first visible PlanManager among the top-level widgets, or null when none is
    // showing.
    PlanManager *manager() const
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *v = qobject_cast<PlanManager *>(w); v && v->isVisible())
                return v;
        return nullptr;
    }
    QString ini(const char *section, const char *key)
    {
        return app->settings().ini().peek(QString::fromUtf8(section), QString::fromUtf8(key));
    }
    QStringList shownTexts() const
    {
        QStringList out;
        for (const auto &s : Dialogs::shown())
            out << s.text;
        return out;
    }

    QTemporaryDir dir;
    VirtualClock clock;
    std::unique_ptr<Store> store;
    std::unique_ptr<Application> app;
};

inline QStringList listColumn(QTreeWidget *list, int column)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(column);
    return out;
}

inline QStringList gridColumn(QTableWidget *grid, int column)
{
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << (grid->item(r, column) ? grid->item(r, column)->text() : QString());
    return out;
}

// The in-place name editor of the plan list, once it is open.
inline QLineEdit *nameEditor(QTreeWidget *list)
{
    // Polls up to 20 times with 5 ms waits, about 100 ms in all, since the editor may not exist
    // yet when this is called; null if none shows.
    for (int i = 0; i < 20; ++i) {
        for (QLineEdit *e : list->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible())
                return e;
        QTest::qWait(5);
    }
    return nullptr;
}

// Types a name into the open name editor and ends the edit with Enter.
inline bool typeName(QTreeWidget *list, const QString &text)
{
    // False means no editor showed up within nameEditor's wait, and nothing was typed.
    QLineEdit *e = nameEditor(list);
    if (!e)
        return false;
    e->setText(text);
    // Return ends the edit; the wait lets the commit be processed before the caller checks the
    // list.
    QTest::keyClick(e, Qt::Key_Return);
    QTest::qWait(5);
    return true;
}

} // namespace vododa::test
