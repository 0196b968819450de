#pragma once

#include <QImage>

namespace Paper {

// The picture laid over white paper as opaque 8-bit RGB (QImage::Format_RGB888),
// scaled with `mode` so that its longer side is `longerSide` pixels (the other in
// proportion, at least one pixel). A null image gives a null image. Thread-safe.
QImage laid(const QImage& picture, int longerSide, Qt::TransformationMode mode = Qt::SmoothTransformation);

// The same at the picture's own size.
QImage laid(const QImage& picture);

} // namespace Paper
