#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// Draws the page's drawables into a QPainter, renders pages into pictures and
// encodes pictures. The static encoders are pure functions of their input and
// safe on any thread.
class Renderer {
public:
    // PNG bytes of the image, or none when it is null or cannot be encoded.
    static std::optional<QByteArray> png(const QImage& image);

    struct ShrunkPNG {
        QByteArray data;
        double scale = 1; // 1 when encoded at the image's own size, below 1 when shrunk
    };

    // PNG bytes of at most `under` bytes: the image at its own size when that
    // fits, otherwise scaled down (both sides by the returned scale) until it
    // does. None when the image is null, the limit is not positive, or not even
    // a single pixel fits.
    static std::optional<ShrunkPNG> png(const QImage& image, qint64 under);

    // JPEG bytes at `quality` from 0 (smallest) to 1 (best). JPEG has no alpha:
    // translucent pixels are laid over white first. None when the image is null.
    static std::optional<QByteArray> jpeg(const QImage& image, double quality);
};
