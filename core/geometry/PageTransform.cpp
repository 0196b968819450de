#include "core/geometry/Compose.h"
#include "core/geometry/PageSpace.h"
#include "core/render/Parallel.h"
#include "core/render/text/TextOutline.h"

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

bool usable(double factor)
{
    return std::isfinite(factor) && factor > 0;
}

// The layer redrawn so that it shows as its own transform followed by `change` (a
// parent-space map): a new frame, rotation and horizontal skew, its flips kept and its
// content stretched to the new size. So a turned or skewed layer scaled along the page's
// axes keeps the shape the live preview showed and its fixed side where it was. False,
// and the layer untouched, when that shape needs a skew past the composition's limit or
// a mirror. Changed in place: thousands are reshaped at once, and a copy each counts.
bool reshape(Layer& layer, const QTransform& change)
{
    const double w = layer.frame.width();
    const double h = layer.frame.height();
    if (!(w > 0 && h > 0))
        return false;
    const QTransform target = Compose::transform(layer) * change;
    // The linear part as columns (images of the box's x and y axes), flips taken out.
    const double fx = layer.flippedHorizontally ? -1 : 1;
    const double fy = layer.flippedVertically ? -1 : 1;
    const QPointF c1(target.m11() * fx, target.m12() * fx);
    const QPointF c2(target.m21() * fy, target.m22() * fy);
    // Rotation times an upper triangle: stretch along x, skew, stretch along y.
    const double sx = std::hypot(c1.x(), c1.y());
    if (!(sx > 0))
        return false;
    const QPointF q1 = c1 / sx;
    const QPointF q2(-q1.y(), q1.x());
    const double shear = q1.x() * c2.x() + q1.y() * c2.y();
    const double sy = q2.x() * c2.x() + q2.y() * c2.y();
    if (!(sy > 0) || !std::isfinite(shear))
        return false;
    double skew = qRadiansToDegrees(std::atan(shear / sy));
    if (std::abs(skew) > 85)
        return false;
    if (std::abs(skew) < 1e-9)
        skew = 0;
    const double turned = -qRadiansToDegrees(std::atan2(q1.y(), q1.x()));
    double rotation = layer.rotation + std::remainder(turned - layer.rotation, 360.0);
    if (std::abs(rotation - layer.rotation) < 1e-9)
        rotation = layer.rotation;
    const QPointF centre = target.map(QPointF(w / 2, h / 2));
    const QSizeF size(w * sx, h * sy);
    layer.resize(size);
    layer.frame = QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
    layer.rotation = rotation;
    if (skew != layer.skewX || layer.skewY != 0) {
        layer.skewX = skew;
        layer.skewY = 0;
    }
    // Text scaled alike both ways grows its type; otherwise it rewraps.
    if (layer.kind.isText() && skew == 0 && std::abs(sx - sy) < 1e-9) {
        TextRun& run = layer.kind.text;
        run.size *= sx;
        run.kern *= sx;
        run.lineSpacing *= sx;
        run.paragraphSpacing *= sx;
        if (run.arc)
            run.arc->radius *= sx;
    }
    return true;
}

// The top-left corner of an upright box (no turn or slant, in an upright parent) scaled
// by (sx, sy) about the parent-space point `anchor` to `size`. A side lying on the anchor,
// and the sides along an axis not scaled, stay exactly where they were: the general
// composition would move them by a rounding error (270 would come back 269.99999999999994).
QPointF uprightOrigin(const QRectF& box, QPointF anchor, double sx, double sy, const QSizeF& size)
{
    const auto onAnchor = [](double side, double fixed) {
        return std::abs(side - fixed) <= 1e-9 * std::max({1.0, std::abs(side), std::abs(fixed)});
    };
    const auto start = [&](double low, double high, double fixed, double factor, double length) {
        if (factor == 1 || onAnchor(low, fixed))
            return low;
        if (onAnchor(high, fixed))
            return high - length;
        return fixed + (low - fixed) * factor;
    };
    return {start(box.left(), box.right(), anchor.x(), sx, size.width()),
            start(box.top(), box.bottom(), anchor.y(), sy, size.height())};
}

} // namespace

namespace {

// Changes the outermost listed layers (those inside no other listed layer) each in its
// parent's space, in one walk of the page: `change` gets the layer and its parent's map to
// the page and back, and answers which facts recorded about the layer (LayerList::Mark)
// still hold. The layers of one list change in one pass; lists holding none of them stay
// shared with the page as it was, and a group whose children changed takes the place of
// the old one with the same ids. A listed layer whose parent's map cannot be undone is
// left alone. True when any layer changed. From `parallelFrom` layers in one list, their
// copies are made, changed and compared on the thread pool (`change` must be safe to run
// concurrently), and the list only takes in the changed ones; a long list is looked up in
// `listed` on the pool too (it must be safe to call concurrently).
using Change = std::function<quint8(Layer&, const QTransform& toPage, const QTransform& back)>;
using Listed = std::function<bool(const QString& id)>;

// Reshaping a path layer rewrites all its points: a resize of 60,000 paths took half a
// second on one thread.
constexpr size_t parallelFrom = 256;

// Which layers of the list are listed, one byte each: looking thousands of ids up (in a
// table that no cache holds) is shared out over the pool, in runs.
std::vector<char> listedIn(const LayerList& layers, const Listed& listed)
{
    constexpr int run = 1024;
    const int count = layers.size();
    std::vector<char> found(size_t(count), 0);
    const auto look = [&](int from) {
        for (int i = from; i < std::min(count, from + run); ++i)
            found[size_t(i)] = listed(layers.at(i).id) ? 1 : 0;
    };
    if (count >= int(parallelFrom) * 4)
        parallelFor((count + run - 1) / run, [&](int k) { look(k * run); });
    else
        look(0);
    return found;
}

bool changeOutermost(LayerList& layers, const QTransform& toPage, const Listed& listed, const Change& change)
{
    bool any = false;
    std::vector<int> here;
    const std::vector<char> isListed = listedIn(std::as_const(layers), listed);
    for (int i = 0; i < layers.size(); ++i) {
        const Layer& layer = std::as_const(layers).at(i);
        if (isListed[size_t(i)] != 0) {
            here.push_back(i);
        } else if (layer.kind.hasChildren()) {
            LayerList children = layer.kind.children;
            if (changeOutermost(children, Compose::transform(layer) * toPage, listed, change)) {
                Layer value = layer;
                value.kind.children = std::move(children);
                layers.replace(i, std::move(value));
                any = true;
            }
        }
    }
    bool invertible = false;
    const QTransform back = toPage.inverted(&invertible);
    if (here.empty() || !invertible)
        return any;
    const auto changeOne = [&](Layer& layer) { return change(layer, toPage, back); };
    if (here.size() < parallelFrom)
        return layers.updateEach(here, changeOne) || any;
    return layers.updateEach(here, changeOne, parallelFor) || any;
}

} // namespace

