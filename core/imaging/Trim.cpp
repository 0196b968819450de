/*
 * Finds the bounding box of the pixels more opaque than a threshold and returns it as fractions of
 * the image. It scans rows from the top and from the bottom for the first and last rows with
 * content. It then narrows the left and right columns over the rows between them.
 */
#include "core/imaging/Trim.h"

namespace Trim {

namespace {

bool rowHasContent(const QRgb* row, int from, int to, int alphaAbove)
{
    for (int x = from; x < to; ++x) {
        if (qAlpha(row[x]) > alphaAbove)
            return true;
    }
    return false;
}

} // namespace

std::optional<QRectF> contentBounds(const QImage& image, int alphaAbove)
{
    if (image.isNull())
        return std::nullopt;
    // Converting gives 32-bit rows whose alpha qAlpha reads directly; an image without alpha gets
    // a null image instead.
    const QImage pixels = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                                  : QImage();
    const int width = image.width();
    const int height = image.height();
    if (pixels.isNull()) // an opaque picture is all content
        return alphaAbove < 255 ? std::optional<QRectF>(QRectF(0, 0, 1, 1)) : std::nullopt;

    const auto row = [&](int y) { return reinterpret_cast<const QRgb*>(pixels.constScanLine(y)); };
    int top = 0;
    while (top < height && !rowHasContent(row(top), 0, width, alphaAbove))
        ++top;
    if (top == height)
        return std::nullopt;
    int bottom = height - 1;
    while (bottom > top && !rowHasContent(row(bottom), 0, width, alphaAbove))
        --bottom;

    // Each row scans only left of the best left so far and right of the best right. The top and
    // bottom rows hold content, so both ends are always found.
    int left = width;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const QRgb* line = row(y);
        for (int x = 0; x < left; ++x) {
            if (qAlpha(line[x]) > alphaAbove) {
                left = x;
                break;
            }
        }
        for (int x = width - 1; x > right; --x) {
            if (qAlpha(line[x]) > alphaAbove) {
                right = x;
                break;
            }
        }
    }
    // E.g. a 100x50 image with content in columns 10-19 and rows 5-9 gives (0.1, 0.1, 0.1, 0.1).
    return QRectF(double(left) / width, double(top) / height, double(right + 1 - left) / width,
                  double(bottom + 1 - top) / height);
}

} // namespace Trim
