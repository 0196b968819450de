#pragma once

#include <2geom/pathvector.h>

#include <vector>

// Winding numbers of many points against one set of closed paths, without
// visiting every curve for every point: curves are filed in horizontal bands
// by their vertical extent, and a point only consults the curves of its band.
// Holds pointers to the curves, which must outlive the index. Read-only after
// construction, so one index may serve several threads.
class WindingIndex {
public:
    struct Entry {
        const Geom::Curve* curve;
        Geom::Rect bounds; // at least the curve's own bounds
    };

    // The curves of a set of closed paths with their bounds (those without
    // height may be left out: they wind nothing).
    explicit WindingIndex(std::vector<Entry> curves);

    // The sum of the winding numbers of all paths around `p` (counter-clockwise
    // in a y-up frame counts +1), as Geom::PathVector::winding gives it.
    int winding(const Geom::Point& p) const;

private:
    void fileInBands();
    int bandOf(double y) const;

    std::vector<Entry> m_entries;
    int m_bandCount = 0;
    std::vector<int> m_bandStart; // band b holds m_filed[m_bandStart[b] .. m_bandStart[b + 1])
    std::vector<int> m_filed;
    double m_top = 0;
    double m_bandHeight = 1;
};
