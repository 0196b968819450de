#include "core/formats/svg/SvgContext.h"

#include <cmath>

namespace svg {

Color mixedColor(const Color& a, const Color& b, double f)
{
    return {a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f, a.blue + (b.blue - a.blue) * f,
            a.alpha + (b.alpha - a.alpha) * f};
}

namespace {

// The colour at `local` (0 to 1) of a run whose stops start at 0 and end at 1, in order.
Color colourAt(const QList<Gradient::Stop>& run, double local)
{
    for (qsizetype i = 1; i < run.size(); ++i) {
        if (local <= run[i].position) {
            const double span = run[i].position - run[i - 1].position;
            return span > 0 ? mixedColor(run[i - 1].color, run[i].color, (local - run[i - 1].position) / span)
                            : run[i].color;
        }
    }
    return run.back().color;
}

} // namespace

QList<Gradient::Stop> spreadStops(const QList<Gradient::Stop>& stops, Spread spread, double t0, double t1)
{
    if (stops.isEmpty() || !(t1 > t0) || !std::isfinite(t0) || !std::isfinite(t1))
        return {};
    const double first = std::floor(t0);
    const double last = std::ceil(t1);
    if (spread != Spread::Pad && (last - first > kMaxGradientPeriods || (last - first) * stops.size() > kMaxGradientStops))
        return {};
    // One run from 0 to 1, the end colours made explicit so every period repeats all of it.
    QList<Gradient::Stop> run = stops;
    if (run.front().position > 0)
        run.prepend({0, run.front().color});
    if (run.back().position < 1)
        run.append({1, run.back().color});
    QList<Gradient::Stop> reflected;
    for (auto it = run.crbegin(); it != run.crend(); ++it)
        reflected.append({1 - it->position, it->color});

    // The run drawn in period k: the run itself, mirrored in odd periods when reflecting;
    // padding draws it only once.
    auto periodRun = [&](double k) -> const QList<Gradient::Stop>* {
        if (spread == Spread::Pad && k != 0)
            return nullptr;
        return spread == Spread::Reflect && std::fmod(std::abs(k), 2) == 1 ? &reflected : &run;
    };
    // The colour at t; at a period's edge `fromBelow` takes the end of the period below.
    auto colourAtT = [&](double t, bool fromBelow) {
        if (spread == Spread::Pad)
            return colourAt(run, std::clamp(t, 0.0, 1.0));
        double k = std::floor(t);
        if (fromBelow && k == t)
            k -= 1;
        return colourAt(*periodRun(k), t - k);
    };

    QList<Gradient::Stop> out;
    auto emit = [&](double t, const Color& color) { out.append({(t - t0) / (t1 - t0), color}); };
    emit(t0, colourAtT(t0, false));
    for (double k = first; k < last; ++k) {
        const QList<Gradient::Stop>* inPeriod = periodRun(k);
        if (!inPeriod)
            continue;
        for (const Gradient::Stop& stop : *inPeriod) {
            const double t = k + stop.position;
            if (t > t0 && t < t1)
                emit(t, stop.color);
        }
    }
    emit(t1, colourAtT(t1, true));
    return out;
}

} // namespace svg
