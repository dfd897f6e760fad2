// The privileged helpers' logic: what the bell program may ask root for, through polkit's
// pkexec, and nothing else. Two programs, each with one power and its own polkit actions:
//
//   vododa-wake-helper
//     wake-set SECONDS   the real-time clock wakes the PC at SECONDS (UTC, since the epoch):
//                        only a time in the future and at most 8 days ahead; the alarm is
//                        cleared first (the clock refuses a new one while one is set); when
//                        /etc/adjtime says the clock keeps local time, the clock's own offset
//                        is added
//     wake-clear         no wake alarm
//   vododa-logon-helper
//     autologon-on       the display managers installed here log the calling account on
//     autologon-off      ... no longer (only when it is the calling account they log on)
//
// Each refuses the other's commands, so that a polkit which tells actions apart by the
// program alone can never grant one power under the other's action. The calling account is
// the one pkexec names in PKEXEC_UID: never an argument. Nothing given on the command line
// is written anywhere as given. Every file is found below a root folder, "/" in the
// installed programs; the tests use a temporary one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vododa::privhelper {

// The exit statuses, which the bell program reads.
enum Status : int {
    Done = 0,
    Failed = 1,           // a file could not be read or written
    BadArguments = 2,     // unknown command, extra or malformed argument
    CallerRefused = 3,    // not run through pkexec by an ordinary account
    TimeRefused = 4,      // the wake time is past or too far ahead
    NoDisplayManager = 5, // no supported display manager is installed
};

// What one helper program may do.
enum class Power { Wake, Logon };

// The program names, which its messages start with.
const char *programName(Power power);

// The latest wake time accepted, counted from now.
constexpr std::int64_t maxWakeAhead = 8 * 24 * 3600;

// The account names written into a display manager's configuration: a letter or '_' first,
// then letters, digits, '_', '.', '-'; at most 32 characters.
bool plainLoginName(const std::string &name);

// Where the work is done, and who asked.
struct Context {
    Power power = Power::Wake;            // the program's one power
    std::string root = "/";               // the folder the system's paths are below
    uid_t realUid = 0;                    // the process's real user id
    std::optional<std::string> pkexecUid; // PKEXEC_UID as pkexec set it; none when unset
    std::int64_t now = 0;                 // the time, seconds since the epoch (UTC)
    // The name of an account, none when it has no entry.
    std::function<std::optional<std::string>(uid_t)> accountName;
    // The id an account name has, none when no entry has the name.
    std::function<std::optional<uid_t>(const std::string &)> accountId;
};

struct Outcome {
    int status = Done;
    std::string message; // for standard error; empty when there is nothing to say
};

// Does what `args` (the arguments after the program's name) ask, or refuses.
Outcome run(const Context &context, const std::vector<std::string> &args);

// The whole program: the process made safe, the caller's environment dropped, the arguments
// checked for size, then run() on the system's root folder.
int helperMain(Power power, int argc, char *argv[]);

// The account name from the system's account database (getpwuid_r), and back (getpwnam_r).
std::optional<std::string> systemAccountName(uid_t uid);
std::optional<uid_t> systemAccountId(const std::string &name);

// Seconds east of UTC of the local time at `at`, by the zone file `zoneFile` (the time zone
// of the root folder; UTC when it is missing).
std::int64_t utcOffset(const std::string &zoneFile, std::int64_t at);

// The offset of a real-time clock that keeps local time, from what it reads now (its
// since_epoch counts its local time as if it were UTC): the difference from `now`, rounded
// to a quarter of an hour, the step of every zone's offset, so that a drift of minutes
// does not count.
std::int64_t rtcOffset(std::int64_t sinceEpoch, std::int64_t now);

// [daemon] AutomaticLoginEnable / AutomaticLogin of a GDM daemon.conf set for `account`
// (on), or switched off when they name `account` (off); every other byte as it was.
std::string gdmWithAutologon(const std::string &conf, const std::string &account, bool on);
// The account a GDM daemon.conf logs on automatically, empty when none.
std::string gdmAutologonAccount(const std::string &conf);

} // namespace vododa::privhelper
