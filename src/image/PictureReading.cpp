// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the picture to convert, in any format Qt's image readers know.
#include "image/Conversion.h"

#include "files/FileNames.h"
#include "image/Colours.h"
#include "image/SvgDrawing.h"

#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace orvik {

namespace {

QString problemFor(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot read %1: %2").arg(shownFileName(path), reason);
}

// The picture's file as its reader sees it, unbuffered, so that each of the
// reader's requests arrives as it was made: notes whether the reader looked
// for bytes the file does not have.
class WatchedFile final : public QIODevice {
public:
    explicit WatchedFile(QFile& file) : file_(file) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return file_.size(); }
    bool seek(qint64 position) override {
        soughtPastEnd_ = soughtPastEnd_ || position > file_.size();
        return QIODevice::seek(position);
    }
    // Forgets what was noted (while the readers guessed the format).
    void forget() { readAtEnd_ = soughtPastEnd_ = readShort_ = false; }
    // A read at the end of the file, or a seek past it.
    bool lookedPastEnd() const { return readAtEnd_ || soughtPastEnd_; }
    // A read that got fewer bytes than it asked for.
    bool readShort() const { return readShort_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (!file_.seek(pos()))
            return -1;
        readAtEnd_ = readAtEnd_ || (maxSize > 0 && pos() >= file_.size());
        const qint64 got = file_.read(data, maxSize);
        readShort_ = readShort_ || got < maxSize;
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile& file_;
    bool readAtEnd_ = false;
    bool soughtPastEnd_ = false;
    bool readShort_ = false;
};

// What the image readers say while a picture is read: Qt's messages from
// the reading thread, and the lines that image libraries (libpng, libtiff)
// write to standard error themselves, which are kept off it. One reading at
// a time listens; another, on another thread meanwhile, goes unheard, and
// what another thread writes to standard error meanwhile is lost.
class ReaderComplaints {
public:
    ReaderComplaints() : lock_(listening, std::try_to_lock) {
        if (!lock_.owns_lock())
            return;
        heard = &messages_;
        forwardTo = qInstallMessageHandler(listen);
        std::fflush(stderr);
        savedError_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        capture_ = ::memfd_create("orvik-picture-reader", MFD_CLOEXEC);
        if (savedError_ >= 0 && capture_ >= 0 && ::dup2(capture_, STDERR_FILENO) >= 0)
            capturing_ = true;
    }

    ~ReaderComplaints() {
        if (!lock_.owns_lock())
            return;
        stopCapture();
        if (savedError_ >= 0)
            ::close(savedError_);
        if (capture_ >= 0)
            ::close(capture_);
        qInstallMessageHandler(forwardTo.load());
        heard = nullptr;
    }

    ReaderComplaints(const ReaderComplaints&) = delete;
    ReaderComplaints& operator=(const ReaderComplaints&) = delete;

    // Stops listening; what was heard, each line once, Qt's messages first.
    QStringList lines() {
        QStringList all = messages_;
        if (capturing_) {
            stopCapture();
            QByteArray text(4096, '\0');
            const ssize_t got = ::pread(capture_, text.data(), std::size_t(text.size()), 0);
            text.truncate(std::max<qsizetype>(got, 0));
            for (const QByteArray& line : text.split('\n'))
                all << QString::fromLocal8Bit(line);
        }
        heard = nullptr;
        QStringList distinct;
        for (const QString& line : all)
            if (const QString trimmed = line.trimmed();
                !trimmed.isEmpty() && !distinct.contains(trimmed))
                distinct << trimmed;
        return distinct;
    }

private:
    static void listen(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (heard)
            heard->append(text);
        else if (const QtMessageHandler next = forwardTo.load())
            next(type, context, text);
    }

    void stopCapture() {
        if (!capturing_)
            return;
        std::fflush(stderr);
        ::dup2(savedError_, STDERR_FILENO);
        capturing_ = false;
    }

