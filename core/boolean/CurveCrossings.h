#pragma once

#include <2geom/curve.h>
#include <2geom/pathvector.h>

#include <array>
#include <vector>

// Where the curves of a set of closed paths cross or touch each other, for
// Regions. Only core/boolean includes this header.
//
// Candidate pairs come from a sweep over the curves' boxes; pairs that
// provably meet nowhere but at a shared joint (neighbours along a smooth or
// gently turning path) and curves that provably cannot cross themselves skip
// lib2geom's exact tests, which are the expensive part.
namespace CurveCrossings {

// Curve times this close to an end count as the end itself.
constexpr double endSlack = 1e-6;

struct Cut {
    double t;
    Geom::Point point;
};

struct SourceCurve {
    const Geom::Curve* curve;
    std::size_t path;
    std::size_t index; // position in its path, degenerate curves left out
    std::size_t count; // curves in its path
    Geom::Rect bounds;
    // Control points of lines and Béziers up to cubics (count 0 for others).
    std::array<Geom::Point, 4> control{};
    int controlCount = 0;
    std::vector<Cut> cuts;
    // Another curve meets this one's start or end (a crossing through a
    // joint, an end lying on another curve, the same outline drawn twice).
    bool startTouched = false;
    bool endTouched = false;
};

// The non-degenerate curves of `paths`, path by path in order.
std::vector<SourceCurve> collect(const Geom::PathVector& paths);

// Records every crossing and touch among `curves` (ends closer than
// `tolerance` to a curve count as lying on it) as cuts and touched ends.
void find(std::vector<SourceCurve>& curves, double tolerance);

} // namespace CurveCrossings
