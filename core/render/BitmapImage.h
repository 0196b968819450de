#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// A picture decoded from outside bytes (PNG, JPEG, GIF, TIFF, WebP, BMP and
// whatever other formats the Qt image plugins read).
struct BitmapImage {
    QImage image;    // upright: the orientation recorded in the file is applied
    QSize pixelSize; // size of `image` in pixels

    // Pictures larger than this many pixels are refused before their pixels
    // are decoded, so a small file that claims a huge picture (a decompression
    // bomb) costs nothing.
    static constexpr qint64 maxPixels = 100'000'000;
    static constexpr int maxSide = 32768;

    // Decodes the bytes. None when they are not a readable picture or the
    // picture is larger than the limits above. With `decodeNow` the pixels are
    // also converted to premultiplied ARGB32, the format the renderer draws
    // fastest; otherwise they stay in the decoder's own format. Thread-safe.
    static std::optional<BitmapImage> load(const QByteArray& bytes, bool decodeNow);
    // Brings a decoded image to premultiplied ARGB32 without a copy where it can (an
    // unshared opaque RGB32 image only changes its format).
    static void toDrawnFormat(QImage& image);
    // The same with the reason for the user when the bytes cannot be used: not a picture,
    // too large (with its size), or damaged.
    static Result<BitmapImage> decode(const QByteArray& bytes, bool decodeNow);

    // Raises the image plugins' allocation limit (for the whole process, once) to what a
    // picture of maxPixels takes decoded. Every decode of outside pictures calls it first.
    static void allowLargestPictures();
    static constexpr qint64 kDecodedBytesPerPixel = 4;

    // The pixel size the bytes declare (orientation applied), without decoding
    // the pixels; none when the header cannot be read.
    static std::optional<QSize> declaredSize(const QByteArray& bytes);

    // What the bytes' header says, read without decoding any pixels.
    struct Header {
        bool isPicture = false; // a format the image plugins read
        QSize pixelSize;        // as stored, before orientation; invalid when the format names none up front
        QString refusal;        // why this picture must not be decoded; empty when it may be
    };
    // Looks at the header and, for PNG, at the layout of every chunk: a picture beyond the
    // limits above, or a PNG whose chunks claim more bytes than there are, is refused with
    // a message for the user before any decoder allocates for it. Thread-safe.
    static Header inspect(const QByteArray& bytes);
};
