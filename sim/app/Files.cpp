// SPDX-License-Identifier: GPL-3.0-or-later
#include "Files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvik::sim {

namespace {

std::string systemError(const std::string& what, int code = errno) {
    return what + ": " + std::strerror(code);
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a new, empty file beside `path`, readable and writable as the
// umask allows (or with the mode of the file at `path`); its name is put in
// `temporary`: the file's own name, cut where the ending would take it past
// the directory's limit on a name's length, and an ending of its own.
int createBeside(const std::string& path, std::string& temporary) {
    static unsigned serial = 0;
    const auto slash = path.rfind('/');
    const std::string head = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = path.substr(head.size());
    const long limit = pathconf(head.empty() ? "." : head.c_str(), _PC_NAME_MAX);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string ending =
            ".tmp" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        const std::size_t room =
            static_cast<std::size_t>(limit > 0 ? limit : NAME_MAX) - ending.size();
        temporary = head + name.substr(0, room) + ending;
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The links followed before a path is taken for a loop, as the system does.
constexpr int kMaxLinks = 40;

// True when the system would refuse to follow the link for this user: the
// link lies in a sticky directory that everyone may write (/tmp) and was
// made neither by this user nor by the directory's owner. Renaming over the
// link would not follow it at all, so the check is made here.
bool plantedLink(const struct stat& link, const std::string& directory) {
    struct stat dir {};
    if (stat(directory.c_str(), &dir) != 0)
        return false;
    const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    return shared && link.st_uid != geteuid() && link.st_uid != dir.st_uid;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The names between the slashes of a path, empty ones left out.
std::vector<std::string> pathParts(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= path.size()) {
        const auto slash = std::min(path.find('/', from), path.size());
        if (slash > from)
            parts.push_back(path.substr(from, slash - from));
        from = slash + 1;
    }
    return parts;
}

} // namespace

std::optional<std::string> replaceableFile(const std::string& path, std::string& error) {
    if (path.empty() || path.back() == '/') {
        error = path + ": not a regular file; only a regular file is replaced";
        return std::nullopt;
    }
    // Walked a part at a time, as the system walks it, so that every link on
    // the way is looked at before it is followed, one to a directory too.
    std::string walked = path.front() == '/' ? "/" : "";
    std::vector<std::string> parts = pathParts(path);
    std::reverse(parts.begin(), parts.end()); // the next part at the back
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.back();
        parts.pop_back();
        const std::string current = walked.empty()         ? part
                                    : walked.back() == '/' ? walked + part
                                                           : walked + "/" + part;
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT && parts.empty())
                return current;
            error = systemError(path);
            return std::nullopt;
        }
        if (S_ISLNK(st.st_mode)) {
            if (plantedLink(st, walked.empty() ? "." : walked)) {
                error = path + (current == path ? "" : " (through " + current + ")") +
                        ": a symbolic link another user made in a sticky directory that "
                        "everyone may write; the system would not follow it, nor does this";
                return std::nullopt;
            }
            std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
            const ssize_t n = readlink(current.c_str(), target.data(), target.size());
            if (++links > kMaxLinks || n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
                error = systemError(current, links > kMaxLinks ? ELOOP : n < 0 ? errno : EAGAIN);
                return std::nullopt;
            }
            target.resize(static_cast<std::size_t>(n));
            if (target.front() == '/')
                walked = "/";
            const std::vector<std::string> leads = pathParts(target);
            parts.insert(parts.end(), leads.rbegin(), leads.rend());
            continue;
        }
        if (!parts.empty()) {
            walked = current;
            continue;
        }
        if (S_ISREG(st.st_mode))
            return current;
        error = path + (current == path ? "" : " (through its link, " + current + ")") +
                ": not a regular file; only a regular file is replaced";
        return std::nullopt;
    }
    error = path + ": not a regular file; only a regular file is replaced";
    return std::nullopt;
}

FileLock::~FileLock() {
    if (fd_ >= 0)
        close(fd_);
}

