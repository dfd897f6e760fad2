#include "privhelper/privhelper.h"

#include "privhelper/safefile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vododa::privhelper {

namespace {

const char wakeAlarmPath[] = "sys/class/rtc/rtc0/wakealarm";
const char lightdmDropIn[] = "50-vododa-autologon.conf";

// Configuration files larger than these are not ours to rewrite.
constexpr std::size_t adjtimeLimit = 4096;
constexpr std::size_t dropInLimit = 64 * 1024;
constexpr std::size_t gdmLimit = 1024 * 1024;

std::string joinRoot(const std::string &root, const char *relative)
{
    std::string path = root;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + relative;
}

// Digits only, at most `maxDigits` of them.
std::optional<std::uint64_t> digits(const std::string &text, std::size_t maxDigits)
{
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string trimmed(const std::string &s)
{
    const char *blanks = " \t\r";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string failure(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// ---- INI lines -------------------------------------------------------------------------

// One line of a configuration file: its text without the line end, and whether it had one.
struct Line {
    std::string text;
    bool newline = true;
};

std::vector<Line> splitLines(const std::string &bytes)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back({bytes.substr(start), false});
            break;
        }
        lines.push_back({bytes.substr(start, end - start), true});
        start = end + 1;
    }
    return lines;
}

std::string joinLines(const std::vector<Line> &lines)
{
    std::string out;
    for (const Line &l : lines)
        out += l.text + (l.newline ? "\n" : "");
    return out;
}

// The section a "[name]" line opens, or none.
std::optional<std::string> sectionOf(const std::string &text)
{
    const std::string t = trimmed(text);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return std::nullopt;
    return t.substr(1, t.size() - 2);
}

// The key of a "key=value" line (comments are none), and its value.
std::optional<std::pair<std::string, std::string>> keyOf(const std::string &text)
{
    const std::string t = trimmed(text);
    if (t.empty() || t.front() == '#' || t.front() == ';')
        return std::nullopt;
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    return std::make_pair(trimmed(t.substr(0, eq)), trimmed(t.substr(eq + 1)));
}

// A replacement for a key's line, with the line's carriage return kept.
std::string keyLine(const Line &old, const std::string &key, const std::string &value)
{
    std::string text = key + "=" + value;
    if (!old.text.empty() && old.text.back() == '\r')
        text += '\r';
    return text;
}

// The value of `key` in `section` (its last occurrence), empty when absent.
std::string iniValue(const std::string &bytes, const std::string &section, const std::string &key)
{
    std::string current, value;
    for (const Line &l : splitLines(bytes)) {
        if (const auto s = sectionOf(l.text)) {
            current = *s;
        } else if (const auto kv = keyOf(l.text); kv && current == section && kv->first == key) {
            value = kv->second;
        }
    }
    return value;
}

// ---- the wake alarm --------------------------------------------------------------------

Outcome writeWakeAlarm(const Context &c, std::optional<std::int64_t> at)
{
    std::optional<std::int64_t> value;
    if (at) {
        Fd etc = openFolder(c.root, "etc");
        std::string adjtime;
        const ReadResult read = etc.valid()
            ? readSmallFile(etc.get(), "adjtime", adjtimeLimit, adjtime)
            : ReadResult::Missing;
        if (read == ReadResult::Failed || read == ReadResult::TooLarge)
            return {Failed, "cannot read /etc/adjtime"};
        // Its third line says whether the clock keeps UTC (the default) or the local time.
        const std::vector<Line> lines = splitLines(adjtime);
        const bool local = lines.size() >= 3 && trimmed(lines[2].text) == "LOCAL";
        value = *at + (local ? utcOffset(joinRoot(c.root, "etc/localtime"), *at) : 0);
    }
    const std::string path = joinRoot(c.root, wakeAlarmPath);
    // The clock takes no new alarm while one is set: clear it first.
    if (!writeAttribute(path, "0\n"))
        return {Failed, failure("cannot clear the wake alarm in /sys/class/rtc/rtc0/wakealarm")};
    if (value && !writeAttribute(path, std::to_string(*value) + "\n"))
        return {Failed, failure("cannot set the wake alarm in /sys/class/rtc/rtc0/wakealarm")};
    return {Done, std::string()};
}

// ---- automatic logon -------------------------------------------------------------------

bool installed(const Context &c, const char *program, const char *configFolder)
{
    Fd sbin = openFolder(c.root, "usr/sbin");
    Fd etc = openFolder(c.root, "etc");
    return sbin.valid() && etc.valid() && isRegularFile(sbin.get(), program) &&
        isFolder(etc.get(), configFolder);
}

Outcome lightdmAutologon(const Context &c, const std::string &account, bool on)
{
    Fd lightdm = openFolder(c.root, "etc/lightdm");
    if (!lightdm.valid())
        return {Failed, failure("cannot open /etc/lightdm")};
    if (on && !isFolder(lightdm.get(), "lightdm.conf.d")) {
        if (::mkdirat(lightdm.get(), "lightdm.conf.d", 0755) != 0 && errno != EEXIST)
            return {Failed, failure("cannot make /etc/lightdm/lightdm.conf.d")};
    }
    Fd dropIns = openFolder(c.root, "etc/lightdm/lightdm.conf.d");
    if (!dropIns.valid()) {
        if (!on && errno == ENOENT)
            return {Done, std::string()};
        return {Failed, failure("cannot open /etc/lightdm/lightdm.conf.d")};
    }
    if (on) {
        const std::string text = "# Automatic logon of the bell account, set by vododa.\n"
                                 "[Seat:*]\n"
                                 "autologin-user=" +
            account +
            "\n"
            "autologin-user-timeout=0\n";
        if (!replaceFile(dropIns.get(), lightdmDropIn, text, 0644))
            return {
                Failed,
                failure(std::string("cannot write /etc/lightdm/lightdm.conf.d/") + lightdmDropIn)};
        return {Done, std::string()};
    }
    std::string current;
    switch (readSmallFile(dropIns.get(), lightdmDropIn, dropInLimit, current)) {
    case ReadResult::Missing:
        return {Done, std::string()};
    case ReadResult::Ok:
        break;
    default:
        return {Failed, std::string("cannot read /etc/lightdm/lightdm.conf.d/") + lightdmDropIn};
    }
    // Another account's automatic logon is not the caller's to switch off.
    if (iniValue(current, "Seat:*", "autologin-user") != account)
        return {Done, std::string()};
    if (!removeFile(dropIns.get(), lightdmDropIn))
        return {Failed,
                failure(std::string("cannot remove /etc/lightdm/lightdm.conf.d/") + lightdmDropIn)};
    return {Done, std::string()};
}

Outcome gdmAutologon(const Context &c, const std::string &account, bool on)
{
    Fd gdm = openFolder(c.root, "etc/gdm3");
    if (!gdm.valid())
        return {Failed, failure("cannot open /etc/gdm3")};
    std::string conf;
    const ReadResult read = readSmallFile(gdm.get(), "daemon.conf", gdmLimit, conf);
    if (read == ReadResult::Missing && !on)
        return {Done, std::string()};
    if (read == ReadResult::Failed || read == ReadResult::TooLarge)
        return {Failed, "cannot read /etc/gdm3/daemon.conf"};
    const std::string changed = gdmWithAutologon(conf, account, on);
    if (read == ReadResult::Ok && changed == conf)
        return {Done, std::string()};
    if (!replaceFile(gdm.get(), "daemon.conf", changed, 0644))
        return {Failed, failure("cannot write /etc/gdm3/daemon.conf")};
    return {Done, std::string()};
}

// ---- the caller ------------------------------------------------------------------------

// The account pkexec ran us for, or the refusal.
Outcome caller(const Context &c, uid_t &uid)
{
    if (c.realUid != 0)
        return {CallerRefused, "refused: run only through pkexec (the real user is not root)"};
    if (!c.pkexecUid)
        return {CallerRefused, "refused: PKEXEC_UID is not set; run only through pkexec"};
    const auto id = digits(*c.pkexecUid, 10);
    if (!id || *id >= static_cast<std::uint64_t>(static_cast<uid_t>(-1)))
        return {CallerRefused, "refused: PKEXEC_UID is not a user id"};
    uid = static_cast<uid_t>(*id);
    return {Done, std::string()};
}

const char usage[] = "usage: vododa-privhelper wake-set SECONDS | wake-clear | autologon-on | "
                     "autologon-off";

} // namespace

