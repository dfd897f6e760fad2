// The pictures of the user's manual (docs/manual/images/), made by the program's own windows.
//
// One list, shots(), names every picture the manual shows and how to bring its window into the
// state the manual describes. The same program is the test `manual_screenshots` and the maker
// of `make screenshots`:
//   - as the test it opens every window of the list and fails when one no longer opens, when
//     its picture is blank (one colour, or next to it) or outside its size range, or when a
//     text in it would be drawn as boxes (a font without Chinese glyphs); it also checks that
//     the chapters show exactly the pictures of the list and that their links lead somewhere;
//   - with VODODA_MANUAL_IMAGES=FOLDER it also writes each picture there as FILE.png.
// The test writes nothing into the source tree.
//
// The program runs in-process on a virtual clock, on a program folder made the way `make run`
// makes one (scripts/make-demo: the sample sounds and the sample plan, active), with the 2026
// calendar of China's public holidays imported through the calendar window. The desktop is a
// stand-in that can do what an installed package can (silent sounds, automatic logon, the wake
// alarm), so the options page shows what the operator of such a PC sees; nothing on this
// machine is changed. It runs under Xvfb and inside a PulseAudio daemon of its own
// (scripts/with-pulse): the control panel's volume and the check of heard bells are real.
#include "app/application.h"
#include "core/artwork.h"
#include "core/dialogs.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "core/systemintegration.h"
#include "editor/planmanager.h"
#include "editor/pointeditor.h"
#include "engine/bellengine.h"
#include "settings/addholidaydialog.h"
#include "settings/calendarimportdialog.h"
#include "settings/calendarwindow.h"
#include "settings/controlpanel.h"
#include "settings/settingsdialog.h"
#include "shell/logwindow.h"
#include "shell/mainwindow.h"
#include "shell/shutdownwindow.h"
#include "shell/tray.h"
#include "support/fakeplayer.h"
#include "support/virtualclock.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QGlyphRun>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLockFile>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTranslator>
#include <QTreeWidget>

#include <algorithm>

#include <functional>
#include <memory>

using namespace vododa;
using namespace vododa::test;

namespace {

const QString kSource = QStringLiteral(VODODA_SOURCE_DIR);
const QString kManual = kSource + QStringLiteral("/docs/manual");
// The day of the pictures: a Monday of the autumn term, the bells of the morning rung.
const QDate kDay(2026, 10, 12);

// ---- the desktop of an installed bell PC -------------------------------------------------

// Can do what a Debian desktop with the package, a display manager and polkit can; does none
// of it. The power-off after the last bell is written down, as with VODODA_POWER=dry-run.
struct ShotDesktop final : SystemIntegration {
    void setautorun() override { }
    QString clearautorun() override { return QString(); }
    void setsilentsounds() override { }
    bool canSilenceSounds() const override { return true; }
    bool canAutoLogon() const override { return true; }
    QString setautologon(const QString &) override { return QString(); }
    QString getloginuser() const override { return QStringLiteral("bell"); }
    void requestPower(PowerAction, PowerAnswered answered) override
    {
        answered({PowerAnswer::WrittenDown, QString()});
    }
    QString wakeAlarmUnavailable() const override { return QString(); }
    QString setwakealarm(const QDateTime &) override { return QString(); }
};

// ---- a program folder and the program on it ------------------------------------------------

// The plan of the calendar's special days (exams): a UTF-8 plan file, as the plan manager
// reads one.
QByteArray examPlanFile()
{
    const QStringList points = {QStringLiteral("8:20:00|bell3"),  QStringLiteral("8:30:00|bell1"),
                                QStringLiteral("10:30:00|bell2"), QStringLiteral("14:20:00|bell3"),
                                QStringLiteral("14:30:00|bell1"), QStringLiteral("16:30:00|bell2")};
    QString text = QStringLiteral("QHvododa\r\n考试作息\r\n");
    for (const QString &p : points) {
        text += p.section(u'|', 0, 0) + QStringLiteral("\r\n") + p.section(u'|', 1, 1) +
            QStringLiteral("\r\n \r\n100\r\n");
        for (int d = 0; d < 7; ++d)
            text += d < 5 ? QStringLiteral("是\r\n") : QStringLiteral("否\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// Runs a command to its end (bounded); false with its output in the test log otherwise.
bool run(const QString &program, const QStringList &args, const QString &home = QString())
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!home.isEmpty())
        env.insert(QStringLiteral("VODODA_HOME"), home);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(u' ') << "failed:" << p.readAll();
        return false;
    }
    return true;
}

// The program folder of the pictures. Its place is fixed, so that a path the log shows is the
// same in every run and a picture changes only when its window does; one run at a time uses it
// (see the lock in initTestCase), each scene made anew.
QString sceneFolder()
{
    return QDir::tempPath() + QStringLiteral("/vododa-screenshots");
}

bool freshFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        qWarning().noquote() << folder << "is not a folder of ours";
        return false;
    }
    return (!info.exists() || QDir(folder).removeRecursively()) && QDir().mkpath(folder);
}

