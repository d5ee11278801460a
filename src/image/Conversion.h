// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Bitmap.h"
#include "image/PanelFormat.h"
#include "link/Fields.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace orvik {

// Turning any picture into a bitmap in the panel's own format, in steps that
// a window can cache: read the picture once (readPicture), fit it to the
// panel when the size, fit or background changes (fitPicture), and dither the
// fitted picture when only the dithering changes (ditherPicture). Every step
// is a plain function of its arguments and may run on any thread. The
// nearest colours found for a panel's colours are kept, for each thread, for
// the next conversion to the same colours: converting again for a changed
// choice finds them ready.
//
// Each step has a file of its own: PictureReading.cpp, Fitting.cpp,
// Dithering.cpp (with NearestColour, Refinement and EyeBlur inside it) and
// Packing.cpp; the choices' names are in ConversionOptions.cpp.
//
// A step that finds no memory for a picture it makes throws std::bad_alloc,
// as Qt's containers do; readPicture says so in its problem instead.

// How a picture is fitted into an explicit size.
enum class Fit {
    Contain, // scaled to fit inside, centred; the rest is background
    Cover,   // scaled to fill it, the centre cropped
    Stretch  // scaled to it, the aspect ratio not kept
};

// How the picture's colours become the panel's.
enum class Dither {
    Diffusion, // error diffusion: closest to the original at a distance
    Ordered,   // an ordered matrix: noisier, but longer runs of equal bytes
    None       // each pixel the nearest colour, as the eye judges it
};

struct ConversionOptions {
    // The size of the converted picture. Without it the picture keeps its
    // own size when that fits the panel (an icon, shown where it is sent);
    // a larger one fills the panel: the converted picture is the panel's
    // size, the picture scaled down inside it, keeping its aspect ratio,
    // and centred on the background, so that it replaces the whole screen.
    std::optional<QSize> size;
    Fit fit = Fit::Contain;
    Dither dither = Dither::Diffusion;
    // What transparent parts are composited over (and the border of
    // Fit::Contain); fully opaque.
    QRgb background = qRgb(0, 0, 0);

    bool operator==(const ConversionOptions&) const = default;
};

// The names the command line and the windows use for the choices:
// "contain", "cover", "stretch" and "diffusion", "ordered", "none".
QString fitName(Fit fit);
QString ditherName(Dither dither);
std::optional<Fit> fitFromName(const QString& name);
std::optional<Dither> ditherFromName(const QString& name);
inline constexpr Fit AllFits[] = {Fit::Contain, Fit::Cover, Fit::Stretch};
inline constexpr Dither AllDithers[] = {Dither::Diffusion, Dither::Ordered, Dither::None};
// A size written as WIDTHxHEIGHT ("320x240"), each from 1 to
// MaxConvertedHeight; nothing for any other text.
std::optional<QSize> sizeFromText(const QString& text);
QString sizeText(QSize size);

// The choices as the command line's options and a layout file's keys name
// them: "size", "fit", "dither" and "background", in the order they are
// read.
const QStringList& conversionChoiceNames();
// Reads the choice `name` (one of conversionChoiceNames) from its text into
// `options`. When the text is none of the choice's values: why, naming the
// choice as the front end shows it (`shownAs`: "--size" on the command
// line, "\"size\"" in a layout file), and `options` is left as it was.
QString readConversionChoice(const QString& name, const QString& text, const QString& shownAs,
                             ConversionOptions& options);

// The largest converted picture: a bitmap row of at most 32767 bits (what
// the bitmap reader accepts) and at most this many rows.
inline constexpr int MaxConvertedHeight = 32767;
// Whether a converted picture of this size can be stored at this depth.
bool isConvertibleSize(QSize size, int bitsPerPixel);

// The module's EEPROM addresses are 24 bits: a picture whose bytes are more
// can never be downloaded.
inline constexpr qint64 MaxConvertedBytes = qint64(1) << 24;
// The bytes a converted picture of this size downloads at this depth: its
// rows, each of whole bytes.
qint64 convertedBytes(QSize size, int bitsPerPixel);
// Why a converted picture of this size cannot be downloaded: "a picture of
// 4095 x 4100 at 8 bits a pixel is 16789500 bytes, more than the module's
// 16 MiB (16777216 bytes)"; empty when it can.
QString downloadSizeProblem(QSize size, int bitsPerPixel);

// The size of the converted picture for a picture of `picture`'s size: the
// options' size, or by the options' rules without one, where the panel
// counts as no larger than the largest convertible size at its depth.
QSize convertedSize(QSize picture, const PanelFormat& format, const ConversionOptions& options);

// The picture at `path` as Qt's image readers read it (PNG, JPEG, GIF, BMP
// of any depth, and every format of the installed image plugins), turned
// upright by its Exif orientation, as ARGB32 (RGB32 when it has no alpha
// channel). An SVG drawing is drawn at its own size and carries the drawing,
// which fitPicture draws anew at the size it fits it to (SvgDrawing.h). A file that is missing,
// empty, not a picture, cut short, or whose reader reports damaged data is refused with a message
// that names the file and the reason: "the file is cut short", or the reader's own words, the image
// libraries' lines among them (which are not printed on standard error). A picture whose reader
// read beyond the file's end, or sought past it, is cut short, as is a BMP whose reader got fewer
// bytes than it asked for and a RIFF file (WebP) shorter than its header says.
Checked<QImage> readPicture(const QString& path);

