/*
 * Computes the frame an auto-width text takes from its own laid-out width and height, anchored by
 * its alignment.
 */
#include "core/formats/AutoWidthText.h"

#include "core/render/text/TextOutline.h"

#include <QGuiApplication>

#include <cmath>

namespace AutoWidthText {

QRectF frame(const TextRun& run, const QRectF& stored)
{
    // Arc text, empty text and a process without a QGuiApplication keep the stored frame.
    if (run.arc || run.string.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return stored;
    const double natural = TextOutline::naturalWidth(run);
    if (!std::isfinite(natural) || natural <= 0)
        return stored;
    // Laid out at exactly its natural width a line may still break: leave a little room.
    const double width = std::ceil(natural) + 1;
    const double height = TextOutline::naturalHeight(run, width).value_or(stored.height());
    double left = stored.left();
    // Example: a right-aligned text with a stored right edge of 200 and a width of 51 gets left
    // 149; left alignment keeps the stored left.
    switch (TextAlignment(run.alignment)) {
    case TextAlignment::Right:
        left = stored.right() - width;
        break;
    case TextAlignment::Center:
        left = stored.center().x() - width / 2;
        break;
    default:
        break;
    }
    return QRectF(left, stored.top(), width, height);
}

} // namespace AutoWidthText
