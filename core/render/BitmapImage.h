#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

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

    // The pixel size the bytes declare (orientation applied), without decoding
    // the pixels; none when the header cannot be read.
    static std::optional<QSize> declaredSize(const QByteArray& bytes);
};
