// The privileged helper's logic: the two things the bell program may ask root for, through
// polkit's pkexec, and nothing else.
//
//   wake-set SECONDS   the real-time clock wakes the PC at SECONDS (UTC, since the epoch):
//                      only a time in the future and at most 8 days ahead; the alarm is
//                      cleared first (the clock refuses a new one while one is set); when
//                      /etc/adjtime says the clock keeps local time, the local time is set
//   wake-clear         no wake alarm
//   autologon-on       the display managers installed here log the calling account on
//   autologon-off      ... no longer (only when it is the calling account they log on)
//
// The calling account is the one pkexec names in PKEXEC_UID: never an argument. Nothing given
// on the command line is written anywhere as given. Every file is found below a root folder,
// "/" in the installed program; the tests use a temporary one.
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

// The latest wake time accepted, counted from now.
constexpr std::int64_t maxWakeAhead = 8 * 24 * 3600;

// The account names written into a display manager's configuration: a letter or '_' first,
// then letters, digits, '_', '.', '-'; at most 32 characters.
bool plainLoginName(const std::string &name);

// Where the work is done, and who asked.
struct Context {
    std::string root = "/";               // the folder the system's paths are below
    uid_t realUid = 0;                    // the process's real user id
    std::optional<std::string> pkexecUid; // PKEXEC_UID as pkexec set it; none when unset
    std::int64_t now = 0;                 // the time, seconds since the epoch (UTC)
    // The name of an account, none when it has no entry.
    std::function<std::optional<std::string>(uid_t)> accountName;
};

struct Outcome {
    int status = Done;
    std::string message; // for standard error; empty when there is nothing to say
};

// Does what `args` (the arguments after the program's name) ask, or refuses.
Outcome run(const Context &context, const std::vector<std::string> &args);

// The account name from the system's account database (getpwuid_r).
std::optional<std::string> systemAccountName(uid_t uid);

// Seconds east of UTC of the local time at `at`, by the zone file `zoneFile` (the time zone
// of the root folder; UTC when it is missing).
std::int64_t utcOffset(const std::string &zoneFile, std::int64_t at);

// [daemon] AutomaticLoginEnable / AutomaticLogin of a GDM daemon.conf set for `account`
// (on), or switched off when they name `account` (off); every other byte as it was.
std::string gdmWithAutologon(const std::string &conf, const std::string &account, bool on);
// The account a GDM daemon.conf logs on automatically, empty when none.
std::string gdmAutologonAccount(const std::string &conf);

} // namespace vododa::privhelper
