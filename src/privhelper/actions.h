// What the helpers do once the caller and the arguments are checked, and what they share.
#pragma once

#include "privhelper/privhelper.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vododa::privhelper {

// `relative` below the folder `root`.
std::string joinRoot(const std::string &root, const char *relative);

// `what`, then the system's words for errno.
std::string failure(const std::string &what);

// Sets the real-time clock's wake alarm to `at` (UTC), or clears it when there is none.
Outcome writeWakeAlarm(const Context &c, std::optional<std::int64_t> at);

// Switches the automatic logon of `account` on or off in every display manager installed:
// both changes are worked out before either is written, and when the second cannot be
// written the first is put back as it was.
Outcome changeAutologon(const Context &c, const std::string &account, bool on);

} // namespace vododa::privhelper
