// Who may ask what: the commands of each helper, the caller pkexec names, the process made
// safe before anything is read.
#include "privhelper/privhelper.h"

#include "privhelper/actions.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vododa::privhelper {

namespace {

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

// The calling account's name, checked to be the caller's own and never root's, or the
// refusal.
Outcome logonAccount(const Context &c, uid_t uid, std::string &account)
{
    if (uid == 0)
        return {CallerRefused, "refused: no automatic logon for root"};
    const std::optional<std::string> name = c.accountName ? c.accountName(uid) : std::nullopt;
    if (!name)
        return {CallerRefused, "refused: the calling user has no account entry"};
    if (!plainLoginName(*name))
        return {CallerRefused, "refused: the calling account's name is not a plain login name"};
    // The name is what the display manager logs on: it must lead back to the caller, never
    // to another entry of the same name (a second "root" in the account database).
    const std::optional<uid_t> back = c.accountId ? c.accountId(*name) : std::nullopt;
    if (!back || *back != uid)
        return {CallerRefused, "refused: the calling account's name belongs to another account"};
    account = *name;
    return {Done, std::string()};
}

std::string usage(Power power)
{
    return std::string("usage: ") + programName(power) +
        (power == Power::Wake ? " wake-set SECONDS | wake-clear" : " autologon-on | autologon-off");
}

} // namespace

std::string joinRoot(const std::string &root, const char *relative)
{
    std::string path = root;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + relative;
}

std::string failure(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

const char *programName(Power power)
{
    return power == Power::Wake ? "vododa-wake-helper" : "vododa-logon-helper";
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

std::optional<uid_t> systemAccountId(const std::string &name)
{
    struct passwd pw;
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->pw_uid;
}

Outcome run(const Context &c, const std::vector<std::string> &args)
{
    if (args.empty())
        return {BadArguments, usage(c.power)};
    const std::string &command = args[0];
    const bool wakeSet = command == "wake-set";
    const bool wake = wakeSet || command == "wake-clear";
    const bool logon = command == "autologon-on" || command == "autologon-off";
    if (!(c.power == Power::Wake ? wake : logon)) {
        if (wake || logon)
            return {BadArguments,
                    "refused: " + command + " is not this helper's; " + usage(c.power)};
        return {BadArguments, "refused: unknown command; " + usage(c.power)};
    }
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

    if (wake) {
        if (wakeSet && *at <= c.now)
            return {TimeRefused, "refused: the wake time is not in the future"};
        if (wakeSet && *at > c.now + maxWakeAhead)
            return {TimeRefused, "refused: the wake time is more than 8 days ahead"};
        return writeWakeAlarm(c, at);
    }
    std::string account;
    if (Outcome refused = logonAccount(c, uid, account); refused.status != Done)
        return refused;
    return changeAutologon(c, account, command == "autologon-on");
}

int helperMain(Power power, int argc, char *argv[])
{
    ::umask(022);
    // A file size limit set by the caller makes a write fail (and the old file stay), rather
    // than ending the program with its new file half written.
    ::signal(SIGXFSZ, SIG_IGN);
    // Standard input, output and error open, so that no file opened later takes their place
    // and receives what is meant for them.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", O_RDWR) != fd)
            return Failed;
    }
    const char *name = programName(power);

    // Nothing of the caller's environment is used but the id pkexec gives.
    Context context;
    context.power = power;
    context.root = "/";
    context.realUid = ::getuid();
    if (const char *id = std::getenv("PKEXEC_UID"))
        context.pkexecUid = std::string(id, ::strnlen(id, 16));
    ::clearenv();
    context.now = static_cast<std::int64_t>(std::time(nullptr));
    context.accountName = systemAccountName;
    context.accountId = systemAccountId;

    std::vector<std::string> args;
    if (argc > 3) {
        std::fprintf(stderr, "%s: refused: too many arguments\n", name);
        return BadArguments;
    }
    for (int i = 1; i < argc; ++i) {
        const std::size_t length = ::strnlen(argv[i], 64);
        if (length == 64) {
            std::fprintf(stderr, "%s: refused: an argument is too long\n", name);
            return BadArguments;
        }
        args.emplace_back(argv[i], length);
    }

    const Outcome outcome = run(context, args);
    if (!outcome.message.empty())
        std::fprintf(stderr, "%s: %s\n", name, outcome.message.c_str());
    return outcome.status;
}

} // namespace vododa::privhelper
