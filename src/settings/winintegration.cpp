#include "settings/winintegration.h"
#include "settings/winawake.h"

#include "core/logbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <windows.h>
// After windows.h, whose types it uses:
#include <ntsecapi.h>
#define SECURITY_WIN32
#include <security.h>

#include <cstdio>
#include <iterator>
#include <utility>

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

// A REG_SZ value in the ANSI code page, empty when it is missing or of another type.
QString textIn(HKEY root, const char *path, const char *name)
{
    char buffer[512];
    DWORD size = sizeof buffer;
    if (RegGetValueA(root, path, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return QString();
    return QString::fromLocal8Bit(buffer, qstrnlen(buffer, sizeof buffer));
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

// Removes a value; false only when it is there and stays (no right to remove it).
bool deleteValueIn(HKEY root, const char *path, const char *name)
{
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExA(root, path, 0, KEY_SET_VALUE, &key);
    if (opened == ERROR_FILE_NOT_FOUND)
        return true;
    if (opened != ERROR_SUCCESS)
        return RegGetValueA(root, path, name, RRF_RT_ANY, nullptr, nullptr, nullptr) ==
            ERROR_FILE_NOT_FOUND;
    const LONG deleted = RegDeleteValueA(key, name);
    RegCloseKey(key);
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

// Where the program notes the account whose automatic logon it set, so that switching it off
// (or an uninstaller) takes back only its own.
const char ownKey[] = "Software\\vododa";

// The account as Windows names it for a logon: its domain (the computer's name for a local
// account) and its name; both empty when the system does not say.
std::pair<QString, QString> samAccount()
{
    wchar_t buffer[512];
    ULONG size = ULONG(std::size(buffer));
    if (!GetUserNameExW(NameSamCompatible, buffer, &size))
        return {};
    const QString full = QString::fromWCharArray(buffer, int(size));
    const int slash = full.indexOf(QLatin1Char('\\'));
    if (slash <= 0)
        return {};
    return {full.left(slash), full.mid(slash + 1)};
}

// False when the privilege cannot be had (GetLastError says why).
bool enableShutdown()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool ok =
        LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid) &&
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    // AdjustTokenPrivileges succeeds without the privilege, saying so in GetLastError.
    const DWORD error = GetLastError();
    CloseHandle(token);
    if (ok && error == ERROR_NOT_ALL_ASSIGNED)
        ok = false;
    SetLastError(ok ? 0 : error);
    return ok;
}

// The LSA secret "DefaultPassword", where Winlogon reads the password, set to `password`, or
// removed when there is none. False when the system refuses (it needs administrator rights).
bool storeSecretData(const QString *password)
{
    LSA_OBJECT_ATTRIBUTES attributes{};
    LSA_HANDLE policy = nullptr;
    if (LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &policy) != 0)
        return false;
    std::wstring name = L"DefaultPassword";
    std::wstring secret = password ? password->toStdWString() : std::wstring();
    LSA_UNICODE_STRING key{USHORT(name.size() * sizeof(wchar_t)),
                           USHORT(name.size() * sizeof(wchar_t)), name.data()};
    LSA_UNICODE_STRING data{USHORT(secret.size() * sizeof(wchar_t)),
                            USHORT(secret.size() * sizeof(wchar_t)), secret.data()};
    const NTSTATUS status = LsaStorePrivateData(policy, &key, password ? &data : nullptr);
    SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
    LsaClose(policy);
    return status == 0;
}

// Keeps the password as the secret instead of as readable text in the registry.
bool storeSecret(const QString &password)
{
    return storeSecretData(&password);
}

} // namespace

WinIntegration::~WinIntegration() = default;

AwakeHolder *WinIntegration::awake()
{
    if (!awake_)
        awake_ = std::make_unique<WinAwake>();
    return awake_.get();
}

WinIntegration::WinIntegration(LogBook *log)
    : log_(log)
{
}

