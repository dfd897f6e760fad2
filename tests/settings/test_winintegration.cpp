// The Windows desktop backends against the registry of a Windows (under Wine: a fresh prefix):
// the start entry, the silent event sounds, the automatic logon, power-off held back by
// VODODA_POWER=dry-run and the system's answer to it.
#include "settings/winintegration.h"

#include "core/clock.h"
#include "core/logbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <windows.h>

using vododa::LogBook;
using vododa::PowerAction;
using vododa::PowerAnswer;
using vododa::WinIntegration;

namespace {

// Start-entry key; the tests look for a value named "bell" under it, first in the machine hive and
// then in the user's.
const char runKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Automatic-logon values live under this key in HKEY_LOCAL_MACHINE. Both autoLogon tests seed the
// values they check before calling the backend, so each row starts from a known state.
const char winlogonKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
// Ends in a backslash so an event name and its subkey can be appended directly, as in
// defaultEvents + "MailBeep\\.Modified".
const char defaultEvents[] = "AppEvents\\Schemes\\Apps\\.Default\\";

// A value's type and bytes as stored (the NUL included); type 0 when it is missing.
struct Stored {
    // The registry's own type code, so tests can compare it with REG_SZ; zero doubles as "missing"
    // because stored() resets it whenever a read fails.
    DWORD type = 0;
    // Exactly the number of bytes the query reports, so a REG_SZ written with its terminator
    // compares equal to sz(text).
    QByteArray bytes;
};

// Reads one value with the ANSI registry API. A null name reads the key's default value, which the
// event-sound checks rely on. A key that cannot be opened or a value that cannot be read gives
// type 0 and empty bytes.
Stored stored(HKEY root, const QByteArray &path, const char *name)
{
    Stored s;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.constData(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return s;
    // A value longer than this buffer fails the query and so reads as missing; every value
    // compared here is a short name or path.
    char data[512];
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, name, nullptr, &s.type, reinterpret_cast<BYTE *>(data), &size) ==
        ERROR_SUCCESS)
        s.bytes = QByteArray(data, int(size));
    else
        s.type = 0;
    RegCloseKey(key);
    return s;
}

// Opens the key, or creates it when absent, and writes text as REG_SZ; used to seed state that the
// backend must then change or leave alone.
void put(HKEY root, const QByteArray &path, const char *name, const QByteArray &text)
{
    HKEY key = nullptr;
    // QCOMPARE in a void helper returns only from the helper on failure, but QTest still marks the
    // calling test as failed.
    QCOMPARE(RegCreateKeyExA(root, path.constData(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
             LONG(ERROR_SUCCESS));
    // size + 1 stores the NUL that QByteArray keeps after its data, matching how stored() and sz()
    // compare values.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.constData()),
                   DWORD(text.size() + 1));
    RegCloseKey(key);
}

// Appends the NUL so expected text matches stored() bytes; sz("") is a single zero byte, which is
// how an emptied REG_SZ reads back.
QByteArray sz(const QByteArray &text)
{
    return text + '\0';
}

} // namespace

class WinIntegrationTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every other test; unless the variable is dry-run it fails here, before any
    // power request can be made.
    void initTestCase()
    {
        // Nothing here may switch the computer off.
        QCOMPARE(qgetenv("VODODA_POWER"), QByteArray("dry-run"));
    }

    // Expected commands are C++ literals, so each "\\\\" in the second row is two backslashes in
    // the actual string.
    void autorunCommand_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("command");
        // Quoted, or Windows would try C:\Program first.
        QTest::newRow("program folder") << "C:/Program Files/vododa"
                                        << "vododa"
                                        << "\"C:\\Program Files\\vododa\\vododa.EXE\"";
        // "D:/" in native form already ends in a backslash, and the separator added before the
        // file name gives "D:\\bell.EXE" with two backslashes.
        QTest::newRow("drive root doubles the backslash") << "D:/"
                                                          << "bell"
                                                          << "\"D:\\\\bell.EXE\"";
    }
    void autorunCommand()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, command);
        QCOMPARE(WinIntegration::autorunCommand(folder, name), command);
    }

    void startEntryWrittenAndCleared()
    {
        WinIntegration w;
        // Writes the entry for the running test executable, so the expected command is rebuilt
        // from its own folder and base name.
        w.setautorun();
        const QByteArray expected =
            WinIntegration::autorunCommand(
                QCoreApplication::applicationDirPath(),
                QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName())
                .toLocal8Bit();
        // The machine's key where it can be written (as under Wine), else the user's.
        Stored s = stored(HKEY_LOCAL_MACHINE, runKey, "bell");
        // Type 0 means the machine key had no entry, so the user's key is read instead.
        if (s.type == 0)
            s = stored(HKEY_CURRENT_USER, runKey, "bell");
        QCOMPARE(s.type, DWORD(REG_SZ));
        QCOMPARE(s.bytes, sz(expected));
        // Checks quoting and the extension on the real path, which the table rows check only on
        // fixed folders.
        QVERIFY(expected.startsWith('"') && expected.endsWith(".EXE\""));

        // Both keys are cleared, a value left by an earlier run with other rights too.
        put(HKEY_CURRENT_USER, runKey, "bell", expected);
        // Success is an empty string. The user-key value seeded just above must be removed as well
        // as any machine-key value that setautorun wrote.
        QCOMPARE(w.clearautorun(), QString());
        QCOMPARE(stored(HKEY_LOCAL_MACHINE, runKey, "bell").type, DWORD(0));
        QCOMPARE(stored(HKEY_CURRENT_USER, runKey, "bell").type, DWORD(0));
        // A second clear with nothing left to remove must also return an empty string.
        QCOMPARE(w.clearautorun(), QString()); // nothing there: nothing to say
    }

    void eventSoundsSilenced()
    {
        // Seeds a named scheme and two current sounds so setsilentsounds has something to blank;
        // each key's default value (null name) holds the sound.
        put(HKEY_CURRENT_USER, "AppEvents\\Schemes", nullptr, ".Default");
        put(HKEY_CURRENT_USER, QByteArray(defaultEvents) + ".Default\\.Current", nullptr,
            "C:\\Windows\\Media\\ding.wav");
        put(HKEY_CURRENT_USER, QByteArray(defaultEvents) + "WindowsLogon\\.Current", nullptr,
            "C:\\Windows\\Media\\logon.wav");
        // An event key that only has another sound set: left alone.
        put(HKEY_CURRENT_USER, QByteArray(defaultEvents) + "MailBeep\\.Modified", nullptr,
            "C:\\Windows\\Media\\mail.wav");
        // Windows 10 and 11's notification sounds.
        put(HKEY_CURRENT_USER, QByteArray(defaultEvents) + "Notification.Default\\.Current",
            nullptr, "C:\\Windows\\Media\\Windows Notify System Generic.wav");
        put(HKEY_CURRENT_USER, QByteArray(defaultEvents) + "Notification.Looping.Alarm3\\.Current",
            nullptr, "C:\\Windows\\Media\\Alarm03.wav");
        // Handle for the later RegOpenKeyExA, which must find no key to open.
        HKEY gone = nullptr;
        // Removes the SystemHand current-sound key beforehand, so the check below shows whether
        // silencing would create it.
        RegDeleteKeyA(HKEY_CURRENT_USER,
                      (QByteArray(defaultEvents) + "SystemHand\\.Current").constData());

        // Silencing touches only HKEY_CURRENT_USER, so a temporary backend is enough.
        WinIntegration().setsilentsounds();

        // The scheme name is emptied, not deleted: it reads back as one NUL.
        QCOMPARE(stored(HKEY_CURRENT_USER, "AppEvents\\Schemes", nullptr).bytes, sz(""));
        QCOMPARE(
            stored(HKEY_CURRENT_USER, QByteArray(defaultEvents) + ".Default\\.Current", nullptr)
                .bytes,
            sz(""));
        QCOMPARE(
            stored(HKEY_CURRENT_USER, QByteArray(defaultEvents) + "WindowsLogon\\.Current", nullptr)
                .bytes,
            sz(""));
        // Only .Current subkeys are blanked, so the .Modified sound set above survives unchanged.
        QCOMPARE(
            stored(HKEY_CURRENT_USER, QByteArray(defaultEvents) + "MailBeep\\.Modified", nullptr)
                .bytes,
            sz("C:\\Windows\\Media\\mail.wav"));
        for (const char *event :
             {"Notification.Default\\.Current", "Notification.Looping.Alarm3\\.Current"})
            QCOMPARE(stored(HKEY_CURRENT_USER, QByteArray(defaultEvents) + event, nullptr).bytes,
                     sz(""));
        // A missing event key is skipped, not made.
        QCOMPARE(RegOpenKeyExA(HKEY_CURRENT_USER,
                               (QByteArray(defaultEvents) + "SystemHand\\.Current").constData(), 0,
                               KEY_READ, &gone),
                 LONG(ERROR_FILE_NOT_FOUND));
        // The fixed length of the backend's event list; adding or removing an event must change
        // this count.
        QCOMPARE(WinIntegration::eventKeys().size(), 28);
    }

    void loginUserIsTheAccount()
    {
        const QString user = WinIntegration().getloginuser();
        QVERIFY(!user.isEmpty());
        // The backend's account name must match the USERNAME the session environment reports.
        QCOMPARE(user, qEnvironmentVariable("USERNAME"));
    }

    void autoLogon_data()
    {
        QTest::addColumn<QString>("password");
        // A non-ASCII password checks that the stored bytes match the local 8-bit conversion of
        // the text.
        QTest::newRow("with a password") << QStringLiteral("早上好123");
        QTest::newRow("empty password keeps the old one") << QString();
    }
    void autoLogon()
    {
        QFETCH(QString, password);
        // Seeded first so each row can tell what setautologon changed; with an empty password
        // "earlier" must remain.
        put(HKEY_LOCAL_MACHINE, winlogonKey, "DefaultPassword", "earlier");
        put(HKEY_LOCAL_MACHINE, winlogonKey, "AutoAdminLogon", "0");
        WinIntegration w;
        QCOMPARE(w.setautologon(password), QString());
        QCOMPARE(stored(HKEY_LOCAL_MACHINE, winlogonKey, "AutoAdminLogon").bytes, sz("1"));
        QCOMPARE(stored(HKEY_LOCAL_MACHINE, winlogonKey, "DefaultUserName").bytes,
                 sz(w.getloginuser().toLocal8Bit()));
        const Stored secret = stored(HKEY_LOCAL_MACHINE, winlogonKey, "DefaultPassword");
        // Three outcomes: an empty password leaves the seeded one; when the backend reports the
        // password went to the LSA, no DefaultPassword value may remain; otherwise the plain text
        // is stored.
        if (password.isEmpty())
            QCOMPARE(secret.bytes, sz("earlier"));
        else if (w.passwordInLsa())
            QCOMPARE(secret.type, DWORD(0)); // no readable copy left beside the LSA secret
        else
            QCOMPARE(secret.bytes, sz(password.toLocal8Bit()));
        // Noted as this program's, for the way back.
        QCOMPARE(stored(HKEY_LOCAL_MACHINE, "Software\\vododa", "AutoLogonUser").bytes,
                 sz(w.getloginuser().toLocal8Bit()));
        const Stored domain = stored(HKEY_LOCAL_MACHINE, winlogonKey, "DefaultDomainName");
        // A domain value, if written, must not be empty; a size above 1 means more than the NUL.
        QVERIFY(domain.type == 0 || domain.bytes.size() > 1);
        QVERIFY(w.autologonIsOn());

        // AutoAdminLogon becomes "0" rather than being deleted, while the password and this
        // program's note are removed.
        QCOMPARE(w.clearautologon(), QString());
        QCOMPARE(stored(HKEY_LOCAL_MACHINE, winlogonKey, "AutoAdminLogon").bytes, sz("0"));
        QCOMPARE(stored(HKEY_LOCAL_MACHINE, winlogonKey, "DefaultPassword").type, DWORD(0));
        QCOMPARE(stored(HKEY_LOCAL_MACHINE, "Software\\vododa", "AutoLogonUser").type, DWORD(0));
        QVERIFY(!w.autologonIsOn());
    }

    // Rows show the rule clearautologon keeps: logon is taken back when the noted user equals
    // DefaultUserName, or, with no note, when DefaultUserName is this account. A stale note, or no
    // note with another account, leaves logon on.
    void autoLogonOffTakesBackOnlyOurs_data()
    {
        QTest::addColumn<QByteArray>("noted");  // AutoLogonUser; empty: none
        QTest::addColumn<QByteArray>("logsOn"); // DefaultUserName; "<me>": this account
        QTest::addColumn<bool>("cleared");
        QTest::newRow("another account's, not ours")
            << QByteArray() << QByteArray("teacher") << false;
        QTest::newRow("ours, for another account")
            << QByteArray("bell") << QByteArray("bell") << true;
        QTest::newRow("ours once, changed by hand since")
            << QByteArray("bell") << QByteArray("teacher") << false;
        QTest::newRow("this account's, set before it was noted")
            << QByteArray() << QByteArray("<me>") << true;
    }
    void autoLogonOffTakesBackOnlyOurs()
    {
        QFETCH(QByteArray, noted);
        QFETCH(QByteArray, logsOn);
        QFETCH(bool, cleared);
        WinIntegration w;
        // "<me>" is replaced at run time because this account's name is known only from the
        // backend.
        if (logsOn == "<me>")
            logsOn = w.getloginuser().toLocal8Bit();
        HKEY own = nullptr;
        // The note is deleted first so rows without one really have none, whatever an earlier row
        // left.
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\vododa", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &own, nullptr);
        RegDeleteValueA(own, "AutoLogonUser");
        RegCloseKey(own);
        if (!noted.isEmpty())
            put(HKEY_LOCAL_MACHINE, "Software\\vododa", "AutoLogonUser", noted);
        put(HKEY_LOCAL_MACHINE, winlogonKey, "DefaultUserName", logsOn);
        // The password's presence after clearing shows whether logon was taken back.
        put(HKEY_LOCAL_MACHINE, winlogonKey, "DefaultPassword", "kept");
        put(HKEY_LOCAL_MACHINE, winlogonKey, "AutoAdminLogon", "1");

        QCOMPARE(w.clearautologon(), QString());
        QCOMPARE(stored(HKEY_LOCAL_MACHINE, winlogonKey, "AutoAdminLogon").bytes,
                 sz(cleared ? "0" : "1"));
        QCOMPARE(stored(HKEY_LOCAL_MACHINE, winlogonKey, "DefaultPassword").type,
                 cleared ? DWORD(0) : DWORD(REG_SZ));
    }

    void powerHeldBackInDryRun()
    {
        vododa::SystemClock clock;
        LogBook log(clock);
        WinIntegration w(&log);
        int asked = 0;
        // Counts calls; in dry run it must never be reached, so asked stays 0 even though
        // returning 0 would report success.
        w.setShutdown([&asked](PowerAction) {
            ++asked;
            return 0ul;
        });
        QList<PowerAnswer> answers;
        // Each request is answered through the callback before requestPower returns, which the
        // size check of 2 relies on.
        w.requestPower(PowerAction::PowerOff, [&](const PowerAnswer &a) { answers << a; });
        w.requestPower(PowerAction::Restart, [&](const PowerAnswer &a) { answers << a; });
        QCOMPARE(asked, 0);
        QCOMPARE(answers.size(), 2);
        for (const PowerAnswer &a : answers)
            QCOMPARE(a.outcome, PowerAnswer::WrittenDown);
        // Each held-back action is recorded by name, in request order.
        QCOMPARE(w.powerRequests(), QStringList({"poweroff", "restart"}));
        const QString written = log.text();
        QVERIFY2(written.contains(
                     QStringLiteral("演练模式（VODODA_POWER=dry-run）：关闭计算机，未执行")),
                 qPrintable(written));
        QVERIFY2(written.contains(
                     QStringLiteral("演练模式（VODODA_POWER=dry-run）：重新启动计算机，未执行")),
                 qPrintable(written));
    }

    // The system's answer, with dry-run lifted and the call to Windows replaced.
    void systemAnswer_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<unsigned long>("error");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("reasonStart");
        QTest::newRow("power-off accepted")
            << int(PowerAction::PowerOff) << 0ul << int(PowerAnswer::Accepted) << QString();
        QTest::newRow("restart accepted")
            << int(PowerAction::Restart) << 0ul << int(PowerAnswer::Accepted) << QString();
        // The reason quotes the Windows error number: 1314 is ERROR_PRIVILEGE_NOT_HELD.
        QTest::newRow("no shutdown privilege")
            << int(PowerAction::PowerOff) << (unsigned long)ERROR_PRIVILEGE_NOT_HELD
            << int(PowerAnswer::Refused) << QStringLiteral("本用户没有关机权限（错误 1314）");
        // The expected prefix stops right after the code, 5 here and 1115 below, so only the start
        // of the reason is fixed.
        QTest::newRow("access denied")
            << int(PowerAction::Restart) << (unsigned long)ERROR_ACCESS_DENIED
            << int(PowerAnswer::Refused) << QStringLiteral("系统拒绝了请求（错误 5");
        QTest::newRow("shutdown already under way")
            << int(PowerAction::PowerOff) << (unsigned long)ERROR_SHUTDOWN_IN_PROGRESS
            << int(PowerAnswer::Refused) << QStringLiteral("系统拒绝了请求（错误 1115");
    }
    void systemAnswer()
    {
        QFETCH(int, action);
        QFETCH(unsigned long, error);
        QFETCH(int, outcome);
        QFETCH(QString, reasonStart);
        // Saved so dry run can be lifted for this row and put back; qputenv runs before any
        // QCOMPARE, so a failing compare cannot leave later tests without dry run.
        const QByteArray before = qgetenv("VODODA_POWER");
        qunsetenv("VODODA_POWER");
        WinIntegration w;
        QList<PowerAction> asked;
        // Stands in for the call to Windows: records the action and returns the row's error code,
        // 0 meaning success.
        w.setShutdown([&](PowerAction a) {
            asked << a;
            return error;
        });
        QList<PowerAnswer> answers;
        w.requestPower(PowerAction(action), [&](const PowerAnswer &a) { answers << a; });
        qputenv("VODODA_POWER", before);
        // Exactly one call to the replacement, with the requested action.
        QCOMPARE(asked, QList<PowerAction>({PowerAction(action)}));
        QCOMPARE(answers.size(), 1); // answered once, at once
        QCOMPARE(int(answers.first().outcome), outcome);
        if (reasonStart.isEmpty())
            QCOMPARE(answers.first().reason, QString());
        else
            QVERIFY2(answers.first().reason.startsWith(reasonStart),
                     qPrintable(answers.first().reason));
    }

    void noWakeAlarm()
    {
        WinIntegration w;
        // The backend reports a non-empty reason why a wake alarm cannot be set here.
        QVERIFY(!w.wakeAlarmUnavailable().isEmpty());
        // Setting an alarm returns that same reason instead of an empty success string.
        QCOMPARE(w.setwakealarm(QDateTime::currentDateTime().addDays(1)), w.wakeAlarmUnavailable());
    }
};

// No widgets are needed; the registry calls and callbacks run under a QCoreApplication.
QTEST_GUILESS_MAIN(WinIntegrationTest)
#include "test_winintegration.moc"
