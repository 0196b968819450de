#pragma once

#include <2geom/pathvector.h>

#include <vector>

// Winding numbers of many points against one set of closed paths, without
// visiting every curve for every point: curves are filed in horizontal bands
// by their vertical extent, and a point only consults the curves of its band.
// Holds pointers into `paths`, which must outlive the index. Read-only after
// construction, so one index may serve several threads.
class WindingIndex {
public:
    explicit WindingIndex(const Geom::PathVector& paths);

    // The sum of the winding numbers of all paths around `p` (counter-clockwise
    // in a y-up frame counts +1), as Geom::PathVector::winding gives it.
    int winding(const Geom::Point& p) const;

private:
    struct Entry {
        const Geom::Curve* curve;
        Geom::Rect bounds;
    };

    int bandOf(double y) const;

    std::vector<Entry> m_entries;
    std::vector<std::vector<int>> m_bands;
    double m_top = 0;
    double m_bandHeight = 1;
};
