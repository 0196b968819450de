#pragma once

#include "core/geometry/Drawable.h"
#include "core/model/Layer.h"

#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QSet>
#include <QTransform>

#include <optional>
#include <utility>
#include <vector>

// Composition: where layers sit and what shapes they draw.
//
// A layer's own space is its frame's box, (0, 0, width, height). Its transform
// to the parent's space turns that box about the box's centre: flips first,
// then skew, then rotation, then it moves to the frame's origin. A positive
// rotation turns the layer counter-clockwise on screen (y down); skewX slants
// vertical edges (x grows by tan(skewX) per unit of y below the centre), skewY
// slants horizontal ones. A layer's transform to the page is its own followed
// by its parent's, and so on up to the top level.
//
// Pure functions of their arguments; safe on any thread while a QGuiApplication
// exists (text layout needs one).
namespace Compose {

// Layer space to parent space. Always invertible for finite, non-degenerate skews.
QTransform transform(const Layer& layer);

// The outline a path layer or combined shape draws, in layer space: corners
// rounded with the layer's radius, per-point radii and corner style; a combined
// shape's members combined bottom up by their boolean operations
// (CombinedShape). None for groups, text and pictures. The fill rule is the
// layer's winding rule for paths and odd-even for combined shapes.
std::optional<QPainterPath> resolvedPath(const Layer& layer);

// The filled shape of any layer in layer space, for masks, combining and
// conversion: the resolved path of paths and combined shapes, the glyph outlines
// of text, the (distorted) box of a picture, and the union of a group's visible
// children. Hidden layers count too when asked directly.
QPainterPath outline(const Layer& layer);

// The page-space box of what a layer shows when its parent's transform is
// `base`: a group's visible children (clipped by clipping masks and by an
// artboard that clips its content), a shape's outline, the box of text and
// pictures. A null rectangle when nothing is shown.
QRectF visibleBounds(const Layer& layer, const QTransform& base = {});
// visibleBounds(group, base) with the bounds of the points of its children that are plain
// paths held from versions of them sharing their points: `childPathBounds` one a child,
// none where not held (and then measured).
QRectF visibleBounds(const Layer& layer, const QTransform& base, const std::vector<std::optional<QRectF>>& childPathBounds);

// What visibleBounds(layer, base) gives for a plain path (no rounded corners) that its
// transform only moves, from the bounds of its points (`layer.kind.path.bounds()`):
// `pathBounds` when given (held from a version of the layer that shares its points),
// else measured and kept there. None for any other layer, and for a path turned, scaled
// or skewed.
std::optional<QRectF> movedPathBounds(const Layer& layer, const QTransform& base, std::optional<QRectF>& pathBounds);

// The skew (x, y in degrees, each within -85 to 85) that puts the handle of a
// side (0 top, 1 right, 2 bottom, 3 left) at `point`, a point of the layer's
// space without its skew. Moving the top or bottom handle sets the x skew,
// the left or right handle the y skew; the other value stays the layer's.
std::pair<double, double> skew(int side, QPointF point, const Layer& layer);

// The frame that keeps the layer's transform when its content, drawn in its
// current layer space, gets `localBounds` as its new box: the path stays where
// it was drawn once it is moved by minus the bounds' origin.
QRectF reframed(const Layer& layer, const QRectF& localBounds);

// The layers (and their subtrees) as drawables in drawing order, bottom first,
// with `base` as the transform of the space the layers sit in. Hidden layers are
// skipped with their subtrees. The layers whose ids are in `adjusting`, with
// their subtrees, are drawn with `live` applied in page space after their own
// transform (a gesture in progress).
QList<Drawable> flatten(const LayerList& layers, const QTransform& base = {}, const QSet<QString>& adjusting = {},
                        const QTransform& live = {});

// The drawables of a page's layers, kept with what lets a later version of the same
// list be flattened again only where its layers changed.
struct Flattened {
    QList<Drawable> drawables;
    std::vector<int> starts; // where each layer's drawables begin, then the end
    LayerList layers;        // the list they were made from
    bool masked = false;     // a layer is a mask, which clips the layers above it
    // The ranges [first, end) of `drawables` made by the call that returned this; the
    // others are shared with the earlier flattening.
    std::vector<std::pair<int, int>> fresh;
    // Notes [at, end) as made by this call, joined to the range before when they meet.
    void markFresh(int at, int end)
    {
        if (at == end)
            return;
        if (!fresh.empty() && fresh.back().second == at)
            fresh.back().second = end;
        else
            fresh.push_back({at, end});
    }
    // Set when every layer only moved since the earlier flattening, all by this page-space
    // offset, and its drawables were carried along: the drawing is the earlier one moved.
    std::optional<QPointF> movedBy;
};

// As flatten(layers), page space, nothing adjusted.
Flattened flattenTracked(const LayerList& layers);
// The same as flattenTracked(layers), made from `before` (of an earlier version of the
// list) by flattening again only the layers whose storage is not shared with it.
Flattened reflatten(Flattened before, const LayerList& layers);
// reflatten(before, layers) when every layer of `layers` not shared with `before` is one
// of it only moved (its frame's origin changed, nothing else): the drawables from before
// (taken from it), each moved layer's carried by its offset, no outline made again. None,
// and `before` left as it was, otherwise, and when a mask in the list moved with only
// some of the layers above it.
std::optional<Flattened> moved(Flattened& before, const LayerList& layers);
// How many layers reflatten(before, layers) flattens again (those the layers it flattens
// hold counted with them), or drawables it lets go when it flattens the list whole,
// counted up to `enough`: less only when it is that few.
qsizetype reflattenWork(const Flattened& before, const LayerList& layers, qsizetype enough);
// How many layers `layers` holds, with everything inside them, counted up to `enough`.
qsizetype countUpTo(const LayerList& layers, qsizetype enough);

} // namespace Compose