// The program on a demo folder, on a virtual clock that starts at `start`.
struct Scene {
    explicit Scene(const QDateTime &start, bool heardCheck = false)
        : clock(start)
    {
        const QString folder = sceneFolder();
        const QString vododa = QStringLiteral(VODODA_PROGRAM);
        ready = freshFolder(folder) &&
            run(kSource + QStringLiteral("/scripts/make-demo"), {folder, vododa});
        QFile exam(work.filePath(QStringLiteral("exam.qhp")));
        ready = ready && exam.open(QIODevice::WriteOnly) && exam.write(examPlanFile()) > 0;
        exam.close();
        ready = ready && run(vododa, {QStringLiteral("--import-plan"), exam.fileName()}, folder);
        // The school's own entry for the National Day holiday, one day longer than the
        // published one: the import shows the clash.
        ready = ready &&
            run(vododa,
                {QStringLiteral("--add-day"), QStringLiteral("2026-10-01..2026-10-08"),
                 QStringLiteral("off"), QStringLiteral("国庆放假")},
                folder);
        if (!ready)
            return;
        app = std::make_unique<Application>(folder, clock, clock, &player);
        app->setIntegration(std::make_unique<ShotDesktop>());
        app->setHeardCheck(heardCheck);
        app->start();
    }
    ~Scene()
    {
        if (app)
            app->closeOperatorWindows();
        app.reset();
        QDir(sceneFolder()).removeRecursively();
    }

    template <typename T> T *window() const
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
                return t;
        return nullptr;
    }

    QTemporaryDir work; // files handed to the program
    VirtualClock clock;
    FakePlayer player;
    std::unique_ptr<Application> app;
    bool ready = false;
};

// ---- taking a picture ----------------------------------------------------------------------

// A window, shown and laid out, as the operator sees its inside.
QImage picture(QWidget *w)
{
    if (!w)
        return QImage();
    if (!w->isVisible())
        w->show();
    if (!QTest::qWaitForWindowExposed(w, 10000))
        return QImage();
    QCoreApplication::processEvents();
    return w->grab().toImage();
}

