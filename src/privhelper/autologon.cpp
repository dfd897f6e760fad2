// The display managers' automatic logon: a LightDM drop-in of our own, GDM's daemon.conf.
#include "privhelper/actions.h"

#include "privhelper/inilines.h"
#include "privhelper/safefile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace vododa::privhelper {

namespace {

// The only drop-in in lightdm.conf.d that this code writes or removes; other drop-ins there are
// left alone.
const char lightdmDropIn[] = "50-vododa-autologon.conf";

// Configuration files larger than these are not ours to rewrite.
constexpr std::size_t dropInLimit = 64 * 1024;
// Both limits go to readSmallFile(); a file beyond its limit makes the whole change refused rather
// than rewritten.
constexpr std::size_t gdmLimit = 1024 * 1024;

// One file's change, worked out before anything is written, with what puts it back.
struct Change {
    // Nothing leaves the file untouched: apply() and putBack() both return at once for it.
    enum Kind { Nothing, Write, Remove };
    Kind kind = Nothing;
    // The open folder that `name` is resolved in: every read, write and removal goes through it,
    // not through `path`.
    Fd folder;
    std::string name;  // in the folder
    std::string path;  // for messages: where it is on the system
    std::string bytes; // Write: the new content
    // Whether the file was there when read: putBack() removes a file that did not exist and
    // rewrites `before` into one that did.
    bool existed = false;
    std::string before; // the content it had
};

// changeAutologon() stops at any status but Done and then applies no change at all.
struct Prepared {
    Outcome outcome; // Done, or why nothing can be changed
    Change change;
};

// The change is left Nothing, so the refusal could never be written by mistake.
Prepared refusedWith(int status, const std::string &message)
{
    Prepared p;
    p.outcome = {status, message};
    return p;
}

// Both the program in usr/sbin and its folder in etc must be present below c.root; either one
// alone counts as not installed.
bool installed(const Context &c, const char *program, const char *configFolder)
{
    Fd sbin = openFolder(c.root, "usr/sbin");
    Fd etc = openFolder(c.root, "etc");
    return sbin.valid() && etc.valid() && isRegularFile(sbin.get(), program) &&
        isFolder(etc.get(), configFolder);
}

Prepared prepareLightdm(const Context &c, const std::string &account, bool on)
{
    const std::string folderPath = "/etc/lightdm/lightdm.conf.d";
    Fd lightdm = openFolder(c.root, "etc/lightdm");
    if (!lightdm.valid())
        return refusedWith(Failed, failure("cannot open /etc/lightdm"));
    // An empty folder of drop-ins is harmless: it is made now and stays.
    if (on && !isFolder(lightdm.get(), "lightdm.conf.d")) {
        // EEXIST is accepted: the folder then already exists, and openFolder() below fails if that
        // name is not a folder.
        if (::mkdirat(lightdm.get(), "lightdm.conf.d", 0755) != 0 && errno != EEXIST)
            return refusedWith(Failed, failure("cannot make " + folderPath));
    }
    Prepared p;
    p.change.folder = openFolder(c.root, "etc/lightdm/lightdm.conf.d");
    p.change.name = lightdmDropIn;
    p.change.path = folderPath + "/" + lightdmDropIn;
    if (!p.change.folder.valid()) {
        // Switching off with no drop-in folder at all: nothing is read, and the change stays
        // Nothing.
        if (!on && errno == ENOENT)
            return p; // nothing to switch off
        return refusedWith(Failed, failure("cannot open " + folderPath));
    }
    // Missing leaves `existed` false; any result but Missing or Ok refuses.
    switch (readSmallFile(p.change.folder.get(), lightdmDropIn, dropInLimit, p.change.before)) {
    case ReadResult::Missing:
        break;
    case ReadResult::Ok:
        p.change.existed = true;
        break;
    default:
        return refusedWith(Failed, "cannot read " + p.change.path);
    }
    if (on) {
        p.change.bytes = "# Automatic logon of the bell account, set by vododa.\n"
                         "[Seat:*]\n"
                         "autologin-user=" +
            account +
            "\n"
            "autologin-user-timeout=0\n";
        // Content already the same is not rewritten, so asking twice for the same account writes
        // nothing the second time.
        if (!p.change.existed || p.change.before != p.change.bytes)
            p.change.kind = Change::Write;
        return p;
    }
    // Another account's automatic logon is not the caller's to switch off.
    if (p.change.existed && iniValue(p.change.before, "Seat:*", "autologin-user") == account)
        p.change.kind = Change::Remove;
    return p;
}

// Unlike LightDM, a missing /etc/gdm3 is refused even when switching off. Switching on with no
// daemon.conf writes a new one built from an empty text.
Prepared prepareGdm(const Context &c, const std::string &account, bool on)
{
    Prepared p;
    p.change.folder = openFolder(c.root, "etc/gdm3");
    p.change.name = "daemon.conf";
    p.change.path = "/etc/gdm3/daemon.conf";
    if (!p.change.folder.valid())
        return refusedWith(Failed, failure("cannot open /etc/gdm3"));
    const ReadResult read =
        readSmallFile(p.change.folder.get(), "daemon.conf", gdmLimit, p.change.before);
    if (read == ReadResult::Missing && !on)
        return p;
    if (read == ReadResult::Failed || read == ReadResult::TooLarge)
        return refusedWith(Failed, "cannot read /etc/gdm3/daemon.conf");
    p.change.existed = read == ReadResult::Ok;
    // Switching off when the file names another account gives the text back unchanged, so the kind
    // stays Nothing.
    p.change.bytes = gdmWithAutologon(p.change.before, account, on);
    if (!p.change.existed || p.change.bytes != p.change.before)
        p.change.kind = Change::Write;
    return p;
}

// Makes the change; the system's words for what failed, empty when done.
std::string apply(const Change &change)
{
    switch (change.kind) {
    case Change::Nothing:
        return std::string();
    case Change::Write:
        return replaceFile(change.folder.get(), change.name.c_str(), change.bytes, 0644)
            ? std::string()
            : failure("cannot write " + change.path);
    case Change::Remove:
        return removeFile(change.folder.get(), change.name.c_str())
            ? std::string()
            : failure("cannot remove " + change.path);
    }
    // Reached only for a kind outside the enum, which changes nothing.
    return std::string();
}

// Puts a file that apply() changed back as it was.
bool putBack(const Change &change)
{
    if (change.kind == Change::Nothing)
        return true;
    if (!change.existed)
        return removeFile(change.folder.get(), change.name.c_str());
    // The old content is written back with mode 0644, whatever mode the file had before.
    return replaceFile(change.folder.get(), change.name.c_str(), change.before, 0644);
}

} // namespace

