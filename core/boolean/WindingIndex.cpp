#include "core/boolean/WindingIndex.h"

#include <algorithm>
#include <cmath>

WindingIndex::WindingIndex(const Geom::PathVector& paths)
{
    for (const Geom::Path& path : paths) {
        for (auto it = path.begin(); it != path.end_closed(); ++it) {
            const Geom::Rect bounds = it->boundsFast();
            if (bounds.height() > 0)
                m_entries.push_back({&*it, bounds});
        }
    }
    if (m_entries.empty())
        return;
    double top = m_entries.front().bounds.top(), bottom = m_entries.front().bounds.bottom();
    for (const Entry& e : m_entries) {
        top = std::min(top, e.bounds.top());
        bottom = std::max(bottom, e.bounds.bottom());
    }
    const int bandCount = std::clamp(int(m_entries.size() / 4), 1, 4096);
    m_top = top;
    m_bandHeight = std::max((bottom - top) / bandCount, 1e-12);
    m_bands.resize(size_t(bandCount));
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const int first = bandOf(m_entries[i].bounds.top()), last = bandOf(m_entries[i].bounds.bottom());
        for (int band = first; band <= last; ++band)
            m_bands[size_t(band)].push_back(int(i));
    }
}

int WindingIndex::bandOf(double y) const
{
    const double band = std::floor((y - m_top) / m_bandHeight);
    return int(std::clamp(band, 0.0, double(m_bands.size() - 1)));
}

int WindingIndex::winding(const Geom::Point& p) const
{
    if (m_bands.empty())
        return 0;
    int wind = 0;
    // The ray runs towards +x. A curve's box counts its top edge and not its
    // bottom one, so a ray through a joint is counted once.
    for (int index : m_bands[size_t(bandOf(p.y()))]) {
        const Entry& e = m_entries[size_t(index)];
        if (p.x() > e.bounds.right() || !Geom::Interval(e.bounds[Geom::Y]).lowerContains(p.y()))
            continue;
        if (p.x() < e.bounds.left()) {
            // Left of the whole box: the curve counts like the chord between its ends.
            const Geom::Point from = e.curve->initialPoint(), to = e.curve->finalPoint();
            if (Geom::Interval(from.y(), to.y()).lowerContains(p.y()))
                wind += from.y() < to.y() ? 1 : from.y() > to.y() ? -1 : 0;
        } else {
            wind += e.curve->winding(p);
        }
    }
    return wind;
}
