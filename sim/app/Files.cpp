#include "Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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
// `temporary`.
int createBeside(const std::string& path, std::string& temporary) {
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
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

} // namespace

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                         std::string& error) {
    std::string temporary;
    const int fd = createBeside(path, temporary);
    if (fd < 0) {
        error = systemError(path);
        return false;
    }
    struct stat old {};
    if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        fchmod(fd, old.st_mode & 07777);

    bool ok = writeAll(fd, data.data(), data.size()) && fsync(fd) == 0;
    int code = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        error = systemError(path, code);
        return false;
    }
    // The rename itself is on the disk once the directory is.
    const int dir = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && access(path.c_str(), W_OK) != 0) {
        error = systemError(path);
        return false;
    }
    std::string temporary;
    const int fd = createBeside(path, temporary);
    if (fd < 0) {
        error = systemError(path);
        return false;
    }
    close(fd);
    unlink(temporary.c_str());
    return true;
}

} // namespace orvik::sim
