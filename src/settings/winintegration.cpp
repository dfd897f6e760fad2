#include "settings/winintegration.h"

#include "core/logbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <windows.h>
// After windows.h, whose types it uses:
#include <ntsecapi.h>

#include <cstdio>

namespace vododa {

namespace {

const char runKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char winlogonKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

// Writes a REG_SZ value in the ANSI code page, its NUL counted in the length.
bool setText(HKEY key, const char *name, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(bytes.constData()),
                          DWORD(bytes.size() + 1)) == ERROR_SUCCESS;
}

bool setValueIn(HKEY root, const char *path, const char *name, const QString &text)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return false;
    const bool ok = setText(key, name, text);
    RegCloseKey(key);
    return ok;
}

void deleteValueIn(HKEY root, const char *path, const char *name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, name);
    RegCloseKey(key);
}

void enableShutdown()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid))
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
}

// Keeps the password as the LSA secret "DefaultPassword", where Winlogon reads it, instead of
// as readable text in the registry. False when the system refuses (it needs administrator
// rights).
bool storeSecret(const QString &password)
{
    LSA_OBJECT_ATTRIBUTES attributes{};
    LSA_HANDLE policy = nullptr;
    if (LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &policy) != 0)
        return false;
    std::wstring name = L"DefaultPassword";
    std::wstring secret = password.toStdWString();
    LSA_UNICODE_STRING key{USHORT(name.size() * sizeof(wchar_t)),
                           USHORT(name.size() * sizeof(wchar_t)), name.data()};
    LSA_UNICODE_STRING data{USHORT(secret.size() * sizeof(wchar_t)),
                            USHORT(secret.size() * sizeof(wchar_t)), secret.data()};
    const NTSTATUS status = LsaStorePrivateData(policy, &key, &data);
    SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
    LsaClose(policy);
    return status == 0;
}

} // namespace

WinIntegration::WinIntegration(LogBook *log)
    : log_(log)
{
}

QString WinIntegration::autorunCommand(const QString &folder, const QString &exeBaseName)
{
    return QDir::toNativeSeparators(folder) + QLatin1Char('\\') + exeBaseName +
        QStringLiteral(".EXE");
}

const QStringList &WinIntegration::eventKeys()
{
    static const QStringList keys = {
        QStringLiteral(".Default\\.Current"),
        QStringLiteral("AppGPFault\\.Current"),
        QStringLiteral("CCSelect\\.Current"),
        QStringLiteral("Close\\.current"),
        QStringLiteral("CriticalBatteryAlarm\\.Current"),
        QStringLiteral("DeviceConnect\\.Current"),
        QStringLiteral("DeviceDisconnect\\.Current"),
        QStringLiteral("DeviceFail\\.Current"),
        QStringLiteral("LowBatteryAlarm\\.Current"),
        QStringLiteral("MailBeep\\.Current"),
        QStringLiteral("Maximize\\.Current"),
        QStringLiteral("MenuCommand\\.Current"),
        QStringLiteral("MenuPopup\\.Current"),
        QStringLiteral("Minimize\\.Current"),
        QStringLiteral("Open\\.Current"),
        QStringLiteral("PrintComplete\\.Current"),
        QStringLiteral("RestoreDown\\.Current"),
        QStringLiteral("RestoreUp\\.Current"),
        QStringLiteral("ShowBand\\.Current"),
        QStringLiteral("SystemAsterisk\\.Current"),
        QStringLiteral("SystemExclamation\\.Current"),
        QStringLiteral("SystemExit\\.Current"),
        QStringLiteral("SystemHand\\.Current"),
        QStringLiteral("SystemNotification\\.Current"),
        QStringLiteral("SystemQuestion\\.Current"),
        QStringLiteral("SystemStart\\.Current"),
        QStringLiteral("WindowsLogoff\\.Current"),
        QStringLiteral("WindowsLogon\\.Current"),
    };
    return keys;
}

void WinIntegration::setautorun()
{
    const QString command =
        autorunCommand(QCoreApplication::applicationDirPath(),
                       QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    // The machine's Run key starts the program for everyone; without administrator rights
    // (the usual case since Windows Vista) the user's own Run key is used instead.
    if (!setValueIn(HKEY_LOCAL_MACHINE, runKey, "bell", command))
        setValueIn(HKEY_CURRENT_USER, runKey, "bell", command);
}

void WinIntegration::clearautorun()
{
    deleteValueIn(HKEY_LOCAL_MACHINE, runKey, "bell");
    deleteValueIn(HKEY_CURRENT_USER, runKey, "bell");
}

void WinIntegration::setsilentsounds()
{
    HKEY schemes = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "AppEvents\\Schemes", 0, KEY_SET_VALUE, &schemes) !=
        ERROR_SUCCESS)
        return;
    setText(schemes, nullptr, QString());
    RegCloseKey(schemes);
    for (const QString &event : eventKeys()) {
        const QByteArray path =
            (QStringLiteral("AppEvents\\Schemes\\Apps\\.Default\\") + event).toLocal8Bit();
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.constData(), 0, KEY_SET_VALUE, &key) !=
            ERROR_SUCCESS)
            continue; // an event this system does not have
        setText(key, nullptr, QString());
        RegCloseKey(key);
    }
}

QString WinIntegration::getloginuser() const
{
    char name[20];
    DWORD size = sizeof name;
    if (!GetUserNameA(name, &size))
        return QString();
    return QString::fromLocal8Bit(name, qstrnlen(name, sizeof name));
}

QString WinIntegration::setautologon(const QString &password)
{
    const QString user = getloginuser();
    if (user.isEmpty())
        return QStringLiteral("无法获取当前登陆用户名！！");
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, winlogonKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return QStringLiteral("注册表操作失败 ！");
    setText(key, "DefaultUserName", user);
    if (!password.isEmpty()) {
        passwordInLsa_ = storeSecret(password);
        if (passwordInLsa_)
            RegDeleteValueA(key, "DefaultPassword"); // no readable copy beside the secret
        else
            setText(key, "DefaultPassword", password);
    }
    setText(key, "AutoAdminLogon", QStringLiteral("1"));
    RegCloseKey(key);
    return QString();
}

bool WinIntegration::power(const QString &action, unsigned flags, unsigned reason,
                           const QString &dryRunLine)
{
    powerRequests_ << action;
    if (qgetenv("VODODA_POWER") == "dry-run") {
        std::fprintf(stderr, "vododa: VODODA_POWER=dry-run: %s not done\n", qPrintable(action));
        std::fflush(stderr);
        if (log_)
            log_->note(dryRunLine);
        return false;
    }
    enableShutdown();
    return ExitWindowsEx(flags | EWX_FORCE, reason);
}

void WinIntegration::poweroff()
{
    power(QStringLiteral("poweroff"), EWX_POWEROFF, SHTDN_REASON_MINOR_MAINTENANCE,
          QStringLiteral("演练模式（VODODA_POWER=dry-run）：关闭计算机，未执行"));
}

bool WinIntegration::restartnow()
{
    return power(QStringLiteral("restart"), EWX_REBOOT, SHTDN_REASON_MINOR_INSTALLATION,
                 QStringLiteral("演练模式（VODODA_POWER=dry-run）：重新启动计算机，未执行"));
}

} // namespace vododa
