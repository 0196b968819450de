#pragma once

#include "core/formats/fig/KiwiValue.h"
#include "core/model/VectorPath.h"

#include <QByteArray>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <optional>

// Geometry of Figma nodes in our terms. All coordinates are page units with y
// down; a node's local box runs from (0, 0) to its size.
namespace FigImport {

// Where a node sits in its parent, in the terms Compose::transform reads: our
// frame, rotation (degrees, counter-clockwise on the page) and flips, acting
// about the frame's centre with the flip applied first. `exact` is false when
// the node's matrix also scales or skews, which a frame cannot say; rotation
// and flip are then the nearest ones.
struct Placement {
    QRectF frame;
    double rotation = 0;
    bool flippedHorizontally = false;
    bool flippedVertically = false;
    bool exact = true;
};

// A Matrix {m00, m01, m02, m10, m11, m12} (local to parent) as a QTransform.
QTransform matrixOf(const KiwiValue& matrix);
QSizeF sizeOf(const KiwiValue& node);
Placement placementOf(const QSizeF& size, const QTransform& localToParent);

// A geometry commands blob (opcode byte, then float32 operands: 0 close,
// 1 move, 2 line, 3 quad, 4 cubic). None when malformed or not finite.
std::optional<QPainterPath> commandsPath(const QByteArray& blob);

// A vector network blob: vertices, segments with tangents and filled regions,
// scaled from the network's normalised size by `scale`. Each region gives its
// closed contours with its own fill rule and style; without regions the
// segments form one region of open (or self-closing) chains. None when the
// blob is malformed or holds nothing.
struct NetworkRegion {
    VectorPath path;
    WindingRule rule = WindingRule::NonZero;
    uint32_t style = 0;
    // One entry per path point: the style id of its vertex.
    QList<uint32_t> pointStyles;
};
std::optional<std::vector<NetworkRegion>> networkRegions(const QByteArray& blob, QSizeF scale);

// Closed outlines of a w×h box: the four corners clockwise from the top left,
// and the inscribed ellipse as four curve points from the top.
VectorPath rectanglePath(const QSizeF& size);
VectorPath ellipsePath(const QSizeF& size);

} // namespace FigImport
