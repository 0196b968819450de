#pragma once

#include <QByteArray>
#include <QImage>
#include <QIODevice>

#include <optional>

// PNG encoding of our own pictures (renders, exports, previews), built for
// speed: a fast deflate level, each row filtered by the usual smallest-sum
// choice, and large pictures deflated in bands on the thread pool, joined
// into one stream. 32-bit pictures become 8-bit RGBA (straight alpha) or RGB
// when the format has no alpha, with their resolution and Latin-1 text keys;
// other formats, and pictures carrying a colour space, go through Qt's own
// writer. Thread-safe.
namespace PngEncoder {

// The PNG bytes of the picture, or none when it is null or cannot be encoded.
std::optional<QByteArray> encode(const QImage& image);

// The same bytes written to the device piece by piece, each deflated band let go once
// written, so the whole PNG is never held. False when the picture is null or cannot be
// encoded, or a write fails (the device may then hold part of the PNG).
bool write(const QImage& image, QIODevice& device);

} // namespace PngEncoder
