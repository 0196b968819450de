#pragma once

#include <QPainterPath>
#include <QPointF>

#include <string_view>
#include <vector>

namespace svg {

// Path geometry in user units, every segment a line or a cubic curve:
// quadratic curves are raised to cubics and elliptical arcs are split into
// cubics of at most a quarter turn each.
struct PathData {
    struct Segment {
        QPointF c1;   // first control point (equals the start for a line)
        QPointF c2;   // second control point (equals `end` for a line)
        QPointF end;
        bool curve = false;
    };
    struct Subpath {
        QPointF start;
        std::vector<Segment> segments;
        bool closed = false;
    };

    std::vector<Subpath> subpaths;
    // True when the text held an error; geometry up to the error is kept.
    bool malformed = false;
    // True when the command limit cut the path short.
    bool truncated = false;

    bool isEmpty() const { return subpaths.empty(); }
    size_t segmentCount() const;
    QPainterPath toPainterPath() const;
    // Starts a subpath at `point`; `lineTo` adds a line to the last one.
    void moveTo(QPointF point, bool closed = false);
    void lineTo(QPointF point);
};

// Reads the "d" attribute grammar: every command, absolute and relative,
// implicit repeats, arcs with out-of-range radii scaled up as the SVG rules
// say. Stops at the first error and keeps what came before. `maxSegments`
// bounds the work done on a hostile path.
PathData parsePathData(std::string_view text, size_t maxSegments);

// Reads a "points" list (polyline, polygon); an odd trailing number is dropped.
PathData parsePoints(std::string_view text, bool closed, size_t maxSegments);

// Appends the cubic segments of an SVG elliptical arc from `from` to `to`.
// Zero radii give a straight line; coincident end points give nothing.
void appendArc(std::vector<PathData::Segment>& out, QPointF from, double rx, double ry, double angleDegrees,
               bool largeArc, bool sweep, QPointF to);

} // namespace svg
