#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>

#include <utility>

namespace tq::test {

// An SVG document around `body`, 100 × 100 unless `attributes` say otherwise.
QByteArray svgDocument(const QByteArray& body, const QByteArray& attributes = "width=\"100\" height=\"100\"");

// The drawing read and drawn at one pixel per unit over its stated size; null when it
// cannot be read or states no size.
QImage drawSvg(const QByteArray& svg);

// Checks pixels of a drawing (not premultiplied) against expected colours, each component
// within `tolerance`.
void expectPixels(const QImage& image, const QList<std::pair<QPoint, QColor>>& expected, int tolerance = 3);

} // namespace tq::test
