// The real-time clock's wake alarm.
#include "privhelper/actions.h"

#include "privhelper/inilines.h"
#include "privhelper/safefile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace vododa::privhelper {

namespace {

const char rtcFolder[] = "sys/class/rtc/rtc0/";

// /etc/adjtime is three short lines; anything larger is not the file we know.
constexpr std::size_t adjtimeLimit = 4096;

// No zone is further than this from UTC: a clock that reads further off is wrong, not local.
constexpr std::int64_t largestZoneOffset = 14 * 3600;

// What the clock reads now, as seconds since the epoch, none when it cannot be read.
std::optional<std::int64_t> rtcReading(const Context &c)
{
    std::string text;
    if (!readAttribute(joinRoot(c.root, rtcFolder) + "since_epoch", 64, text))
        return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    return value;
}

} // namespace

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

std::int64_t rtcOffset(std::int64_t sinceEpoch, std::int64_t now)
{
    constexpr std::int64_t quarter = 15 * 60;
    const std::int64_t ahead = sinceEpoch - now;
    return static_cast<std::int64_t>(std::llround(static_cast<double>(ahead) / quarter)) * quarter;
}

Outcome writeWakeAlarm(const Context &c, std::optional<std::int64_t> at)
{
    std::optional<std::int64_t> value;
    if (at) {
        Fd etc = openFolder(c.root, "etc");
        std::string adjtime;
        // Some systems make /etc/adjtime a link; /etc is root's own folder, so it is followed.
        const ReadResult read = etc.valid()
            ? readSmallFile(etc.get(), "adjtime", adjtimeLimit, adjtime, AtLink::Follow)
            : ReadResult::Missing;
        if (read == ReadResult::Failed || read == ReadResult::TooLarge)
            return {Failed, "cannot read /etc/adjtime"};
        // Its third line says whether the clock keeps UTC (the default) or the local time.
        const std::vector<Line> lines = splitLines(adjtime);
        const bool local = lines.size() >= 3 && trimmed(lines[2].text) == "LOCAL";
        std::int64_t offset = 0;
        if (local) {
            // The offset the clock keeps now, which is the one it will count the alarm in,
            // even across a change to summer time while the PC is off. The zone's offset
            // now only when the clock cannot be read or reads nonsense.
            const std::optional<std::int64_t> reading = rtcReading(c);
            const std::int64_t own = reading ? rtcOffset(*reading, c.now) : 0;
            offset = reading && std::llabs(own) <= largestZoneOffset
                ? own
                : utcOffset(joinRoot(c.root, "etc/localtime"), c.now);
        }
        value = *at + offset;
    }
    const std::string path = joinRoot(c.root, rtcFolder) + "wakealarm";
    // The clock takes no new alarm while one is set: clear it first.
    if (!writeAttribute(path, "0\n"))
        return {Failed, failure("cannot clear the wake alarm in /sys/class/rtc/rtc0/wakealarm")};
    if (value && !writeAttribute(path, std::to_string(*value) + "\n"))
        return {Failed, failure("cannot set the wake alarm in /sys/class/rtc/rtc0/wakealarm")};
    return {Done, std::string()};
}

} // namespace vododa::privhelper
