#include "core/model/Page.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool finite(double value)
{
    return std::isfinite(value);
}

// Sets a value that is not finite to its neutral value; reports whether it did.
bool neutralise(double& value, double neutral)
{
    if (finite(value))
        return false;
    value = neutral;
    return true;
}

// A group that hugs its children takes its size from them: clamping it would only have
// the next refit widen it again.
bool repairFrame(QRectF& frame, bool sizeFromChildren)
{
    double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    bool changed = neutralise(x, 0) | neutralise(y, 0) | neutralise(w, 1) | neutralise(h, 1);
    if (w < 0) {
        x += w;
        w = -w;
        changed = true;
    }
    if (h < 0) {
        y += h;
        h = -h;
        changed = true;
    }
    const double limit = Page::maxCoordinate;
    auto clampTo = [&](double& v, double low, double high) {
        if (v < low || v > high) {
            v = std::clamp(v, low, high);
            changed = true;
        }
    };
    clampTo(x, -limit, limit);
    clampTo(y, -limit, limit);
    const double sizeLimit = sizeFromChildren ? INFINITY : limit;
    clampTo(w, 0, sizeLimit);
    clampTo(h, 0, sizeLimit);
    if (changed)
        frame = QRectF(x, y, w, h);
    return changed;
}

bool repairPoint(QPointF& point, QPointF fallback)
{
    if (finite(point.x()) && finite(point.y()))
        return false;
    point = fallback;
    return true;
}

bool isFinite(QPointF p)
{
    return finite(p.x()) && finite(p.y());
}

bool finitePath(const VectorPath& path)
{
    const auto& points = std::as_const(path.points);
    return std::all_of(points.begin(), points.end(), [](const VectorPoint& p) {
        return isFinite(p.anchor) && isFinite(p.outHandle) && isFinite(p.inHandle);
    });
}

bool repairPath(VectorPath& path)
{
    if (finitePath(path))
        return false;
    bool changed = false;
    for (VectorPoint& p : path.points) {
        changed |= repairPoint(p.anchor, QPointF(0, 0));
        changed |= repairPoint(p.outHandle, p.anchor);
        changed |= repairPoint(p.inHandle, p.anchor);
    }
    return changed;
}

// Repairs the layer itself (not its children); reports whether anything changed.
bool repairOwn(Layer& layer)
{
    bool changed = repairFrame(layer.frame, Page::hugsItsChildren(layer));
    changed |= neutralise(layer.rotation, 0) | neutralise(layer.skewX, 0) | neutralise(layer.skewY, 0);
    changed |= neutralise(layer.cornerRadius, 0) | neutralise(layer.brightness, 0);
    changed |= neutralise(layer.contrast, 1) | neutralise(layer.saturation, 1) | neutralise(layer.opacity, 1);
    if (layer.opacity < 0 || layer.opacity > 1) {
        layer.opacity = std::clamp(layer.opacity, 0.0, 1.0);
        changed = true;
    }
    if (layer.kind.isPath())
        changed |= repairPath(layer.kind.path);
    return changed;
}

// Whether repairOwn would change the layer, found without a copy of it: every stored
// layer a change handed out anew is looked at after each change.
bool needsRepair(const Layer& layer)
{
    const auto within = [](double value, double low, double high) { return value >= low && value <= high; };
    const double limit = Page::maxCoordinate;
    const double sizeLimit = Page::hugsItsChildren(layer) ? std::numeric_limits<double>::max() : limit;
    const QRectF& frame = layer.frame;
    if (!within(frame.x(), -limit, limit) || !within(frame.y(), -limit, limit) || !within(frame.width(), 0, sizeLimit)
        || !within(frame.height(), 0, sizeLimit) || !within(layer.opacity, 0, 1))
        return true;
    for (const double value : {layer.rotation, layer.skewX, layer.skewY, layer.cornerRadius, layer.brightness,
                               layer.contrast, layer.saturation}) {
        if (!finite(value))
            return true;
    }
    return layer.kind.isPath() && !finitePath(layer.kind.path);
}

std::optional<LayerList> repaired(const LayerList& list, QStringList& names)
{
    std::optional<LayerList> changed;
    for (int i : list.mayLack(LayerList::Mark::SoundGeometry)) {
        // A stored layer found sound once stays sound until it changes.
        if (list.hasMark(i, LayerList::Mark::SoundGeometry))
            continue;
        const Layer& layer = list.at(i);
        const bool own = needsRepair(layer);
        if (own)
            names.append(layer.name);
        std::optional<LayerList> children = repaired(layer.kind.children, names);
        if (!own && !children) {
            list.setMark(i, LayerList::Mark::SoundGeometry);
            continue;
        }
        if (!changed)
            changed = list;
        Layer& target = (*changed)[i];
        if (own)
            repairOwn(target);
        if (children)
            target.kind.children = std::move(*children);
    }
    if (!changed)
        list.setMarkThroughout(LayerList::Mark::SoundGeometry);
    return changed;
}

} // namespace

Page::Repair Page::repairingGeometry() const
{
    Repair repair{*this, {}};
    if (auto changed = repaired(layers, repair.repaired))
        repair.page.layers = std::move(*changed);
    return repair;
}

Page::Repair Page::settled() const
{
    Repair result{huggingGroups(), {}};
    // Repairing moves or sizes layers, which the groups around them then refit to; a group
    // origin a refit moves past the limit is clamped. Each round settles a level more, so
    // a handful suffices; the bound only guards against a case not foreseen.
    for (int round = 0; round < 8; ++round) {
        Repair repair = result.page.repairingGeometry();
        if (repair.repaired.isEmpty())
            break;
        // A later round mostly repairs a layer an earlier one named already.
        const QStringList earlier = result.repaired;
        for (const QString& name : std::as_const(repair.repaired)) {
            if (!earlier.contains(name))
                result.repaired.append(name);
        }
        result.page = repair.page.huggingGroups();
    }
    return result;
}

quint8 Page::marksKeptByMove(const Layer& moved)
{
    const QPointF origin = moved.frame.topLeft();
    // Written so that an origin that is not a number fails too.
    const bool sound = std::abs(origin.x()) <= maxCoordinate && std::abs(origin.y()) <= maxCoordinate;
    return quint8(LayerList::Mark::HugsChildren) | (sound ? quint8(LayerList::Mark::SoundGeometry) : quint8(0));
}

namespace {

bool soundThroughout(const Layer& layer)
{
    if (needsRepair(layer))
        return false;
    const LayerList& children = layer.kind.children;
    return std::all_of(children.begin(), children.end(), soundThroughout);
}

} // namespace

quint8 Page::marksFoundIn(const Layer& layer)
{
    const quint8 sound = soundThroughout(layer) ? quint8(LayerList::Mark::SoundGeometry) : quint8(0);
    const quint8 hugs = layer.kind.hasChildren() ? quint8(0) : quint8(LayerList::Mark::HugsChildren);
    return sound | hugs;
}