// The file name patterns of the pictures readPicture can read ("*.png",
// "*.jpg", ...), for a file chooser.
QStringList pictureNameFilters();

// The picture as the panel should show it: composited over the background
// and scaled (averaging when scaling down) into the converted size
// (convertedSize), as opaque RGB32. An explicit size must satisfy
// isConvertibleSize.
QImage fitPicture(const QImage& picture, const PanelFormat& format,
                  const ConversionOptions& options);

// The part of the fitted picture (fitPicture) that a picture of `picture`'s
// size covers: all of it, but where the picture is contained in a size of
// another aspect ratio and centred on bars of the background (a 1000 x 500
// picture on a 320 x 240 panel covers rows 40 to 199).
QRect fittedArea(QSize picture, const PanelFormat& format, const ConversionOptions& options);

// A picture in the panel's pixel values, one byte a pixel, rows from the
// top: at 8 bits the 3-3-2 byte, at 1, 2 and 4 bits the table index.
struct PanelPicture {
    PanelFormat format;
    int width = 0;
    int height = 0;
    QByteArray values;
};

// The fitted picture in the panel's colours by the chosen dithering. Where
// `covered` (fittedArea) leaves bars of background, the picture and each bar
// are dithered on their own: no error of the picture spreads into the bars,
// which hold what the background alone converts to (its own value where the
// panel shows it exactly). A null `covered`: the picture covers it all.
PanelPicture ditherPicture(const QImage& fitted, const PanelFormat& format, Dither dither,
                           QRect covered = {});

// Error diffusion in its two steps, for a window that shows the first at
// once: the plain diffusion, a small part of the time (on 800 x 480 pixels a
// twentieth at 8 bits, a seventh at 4), then the refinement of it as the eye
// sees it, the rest. refineDiffusion(fitted, diffusePicture(fitted, format,
// covered), covered) is exactly ditherPicture(fitted, format,
// Dither::Diffusion, covered). `stop`, when given, is asked now and then (on
// the refining thread): once it says so the refinement gives up and returns
// nothing.
PanelPicture diffusePicture(const QImage& fitted, const PanelFormat& format, QRect covered = {});
std::optional<PanelPicture> refineDiffusion(const QImage& fitted, PanelPicture diffused,
                                            QRect covered, const std::function<bool()>& stop = {});

// fitPicture, then ditherPicture.
PanelPicture convertPicture(const QImage& picture, const PanelFormat& format,
                            const ConversionOptions& options);

// Exactly what the panel shows for the picture, pixel for pixel (RGB32).
QImage panelImage(const PanelPicture& picture);

// What the panel shows once the picture is transferred to `displayAddress`
// of display memory: an image of the panel's size in which each of the
// picture's rows lands one line pitch after the one before, from that
// address on, as the module writes them (a row wider than the pitch runs on
// into the next line, where the next row overwrites it). Pixels the picture
// does not reach are transparent: the panel keeps what it showed there.
QImage panelScreen(const PanelPicture& picture, std::uint32_t displayAddress);
// The same for the picture's bitmap (panelBitmap) on the panel of `format`.
QImage panelScreen(const BitmapInfo& bitmap, const PanelFormat& format,
                   std::uint32_t displayAddress);

// The picture as the bitmap reader returns it for the file bmpFile writes:
// the panel's depth, pixels of 1, 2 and 4 bits packed most significant
// first, rows bottom first and padded to 4 bytes. Its sending order is the
// bytes the panel needs.
BitmapInfo panelBitmap(const PanelPicture& picture);

// The picture in one byte a pixel again from its bitmap (panelBitmap), for
// the panel of `format`.
PanelPicture unpackedPicture(const BitmapInfo& bitmap, const PanelFormat& format);
// The same from the bitmap's rows in sending order (sendingOrder): `height`
// rows of whole bytes, `width` pixels each at the panel's depth.
PanelPicture unpackedRows(QByteArrayView rows, int width, int height, const PanelFormat& format);

// The whole uncompressed BMP file of the picture: the panel's depth, rows
// bottom first, and a palette of the colours the panel shows for each value
// (panelColours), so that any image viewer shows what the panel will.
QByteArray bmpFile(const PanelPicture& picture);

// What a download of the bitmap costs, raw and run-length encoded: the
// picture's bytes and the stream's length, and the seconds the download
// takes at a line speed, each byte sent and acknowledged (ten bit times each
// way), the 0 byte that ends the stream among them.
struct DownloadEstimate {
    qint64 rawBytes = 0;
    qint64 runLengthBytes = 0; // the stream alone
    double rawSeconds = 0;
    double runLengthSeconds = 0;

    // Whether the compressed download writes more than the raw one.
    bool runLengthLargerThanRaw() const;
};
DownloadEstimate estimateDownload(const BitmapInfo& bitmap, int baud);

} // namespace orvik