    static inline std::mutex listening;
    static inline std::atomic<QtMessageHandler> forwardTo{nullptr};
    static inline thread_local QStringList* heard = nullptr;
    std::unique_lock<std::mutex> lock_;
    QStringList messages_;
    int savedError_ = -1;
    int capture_ = -1;
    bool capturing_ = false;
};

// Whether a reader's complaint says that the data is damaged, rather than
// warning of something it passed over (such as bytes between two parts of a
// JPEG file, which its reader skips).
bool saysDamaged(const QString& line) {
    for (const char* harmless : {"warning", "extraneous bytes"})
        if (line.contains(QLatin1String(harmless), Qt::CaseInsensitive))
            return false;
    for (const char* word : {"corrupt", "premature end", "error"})
        if (line.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

// Whether the file is a RIFF file (WebP) shorter than its header says.
bool riffCutShort(QFile& file) {
    if (!file.seek(0))
        return false;
    const QByteArray head = file.read(8);
    return head.size() == 8 && head.startsWith("RIFF") &&
           qint64(qFromLittleEndian<quint32>(head.constData() + 4)) + 8 > file.size();
}

// An SVG drawing, read whole: the renderer reads from memory.
Checked<QImage> readDrawing(const QString& path, QFile& file) {
    const QByteArray document = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, problemFor(path, file.errorString())};
    Checked<QImage> drawing;
    QStringList complaints;
    {
        ReaderComplaints listening;
        try {
            drawing = conversion::readSvg(document);
        } catch (const std::bad_alloc&) {
            drawing.problem = QStringLiteral("not enough memory to draw it");
        }
        complaints = listening.lines();
    }
    if (!drawing) {
        QString reason = drawing.problem;
        if (!complaints.isEmpty())
            reason += QStringLiteral(": ") + complaints.join(QStringLiteral("; "));
        return {std::nullopt, problemFor(path, reason)};
    }
    return drawing;
}

} // namespace

Checked<QImage> readPicture(const QString& path) {
    const FileKind kind = fileKind(path);
    if (!kind.exists)
        return {std::nullopt, problemFor(path, QStringLiteral("no such file"))};
    if (kind.isDirectory)
        return {std::nullopt, problemFor(path, QStringLiteral("it is a directory"))};
    // A pipe or a device could block the reader or never end.
    if (!kind.isFile)
        return {std::nullopt, problemFor(path, QStringLiteral("it is not a plain file"))};
    if (kind.size == 0)
        return {std::nullopt, problemFor(path, QStringLiteral("the file is empty"))};
    QFile file;
    if (const QString problem = openFile(file, path, QIODevice::ReadOnly); !problem.isEmpty())
        return {std::nullopt, problemFor(path, problem)};
    if (conversion::looksLikeSvg(path, file.peek(1024)))
        return readDrawing(path, file);
    WatchedFile watched(file);
    QImageReader reader(&watched);
    reader.setAutoTransform(true);
    QImage image;
    QByteArray format;
    QStringList complaints;
    {
        ReaderComplaints listening;
        format = reader.format();
        watched.forget();
        image = reader.read();
        complaints = listening.lines();
    }
    if (image.isNull() && reader.error() == QImageReader::UnsupportedFormatError)
        return {std::nullopt,
                problemFor(path, QStringLiteral("not a picture in a format the utility reads"))};
    // These readers ask for exact amounts: one that got less met the end of
    // the file (where the BMP reader fills in the rest and says nothing).
    const bool exactReads = format == "bmp" || format == "png" || format == "tiff";
    if (watched.lookedPastEnd() || (watched.readShort() && exactReads) || riffCutShort(file))
        return {std::nullopt, problemFor(path, QStringLiteral("the file is cut short"))};
    if (image.isNull()) {
        QString reason = reader.errorString();
        if (!complaints.isEmpty())
            reason += QStringLiteral(": ") + complaints.join(QStringLiteral("; "));
        return {std::nullopt, problemFor(path, reason)};
    }
    complaints.removeIf([](const QString& line) { return !saysDamaged(line); });
    if (!complaints.isEmpty())
        return {std::nullopt, problemFor(path, complaints.join(QStringLiteral("; ")))};
    try {
        return {conversion::allocated(image.convertToFormat(
                    image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32)),
                {}};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, problemFor(path, QStringLiteral("not enough memory for a picture "
                                                              "of %1 x %2")
                                                   .arg(image.width())
                                                   .arg(image.height()))};
    }
}

QStringList pictureNameFilters() {
    QStringList filters;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        filters << QStringLiteral("*.") + QString::fromLatin1(format);
    // Drawings are read whether or not an image plugin reads them too.
    for (const QString& drawing : {QStringLiteral("*.svg"), QStringLiteral("*.svgz")})
        if (!filters.contains(drawing))
            filters << drawing;
    return filters;
}

} // namespace orvik
