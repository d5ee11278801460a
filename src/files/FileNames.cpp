// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/FileNames.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace orvik {

namespace {

constexpr char16_t FirstEscape = 0xDC80; // the byte 0x80
constexpr char16_t LastEscape = 0xDCFF;  // the byte 0xFF

bool isContinuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return b >= low && b <= high;
}

// The length of the well-formed UTF-8 sequence that starts at `p` (with
// `left` bytes from there on), or 0 when none starts there: no overlong
// forms, no surrogates, nothing above U+10FFFF.
int sequenceLength(const unsigned char* p, qsizetype left) {
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    // The second byte's range, which rules out the overlong forms, the
    // surrogates and the code points beyond U+10FFFF.
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (left < length || !isContinuation(p[1], low, high))
        return 0;
    for (int i = 2; i < length; ++i)
        if (!isContinuation(p[i]))
            return 0;
    return length;
}

bool isEscape(char16_t c) {
    return c >= FirstEscape && c <= LastEscape;
}

// True when the code unit at `i` is an escaped byte: a low surrogate of the
// escapes' range that no high surrogate before it pairs with.
bool isEscapeAt(const QString& name, qsizetype i) {
    return isEscape(name[i].unicode()) && (i == 0 || !name[i - 1].isHighSurrogate());
}

// Calls `text` with each run of ordinary text and `byte` with each escaped
// byte, in order.
template <typename Text, typename Byte>
void splitEscapes(const QString& name, Text text, Byte byte) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isEscapeAt(name, i))
            continue;
        if (i > start)
            text(QStringView(name).sliced(start, i - start));
        byte(static_cast<unsigned char>(name[i].unicode() - 0xDC00));
        start = i + 1;
    }
    if (start < name.size())
        text(QStringView(name).sliced(start));
}

} // namespace

QString fileNameFromBytes(const QByteArray& bytes) {
    QString name;
    name.reserve(bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    qsizetype start = 0; // of the valid run not yet decoded
    qsizetype i = 0;
    while (i < bytes.size()) {
        if (const int length = sequenceLength(data + i, bytes.size() - i); length > 0) {
            i += length;
            continue;
        }
        name += QString::fromUtf8(bytes.constData() + start, i - start);
        name += QChar(char16_t(0xDC00 + data[i]));
        start = ++i;
    }
    name += QString::fromUtf8(bytes.constData() + start, bytes.size() - start);
    return name;
}

QByteArray fileNameToBytes(const QString& name) {
    QByteArray bytes;
    splitEscapes(
        name, [&](QStringView text) { bytes += text.toUtf8(); },
        [&](unsigned char b) { bytes += char(b); });
    return bytes;
}

QString shownFileName(const QString& name) {
    QString shown;
    splitEscapes(
        name, [&](QStringView text) { shown += text; },
        [&](unsigned char b) { shown += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0')); });
    return shown;
}

FileKind fileKind(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::stat(fileNameToBytes(path).constData(), &st) != 0)
        return {};
    return {true, S_ISREG(st.st_mode), S_ISDIR(st.st_mode), qint64(st.st_size)};
}

bool isSameFile(const QString& first, const QString& second) {
    struct stat one {};
    struct stat other {};
    return !first.isEmpty() && !second.isEmpty() &&
           ::stat(fileNameToBytes(first).constData(), &one) == 0 &&
           ::stat(fileNameToBytes(second).constData(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

namespace {

QString notPlainFile(mode_t mode) {
    return S_ISDIR(mode) ? QStringLiteral("it is a directory")
                         : QStringLiteral("it is not a plain file");
}

} // namespace

QString openFile(QFile& file, const QString& path, QIODevice::OpenMode mode) {
    const QByteArray name = fileNameToBytes(path);
    // Looked at first, so that a device is not even opened (opening a
    // serial port sets its lines); opened without waiting, and looked at
    // again, in case the name was given to another file in between.
    struct stat st {};
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return notPlainFile(st.st_mode);
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (mode.testFlag(QIODevice::ReadWrite))
        flags |= O_RDWR;
    else if (mode.testFlag(QIODevice::WriteOnly))
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    const int fd = ::open(name.constData(), flags);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString problem = notPlainFile(st.st_mode);
        ::close(fd);
        return problem;
    }
    // A plain file's reads and writes never wait; the flag goes all the same.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The name rides along for those who look at it (an image reader takes
    // the format to try first from its suffix); the file is the one opened.
    file.setFileName(path);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return {};
}

QStringList folderEntries(const QString& folder) {
    QStringList names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(fileNameToBytes(folder).constData()),
                                                  ::closedir);
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << fileNameFromBytes(name);
    }
    return names;
}

namespace {

// A path the system allocated, as text.
QString takenPath(char* path) {
    const std::unique_ptr<char, void (*)(void*)> owned(path, std::free);
    return owned ? fileNameFromBytes(QByteArray(owned.get())) : QString();
}

} // namespace

QString currentFolder() {
    return takenPath(::getcwd(nullptr, 0));
}

QString canonicalFilePath(const QString& path) {
    return takenPath(::realpath(fileNameToBytes(path).constData(), nullptr));
}

} // namespace orvik