bool FileLock::acquire(const std::string& path, std::string& error) {
    // The file is replaced by a rename at every save, each new one locked
    // before it takes the name: a lock won on a file that has just lost its
    // name is let go and tried again on the one that has it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            error = systemError(path);
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            close(fd);
            error = code == EWOULDBLOCK
                        ? path + " is in use by another orvik-sim (it holds the file's lock)"
                        : systemError(path, code);
            return false;
        }
        struct stat held {
        }, named{};
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            take(fd);
            return true;
        }
        close(fd);
    }
    error = path + ": replaced too often to be locked";
    return false;
}

void FileLock::take(int fd) {
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
}

FileCreation createLockedFile(const std::string& path, std::span<const std::uint8_t> data,
                              FileLock& lock, std::string& error) {
    std::string temporary;
    const int fd = createBeside(path, temporary);
    if (fd < 0) {
        error = systemError(path);
        return FileCreation::Failed;
    }
    // Nobody else knows the new file yet: the lock is had at once.
    flock(fd, LOCK_EX | LOCK_NB);
    bool ok = writeAll(fd, data.data(), data.size()) && fsync(fd) == 0;
    int code = errno;
    // Takes the name only if it is still free. A file system without that
    // kind of rename takes a second name, which is refused as well.
    if (ok &&
        renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        code = errno;
        if (code == EINVAL && link(temporary.c_str(), path.c_str()) == 0) {
            unlink(temporary.c_str());
        } else {
            ok = false;
            if (code == EINVAL)
                code = errno;
        }
    }
    if (!ok) {
        unlink(temporary.c_str());
        close(fd);
        if (code == EEXIST)
            return FileCreation::Exists;
        error = systemError(path, code);
        return FileCreation::Failed;
    }
    lock.take(fd);
    const int dir = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return FileCreation::Made;
}

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                         std::string& error, FileLock* lock) {
    const auto target = replaceableFile(path, error);
    if (!target)
        return false;
    std::string temporary;
    const int fd = createBeside(*target, temporary);
    if (fd < 0) {
        error = systemError(path);
        return false;
    }
    // The new file is locked before it takes the name, so that the name is
    // never without the lock.
    const int lockFd = lock ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (lockFd >= 0)
        flock(lockFd, LOCK_EX | LOCK_NB);
    struct stat old {};
    if (stat(target->c_str(), &old) == 0 && S_ISREG(old.st_mode))
        fchmod(fd, old.st_mode & 07777);

    bool ok = writeAll(fd, data.data(), data.size()) && fsync(fd) == 0;
    int code = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && std::rename(temporary.c_str(), target->c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        if (lockFd >= 0)
            close(lockFd);
        error = systemError(path, code);
        return false;
    }
    if (lock && lockFd >= 0)
        lock->take(lockFd);
    // The rename itself is on the disk once the directory is.
    const int dir = open(directoryOf(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path,
                                                         std::size_t maxSize, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = systemError(path);
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> content;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = systemError(path);
    } else if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
    } else if (static_cast<std::uintmax_t>(st.st_size) > maxSize) {
        error = path + ": larger than " + std::to_string(maxSize) + " bytes";
    } else {
        // Read one byte more than allowed, so that a file that grows (or
        // reports no size) is still caught.
        std::vector<std::uint8_t> data(maxSize + 1);
        std::size_t have = 0;
        bool failed = false;
        for (;;) {
            const ssize_t n = read(fd, data.data() + have, data.size() - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = systemError(path);
                failed = true;
                break;
            }
            have += static_cast<std::size_t>(n);
            if (n == 0 || have == data.size())
                break;
        }
        if (!failed && have > maxSize) {
            error = path + ": larger than " + std::to_string(maxSize) + " bytes";
        } else if (!failed) {
            data.resize(have);
            content = std::move(data);
        }
    }
    close(fd);
    return content;
}

bool canReplaceFile(const std::string& path, std::string& error) {
    const auto target = replaceableFile(path, error);
    if (!target)
        return false;
    struct stat st {};
    if (stat(target->c_str(), &st) == 0 && access(target->c_str(), W_OK) != 0) {
        error = systemError(path);
        return false;
    }
    std::string temporary;
    const int fd = createBeside(*target, temporary);
    if (fd < 0) {
        error = systemError(path);
        return false;
    }
    close(fd);
    unlink(temporary.c_str());
    return true;
}

} // namespace orvik::sim