// From 1 to 32 characters: the first is a letter or underscore, the later ones may also be digits,
// '.' or '-'. For example, "bell-1" passes, while "1bell", "-x" and any name with '=', a blank or
// a line end fail. So the name cannot break the key line it is written into.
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

// The account counts only when AutomaticLoginEnable is exactly "true" or "1"; "True" or "yes"
// gives empty. Both values are their last occurrences in [daemon].
std::string gdmAutologonAccount(const std::string &conf)
{
    const std::string enable = iniValue(conf, "daemon", "AutomaticLoginEnable");
    if (enable != "true" && enable != "1")
        return std::string();
    return iniValue(conf, "daemon", "AutomaticLogin");
}

// Every AutomaticLoginEnable line in a [daemon] section is rewritten in place, and all other lines
// are kept byte for byte. Switching on rewrites each AutomaticLogin line to the account. Switching
// off sets the enable key to false and drops every AutomaticLogin line.
std::string gdmWithAutologon(const std::string &conf, const std::string &account, bool on)
{
    if (!on && gdmAutologonAccount(conf) != account)
        return conf; // not the caller's automatic logon
    std::vector<Line> lines = splitLines(conf);
    std::vector<Line> out;
    std::string section;
    // The first [daemon] header only: keys that are missing are added there, even when [daemon]
    // appears again later.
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
    // A last line without "\n" gets one, so "x=1" becomes
    // "x=1\n[daemon]\nAutomaticLoginEnable=true\nAutomaticLogin=" followed by the account and
    // "\n".
    if (!daemonHeader) {
        if (!out.empty())
            out.back().newline = true;
        out.push_back({"[daemon]", true});
        out.insert(out.end(), added.begin(), added.end());
    } else {
        // The header may be the file's last line without a line end; without this step the added
        // keys would be joined onto it.
        out[*daemonHeader].newline = true;
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(*daemonHeader) + 1, added.begin(),
                   added.end());
    }
    return joinLines(out);
}

Outcome changeAutologon(const Context &c, const std::string &account, bool on)
{
    const bool lightdm = installed(c, "lightdm", "lightdm");
    const bool gdm = installed(c, "gdm3", "gdm3");
    if (!lightdm && !gdm)
        return {NoDisplayManager, "refused: neither LightDM nor GDM is installed"};

    // Everything read and worked out first: a file that cannot be read changes nothing.
    Prepared first, second;
    // LightDM is prepared first and GDM second, so the undo below only ever concerns the LightDM
    // change.
    if (lightdm) {
        first = prepareLightdm(c, account, on);
        if (first.outcome.status != Done)
            return first.outcome;
    }
    if (gdm) {
        second = prepareGdm(c, account, on);
        if (second.outcome.status != Done)
            return second.outcome;
    }

    // With LightDM absent, first.change is Nothing and applies as done; when it fails, the GDM
    // change is not tried.
    if (const std::string failed = apply(first.change); !failed.empty())
        return {Failed, failed};
    // The GDM change failed after LightDM's was made: the LightDM file is put back, and the
    // message says whether that worked.
    if (const std::string failed = apply(second.change); !failed.empty()) {
        if (putBack(first.change))
            return {Failed, failed + "; " + first.change.path + " is as it was"};
        // failure() adds the system's words for the error left by putBack().
        return {Failed, failed + "; " + failure(first.change.path + " could not be put back")};
    }
    return {Done, std::string()};
}

} // namespace vododa::privhelper