namespace {

void scaleListed(LayerList& layers, const Listed& listed, QPointF anchor, double sx, double sy,
                 const QHash<QString, QRectF>& frames)
{
    if (!usable(sx) || !usable(sy) || !std::isfinite(anchor.x()) || !std::isfinite(anchor.y()))
        return;
    const QTransform about = QTransform::fromTranslate(-anchor.x(), -anchor.y()) * QTransform::fromScale(sx, sy)
        * QTransform::fromTranslate(anchor.x(), anchor.y());
    changeOutermost(layers, QTransform(), listed, [&](Layer& layer, const QTransform& toPage, const QTransform& back) {
        const auto recorded = frames.constFind(layer.id);
        if (recorded == frames.constEnd())
            return quint8(0);
        const QTransform inParent = toPage * about * back;
        const QPointF a = back.map(anchor);
        const QRectF f = *recorded;
        // The layer is reshaped from its recorded frame, in place.
        layer.resize(f.size());
        layer.frame = f;
        const bool upright = layer.rotation == 0 && layer.skewX == 0 && layer.skewY == 0
            && inParent.type() <= QTransform::TxScale;
        if (reshape(layer, inParent)) {
            if (upright)
                layer.frame.moveTopLeft(uprightOrigin(f, a, inParent.m11(), inParent.m22(), layer.frame.size()));
            return Page::marksFoundIn(layer);
        }
        // A shape that cannot be shown exactly keeps its turn and stretches in its own axes.
        layer.resize(QSizeF(f.width() * sx, f.height() * sy));
        layer.frame.moveTopLeft(uprightOrigin(f, a, sx, sy, layer.frame.size()));
        return Page::marksFoundIn(layer);
    });
}

} // namespace

void Page::scale(const QStringList& ids, QPointF anchor, double sx, double sy, const QHash<QString, QRectF>& frames)
{
    const QSet<QString> listed(ids.begin(), ids.end());
    scaleListed(layers, [&listed](const QString& id) { return listed.contains(id); }, anchor, sx, sy, frames);
}

void Page::scale(QPointF anchor, double sx, double sy, const QHash<QString, QRectF>& frames)
{
    scaleListed(layers, [&frames](const QString& id) { return frames.contains(id); }, anchor, sx, sy, frames);
}

namespace {

void rotateListed(LayerList& layers, const Listed& listed, QPointF centre, double degrees,
                  const QHash<QString, double>& angles, const QHash<QString, QRectF>& frames)
{
    if (!std::isfinite(degrees) || degrees == 0 || !std::isfinite(centre.x()) || !std::isfinite(centre.y()))
        return;
    changeOutermost(layers, QTransform(), listed, [&](Layer& layer, const QTransform&, const QTransform& back) {
        const auto angle = angles.constFind(layer.id);
        const auto recorded = frames.constFind(layer.id);
        if (angle == angles.constEnd() || recorded == frames.constEnd())
            return quint8(0);
        // In a mirrored parent a turn that shows counter-clockwise is clockwise inside it.
        const double turn = back.determinant() < 0 ? -degrees : degrees;
        const QPointF c = back.map(centre);
        const QTransform about = QTransform::fromTranslate(-c.x(), -c.y()) * QTransform().rotate(-turn)
            * QTransform::fromTranslate(c.x(), c.y());
        layer.rotation = std::fmod(*angle + turn, 360.0);
        layer.frame = *recorded;
        layer.frame.moveCenter(about.map(recorded->center()));
        return Page::marksFoundIn(layer);
    });
}

} // namespace

void Page::rotate(const QStringList& ids, QPointF centre, double degrees, const QHash<QString, double>& angles,
                  const QHash<QString, QRectF>& frames)
{
    const QSet<QString> listed(ids.begin(), ids.end());
    rotateListed(layers, [&listed](const QString& id) { return listed.contains(id); }, centre, degrees, angles, frames);
}

void Page::rotate(QPointF centre, double degrees, const QHash<QString, double>& angles,
                  const QHash<QString, QRectF>& frames)
{
    rotateListed(layers, [&angles](const QString& id) { return angles.contains(id); }, centre, degrees, angles, frames);
}