// Windows drawn where they stand on the screen, one picture (a menu and its submenu).
QImage together(const QList<QWidget *> &widgets)
{
    QRect all;
    for (QWidget *w : widgets) {
        if (!w || !QTest::qWaitForWindowExposed(w, 10000))
            return QImage();
        all |= w->geometry();
    }
    QCoreApplication::processEvents();
    QImage image(all.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (QWidget *w : widgets)
        p.drawImage(w->geometry().topLeft() - all.topLeft(), w->grab().toImage());
    p.end();
    return image;
}

template <typename T> T *child(QWidget *w, const char *name)
{
    return w ? w->findChild<T *>(QLatin1String(name)) : nullptr;
}

void click(QWidget *w, const char *name)
{
    if (auto *b = child<QAbstractButton>(w, name))
        b->click();
    else
        qWarning() << "no button" << name;
}

void choose(QComboBox *box, const QString &text)
{
    if (box)
        box->setCurrentIndex(box->findText(text));
}

// ---- the list of pictures ------------------------------------------------------------------

// What a shot gives back: its picture and the windows whose texts it shows.
struct Taken {
    QImage image;
    QList<QWidget *> shown;
    QString problem; // the state the manual describes could not be reached
};

struct Shot {
    QString file; // docs/manual/images/<file>.png
    QSize smallest;
    QSize largest;
    std::function<Taken()> take;
};

// The two program runs the pictures are taken from, made as the list needs them: the school
// day, and a morning whose first bell is not heard at the output.
struct Scenes {
    Scene &day()
    {
        if (!day_) {
            // The program starts at 7:00; the morning's bells ring up to 10:06, and the
            // eye-exercise bell at 10:45 is switched off for today in the main window.
            day_ = std::make_unique<Scene>(QDateTime(kDay, QTime(7, 0)));
            if (day_->app) {
                day_->clock.advanceTo(QDateTime(kDay, QTime(10, 6)));
                BellEngine &engine = day_->app->engine();
                for (int i = 0; i < engine.daytable().size(); ++i)
                    if (engine.daytable().at(i).playtime == QStringLiteral("10:45:00"))
                        engine.gridClicked(i + 1, 1);
            }
        }
        return *day_;
    }
    Scene &silent()
    {
        if (!silent_) {
            day_.reset(); // one program at a time
            silent_ = std::make_unique<Scene>(QDateTime(kDay, QTime(7, 59, 50)), true);
            if (silent_->app)
                silent_->clock.advanceTo(QDateTime(kDay, QTime(8, 0, 2)));
        }
        return *silent_;
    }

private:
    std::unique_ptr<Scene> day_;
    std::unique_ptr<Scene> silent_;
};

QList<Shot> shots(Scenes &s)
{
    const QSize any(80, 40);
    return {
        {QStringLiteral("main"), QSize(514, 442), QSize(514, 442),
         [&s] {
             MainWindow &w = s.day().app->mainWindow();
             return Taken{picture(&w), {&w}};
         }},
        {QStringLiteral("mode-menu"), QSize(80, 120), QSize(300, 400),
         [&s] {
             MainWindow &w = s.day().app->mainWindow();
             auto *menu = child<QMenu>(&w, "lingshi");
             auto *button = child<QLabel>(&w, "Image9");
             if (!menu || !button)
                 return Taken{};
             menu->popup(button->mapToGlobal(QPoint(0, button->height())));
             Taken t{picture(menu), {menu}};
             menu->hide();
             return t;
         }},
        {QStringLiteral("tray-menu"), QSize(150, 120), QSize(500, 400),
         [&s] {
             QMenu *menu = s.day().app->tray().menu();
             auto *setup = child<QMenu>(menu, "systemsetup3");
             if (!setup)
                 return Taken{};
             menu->popup(QPoint(20, 20));
             if (!QTest::qWaitForWindowExposed(menu, 10000))
                 return Taken{};
             menu->setActiveAction(setup->menuAction());
             const QRect at = menu->actionGeometry(setup->menuAction());
             setup->popup(menu->mapToGlobal(QPoint(menu->width() - 2, at.top())));
             Taken t{together({menu, setup}), {menu, setup}};
             setup->hide();
             menu->hide();
             return t;
         }},
        {QStringLiteral("panel"), any, QSize(700, 600),
         [&s] {
             s.day().app->showControlPanel();
             auto *panel = s.day().window<ControlPanel>();
             Taken t{picture(panel), {panel}};
             if (panel)
                 panel->close();
             return t;
         }},
        {QStringLiteral("log"), QSize(460, 320), QSize(460, 320),
         [&s] {
             s.day().app->showLog();
             auto *log = s.day().window<LogWindow>();
             Taken t{picture(log), {log}};
             if (log)
                 log->close();
             return t;
         }},
        {QStringLiteral("plans"), QSize(800, 460), QSize(800, 460),
         [&s] {
             s.day().app->showPlanManager();
             auto *plans = s.day().window<PlanManager>();
             if (plans)
                 plans->viewlist(0); // the active plan, its first point
             return Taken{picture(plans), {plans}};
         }},
        {QStringLiteral("point-new"), QSize(500, 270), QSize(500, 270),
         [&s] {
             auto *plans = s.day().window<PlanManager>();
             if (!plans)
                 return Taken{};
             plans->addPoint();
             PointEditor *editor = plans->pointEditor();
             Taken t{picture(editor), {editor}};
             if (editor)
                 editor->close();
             return t;
         }},
        {QStringLiteral("point-edit"), QSize(500, 270), QSize(500, 270),
         [&s] {
             auto *plans = s.day().window<PlanManager>();
             if (!plans)
                 return Taken{};
             // The bell of the eye exercises: a stop time and a volume of its own.
             for (int r = 0; r < plans->grid()->rowCount(); ++r)
                 if (plans->grid()->item(r, 1)->text() == QStringLiteral("10:45:00"))
                     plans->grid()->setCurrentCell(r, 0);
             plans->editPoint();
             PointEditor *editor = plans->pointEditor();
             Taken t{picture(editor), {editor}};
             if (editor)
                 click(editor, "Command2"); // 取 消
             plans->close();
             return t;
         }},
        {QStringLiteral("bells"), any, QSize(900, 700),
         [&s] {
             s.day().app->showSettings(1);
             auto *d = s.day().window<SettingsDialog>();
             Taken t{picture(d), {d}};
             if (d)
                 d->close();
             return t;
         }},
        {QStringLiteral("holiday-add"), any, QSize(500, 300),
         [&s] {
             s.day().app->showSettings(3);
             auto *d = s.day().window<SettingsDialog>();
             click(d, "Command23"); // 增  加
             auto *add = s.day().window<AddHolidayDialog>();
             if (!add)
                 return Taken{};
             child<QLineEdit>(add, "text1")->setText(QStringLiteral("劳动节"));
             choose(child<QComboBox>(add, "Combo1"), QStringLiteral("5"));
             choose(child<QComboBox>(add, "Combo2"), QStringLiteral("1"));
             choose(child<QComboBox>(add, "Combo3"), QStringLiteral("5"));
             choose(child<QComboBox>(add, "Combo4"), QStringLiteral("5"));
             Taken t{picture(add), {add}};
             click(add, "Command1"); // 确 定: stored
             return t;
         }},
        {QStringLiteral("holidays"), any, QSize(800, 600),
         [&s] {
             auto *d = s.day().window<SettingsDialog>();
             if (!d)
                 return Taken{};
             // A second holiday, typed the same way.
             click(d, "Command23");
             if (auto *add = s.day().window<AddHolidayDialog>()) {
                 child<QLineEdit>(add, "text1")->setText(QStringLiteral("元旦"));
                 click(add, "Command1"); // 1月1日 to 1月1日
             }
             Taken t{picture(d), {d}};
             click(d, "Command11"); // 完  成
             return t;
         }},
        {QStringLiteral("calendar-import"), any, QSize(1000, 700),
         [&s] {
             s.day().app->showCalendar();
             CalendarWindow *w = s.day().app->calendarWindow();
             if (!w)
                 return Taken{};
             Dialogs::queuePath(kSource +
                                QStringLiteral("/tests/fixtures/holidays-cn-2026/2026.ics"));
             click(w, "calendarImport");
             CalendarImportDialog *d = w->importDialog();
             if (!d)
                 return Taken{};
             // As wide as its table: every column in sight.
             if (auto *table = child<QTableWidget>(d, "importTable"))
                 d->resize(qMin(1000, table->horizontalHeader()->length() + 60), 520);
             // The published National Day holiday replaces the school's own entry.
             const QList<QCheckBox *> replace = d->findChildren<QCheckBox *>(
                 QRegularExpression(QStringLiteral("^importReplace_")));
             for (QCheckBox *box : replace)
                 box->setChecked(true);
             Taken t{picture(d), {d}};
             if (replace.size() != 1)
                 t.problem = QStringLiteral("%1 clashes instead of one").arg(replace.size());
             click(d, "importConfirm");
             return t;
         }},
        {QStringLiteral("calendar"), QSize(800, 450), QSize(1024, 700),
         [&s] {
             CalendarWindow *w = s.day().app->calendarWindow();
             if (!w)
                 return Taken{};
             // The mid-term exams run the exam plan: typed into the fields and added.
             child<QDateEdit>(w, "calendarFirst")->setDate(QDate(2026, 11, 11));
             child<QDateEdit>(w, "calendarLast")->setDate(QDate(2026, 11, 12));
             choose(child<QComboBox>(w, "calendarKind"), QStringLiteral("特殊安排"));
             child<QComboBox>(w, "calendarPlan")->setCurrentText(QStringLiteral("考试作息"));
             child<QLineEdit>(w, "calendarName")->setText(QStringLiteral("期中考试"));
             click(w, "calendarAdd");
             const QList<CalendarEntry> entries = w->book().entries();
             const bool added = std::any_of(entries.cbegin(), entries.cend(), [](const auto &e) {
                 return e.name == QStringLiteral("期中考试");
             });
             // The make-up workday after the National Day holiday, clicked in the month: its
             // entry is selected in the list and shown in the fields.
             w->pickDate(QDate(2026, 10, 10));
             if (auto *month = child<QCalendarWidget>(w, "calendarMonth"))
                 emit month->clicked(QDate(2026, 10, 10));
             if (auto *list = child<QTableWidget>(w, "calendarList"); list && list->currentItem())
                 list->scrollToItem(list->currentItem(), QAbstractItemView::PositionAtCenter);
             Taken t{picture(w), {w}};
             if (!added)
                 t.problem = QStringLiteral("the exam days were not added: ") +
                     (Dialogs::shown().isEmpty() ? QString() : Dialogs::shown().last().text);
             w->close();
             return t;
         }},
        {QStringLiteral("options"), any, QSize(900, 800),
         [&s] {
             s.day().app->showSettings(2);
             auto *d = s.day().window<SettingsDialog>();
             if (!d)
                 return Taken{};
             // The unattended bell PC: starts with the desktop, hidden in the tray, switched
             // off after the last bell and on again before the first.
             for (const char *box : {"Check1", "Check2", "Check3", "wakeup"})
                 if (auto *c = child<QCheckBox>(d, box))
                     c->setChecked(true);
             Taken t{picture(d), {d}};
             click(d, "Command11"); // 完  成: saved
             return t;
         }},
        {QStringLiteral("about"), any, QSize(500, 300),
         [&s] {
             s.day().app->showAbout();
             auto *box = s.day().window<QMessageBox>();
             Taken t{picture(box), {box}};
             if (box)
                 box->close();
             return t;
         }},
        {QStringLiteral("shutdown"), QSize(300, 230), QSize(300, 230),
         [&s] {
             // The day's last bell at 21:00 has rung: the countdown opens and runs.
             Scene &day = s.day();
             day.clock.advanceTo(QDateTime(kDay, QTime(21, 0, 1)));
             auto *w = day.window<ShutdownWindow>();
             if (!w)
                 return Taken{};
             // The closing bell is a short file: it has ended when the count is fixed.
             day.player.setPlayState(MediaPlayer::Stopped);
             day.clock.advance(8000);
             return Taken{picture(w), {w}};
         }},
        {QStringLiteral("tray-icons"), QSize(100, 30), QSize(300, 80),
         [&s] {
             // The tray icon running, paused, and with the warning mark of the silent bell:
             // nothing reached the output of the 8:00 bell. The check listens for a few real
             // seconds.
             Scene &scene = s.silent();
             if (!scene.app || !QTest::qWaitFor([&] { return scene.app->tray().warning(); }, 30000))
                 return Taken{};
             const int size = 32, gap = 16;
             QImage image(3 * size + 4 * gap, size + 2 * 8, QImage::Format_ARGB32_Premultiplied);
             image.fill(Qt::transparent);
             QPainter p(&image);
             const QList<QIcon> icons = {artwork::runningIcon(), artwork::pausedIcon(),
                                         scene.app->tray().icon()};
             for (int i = 0; i < icons.size(); ++i)
                 p.drawPixmap(gap + i * (size + gap), 8, icons.at(i).pixmap(size, size));
             p.end();
             return Taken{image, {}};
         }},
        {QStringLiteral("log-silent"), QSize(460, 320), QSize(460, 320),
         [&s] {
             // The log of that morning (opening it takes the mark off the icon).
             Scene &scene = s.silent();
             if (!scene.app || !scene.app->log().text().contains(QStringLiteral("的铃声无声：")))
                 return Taken{};
             scene.app->showLog();
             auto *log = scene.window<LogWindow>();
             return Taken{picture(log), {log}};
         }},
    };
}

// A window's picture in its 256 commonest colours, each other colour (an edge of a letter)
// drawn in the nearest of them: a third of the size, as sharp, and every fill (the calendar's
// colours of days) exact. Qt's own conversion would put a fixed palette in their place.
QImage inCommonestColours(const QImage &image)
{
    const QImage im = image.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> count;
    for (int y = 0; y < im.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(im.constScanLine(y));
        for (int x = 0; x < im.width(); ++x)
            ++count[line[x]];
    }
    QList<QRgb> byUse = count.keys();
    std::sort(byUse.begin(), byUse.end(), [&](QRgb a, QRgb b) {
        return count.value(a) != count.value(b) ? count.value(a) > count.value(b) : a < b;
    });
    const QList<QRgb> palette = byUse.mid(0, 256);
    QHash<QRgb, uchar> index;
    for (QRgb c : byUse) {
        int best = 0;
        long bestDistance = -1;
        for (int i = 0; i < palette.size(); ++i) {
            const long dr = qRed(c) - qRed(palette[i]), dg = qGreen(c) - qGreen(palette[i]),
                       db = qBlue(c) - qBlue(palette[i]);
            const long d = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        index.insert(c, uchar(best));
    }
    QImage out(im.size(), QImage::Format_Indexed8);
    out.setColorTable(palette);
    for (int y = 0; y < im.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(im.constScanLine(y));
        uchar *to = out.scanLine(y);
        for (int x = 0; x < im.width(); ++x)
            to[x] = index.value(line[x]);
    }
    return out;
}

// ---- what a picture must be ----------------------------------------------------------------

// The share of the picture's most common colour (1 for a picture of one colour), and how
// many colours it has.
std::pair<double, int> colours(const QImage &image)
{
    QHash<QRgb, int> count;
    const QImage im = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < im.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(im.constScanLine(y));
        for (int x = 0; x < im.width(); ++x)
            ++count[line[x]];
    }
    int most = 0;
    for (int n : std::as_const(count))
        most = qMax(most, n);
    return {double(most) / qMax(1, im.width() * im.height()), int(count.size())};
}

// The texts a window shows, each with the font it is drawn in.
QList<std::pair<QString, QFont>> shownTexts(QWidget *root)
{
    QList<std::pair<QString, QFont>> texts;
    const auto add = [&](const QString &text, const QFont &font) {
        if (!text.trimmed().isEmpty())
            texts.append({text, font});
    };
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        if (!w->isVisibleTo(root) && w != root)
            continue;
        if (auto *l = qobject_cast<QLabel *>(w))
            add(l->text(), l->font());
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(b->text(), b->font());
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            add(g->title(), g->font());
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            add(e->text(), e->font());
        else if (auto *c = qobject_cast<QComboBox *>(w))
            add(c->currentText(), c->font());
        else if (auto *t = qobject_cast<QPlainTextEdit *>(w))
            add(t->toPlainText(), t->font());
        else if (auto *m = qobject_cast<QMenu *>(w)) {
            for (QAction *a : m->actions())
                add(a->text(), m->font());
        } else if (auto *table = qobject_cast<QTableWidget *>(w)) {
            for (int c = 0; c < table->columnCount(); ++c) {
                if (QTableWidgetItem *h = table->horizontalHeaderItem(c))
                    add(h->text(), table->horizontalHeader()->font());
                for (int r = 0; r < table->rowCount(); ++r)
                    if (QTableWidgetItem *i = table->item(r, c))
                        add(i->text(), table->font());
            }
        } else if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
            for (int c = 0; c < tree->columnCount(); ++c) {
                add(tree->headerItem()->text(c), tree->header()->font());
                for (int r = 0; r < tree->topLevelItemCount(); ++r)
                    add(tree->topLevelItem(r)->text(c), tree->font());
            }
        }
    }
    return texts;
}

