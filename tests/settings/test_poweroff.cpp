// Power-off and restart through the login manager, against a stand-in on a private bus: the
// program closes only when the request is accepted; refused, unanswered or with no login
// manager at all, it runs on with its bells, says why in the log and on the tray, and quitting
// asks again. The machine running the test is never asked: the program's system bus must be
// the private one before anything is requested.
#include "app/application.h"
#include "core/dialogs.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/systemintegration.h"
#include "settings/linuxintegration.h"
#include "shell/mainwindow.h"
#include "shell/shutdownwindow.h"
#include "shell/tray.h"
#include "support/fakeplayer.h"
#include "support/ringfixtures.h"
#include "support/standinlogind.h"
#include "support/virtualclock.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace vododa;
using namespace vododa::test;

namespace {

PrivateBus *privateBus = nullptr;

// A program folder whose one bell rings at 0:00:30 every day; the shutdown option as asked.
struct Folder {
    explicit Folder(bool shutdown)
    {
        AppSettings s(dir.path());
        s.ensureDefaultIni();
        s.ini().writeini(QStringLiteral("cs"), QStringLiteral("colsej"),
                         shutdown ? QStringLiteral("1") : QStringLiteral("0"));
        s.ini().writeini(QStringLiteral("cs"), QStringLiteral("hangfire"), QStringLiteral("3"));
        s.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"),
                         QStringLiteral("作息"));
        writeFile(dir.filePath(QStringLiteral("music/end.wav")));
        Store store(s.storePath());
        QVERIFY(store.prepare());
        QVERIFY(store.addPlan(QStringLiteral("作息")));
        BellRow r;
        r.plan = QStringLiteral("作息");
        r.playtime = QStringLiteral("0:00:30");
        r.playname = QStringLiteral("music/end.wav");
        r.endtimeNull = true;
        r.volu = 80;
        r.xq.fill(QStringLiteral("是"));
        r.playqu = QStringLiteral("10000000");
        QVERIFY(store.addPoint(r));
    }
    // Everything the day files hold.
    QString dayFiles() const
    {
        QString all;
        QDirIterator it(dir.filePath(QStringLiteral("log")), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all;
    }
    QTemporaryDir dir;
};

} // namespace

class TestPowerOff : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void answer_data();
    void answer();
    void oneRequestAtATime();

private:
    StandInLogind logind_;
};

void TestPowerOff::initTestCase()
{
    if (privateBus->address().isEmpty()) {
        if (privateBus->problem().contains(QLatin1String("not installed")))
            QSKIP("dbus-daemon is not installed (scripts/setup installs it)");
        QFAIL(qPrintable(privateBus->problem()));
    }
    // The program asks its system bus; it must be ours, or nothing below may run.
    QVERIFY2(privateBus->serves(QDBusConnection::systemBus()),
             "the system bus is not the test's own: refusing to ask for a power-off");
    QVERIFY(logind_.start(privateBus->address()));
    // Only now may the program really ask.
    qunsetenv("VODODA_POWER");
}

void TestPowerOff::init()
{
    QVERIFY(!LinuxIntegration::powerDryRun());
    Dialogs::setScripted(true);
    Dialogs::clearShown();
    QVERIFY(logind_.start(privateBus->address()));
    logind_.calls.clear();
}

void TestPowerOff::cleanupTestCase()
{
    qputenv("VODODA_POWER", "dry-run");
}

void TestPowerOff::answer_data()
{
    // restart: the restart that tests the automatic logon, else the power-off at the end of
    // the countdown. can/act: the stand-in's answers (see StandInLogind; "gone": no login
    // manager on the bus). reason: the log's reason; empty when the request is accepted.
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QString>("can");
    QTest::addColumn<QString>("act");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("calls");

    const int patient = 25000;
    const QStringList question{QStringLiteral("CanPowerOff")};
    const QStringList asked{QStringLiteral("CanPowerOff"), QStringLiteral("PowerOff false")};
    QTest::newRow("accepted") << false << "yes"
                              << "" << patient << "" << asked;
    QTest::newRow("not allowed") << false << "no"
                                 << "" << patient << "系统不允许本用户执行此操作（no）" << question;
    QTest::newRow("not available") << false << "na"
                                   << "" << patient << "此计算机不支持此操作（na）" << question;
    QTest::newRow("needs a password")
        << false << "challenge"
        << "" << patient << "此操作需要管理员授权（challenge），无人值守时无法完成" << question;
    QTest::newRow("an answer it does not know")
        << false << "maybe"
        << "" << patient << "系统答复“maybe”，不是允许" << question;
    QTest::newRow("request refused")
        << false << "yes"
        << "org.freedesktop.login1.BlockedByInhibitorLock" << patient
        << "系统拒绝了请求（org.freedesktop.login1.BlockedByInhibitorLock：Operation denied due "
           "to active block inhibitor）"
        << asked;
    QTest::newRow("question unanswered") << false << ""
                                         << "" << 1500 << "系统在1.5秒内没有答复" << question;
    QTest::newRow("request unanswered") << false << "yes"
                                        << "silent" << 1500 << "系统在1.5秒内没有答复" << asked;
    QTest::newRow("no login manager") << false << "gone"
                                      << "" << patient << "系统没有登录管理服务" << QStringList();
    const QStringList restartAsked{QStringLiteral("CanReboot"), QStringLiteral("Reboot false")};
    QTest::newRow("restart accepted") << true << "yes"
                                      << "" << patient << "" << restartAsked;
    QTest::newRow("restart refused")
        << true << "yes"
        << "org.freedesktop.login1.BlockedByInhibitorLock" << patient
        << "系统拒绝了请求（org.freedesktop.login1.BlockedByInhibitorLock：Operation denied due "
           "to active block inhibitor）"
        << restartAsked;
}

