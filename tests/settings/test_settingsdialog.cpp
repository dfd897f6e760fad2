// The settings dialog: the quick-bell page's checks and save, the options page's order of
// writes, the start entry on opening, the shutdown after the last bell while the dialog is
// open, and the two desktop buttons.
#include "core/dialogs.h"
#include "core/filechooser.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/systemintegration.h"
#include "settings/settingsdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;

namespace {

// Records what the dialog asks of the desktop, into a journal shared with the hooks.
struct RecordingIntegration final : SystemIntegration {
    // Holds a reference to the fixture's journal, so the integration and the hooks write into one
    // list in the order the dialog calls them.
    explicit RecordingIntegration(QStringList &j)
        : journal(j)
    {
    }
    // Records the [cs] options as the file holds them at the moment of the call, showing which
    // writes came before the start entry was set.
    void setautorun() override { journal << QStringLiteral("setautorun ") + snapshot(); }
    // autorunLeft stands for the backend's reason the start entry stays; left empty, the entry
    // counts as removed.
    QString clearautorun() override
    {
        journal << QStringLiteral("clearautorun");
        return autorunLeft;
    }
    void setsilentsounds() override { journal << QStringLiteral("setsilentsounds"); }
    bool canSilenceSounds() const override { return sounds; }
    bool canAutoLogon() const override { return logon; }
    bool canKeepPasswordSecret() const override { return secretKept; }
    // The password is kept in passwordsGiven whatever happens; the logon only counts as on when
    // failure is empty, and failure is returned as the backend's message.
    QString setautologon(const QString &password) override
    {
        journal << QStringLiteral("setautologon");
        passwordsGiven << password;
        if (failure.isEmpty())
            logonOn = true;
        return failure;
    }
    bool autologonIsOn() const override { return logonOn; }
    // Same rule as setting: the logon only goes off when failure is empty.
    QString clearautologon() override
    {
        journal << QStringLiteral("clearautologon");
        if (failure.isEmpty())
            logonOn = false;
        return failure;
    }
    QString getloginuser() const override { return QStringLiteral("教务处"); }
    // Answers within the call, so the dialog never waits on a power request.
    void requestPower(PowerAction, PowerAnswered answered) override
    {
        journal << QStringLiteral("requestPower");
        answered({PowerAnswer::WrittenDown, QString()});
    }

