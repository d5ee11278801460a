// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion's choices by name, and the sizes a converted picture may have.
#include "image/Conversion.h"

#include "image/HexColour.h"

#include <QRegularExpression>

namespace orvik {

// fitFromName compares against these same strings, so a spelling changed here changes what is
// accepted as input too; the list in readConversionChoice's refusal is written out by hand and
// must follow.
QString fitName(Fit fit) {
    switch (fit) {
    case Fit::Contain:
        return QStringLiteral("contain");
    case Fit::Cover:
        return QStringLiteral("cover");
    case Fit::Stretch:
        return QStringLiteral("stretch");
    }
    return {};
}

QString ditherName(Dither dither) {
    switch (dither) {
    case Dither::Diffusion:
        return QStringLiteral("diffusion");
    case Dither::Ordered:
        return QStringLiteral("ordered");
    case Dither::None:
        return QStringLiteral("none");
    }
    return {};
}

std::optional<Fit> fitFromName(const QString& name) {
    // Only the values in AllFits are tried, so a new fit must be added there to be readable. The
    // match is exact: "Contain" gives nothing.
    for (Fit fit : AllFits)
        if (fitName(fit) == name)
            return fit;
    return std::nullopt;
}

std::optional<Dither> ditherFromName(const QString& name) {
    for (Dither dither : AllDithers)
        if (ditherName(dither) == name)
            return dither;
    return std::nullopt;
}

std::optional<QSize> sizeFromText(const QString& text) {
    // At most five digits a side keeps each number within 99999, so toInt cannot overflow.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
    // The pattern lets "0x240" and "40000x10" through; the range is checked here. The depth is
    // unknown at this point, so the limit on a row's bits is left to isConvertibleSize.
    if (size.width() < 1 || size.height() < 1 || size.width() > MaxConvertedHeight ||
        size.height() > MaxConvertedHeight)
        return std::nullopt;
    return size;
}

const QStringList& conversionChoiceNames() {
    static const QStringList names{QStringLiteral("size"), QStringLiteral("fit"),
                                   QStringLiteral("dither"), QStringLiteral("background")};
    return names;
}

// An empty result means success. Each branch parses first and assigns only on a match, which is
// what leaves `options` untouched on a refusal.
QString readConversionChoice(const QString& name, const QString& text, const QString& shownAs,
                             ConversionOptions& options) {
    // What the choice takes, as its refusal says it.
    QString takes;
    if (name == QLatin1String("size")) {
        if (const auto size = sizeFromText(text)) {
            options.size = *size;
            return {};
        }
        takes = QStringLiteral("WIDTHxHEIGHT in pixels, each from 1 to %1").arg(MaxConvertedHeight);
    } else if (name == QLatin1String("fit")) {
        if (const auto fit = fitFromName(text)) {
            options.fit = *fit;
            return {};
        }
        takes = QStringLiteral("contain, cover or stretch");
    } else if (name == QLatin1String("dither")) {
        if (const auto dither = ditherFromName(text)) {
            options.dither = *dither;
            return {};
        }
        takes = QStringLiteral("diffusion, ordered or none");
    } else if (name == QLatin1String("background")) {
        if (const auto background = colourFromHex(text)) {
            options.background = *background;
            return {};
        }
        takes = QStringLiteral("a colour as RRGGBB in hexadecimal");
    } else {
        return QStringLiteral("%1 is no choice of the conversion").arg(shownAs);
    }
    // One call with all three texts fills the places in a single pass, so a "%1" typed by the user
    // is shown as it is and not replaced.
    return QStringLiteral("%1 takes %2, not \"%3\"").arg(shownAs, takes, text);
}

QString sizeText(QSize size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

bool isConvertibleSize(QSize size, int bitsPerPixel) {
    // Widened before multiplying, so a huge width cannot overflow int. At 8 bits a width of 4095
    // makes 32760 bits and fits; 4096 makes 32768 and does not.
    return size.width() >= 1 && size.height() >= 1 && size.height() <= MaxConvertedHeight &&
           qint64(size.width()) * bitsPerPixel <= MaxBitmapRowBits;
}

qint64 convertedBytes(QSize size, int bitsPerPixel) {
    // Each row is rounded up to whole bytes before the height multiplies it: 10 x 3 pixels at 1
    // bit are 2 bytes a row, 6 in all, not 4.
    return (qint64(size.width()) * bitsPerPixel + 7) / 8 * size.height();
}

QString downloadSizeProblem(QSize size, int bitsPerPixel) {
    const qint64 bytes = convertedBytes(size, bitsPerPixel);
    // The limit itself still fits: at 8 bits 4096 x 4096 is exactly 16777216 bytes and passes.
    if (bytes <= MaxConvertedBytes)
        return {};
    return QStringLiteral("a picture of %1 x %2 at %3 bits a pixel is %4 bytes, more than the "
                          "module's 16 MiB (%5 bytes)")
        .arg(size.width())
        .arg(size.height())
        .arg(bitsPerPixel)
        .arg(bytes)
        .arg(MaxConvertedBytes);
}

} // namespace orvik
