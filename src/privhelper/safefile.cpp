/*
 * Carries out the file access declared beside it for a program running as root. Folders are walked
 * one component at a time with openat and O_NOFOLLOW, and each later call works relative to the
 * folder descriptor that walk returns. Reads check the opened file with fstat and stop when it
 * grows past its limit. A file is replaced by writing a new file beside it under a random name,
 * fsyncing it and renaming it over the old one. Only the attribute functions take whole paths, for
 * the kernel's files.
 */
#include "privhelper/safefile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vododa::privhelper {

// Closes the descriptor held here before taking the other's; without the self check, a move onto
// itself would close the descriptor it then keeps.
Fd &Fd::operator=(Fd &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Root itself is opened as given, even as a link; below it, each non-empty component is opened
// with O_NOFOLLOW, so "etc//x/" walks etc then x. Assigning into dir closes the previous folder,
// and a failed openat leaves dir invalid, which ends the loop with errno still set. An empty
// `relative` returns root itself.
Fd openFolder(const std::string &root, const std::string &relative)
{
    Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::size_t start = 0;
    while (dir.valid() && start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        // Refused rather than resolved, so the walk can never climb above root.
        if (part == "." || part == "..") {
            errno = EINVAL;
            return Fd();
        }
        dir =
            Fd(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return dir;
}

bool isRegularFile(int dirFd, const char *name)
{
    struct stat st;
    // AT_SYMLINK_NOFOLLOW stats a link itself, so a link to a file or folder answers false here
    // and in isFolder.
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(int dirFd, const char *name)
{
    struct stat st;
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Loops because write may take fewer bytes than asked. EINTR retries, and a write of zero bytes
// counts as failure so the loop cannot spin.
bool writeAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A name for the new file beside `name`, not guessable in advance.
std::string temporaryName(const char *name)
{
    // Without random bytes the name is only unique: O_EXCL still refuses one that exists.
    static std::uint64_t count = 0;
    std::uint64_t r = 0;
    // The fallback mixes the pid, shifted by 20 bits, with a counter that rises on each call in
    // this process.
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
        r = (static_cast<std::uint64_t>(::getpid()) << 20) + ++count;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out = std::string(".") + name + ".new-";
    // Ten base-36 digits of r, lowest first: the name "x" gives ".x.new-" followed by ten
    // characters from digits.
    for (int i = 0; i < 10; ++i) {
        out += digits[r % 36];
        r /= 36;
    }
    return out;
}

} // namespace

ReadResult readSmallFile(int dirFd, const char *name, std::size_t limit, std::string &out,
                         AtLink atLink)
{
    out.clear();
    // Non-blocking so that a pipe put in the file's place cannot hold the program.
    const int follow = atLink == AtLink::Follow ? 0 : O_NOFOLLOW;
    Fd fd(::openat(dirFd, name, O_RDONLY | follow | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid())
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat st;
    // fstat on the open descriptor checks the very file that was opened, not whatever the name
    // points to afterwards.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ReadResult::Failed;
    // The size is checked before reading; the check on each chunk below catches a file that grows
    // during the read.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit)
        return ReadResult::TooLarge;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ReadResult::Failed;
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > limit) // grew while being read
            return ReadResult::TooLarge;
    }
    return ReadResult::Ok;
}

bool replaceFile(int dirFd, const char *name, const std::string &bytes, unsigned newMode)
{
    struct stat old;
    bool existed = false;
    // The name is examined without following links, so a link, folder or device at `name` is
    // refused before anything is written.
    if (::fstatat(dirFd, name, &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(old.st_mode))
            return false;
        existed = true;
    } else if (errno != ENOENT) {
        return false;
    }

    std::string tmp;
    Fd fd;
    // Up to 16 names are tried, and a new name is drawn only when the last one already exists; any
    // other failure gives up at once.
    for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
        tmp = temporaryName(name);
        fd = Fd(::openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0600));
        if (!fd.valid() && errno != EEXIST)
            return false;
    }
    if (!fd.valid())
        return false;

    bool ok = writeAll(fd.get(), bytes);
    // The new file takes the old one's owner and permission bits. fchown runs only when they
    // differ, so an unchanged owner needs no chown right.
    if (ok && existed) {
        struct stat now;
        ok = ::fstat(fd.get(), &now) == 0;
        if (ok && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
            ok = ::fchown(fd.get(), old.st_uid, old.st_gid) == 0;
        if (ok)
            ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    } else if (ok) {
        ok = ::fchmod(fd.get(), newMode) == 0;
    }
    // The bytes reach the disk before the rename makes them visible under `name`, and a failed
    // close also counts as failure.
    ok = ok && ::fsync(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    ok = ok && ::renameat(dirFd, tmp.c_str(), dirFd, name) == 0;
    // On any failure the temporary file is unlinked and the original is left as it was.
    if (!ok) {
        ::unlinkat(dirFd, tmp.c_str(), 0);
        return false;
    }
    ::fsync(dirFd);
    return true;
}

// A missing file counts as removed; a link or folder at the name is refused and left in place.
bool removeFile(int dirFd, const char *name)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode) || ::unlinkat(dirFd, name, 0) != 0)
        return false;
    ::fsync(dirFd);
    return true;
}

bool readAttribute(const std::string &path, std::size_t limit, std::string &out)
{
    out.clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // One read of at most `limit` bytes. A longer value comes back cut to `limit` bytes, so with
    // 64 a 70-byte value loses its last 6.
    std::string buffer(limit, '\0');
    ssize_t n;
    do
        n = ::read(fd.get(), buffer.data(), buffer.size());
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    out = buffer.substr(0, static_cast<std::size_t>(n));
    return true;
}

bool writeAttribute(const std::string &path, const std::string &bytes)
{
    Fd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return false;
    ssize_t n;
    do
        n = ::write(fd.get(), bytes.data(), bytes.size());
    while (n < 0 && errno == EINTR);
    // A short write counts as failure, because the attribute takes its value in one write.
    const bool ok = n == static_cast<ssize_t>(bytes.size());
    return ::close(fd.release()) == 0 && ok;
}

} // namespace vododa::privhelper