QString WinIntegration::autorunCommand(const QString &folder, const QString &exeBaseName)
{
    // Quoted: a path with blanks ("C:\Program Files\...") is otherwise split at the first.
    return QLatin1Char('"') + QDir::toNativeSeparators(folder) + QLatin1Char('\\') + exeBaseName +
        QStringLiteral(".EXE\"");
}

const QStringList &WinIntegration::notificationKeys()
{
    // The notification sounds of Windows 10 and 11, which the older list does not name.
    static const QStringList keys = [] {
        QStringList k = {
            QStringLiteral("Notification.Default\\.Current"),
            QStringLiteral("Notification.IM\\.Current"),
            QStringLiteral("Notification.Mail\\.Current"),
            QStringLiteral("Notification.Proximity\\.Current"),
            QStringLiteral("Notification.Reminder\\.Current"),
            QStringLiteral("Notification.SMS\\.Current"),
            QStringLiteral("Notification.Looping.Alarm\\.Current"),
            QStringLiteral("Notification.Looping.Call\\.Current"),
            QStringLiteral("WindowsUAC\\.Current"),
        };
        for (int n = 2; n <= 10; ++n) {
            k << QStringLiteral("Notification.Looping.Alarm%1\\.Current").arg(n)
              << QStringLiteral("Notification.Looping.Call%1\\.Current").arg(n);
        }
        return k;
    }();
    return keys;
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

QString WinIntegration::clearautorun()
{
    const bool user = deleteValueIn(HKEY_CURRENT_USER, runKey, "bell");
    const bool machine = deleteValueIn(HKEY_LOCAL_MACHINE, runKey, "bell");
    if (!machine)
        return QStringLiteral(
            "本程序已写入本机所有用户的启动项，取消它需要管理员权限：请以管理员身份运"
            "行本程序，再取消“开机时自动运行”。");
    if (!user)
        return QStringLiteral("无法删除当前用户的启动项“bell”。");
    return QString();
}

void WinIntegration::setsilentsounds()
{
    HKEY schemes = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "AppEvents\\Schemes", 0, KEY_SET_VALUE, &schemes) !=
        ERROR_SUCCESS)
        return;
    setText(schemes, nullptr, QString());
    RegCloseKey(schemes);
    for (const QString &event : eventKeys() + notificationKeys()) {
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
    // A domain account logs on to its domain; a local one to this computer.
    if (const auto [domain, name] = samAccount(); !domain.isEmpty())
        setText(key, "DefaultDomainName", domain);
    if (!password.isEmpty()) {
        passwordInLsa_ = storeSecret(password);
        if (passwordInLsa_)
            RegDeleteValueA(key, "DefaultPassword"); // no readable copy beside the secret
        else
            setText(key, "DefaultPassword", password);
    }
    setText(key, "AutoAdminLogon", QStringLiteral("1"));
    RegCloseKey(key);
    // Noted as ours, for the way back.
    HKEY own = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, ownKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &own,
                        nullptr) == ERROR_SUCCESS) {
        setText(own, "AutoLogonUser", user);
        RegCloseKey(own);
    }
    return QString();
}

QString WinIntegration::autologonPasswordNote() const
{
    return QStringLiteral("密码作为系统的 LSA 机密保存，Windows 登陆时读取，不以明文写入注册表。");
}

bool WinIntegration::canKeepPasswordSecret() const
{
    LSA_OBJECT_ATTRIBUTES attributes{};
    LSA_HANDLE policy = nullptr;
    if (LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &policy) != 0)
        return false;
    LsaClose(policy);
    return true;
}

bool WinIntegration::autologonIsOn() const
{
    const QString user = getloginuser();
    return !user.isEmpty() &&
        textIn(HKEY_LOCAL_MACHINE, winlogonKey, "AutoAdminLogon") == QStringLiteral("1") &&
        textIn(HKEY_LOCAL_MACHINE, winlogonKey, "DefaultUserName")
            .compare(user, Qt::CaseInsensitive) == 0;
}