// The characters of text that no installed font can draw (they come out as boxes).
QString boxes(const QString &text, const QFont &font)
{
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QString missing;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        if (run.glyphIndexes().contains(0u))
            missing += QStringLiteral("[%1] ").arg(run.rawFont().familyName());
    }
    return missing.isEmpty() ? QString() : missing + flat;
}

bool hasChinese(const QString &text)
{
    for (QChar c : text)
        if (c.script() == QChar::Script_Han)
            return true;
    return false;
}

// Every picture a chapter shows: images/NAME.png.
QMap<QString, QStringList> picturesShown()
{
    QMap<QString, QStringList> shown; // picture → chapters
    static const QRegularExpression image(
        QStringLiteral("!\\[[^\\]]*\\]\\(images/([^)]+)\\.png\\)"));
    QDirIterator it(kManual, {QStringLiteral("*.md")}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = image.globalMatch(text); m.hasNext();)
            shown[m.next().captured(1)] << it.fileName();
    }
    return shown;
}

// The anchors of a Markdown file's headings, as GitHub makes them: lower case, every
// character but letters, digits, blanks, "-" and "_" left out, blanks made "-".
QSet<QString> headingAnchors(const QString &text)
{
    QSet<QString> anchors;
    static const QRegularExpression heading(QStringLiteral("^#+\\s+(.+?)\\s*$"),
                                            QRegularExpression::MultilineOption);
    bool fenced = false;
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(QStringLiteral("```")))
            fenced = !fenced;
        const QRegularExpressionMatch m = heading.match(line);
        if (fenced || !m.hasMatch())
            continue;
        QString anchor;
        for (const QChar c : m.captured(1).toLower()) {
            if (c.isLetterOrNumber() || c == u'-' || c == u'_')
                anchor += c;
            else if (c == u' ')
                anchor += u'-';
        }
        anchors.insert(anchor);
    }
    return anchors;
}

} // namespace

