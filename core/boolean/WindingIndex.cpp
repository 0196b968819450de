#include "core/boolean/WindingIndex.h"

#include <algorithm>
#include <cmath>

WindingIndex::WindingIndex(std::vector<Entry> curves) : m_entries(std::move(curves))
{
    std::erase_if(m_entries, [](const Entry& e) { return !(e.bounds.height() > 0); });
    fileInBands();
}

void WindingIndex::fileInBands()
{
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
    m_bandCount = bandCount;
    // Bands are slices of one list: count each band's curves, then file them.
    m_bandStart.assign(size_t(bandCount) + 1, 0);
    for (const Entry& e : m_entries) {
        for (int band = bandOf(e.bounds.top()), last = bandOf(e.bounds.bottom()); band <= last; ++band)
            ++m_bandStart[size_t(band) + 1];
    }
    for (size_t band = 0; band < size_t(bandCount); ++band)
        m_bandStart[band + 1] += m_bandStart[band];
    m_filed.resize(m_bandStart.back());
    std::vector<int> next(m_bandStart.begin(), m_bandStart.end() - 1);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        for (int band = bandOf(e.bounds.top()), last = bandOf(e.bounds.bottom()); band <= last; ++band)
            m_filed[size_t(next[size_t(band)]++)] = int(i);
    }
}

int WindingIndex::bandOf(double y) const
{
    const double band = std::floor((y - m_top) / m_bandHeight);
    return int(std::clamp(band, 0.0, double(m_bandCount - 1)));
}

int WindingIndex::winding(const Geom::Point& p) const
{
    if (m_bandCount == 0)
        return 0;
    int wind = 0;
    // The ray runs towards +x. A curve's box counts its top edge and not its
    // bottom one, so a ray through a joint is counted once.
    const int band = bandOf(p.y());
    for (int k = m_bandStart[size_t(band)]; k < m_bandStart[size_t(band) + 1]; ++k) {
        const Entry& e = m_entries[size_t(m_filed[size_t(k)])];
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
