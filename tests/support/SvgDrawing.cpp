/*
 * Builds small SVG documents, draws them with the SVG reader and renderer, and checks chosen
 * pixels of the result. svgDocument wraps a body in a root element that declares the SVG and XLink
 * namespaces. drawSvg reads that text and renders only the first page over its stated size.
 * expectPixels then compares listed points against expected colours.
 */
#include "tests/support/SvgDrawing.h"

#include "core/formats/svg/SVGReader.h"
#include "core/render/Renderer.h"

#include <QTest>

namespace tq::test {

namespace {

// True only when all four components, alpha included, differ by at most `tolerance`; e.g. drawn
// red 253 against expected 255 passes at the default 3, while 251 fails.
bool near(QRgb drawn, QColor expected, int tolerance)
{
    const QRgb e = expected.rgba();
    return qAbs(qRed(drawn) - qRed(e)) <= tolerance && qAbs(qGreen(drawn) - qGreen(e)) <= tolerance
        && qAbs(qBlue(drawn) - qBlue(e)) <= tolerance && qAbs(qAlpha(drawn) - qAlpha(e)) <= tolerance;
}

QString describe(QRgb pixel)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel)).arg(qAlpha(pixel));
}

} // namespace

QByteArray svgDocument(const QByteArray& body, const QByteArray& attributes)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + attributes + ">"
        + body + "</svg>";
}

QImage drawSvg(const QByteArray& svg)
{
    const auto read = SVGReader().read(svg);
    // A failed read, a document with no pages or one with no stated size all give a null image,
    // and expectPixels fails on a null image.
    if (!read.ok() || read->document.pages.isEmpty() || !read->size)
        return {};
    const Renderer renderer(read->images, std::nullopt, false);
    const QSizeF size = *read->size;
    const std::optional<QImage> image =
        renderer.render(read->document.pages.first(), std::max(size.width(), size.height()), QRectF(QPointF(0, 0), size));
    return image ? *image : QImage();
}

void expectPixels(const QImage& image, const QList<std::pair<QPoint, QColor>>& expected, int tolerance)
{
    QVERIFY(!image.isNull());
    // Converting to ARGB32 first means pixel() gives unpremultiplied components, the same form as
    // QColor::rgba() of the expected colour.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (const auto& [point, colour] : expected) {
        const QRgb pixel = argb.pixel(point);
        QVERIFY2(near(pixel, colour, tolerance),
                 qPrintable(QStringLiteral("at %1,%2: %3, expected %4")
                                .arg(point.x())
                                .arg(point.y())
                                .arg(describe(pixel), describe(colour.rgba()))));
    }
}

} // namespace tq::test
