/*
 * Lays pictures over white to give opaque RGB copies, optionally rescaled; the sized overload
 * computes the target size and passes the scaled picture to the plain one.
 */
#include "core/imaging/Paper.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Paper {

QImage laid(const QImage& picture)
{
    if (picture.isNull())
        return {};
    QImage paper(picture.size(), QImage::Format_RGB888);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, picture);
    painter.end();
    return paper;
}

QImage laid(const QImage& picture, int longerSide, Qt::TransformationMode mode)
{
    if (picture.isNull() || longerSide < 1)
        return {};
    // For a 1000 by 500 picture with longerSide 256 the scale is 0.256, giving 256 by 128.
    const double scale = double(longerSide) / std::max(picture.width(), picture.height());
    const int width = std::max(1, int(std::lround(picture.width() * scale)));
    const int height = std::max(1, int(std::lround(picture.height() * scale)));
    // When the size would not change, the rescale is skipped.
    if (width == picture.width() && height == picture.height())
        return laid(picture);
    return laid(picture.scaled(width, height, Qt::IgnoreAspectRatio, mode));
}

} // namespace Paper
