#include "canvas/DashedOutlines.h"

#include "core/Workers.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

#include <cmath>

namespace {

// Dash state in 1/64 pixel units: `pos` is where along the pattern the next pixel sits,
// a pixel being on while pos (mod `length`) is below `on` (or, walked backwards, at or
// above `off`). The outline is walked as QPainter walks a closed rectangle: right along
// the top, down the right side, left along the bottom, up the left side, the pattern
// running on from one side to the next and starting afresh at each rectangle; sides
// drawn leftwards or upwards take the pattern mirrored from their far end.
struct Dashes {
    int on = 0;     // the on dash's length
    int off = 0;    // the off dash's length
    int length = 0; // on + off
};

int wrapped(qint64 v, int length)
{
    const qint64 r = v % length;
    return int(r < 0 ? r + length : r);
}

// `count` pixels from `first`, `step` apart (1 for a row, the line length for a column);
// forwards: on while the phase is below `on`; backwards: on while it is at or above `off`.
void run(quint32* first, qsizetype step, int count, int phase, const Dashes& dashes, bool backwards, quint32 colour)
{
    quint32* pixel = first;
    for (int k = 0; k < count; ++k, pixel += step) {
        if (backwards ? phase >= dashes.off : phase < dashes.on)
            *pixel = colour;
        phase += 64;
        if (phase >= dashes.length)
            phase -= dashes.length;
    }
}

// One rectangle with corners on the pixel centres (L + ½, T + ½) and (R + ½, B + ½),
// R − L ≥ 2 and B − T ≥ 2. It may reach past the image: the dashes are laid out along the
// whole outline and only the pixels inside are written, so an outline across the edge
// keeps the dashes it has when drawn whole, wherever the image's edge cuts it.
struct Box {
    int l, t, r, b;
};

// The rows [from, to) and columns [0, width) of a rectangle's outline.
void outline(uchar* bits, qsizetype stride, int width, const Box& box, int from, int to, const Dashes& dashes,
             quint32 colour)
{
    // Plain copies rather than structured bindings: the lambdas below capture them.
    const int l = box.l, t = box.t, r = box.r, b = box.b;
    if (b < from || t >= to || r < 0 || l >= width)
        return;
    const qsizetype line = stride / 4;
    const auto at = [&](int x, int y) { return reinterpret_cast<quint32*>(bits + y * stride) + x; };
    const int length = dashes.length;
    const auto inRows = [&](int y) { return y >= from && y < to; };
    // Columns x … x + count − 1 of row y, `phase` at column x.
    const auto row = [&](int y, int x, int count, qint64 phase, bool backwards) {
        const int first = std::max(x, 0);
        const int last = std::min(x + count, width);
        if (first < last)
            run(at(first, y), 1, last - first, wrapped(phase + qint64(64) * (first - x), length), dashes, backwards,
                colour);
    };
    // A side down rows T + 1 … B of column x, its phase at row T + 1 given.
    const auto side = [&](int x, int phase, bool backwards) {
        const int first = std::max(t + 1, from);
        const int last = std::min(b + 1, to);
        if (x >= 0 && x < width && first < last)
            run(at(x, first), line, last - first, wrapped(phase + qint64(64) * (first - t - 1), length), dashes,
                backwards, colour);
    };
    int drawn = 0; // 1/64 pixels of the pattern used so far
    // Top: columns L … R of row T.
    const int top = r - l + 1;
    if (inRows(t))
        row(t, l, top, 32, false);
    drawn = wrapped(drawn + qint64(64) * top, length);
    // Right: rows T + 1 … B of column R.
    const int height = b - t;
    side(r, wrapped(drawn + 32, length), false);
    drawn = wrapped(drawn + qint64(64) * height, length);
    // Bottom, leftwards: columns L + 1 … R − 1 of row B, its first pixel shared with the right side.
    const int bottom = r - l - 1;
    if (inRows(b))
        row(b, l + 1, bottom, wrapped(qint64(length) - drawn - qint64(64) * bottom + 32, length), true);
    drawn = wrapped(drawn + qint64(64) * bottom, length);
    // Left, upwards: rows T + 1 … B of column L.
    side(l, wrapped(qint64(length) - drawn - qint64(64) * height + 32, length), true);
}

// From this many rectangles written straight, bands of rows are shared out over the
// thread pool; each band writes only its own rows.
constexpr qsizetype parallelBoxes = 2000;

// Corners written straight lie within this many pixels of the origin, so lengths along an
// outline, in 1/64 pixels, stay well inside 64-bit sums.
constexpr double reach = double(1 << 28);

} // namespace

void DashedOutlines::draw(QImage& image, const QList<QRectF>& rects, const QColor& colour, double dashScale)
{
    if (rects.isEmpty() || image.isNull())
        return;
    QPen pen(colour, 1);
    pen.setCosmetic(true);
    pen.setDashPattern({4 * dashScale, 3 * dashScale});
    const QList<qreal> pattern = pen.dashPattern();
    Dashes dashes;
    dashes.on = int(std::max(1.0, pattern.value(0) * 64));
    dashes.off = int(std::max(1.0, pattern.value(1) * 64));
    dashes.length = dashes.on + dashes.off;
    // Written straight only where the general drawer would draw exactly these pixels when
    // given the whole outline: an opaque colour, dashes and gaps of a pixel or more.
    const bool direct = image.format() == QImage::Format_ARGB32_Premultiplied && colour.alpha() == 255
        && dashes.on >= 64 && dashes.off >= 64;
    const quint32 pixel = colour.rgba();
    QList<QRectF> rest;
    QList<Box> boxes;
    boxes.reserve(rects.size());
    const qsizetype stride = image.bytesPerLine();
    const int width = image.width();
    const int height = image.height();
    for (const QRectF& rect : rects) {
        const double left = std::floor(rect.left());
        const double top = std::floor(rect.top());
        const double right = std::floor(rect.right());
        const double bottom = std::floor(rect.bottom());
        const bool centred = rect.left() - left == 0.5 && rect.top() - top == 0.5 && rect.right() - right == 0.5
            && rect.bottom() - bottom == 0.5;
        if (right < -1 || left > width || bottom < -1 || top > height)
            continue; // no pixel of it in the image
        if (direct && centred && right - left >= 2 && bottom - top >= 2 && left >= -reach && top >= -reach
            && right <= reach && bottom <= reach) {
            boxes.append({int(left), int(top), int(right), int(bottom)});
        } else {
            rest.append(rect);
        }
    }
    if (!boxes.isEmpty()) {
        uchar* const bits = image.bits();
        const auto band = [&](int from, int to) {
            for (const Box& box : std::as_const(boxes))
                outline(bits, stride, width, box, from, to, dashes, pixel);
        };
        if (boxes.size() < parallelBoxes) {
            band(0, height);
        } else {
            const int count = std::max(1, std::min(QThread::idealThreadCount(), height / 16));
            QList<std::pair<int, int>> rows;
            for (int i = 0; i < count; ++i)
                rows.append({height * i / count, height * (i + 1) / count});
            QtConcurrent::blockingMap(&Workers::pool(Workers::Pool::shared), rows,
                                      [&band](const std::pair<int, int>& range) { band(range.first, range.second); });
        }
    }
    if (rest.isEmpty())
        return;
    QPainter painter(&image);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRects(rest.constData(), int(rest.size()));
}