void TestPowerOff::answer()
{
    QFETCH(bool, restart);
    QFETCH(QString, can);
    QFETCH(QString, act);
    QFETCH(int, timeoutMs);
    QFETCH(QString, reason);
    QFETCH(QStringList, calls);
    if (can == QLatin1String("gone"))
        logind_.stop();
    logind_.can = can;
    logind_.act = act;
    logind_.errorMessage = QStringLiteral("Operation denied due to active block inhibitor");
    const QString action =
        restart ? QStringLiteral("重新启动计算机") : QStringLiteral("关闭计算机");

    // After the day's last bell: with the shutdown option the countdown opens at start.
    Folder folder(!restart);
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(23, 58)));
    FakePlayer player;
    std::optional<Application> app;
    app.emplace(folder.dir.path(), clock, clock, &player);
    auto integration = std::make_unique<LinuxIntegration>(&app->log(), LinuxIntegration::Places{});
    integration->setPowerAnswerTimeout(std::chrono::milliseconds(timeoutMs));
    app->setIntegration(std::move(integration));
    app->start();
    MainWindow &window = app->mainWindow();
    const auto countdown = [&] { return window.findChild<ShutdownWindow *>(); };

    if (restart) {
        QCOMPARE(app->settings().exitmode, 1);
        app->askPower(PowerAction::Restart);
    } else {
        QVERIFY(countdown());
        clock.advance(64000); // the count reaches 0
        QCOMPARE(app->settings().exitmode, 4);
    }
    // Asked, not yet answered: the program has not begun to close.
    QVERIFY(window.isVisible());
    QVERIFY(!app->log().text().contains(action + QStringLiteral("：")));

    if (reason.isEmpty()) {
        // Accepted: the program closes without asking, and its day file is written.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 60000);
        QCOMPARE(logind_.calls, calls);
        QCOMPARE(app->settings().exitmode, restart ? 8 : 4);
        QVERIFY(Dialogs::shown().isEmpty());
        app.reset();
        const QString days = folder.dayFiles();
        QVERIFY2(days.contains(action + QStringLiteral("：系统已接受，青禾vododa退出")),
                 qPrintable(days));
        QVERIFY(days.trimmed().endsWith(QStringLiteral("青禾vododa 退出")));
        return;
    }

    // Refused: the reason in the log and on the tray (the system's own words may follow it).
    QTRY_VERIFY_WITH_TIMEOUT(app->tray().warning(), 60000);
    const QString line = app->tray().warningMessage();
    QVERIFY2(line.startsWith(action + QStringLiteral("未成功：") + reason), qPrintable(line));
    QVERIFY(line.endsWith(QStringLiteral("。青禾vododa继续运行。")));
    QVERIFY2(app->log().text().contains(line), qPrintable(app->log().text()));
    QCOMPARE(logind_.calls, calls);
    QVERIFY(window.isVisible());
    QCOMPARE(app->settings().exitmode, 1);
    QVERIFY(!countdown() || !countdown()->isVisible());

    // Quitting asks again; No keeps the program.
    Dialogs::queueAnswer(false);
    QVERIFY(!window.close());
    QCOMPARE(Dialogs::shown().size(), 1);
    QCOMPARE(Dialogs::shown().at(0).text, QStringLiteral("真的要关闭青禾vododa吗."));

    // The next day's bell rings.
    player.calls.clear();
    clock.advanceTo(QDateTime(QDate(2026, 9, 8), QTime(0, 0, 32)));
    QVERIFY2(player.calls.contains(QStringLiteral("source ") +
                                   folder.dir.filePath(QStringLiteral("music/end.wav"))),
             qPrintable(player.calls.join(u'\n')));
    app->closeOperatorWindows();
}

void TestPowerOff::oneRequestAtATime()
{
    // A second request while the first waits for its answer is not made.
    logind_.can = QStringLiteral("no");
    logind_.act.clear();
    Folder folder(false);
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(12, 0)));
    Application app(folder.dir.path(), clock, clock, nullptr);
    auto owned = std::make_unique<LinuxIntegration>(&app.log(), LinuxIntegration::Places{});
    LinuxIntegration *integration = owned.get();
    app.setIntegration(std::move(owned));
    app.start();
    app.askPower(PowerAction::Restart);
    app.askPower(PowerAction::PowerOff);
    QCOMPARE(integration->powerRequests(), QStringList{QStringLiteral("restart")});
    QTRY_VERIFY_WITH_TIMEOUT(app.tray().warning(), 60000);
    QCOMPARE(logind_.calls, QStringList{QStringLiteral("CanReboot")});
    // Answered, the next request is made.
    app.askPower(PowerAction::PowerOff);
    QCOMPARE(integration->powerRequests(),
             (QStringList{QStringLiteral("restart"), QStringLiteral("poweroff")}));
    QTRY_VERIFY_WITH_TIMEOUT(app.log().text().contains(QStringLiteral("关闭计算机未成功")), 60000);
    QCOMPARE(logind_.calls,
             (QStringList{QStringLiteral("CanReboot"), QStringLiteral("CanPowerOff")}));
    app.closeOperatorWindows();
}

int main(int argc, char *argv[])
{
    // Whatever happens before the bus is checked, nothing is switched off.
    qputenv("VODODA_POWER", "dry-run");
    QApplication app(argc, argv);
    // The system bus of this process is a daemon of its own, set before anything connects to
    // one; without it, an address where no bus listens.
    PrivateBus bus;
    privateBus = &bus;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            bus.address().isEmpty() ? QByteArray("unix:path=/nonexistent/vododa-test-bus")
                                    : bus.address().toUtf8());
    TestPowerOff t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_poweroff.moc"