QString WinIntegration::clearautologon()
{
    // Only an automatic logon this program set: noted as ours, or the current user's own.
    const QString ours = textIn(HKEY_LOCAL_MACHINE, ownKey, "AutoLogonUser");
    const QString logsOn = textIn(HKEY_LOCAL_MACHINE, winlogonKey, "DefaultUserName");
    const bool set =
        textIn(HKEY_LOCAL_MACHINE, winlogonKey, "AutoAdminLogon") == QStringLiteral("1");
    const bool mine =
        !ours.isEmpty() ? ours.compare(logsOn, Qt::CaseInsensitive) == 0 : autologonIsOn();
    if (!set || !mine) {
        deleteValueIn(HKEY_LOCAL_MACHINE, ownKey, "AutoLogonUser");
        return QString(); // nothing of ours to switch off
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, winlogonKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return QStringLiteral("注册表操作失败 ！");
    const bool ok = setText(key, "AutoAdminLogon", QStringLiteral("0"));
    // The password goes with it, wherever it was kept.
    RegDeleteValueA(key, "DefaultPassword");
    RegCloseKey(key);
    storeSecretData(nullptr);
    if (ok)
        deleteValueIn(HKEY_LOCAL_MACHINE, ownKey, "AutoLogonUser");
    return ok ? QString() : QStringLiteral("注册表操作失败 ！");
}

namespace {

QString actionName(PowerAction action)
{
    return action == PowerAction::PowerOff ? QStringLiteral("关闭计算机")
                                           : QStringLiteral("重新启动计算机");
}

// Enables the shutdown privilege, then asks Windows, closing programs without asking them.
unsigned long shutDown(PowerAction action)
{
    if (!enableShutdown())
        return GetLastError() ? GetLastError() : ERROR_PRIVILEGE_NOT_HELD;
    const bool off = action == PowerAction::PowerOff;
    const UINT flags = (off ? EWX_POWEROFF : EWX_REBOOT) | EWX_FORCE;
    const DWORD reason = SHTDN_REASON_FLAG_PLANNED |
        (off ? SHTDN_REASON_MINOR_MAINTENANCE : SHTDN_REASON_MINOR_INSTALLATION);
    if (ExitWindowsEx(flags, reason))
        return 0;
    const DWORD error = GetLastError();
    return error ? error : ERROR_GEN_FAILURE;
}

} // namespace

QString WinIntegration::refusalReason(unsigned long error)
{
    if (error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_NOT_ALL_ASSIGNED)
        return QStringLiteral("本用户没有关机权限（错误 %1）").arg(error);
    // The system's own text, in the language of the system, after our Chinese prefix.
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(error), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    if (text)
        LocalFree(text);
    if (message.isEmpty())
        return QStringLiteral("系统拒绝了请求（错误 %1）").arg(error);
    return QStringLiteral("系统拒绝了请求（错误 %1：%2）").arg(error).arg(message);
}

void WinIntegration::requestPower(PowerAction action, PowerAnswered answered)
{
    const bool off = action == PowerAction::PowerOff;
    powerRequests_ << (off ? QStringLiteral("poweroff") : QStringLiteral("restart"));
    if (qgetenv("VODODA_POWER") == "dry-run") {
        std::fprintf(stderr, "vododa: VODODA_POWER=dry-run: %s not done\n",
                     off ? "poweroff" : "restart");
        std::fflush(stderr);
        if (log_)
            log_->note(QStringLiteral("演练模式（VODODA_POWER=dry-run）：%1，未执行")
                           .arg(actionName(action)));
        answered({PowerAnswer::WrittenDown, QString()});
        return;
    }
    // ExitWindowsEx only starts the shutdown and returns at once: the answer is known now.
    const unsigned long error = shutdown_ ? shutdown_(action) : shutDown(action);
    if (error == 0)
        answered({PowerAnswer::Accepted, QString()});
    else
        answered({PowerAnswer::Refused, refusalReason(error)});
}

QString WinIntegration::wakeAlarmUnavailable() const
{
    // A waitable timer wakes a PC that sleeps, never one switched off.
    return QStringLiteral("Windows 关机后不能由本程序定时开机，请在 BIOS 中设置定时开机");
}

} // namespace vododa
