// File access for a program that runs as root: folders opened one component at a time
// without following links, reads of bounded size, and files replaced atomically (a new file
// beside the old one, flushed, then renamed over it with the old one's mode and owner).
// Standard library and libc only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vododa::privhelper {

// An open file descriptor, closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : fd_(fd)
    {
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept
        : fd_(other.release())
    {
    }
    Fd &operator=(Fd &&other) noexcept;
    ~Fd();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Opens the folder `relative` (components separated by '/', none of them "." or "..") below
// the folder `root`, refusing a symbolic link at every component below root. Invalid on
// failure (errno set).
Fd openFolder(const std::string &root, const std::string &relative);

// Whether `name` in the folder is a regular file / a folder (links are neither).
bool isRegularFile(int dirFd, const char *name);
bool isFolder(int dirFd, const char *name);

enum class ReadResult { Ok, Missing, TooLarge, Failed };

// Whether a symbolic link at the file's own name is followed: only for a file in a folder
// that root alone can change, where the system itself may put a link (/etc/adjtime).
enum class AtLink { Refuse, Follow };

// Reads the regular file `name` in the folder when it is at most `limit` bytes. A folder,
// a pipe or a device is Failed, and so is a link unless `atLink` follows it.
ReadResult readSmallFile(int dirFd, const char *name, std::size_t limit, std::string &out,
                         AtLink atLink = AtLink::Refuse);

// Replaces (or creates) the regular file `name` in the folder with `bytes`: a new file
// beside it, written, flushed and renamed over it. An existing file keeps its mode and
// owner; a new one gets `newMode`. False on any failure, with nothing changed.
bool replaceFile(int dirFd, const char *name, const std::string &bytes, unsigned newMode);

// Removes the regular file `name` from the folder (a missing one is fine).
bool removeFile(int dirFd, const char *name);

// Reads at most `limit` bytes of the kernel attribute file at `path` (no link at its last
// component; the folders of /sys are links the kernel makes). False when it cannot be read.
bool readAttribute(const std::string &path, std::size_t limit, std::string &out);

// Writes `bytes` to the existing file at `path` (no link at its last component) in one
// write, truncating it first. For kernel attribute files, which take a value per write.
bool writeAttribute(const std::string &path, const std::string &bytes);

} // namespace vododa::privhelper