class ManualShots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pictures();
    void chaptersShowTheListedPictures();
    void linksLeadSomewhere();
    void cleanupTestCase();

private:
    std::unique_ptr<QLockFile> lock_;
    QTranslator qtTexts_;
    std::unique_ptr<Scenes> scenes_;
};

void ManualShots::initTestCase()
{
    // One run at a time on the fixed program folder (a test and `make screenshots`).
    lock_ = std::make_unique<QLockFile>(sceneFolder() + QStringLiteral(".lock"));
    QVERIFY2(lock_->tryLock(300000), "another run holds the pictures' program folder");
    // As the program starts: Chinese texts for Qt's own buttons too.
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    if (qtTexts_.load(QStringLiteral("qtbase_zh_CN"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts_);
    Dialogs::setScripted(true);
    scenes_ = std::make_unique<Scenes>();
}

void ManualShots::pictures()
{
    const QString out = qEnvironmentVariable("VODODA_MANUAL_IMAGES");
    if (!out.isEmpty())
        QVERIFY(QDir().mkpath(out));
    QStringList failures;
    for (const Shot &shot : shots(*scenes_)) {
        const auto fail = [&](const QString &why) {
            failures << shot.file + QStringLiteral(": ") + why;
        };
        Taken t = shot.take();
        const QImage &im = t.image;
        if (!t.problem.isEmpty())
            fail(t.problem);
        if (im.isNull()) {
            fail(QStringLiteral("the window did not open"));
            continue;
        }
        const QSize size = im.size() / im.devicePixelRatio();
        if (size.width() < shot.smallest.width() || size.height() < shot.smallest.height() ||
            size.width() > shot.largest.width() || size.height() > shot.largest.height())
            fail(QStringLiteral("%1×%2 is outside %3×%4 … %5×%6")
                     .arg(size.width())
                     .arg(size.height())
                     .arg(shot.smallest.width())
                     .arg(shot.smallest.height())
                     .arg(shot.largest.width())
                     .arg(shot.largest.height()));
        const auto [most, count] = colours(im);
        if (most > 0.92 || count < 12)
            fail(QStringLiteral("blank: %1 colours, the commonest on %2% of it")
                     .arg(count)
                     .arg(qRound(most * 100)));
        bool chinese = t.shown.isEmpty(); // a picture of icons has no text
        for (QWidget *w : std::as_const(t.shown)) {
            for (const auto &[text, font] : shownTexts(w)) {
                chinese = chinese || hasChinese(text);
                if (const QString missing = boxes(text, font); !missing.isEmpty())
                    fail(QStringLiteral("drawn as boxes: ") + missing);
            }
        }
        if (!chinese)
            fail(QStringLiteral("no Chinese text in sight"));

        if (!out.isEmpty()) {
            const QString path = QDir(out).filePath(shot.file + QStringLiteral(".png"));
            const QImage small = im.hasAlphaChannel() ? im : inCommonestColours(im);
            if (!small.save(path, "PNG", 0))
                fail(QStringLiteral("cannot write ") + path);
        } else {
            // The picture in the manual: there, readable, and (else a note) the size of the
            // window as it is now.
            QImageReader committed(kManual + QStringLiteral("/images/") + shot.file +
                                   QStringLiteral(".png"));
            if (!committed.canRead())
                fail(QStringLiteral("docs/manual/images has no picture of it (make screenshots)"));
            else if (committed.size() != im.size())
                qInfo().noquote() << shot.file << "in the manual is" << committed.size()
                                  << "but the window now gives" << im.size()
                                  << "(make screenshots makes it anew)";
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
}

void ManualShots::chaptersShowTheListedPictures()
{
    Scenes unused;
    QSet<QString> listed;
    for (const Shot &shot : shots(unused))
        listed.insert(shot.file);
    const QMap<QString, QStringList> shown = picturesShown();
    QStringList wrong;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        if (!listed.contains(it.key()))
            wrong << QStringLiteral("%1 (in %2) is not made by the list")
                         .arg(it.key(), it.value().join(u' '));
    for (const QString &file : std::as_const(listed))
        if (!shown.contains(file))
            wrong << QStringLiteral("%1 is made but no chapter shows it").arg(file);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

void ManualShots::linksLeadSomewhere()
{
    // Every relative link of the manual, of the README and of the developers' pages in docs/
    // names a file, and a heading of it when it names one; the index links every chapter, and
    // the README the index.
    static const QRegularExpression link(QStringLiteral("\\]\\(([^)#\\s]*)(?:#([^)\\s]*))?\\)"));
    const auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    QStringList files = {kSource + QStringLiteral("/README.md")};
    for (const QString &folder : {kManual, kSource + QStringLiteral("/docs")}) {
        QDirIterator it(folder, {QStringLiteral("*.md")}, QDir::Files);
        while (it.hasNext())
            files << it.next();
    }
    QStringList broken;
    QHash<QString, QSet<QString>> linked; // file → the files it links
    for (const QString &path : std::as_const(files)) {
        const QString text = read(path);
        QVERIFY2(!text.isEmpty(), qPrintable(path));
        for (auto m = link.globalMatch(text); m.hasNext();) {
            const QRegularExpressionMatch found = m.next();
            const QString target = found.captured(1), anchor = found.captured(2);
            if (target.contains(QStringLiteral("://")))
                continue;
            const QString resolved =
                target.isEmpty() ? path : QFileInfo(path).dir().filePath(target);
            const QString where =
                QFileInfo(path).fileName() + QStringLiteral(": ") + found.captured(0);
            if (!QFileInfo::exists(resolved)) {
                broken << where;
                continue;
            }
            linked[QFileInfo(path).canonicalFilePath()] << QFileInfo(resolved).canonicalFilePath();
            if (!anchor.isEmpty() && !headingAnchors(read(resolved)).contains(anchor))
                broken << where + QStringLiteral(" (no such heading)");
        }
    }
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));

    const QString index = QFileInfo(kManual + QStringLiteral("/README.md")).canonicalFilePath();
    QVERIFY2(linked.value(QFileInfo(kSource + QStringLiteral("/README.md")).canonicalFilePath())
                 .contains(index),
             "the README links the manual");
    QDirIterator chapters(kManual, {QStringLiteral("[0-9][0-9]-*.md")}, QDir::Files);
    int count = 0;
    while (chapters.hasNext()) {
        const QString chapter = QFileInfo(chapters.next()).canonicalFilePath();
        ++count;
        QVERIFY2(linked.value(index).contains(chapter), qPrintable(chapter));
    }
    QCOMPARE(count, 9);
}

void ManualShots::cleanupTestCase()
{
    scenes_.reset();
}

QTEST_MAIN(ManualShots)
#include "manualshots.moc"