bool plainLoginName(const std::string &name)
{
    if (name.empty() || name.size() > 32)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char ch = name[i];
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
        const bool other = (ch >= '0' && ch <= '9') || ch == '.' || ch == '-';
        if (!(letter || (i > 0 && other)))
            return false;
    }
    return true;
}

std::optional<std::string> systemAccountName(uid_t uid)
{
    struct passwd pw;
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_name)
        return std::nullopt;
    return std::string(found->pw_name);
}

std::int64_t utcOffset(const std::string &zoneFile, std::int64_t at)
{
    struct stat st;
    if (::stat(zoneFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    const char *was = std::getenv("TZ");
    const std::optional<std::string> previous =
        was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("TZ", (":" + zoneFile).c_str(), 1);
    ::tzset();
    const std::time_t t = static_cast<std::time_t>(at);
    struct tm local;
    const bool ok = ::localtime_r(&t, &local) != nullptr;
    if (previous)
        ::setenv("TZ", previous->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    return ok ? local.tm_gmtoff : 0;
}

std::string gdmAutologonAccount(const std::string &conf)
{
    const std::string enable = iniValue(conf, "daemon", "AutomaticLoginEnable");
    if (enable != "true" && enable != "1")
        return std::string();
    return iniValue(conf, "daemon", "AutomaticLogin");
}

std::string gdmWithAutologon(const std::string &conf, const std::string &account, bool on)
{
    if (!on && gdmAutologonAccount(conf) != account)
        return conf; // not the caller's automatic logon
    std::vector<Line> lines = splitLines(conf);
    std::vector<Line> out;
    std::string section;
    std::optional<std::size_t> daemonHeader; // in out
    bool hasEnable = false, hasLogin = false;
    for (const Line &l : lines) {
        if (const auto s = sectionOf(l.text)) {
            section = *s;
            if (section == "daemon" && !daemonHeader)
                daemonHeader = out.size();
        } else if (const auto kv = keyOf(l.text); kv && section == "daemon") {
            if (kv->first == "AutomaticLoginEnable") {
                hasEnable = true;
                out.push_back({keyLine(l, kv->first, on ? "true" : "false"), l.newline});
                continue;
            }
            if (kv->first == "AutomaticLogin") {
                hasLogin = true;
                if (on)
                    out.push_back({keyLine(l, kv->first, account), l.newline});
                continue; // off: the account is named no more
            }
        }
        out.push_back(l);
    }
    if (!on)
        return joinLines(out);
    std::vector<Line> added;
    if (!hasEnable)
        added.push_back({"AutomaticLoginEnable=true", true});
    if (!hasLogin)
        added.push_back({"AutomaticLogin=" + account, true});
    if (!daemonHeader) {
        if (!out.empty())
            out.back().newline = true;
        out.push_back({"[daemon]", true});
        out.insert(out.end(), added.begin(), added.end());
    } else {
        out[*daemonHeader].newline = true;
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(*daemonHeader) + 1, added.begin(),
                   added.end());
    }
    return joinLines(out);
}

Outcome run(const Context &c, const std::vector<std::string> &args)
{
    if (args.empty())
        return {BadArguments, usage};
    const std::string &command = args[0];
    const bool wakeSet = command == "wake-set";
    const bool known = wakeSet || command == "wake-clear" || command == "autologon-on" ||
        command == "autologon-off";
    if (!known)
        return {BadArguments, std::string("refused: unknown command; ") + usage};
    if (args.size() != (wakeSet ? 2u : 1u))
        return {BadArguments,
                wakeSet ? "refused: wake-set takes exactly one argument, the time"
                        : "refused: " + command + " takes no argument"};
    std::optional<std::int64_t> at;
    if (wakeSet) {
        // At most 12 digits: far beyond any accepted time, far below an overflow.
        const auto value = digits(args[1], 12);
        if (!value)
            return {BadArguments,
                    "refused: the wake time must be seconds since the epoch, digits only"};
        at = static_cast<std::int64_t>(*value);
    }

    uid_t uid = 0;
    if (Outcome refused = caller(c, uid); refused.status != Done)
        return refused;

    if (wakeSet) {
        if (*at <= c.now)
            return {TimeRefused, "refused: the wake time is not in the future"};
        if (*at > c.now + maxWakeAhead)
            return {TimeRefused, "refused: the wake time is more than 8 days ahead"};
    }
    if (wakeSet || command == "wake-clear")
        return writeWakeAlarm(c, at);

    if (uid == 0)
        return {CallerRefused, "refused: no automatic logon for root"};
    const std::optional<std::string> account = c.accountName ? c.accountName(uid) : std::nullopt;
    if (!account)
        return {CallerRefused, "refused: the calling user has no account entry"};
    if (!plainLoginName(*account))
        return {CallerRefused, "refused: the calling account's name is not a plain login name"};

    const bool on = command == "autologon-on";
    const bool lightdm = installed(c, "lightdm", "lightdm");
    const bool gdm = installed(c, "gdm3", "gdm3");
    if (!lightdm && !gdm)
        return {NoDisplayManager, "refused: neither LightDM nor GDM is installed"};
    Outcome result;
    if (lightdm)
        result = lightdmAutologon(c, *account, on);
    if (gdm && result.status == Done)
        result = gdmAutologon(c, *account, on);
    return result;
}

} // namespace vododa::privhelper