    // Returns empty until Fixture replaces it with cs() over its own settings.
    std::function<QString()> snapshot = [] { return QString(); };
    QStringList &journal;
    bool sounds = true, logon = true;
    bool logonOn = false;   // the automatic logon set here is on for this user
    QString autorunLeft;    // why the start entry stays, as the backend says
    bool secretKept = true; // a password can be kept where only the system reads it
    QString failure;
    QStringList passwordsGiven;
};

// A new temporary folder, settings and store per test; the integration and each hook append one
// journal line saying what was in the file and in memory when they ran.
struct Fixture {
    Fixture()
    {
        settings = std::make_unique<AppSettings>(dir.path());
        store = std::make_unique<Store>(settings->storePath());
        QVERIFY(store->prepare());
        // The lambdas capture this and read the settings at call time, not when they were made.
        integration.snapshot = [this] { return cs(); };
        // Logs the first quick bell's name as held in memory, showing whether the names were
        // reloaded before this hook ran.
        hooks.getcommandname = [this] {
            journal << QStringLiteral("getcommandname ") + settings->quickbells[0].name;
        };
        // Logs the argument, the six file values and the in-memory subfolder and shuffle flags, so
        // the test sees which writes reached the file and the settings before this step.
        hooks.setvolumecontrol = [this](bool on) {
            journal << QStringLiteral("setvolumecontrol(%1) ").arg(on) + cs() +
                    QStringLiteral(" sub=%1 shuffle=%2")
                        .arg(settings->includeSubfolders)
                        .arg(settings->shuffle);
        };
        hooks.loadtoday = [this] {
            journal << QStringLiteral("loadtoday ") + cs() +
                    QStringLiteral(" sub=%1 shuffle=%2")
                        .arg(settings->includeSubfolders)
                        .arg(settings->shuffle);
        };
    }
    void writeIni(const QByteArray &text)
    {
        QFile f(settings->iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // The six options as the file holds them now: auto min colsej zdir volumecon sequence.
    QString cs()
    {
        // A key missing from the file leaves its place empty between the commas, so the string
        // always has six places.
        QStringList v;
        for (const char *k : {"auto", "min", "colsej", "zdir", "volumecon", "sequence"})
            v << settings->ini().peek(QStringLiteral("cs"), QLatin1String(k));
        return v.join(u',');
    }
    std::unique_ptr<SettingsDialog> open(int page)
    {
        auto d = std::make_unique<SettingsDialog>(page, *settings, *store, integration, hooks);
        d->show();
        return d;
    }
    // Creates parent folders as needed; an executable file gets a shell line and owner-execute
    // permission, any other gets four bytes, enough to exist and never played.
    void touch(const QString &relative, bool executable = false)
    {
        QFile f(dir.filePath(relative));
        QDir().mkpath(QFileInfo(f).absolutePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(executable ? "#!/bin/sh\n" : "RIFF");
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }

    QTemporaryDir dir;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Store> store;
    QStringList journal;
    RecordingIntegration integration{journal};
    SetupHooks hooks;
};

// Warns with the object name when the control is missing, so a renamed control shows up in the
// test output.
template <typename T> T *child(QWidget *w, const QString &name)
{
    T *c = w->findChild<T *>(name);
    if (!c)
        qWarning("no control %s", qPrintable(name));
    return c;
}

void click(QWidget *w, const QString &name)
{
    QTest::mouseClick(child<QPushButton>(w, name), Qt::LeftButton);
}

} // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT
private slots:
    // Every test starts with scripted dialogs and an empty list of shown ones, so Dialogs::shown()
    // counts only that test's messages.
    void init()
    {
        Dialogs::setScripted(true);
        Dialogs::clearShown();
    }
    void quickBellsRefused_data();
    void quickBellsRefused();
    void quickBellsSaved();
    void browseFillsTarget();
    void optionsWrittenInOrder();
    void optionsOpeningAlignsStartEntry_data();
    void optionsOpeningAlignsStartEntry();
    void shutdownAfterWhileOpen_data();
    void shutdownAfterWhileOpen();
    void onePageShown();
    void silentSoundsButton();
    void autoLogonButton();
    void clearTextPasswordAsked();
    void autoLogonOffButton();
    void desktopButtonsFollowBackend();
};

void TestSettingsDialog::quickBellsRefused_data()
{
    QTest::addColumn<int>("box"); // 1..10 name boxes, 11..20 target boxes
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // The message holds the text exactly as typed, so the blank-target row expects its three
    // spaces inside it.
    QTest::newRow("empty name") << 4 << QString() << "铃声名称不能留空！";
    QTest::newRow("blank name") << 10 << QStringLiteral("  ") << "铃声名称不能留空！";
    QTest::newRow("program .exe") << 13 << QStringLiteral("music/tool.exe")
                                  << "文件music/tool.exe未找到或格式不正确！";
    QTest::newRow("executable script")
        << 12 << QStringLiteral("music/run.sh") << "文件music/run.sh未找到或格式不正确！";
    QTest::newRow("blank target") << 20 << QStringLiteral("   ") << "文件   未找到或格式不正确！";
    QTest::newRow("missing file") << 11 << QStringLiteral("music/gone.mp3")
                                  << "文件music/gone.mp3未找到或格式不正确！";
}

void TestSettingsDialog::quickBellsRefused()
{
    QFETCH(int, box);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Fixture f;
    f.touch(QStringLiteral("music/a.wav"));
    f.touch(QStringLiteral("music/tool.exe"));
    f.touch(QStringLiteral("music/run.sh"), true);
    // Ten names and ten targets that all pass, so the one box each row changes is the only reason
    // to refuse.
    QByteArray ini = "[bellname]\n";
    for (int i = 1; i <= 10; ++i)
        ini += "bellname" + QByteArray::number(i) + "=铃" + QByteArray::number(i) + "\n";
    ini += "[music]\n";
    for (int i = 1; i <= 10; ++i)
        ini += "bell" + QByteArray::number(i) + "=music/a.wav\n";
    f.writeIni(ini);
    // The file's bytes before opening, compared after the refused save to prove not even a partial
    // write happened.
    const QByteArray before = [&] {
        QFile r(f.settings->iniPath());
        r.open(QIODevice::ReadOnly);
        return r.readAll();
    }();

    auto d = f.open(1);
    QCOMPARE(d->windowTitle(), QStringLiteral("铃声设置"));
    QCOMPARE(child<QLineEdit>(d.get(), QStringLiteral("Text3"))->text(), QStringLiteral("铃3"));
    // Box 13 is the target of the third bell, box 4 the fourth name, following the 1..10 and
    // 11..20 split.
    child<QLineEdit>(d.get(), QStringLiteral("Text%1").arg(box))->setText(text);
    click(d.get(), QStringLiteral("Command11"));
    QCOMPARE(Dialogs::shown().size(), 1);
    QCOMPARE(Dialogs::shown().first().text, message);
    QCOMPARE(Dialogs::shown().first().title, QStringLiteral("警告！"));
    QVERIFY(d->isVisible());
    // No hook or integration call ran: a refused save stops before any step that follows the
    // checks.
    QVERIFY(f.journal.isEmpty());
    QFile r(f.settings->iniPath());
    QVERIFY(r.open(QIODevice::ReadOnly));
    QCOMPARE(r.readAll(), before);
}

void TestSettingsDialog::quickBellsSaved()
{
    Fixture f;
    f.touch(QStringLiteral("music/a.wav"));
    QDir().mkpath(f.dir.filePath(QStringLiteral("music/课间")));
    f.settings->ensureDefaultIni();
    auto d = f.open(1);
    // Names and targets are typed with spaces around them; the saved values come back trimmed, and
    // a folder is accepted as a target.
    for (int i = 1; i <= 10; ++i) {
        child<QLineEdit>(d.get(), QStringLiteral("Text%1").arg(i))
            ->setText(QStringLiteral(" 铃%1 ").arg(i));
        child<QLineEdit>(d.get(), QStringLiteral("Text%1").arg(i + 10))
            ->setText(i == 2 ? QStringLiteral(" music/课间 ") : QStringLiteral("music/a.wav"));
    }
    // Name boxes take four characters at most; " 铃1 " is exactly four, so it fits whole before
    // trimming.
    QCOMPARE(child<QLineEdit>(d.get(), QStringLiteral("Text1"))->maxLength(), 4);
    click(d.get(), QStringLiteral("Command11"));
    QVERIFY(Dialogs::shown().isEmpty());
    QVERIFY(!d->isVisible());
    QCOMPARE(f.settings->ini().peek(QStringLiteral("bellname"), QStringLiteral("bellname1")),
             QStringLiteral("铃1"));
    QCOMPARE(f.settings->ini().peek(QStringLiteral("music"), QStringLiteral("bell2")),
             QStringLiteral("music/课间"));
    // loadbells ran before the captions were taken, then today's bells were reloaded.
    QCOMPARE(f.journal.size(), 2);
    QCOMPARE(f.journal[0], QStringLiteral("getcommandname 铃1"));
    QVERIFY(f.journal[1].startsWith(QStringLiteral("loadtoday")));
}

void TestSettingsDialog::browseFillsTarget()
{
    Fixture f;
    f.settings->ensureDefaultIni();
    auto d = f.open(1);
    // Command7 fills Text17, the seventh bell's target.
    auto *target = child<QLineEdit>(d.get(), QStringLiteral("Text17"));
    const QString before = target->text();
    // No path is queued, so the scripted chooser answers as cancelled and the box keeps its text.
    click(d.get(), QStringLiteral("Command7")); // cancelled
    QCOMPARE(target->text(), before);
    QCOMPARE(Dialogs::shown().last().kind, Dialogs::Kind::OpenFile);
    // The chooser opens in the music folder, recorded as the dialog's text.
    QCOMPARE(Dialogs::shown().last().text, f.settings->musicFolder());
    // The one filter of every sound picker: files copied from Windows and today's formats too.
    QCOMPARE(Dialogs::shown().last().filter, FileChooser::musicDialogFilter());
    QVERIFY(Dialogs::shown().last().filter.contains(QStringLiteral("*.WAV")));
    QVERIFY(Dialogs::shown().last().filter.contains(QStringLiteral("*.ogg")));
    Dialogs::queuePath(QStringLiteral("/srv/铃声/上课.mp3"));
    click(d.get(), QStringLiteral("Command7"));
    // As the system writes a full path ("Z:\\srv\\…" on Windows).
    QCOMPARE(target->text(),
             QDir::toNativeSeparators(
                 QFileInfo(QStringLiteral("/srv/铃声/上课.mp3")).absoluteFilePath()));
}

void TestSettingsDialog::optionsWrittenInOrder()
{
    Fixture f;
    f.writeIni("[cs]\nauto=0\nmin=0\ncolsej=0\nzdir=0\nvolumecon=1\nsequence=0\n");
    auto d = f.open(2);
    QCOMPARE(d->windowTitle(), QStringLiteral("选项"));
    // Opening with auto=0 already removed the start entry once, before anything was ticked.
    QCOMPARE(f.journal, QStringList{QStringLiteral("clearautorun")});
    QVERIFY(!child<QCheckBox>(d.get(), QStringLiteral("Check7"))->isChecked());
    f.journal.clear();
    for (int n : {1, 2, 3, 4, 6, 7})
        child<QCheckBox>(d.get(), QStringLiteral("Check%1").arg(n))->setChecked(true);
    click(d.get(), QStringLiteral("Command11"));
    // Each step sees the writes before it and none after it.
    const QStringList expected = {
        QStringLiteral("setautorun 1,0,0,0,1,0"),
        QStringLiteral("setvolumecontrol(0) 1,1,1,1,0,0 sub=1 shuffle=0"),
        QStringLiteral("loadtoday 1,1,1,1,0,1 sub=1 shuffle=1"),
    };
    QCOMPARE(f.journal, expected);
    QVERIFY(!d->isVisible());

    // Everything off again: the start entry is removed, volume control switched on.
    f.journal.clear();
    auto d2 = f.open(2);
    for (int n : {1, 2, 3, 4, 6, 7})
        child<QCheckBox>(d2.get(), QStringLiteral("Check%1").arg(n))->setChecked(false);
    // Clears the setautorun that opening made, since the file now says auto=1.
    f.journal.clear();
    click(d2.get(), QStringLiteral("Command11"));
    // Unticking everything gives the mirror order: clearautorun, then volumecon read as 1 with
    // sequence still 1, then sequence 0 before loadtoday.
    QCOMPARE(f.journal,
             (QStringList{QStringLiteral("clearautorun"),
                          QStringLiteral("setvolumecontrol(1) 0,0,0,0,1,1 sub=0 shuffle=1"),
                          QStringLiteral("loadtoday 0,0,0,0,1,0 sub=0 shuffle=0")}));
    QVERIFY(Dialogs::shown().isEmpty());

    // A start entry only an administrator may remove: saved all the same, and said.
    f.integration.autorunLeft = QStringLiteral("取消所有用户的开机自动运行需要管理员权限");
    auto d3 = f.open(2);
    child<QCheckBox>(d3.get(), QStringLiteral("Check1"))->setChecked(false);
    Dialogs::clearShown();
    click(d3.get(), QStringLiteral("Command11"));
    QCOMPARE(Dialogs::shown().size(), 1);
    QCOMPARE(Dialogs::shown()[0].text, f.integration.autorunLeft);
    QVERIFY(!d3->isVisible());
    QCOMPARE(f.settings->ini().peek(QStringLiteral("cs"), QStringLiteral("auto")),
             QStringLiteral("0"));
}

void TestSettingsDialog::optionsOpeningAlignsStartEntry_data()
{
    QTest::addColumn<QByteArray>("autoValue");
    QTest::addColumn<bool>("checked");
    // "1" and "1.0" both tick the box; an empty value or "yes" leaves it unticked.
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("1.0") << QByteArray("1.0") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("yes") << QByteArray("yes") << false;
}

void TestSettingsDialog::optionsOpeningAlignsStartEntry()
{
    QFETCH(QByteArray, autoValue);
    QFETCH(bool, checked);
    Fixture f;
    f.writeIni("[cs]\nauto=" + autoValue + "\n");
    auto d = f.open(2);
    QCOMPARE(child<QCheckBox>(d.get(), QStringLiteral("Check1"))->isChecked(), checked);
    QCOMPARE(f.journal.size(), 1);
    QVERIFY(f.journal[0].startsWith(checked ? QStringLiteral("setautorun")
                                            : QStringLiteral("clearautorun")));
    // Closing without saving makes no further desktop call and leaves auto's text as written, so
    // "1.0" stays "1.0".
    d->close(); // nothing saved, the entry stays as opening made it
    QCOMPARE(f.journal.size(), 1);
    QCOMPARE(f.settings->ini().peek(QStringLiteral("cs"), QStringLiteral("auto")),
             QString::fromUtf8(autoValue));
}

void TestSettingsDialog::shutdownAfterWhileOpen_data()
{
    QTest::addColumn<QByteArray>("colsej");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("saved"); // "完  成" or the close button
    QTest::addColumn<bool>("after");
    QTest::addColumn<QString>("written");
    // Values that read as 1 are left as written ("1.0" stays); anything else is written as "0"
    // whether the page is saved or closed, and shutdownafter ends true only when colsej reads as
    // 1.
    QTest::newRow("1, holidays saved") << QByteArray("1") << 3 << true << true << "1";
    QTest::newRow("1, quick bells closed") << QByteArray("1") << 1 << false << true << "1";
    QTest::newRow("1.0 reads as 1") << QByteArray("1.0") << 3 << false << true << "1.0";
    QTest::newRow("0") << QByteArray("0") << 3 << true << false << "0";
    QTest::newRow("empty written 0") << QByteArray() << 3 << false << false << "0";
    QTest::newRow("text written 0") << QByteArray("on") << 1 << false << false << "0";
}

void TestSettingsDialog::shutdownAfterWhileOpen()
{
    QFETCH(QByteArray, colsej);
    QFETCH(int, page);
    QFETCH(bool, saved);
    QFETCH(bool, after);
    QFETCH(QString, written);
    Fixture f;
    f.writeIni("[cs]\ncolsej=" + colsej + "\n");
    f.settings->shutdownafter = true;
    auto d = f.open(page);
    // Opening clears the flag at once, on every page, before anything is saved or closed.
    QVERIFY(!f.settings->shutdownafter);
    if (saved)
        click(d.get(), QStringLiteral("Command11"));
    else
        d->close();
    QVERIFY(!d->isVisible());
    QCOMPARE(f.settings->shutdownafter, after);
    QCOMPARE(f.settings->ini().peek(QStringLiteral("cs"), QStringLiteral("colsej")), written);
}

void TestSettingsDialog::onePageShown()
{
    Fixture f;
    f.settings->ensureDefaultIni();
    auto d = f.open(3);
    // Only the requested page's frame is built; the other two do not exist as children.
    QVERIFY(child<QWidget>(d.get(), QStringLiteral("Frame3")));
    QVERIFY(!d->findChild<QWidget *>(QStringLiteral("Frame1")));
    QVERIFY(!d->findChild<QWidget *>(QStringLiteral("Frame2")));
    QCOMPARE(d->page(), 3);
}

void TestSettingsDialog::silentSoundsButton()
{
    Fixture f;
    f.writeIni("[cs]\ncsound=\n");
    auto d = f.open(2);
    f.journal.clear();
    // Command25 acts at once, without the save button: one setsilentsounds call, csound written as
    // 1, no message.
    click(d.get(), QStringLiteral("Command25"));
    QCOMPARE(f.journal, QStringList{QStringLiteral("setsilentsounds")});
    QCOMPARE(f.settings->ini().peek(QStringLiteral("cs"), QStringLiteral("csound")),
             QStringLiteral("1"));
    QVERIFY(Dialogs::shown().isEmpty());
}

void TestSettingsDialog::autoLogonButton()
{
    Fixture f;
    f.settings->ensureDefaultIni();
    auto d = f.open(2);
    QSignalSpy restart(d.get(), &SettingsDialog::restartRequested);
    // Label3 shows the user the integration reports.
    QCOMPARE(child<QLabel>(d.get(), QStringLiteral("Label3"))->text(), QStringLiteral("教务处"));
    auto *password = child<QLineEdit>(d.get(), QStringLiteral("Text21"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    f.journal.clear();
    QTest::keyClicks(password, QStringLiteral("s3cret"));

    // No: nothing is done.
    Dialogs::queueAnswer(false);
    click(d.get(), QStringLiteral("Command26"));
    QCOMPARE(Dialogs::shown().size(), 1);
    QCOMPARE(Dialogs::shown()[0].title, QStringLiteral("确认信息！"));
    // The confirmation shows one star per typed character: "s3cret" has six, so six stars.
    QCOMPARE(Dialogs::shown()[0].text,
             QStringLiteral("确定自动登陆的用户为：[教务处]，密码为：[******]吗？"));
    QVERIFY(f.journal.isEmpty());

    // Yes, then the display manager refuses: its message is shown, no restart offered.
    f.integration.failure = QStringLiteral("注册表操作失败 ！");
    Dialogs::clearShown();
    Dialogs::queueAnswer(true);
    click(d.get(), QStringLiteral("Command26"));
    QCOMPARE(f.journal, QStringList{QStringLiteral("setautologon")});
    QCOMPARE(Dialogs::shown().size(), 2);
    QCOMPARE(Dialogs::shown()[1].text, QStringLiteral("注册表操作失败 ！"));
    // The box is emptied even when the backend refuses.
    QCOMPARE(password->text(), QString()); // not kept in the box either

    // Yes, done, Yes to the restart.
    f.integration.failure.clear();
    Dialogs::clearShown();
    Dialogs::queueAnswer(true);
    Dialogs::queueAnswer(true);
    click(d.get(), QStringLiteral("Command26"));
    QCOMPARE(Dialogs::shown().size(), 2);
    // The box was emptied in the refused round, so this confirmation shows an empty password, and
    // one Yes to the restart question emits restartRequested once.
    QCOMPARE(Dialogs::shown()[0].text,
             QStringLiteral("确定自动登陆的用户为：[教务处]，密码为：[]吗？"));
    QCOMPARE(Dialogs::shown()[1].text,
             QStringLiteral("自动登陆设置已完成，重启以验证自动登陆是否有效？"));
    QCOMPARE(restart.count(), 1);
    // The backend was handed what was typed; nothing shown ever held it.
    QCOMPARE(f.integration.passwordsGiven.first(), QStringLiteral("s3cret"));
}

void TestSettingsDialog::clearTextPasswordAsked()
{
    // Where the password cannot be kept secret, it is written only when the operator agrees.
    Fixture f;
    f.settings->ensureDefaultIni();
    f.integration.secretKept = false;
    auto d = f.open(2);
    auto *password = child<QLineEdit>(d.get(), QStringLiteral("Text21"));
    f.journal.clear();
    QTest::keyClicks(password, QStringLiteral("s3cret"));
    Dialogs::clearShown();
    Dialogs::queueAnswer(true);
    Dialogs::queueAnswer(false);
    // Yes to the confirmation, then No to the second question, which mentions 明文, so setautologon
    // is never called.
    click(d.get(), QStringLiteral("Command26"));
    QCOMPARE(Dialogs::shown().size(), 2);
    QVERIFY(Dialogs::shown()[1].text.contains(QStringLiteral("明文")));
    QVERIFY(f.journal.isEmpty());

    Dialogs::clearShown();
    Dialogs::queueAnswer(true);
    Dialogs::queueAnswer(true);
    // Three answers: confirmation, plain-text question, then No to the restart.
    Dialogs::queueAnswer(false); // no restart now
    click(d.get(), QStringLiteral("Command26"));
    QCOMPARE(f.journal, QStringList{QStringLiteral("setautologon")});
    QCOMPARE(f.integration.passwordsGiven.last(), QStringLiteral("s3cret"));

    // No password: nothing to keep, nothing asked.
    f.journal.clear();
    Dialogs::clearShown();
    Dialogs::queueAnswer(true);
    Dialogs::queueAnswer(false);
    // The box was emptied by the last round, so only the confirmation and the restart question are
    // asked.
    click(d.get(), QStringLiteral("Command26"));
    QCOMPARE(f.journal, QStringList{QStringLiteral("setautologon")});
    QCOMPARE(Dialogs::shown().size(), 2); // the confirmation and the restart question
}

void TestSettingsDialog::autoLogonOffButton()
{
    Fixture f;
    f.settings->ensureDefaultIni();
    auto d = f.open(2);
    d->show();
    auto *off = child<QPushButton>(d.get(), QStringLiteral("autologonoff"));
    // The off button is shown only while the integration says the logon is on, which it is not
    // yet.
    QVERIFY(!off->isVisible()); // nothing to switch off yet

    // Switched on here: the way back appears.
    Dialogs::queueAnswer(true);
    Dialogs::queueAnswer(false); // no restart now
    click(d.get(), QStringLiteral("Command26"));
    QVERIFY(off->isVisible());

    // No: nothing is done.
    f.journal.clear();
    Dialogs::clearShown();
    Dialogs::queueAnswer(false);
    click(d.get(), QStringLiteral("autologonoff"));
    QCOMPARE(Dialogs::shown().size(), 1);
    QCOMPARE(Dialogs::shown()[0].text, QStringLiteral("确定取消用户[教务处]的自动登陆吗？"));
    QVERIFY(f.journal.isEmpty());

    // Yes, and the system refuses: its message, the switch stays.
    f.integration.failure = QStringLiteral("系统未允许取消自动登陆（需要管理员密码）");
    Dialogs::clearShown();
    Dialogs::queueAnswer(true);
    // A refused switch-off shows the backend's message last and leaves the button visible, since
    // logonOn is unchanged.
    click(d.get(), QStringLiteral("autologonoff"));
    QCOMPARE(f.journal, QStringList{QStringLiteral("clearautologon")});
    QCOMPARE(Dialogs::shown().last().text, f.integration.failure);
    QVERIFY(off->isVisible());

    // Yes, done: said, and the switch goes.
    f.integration.failure.clear();
    Dialogs::clearShown();
    Dialogs::queueAnswer(true);
    click(d.get(), QStringLiteral("autologonoff"));
    QCOMPARE(Dialogs::shown().last().text,
             QStringLiteral("已取消自动登陆，下次开机时需要输入密码登陆。"));
    QVERIFY(!off->isVisible());

    // Opened while the automatic logon is on, the switch is there from the start.
    f.integration.logonOn = true;
    auto again = f.open(2);
    again->show();
    QVERIFY(child<QPushButton>(again.get(), QStringLiteral("autologonoff"))->isVisible());
}

void TestSettingsDialog::desktopButtonsFollowBackend()
{
    Fixture f;
    f.settings->ensureDefaultIni();
    f.integration.sounds = true;
    f.integration.logon = false;
    auto d = f.open(2);
    // Command25 follows canSilenceSounds and Command26 follows canAutoLogon, independently of each
    // other.
    QVERIFY(child<QPushButton>(d.get(), QStringLiteral("Command25"))->isEnabled());
    QVERIFY(!child<QPushButton>(d.get(), QStringLiteral("Command26"))->isEnabled());
}

QTEST_MAIN(TestSettingsDialog)
#include "test_settingsdialog.moc"
