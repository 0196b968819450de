#pragma once

#include "core/model/Layer.h"

#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>

#include <memory>
#include <optional>

struct TextLayout; // core/render/text/TextOutline.h

// One thing to draw, made by Compose::flatten from a layer of the page. A page
// flattens into a list of drawables in drawing order, bottom first; the renderer
// paints them one after another and hit testing walks them top down.
//
// Spaces: "layer space" is the layer's own box, origin at its frame's top-left
// corner, (0, 0, width, height); "page space" is page units, y down. `transform`
// maps layer space to page space (every ancestor's transform and a live gesture
// transform included), so the renderer can draw in layer space with
// `painter.setTransform(transform * pageToDevice)`.
//
// What a drawable shows, by `role`:
// - Shape: a path layer or a combined shape. `path` is the resolved outline in
//   layer space (corners rounded, children combined; fill rule set on the path)
//   and `outline()` the same in page space, made when asked for. Paint it with the layer's fills
//   (gradients in unit coordinates of `layerBox`), then its borders (position
//   and dash as stored; an inside border is clipped to the outline, an outside
//   one to its complement), under its shadows.
// - Text: `textLayout` holds the glyph outlines (and for straight text the
//   positioned glyph runs) in layer space; fill them with the layer's fills.
//   The run it came from is the layer's own (`layer().kind.text`).
// - Picture: `pictureKey` names the picture in the document's pictures. It is
//   drawn into `layerBox` (after the layer's crop), warped onto `distortion`
//   when that is present (a quad in layer space; QTransform::quadToQuad maps the
//   box onto it), with the layer's adjustments and erase strokes.
// - Artboard: the board's background. Fill `layerBox` with the layer's
//   `artboardColor` when there is one (exports honour `includeFillInExport`).
//   No outline: a board is hit through its label, not its area, and `skip` is set.
//
// Common to all: `opacity` is the layer's opacity times that of its ancestors
// not listed in `groups`. A translucent group that shows more than one drawable
// is listed in `groups` of each of them instead: the renderer paints that run of
// drawables as one piece and lays the piece down at the group's opacity, so the
// members do not show through each other (a group with a single drawable just
// multiplies its opacity into it). `clip`, when present, is the page-space
// shape every pixel must lie in (clipping masks below the layer, artboards that
// clip their content, intersected); `bounds` is the page-space box of
// everything the drawable may paint (borders, shadows and blur included), for
// culling.
//
// Drawables are plain values and safe to hand to other threads. The layer is
// shared with the page (children included), so a combined shape's members stay
// readable and a large page's drawables cost little beside it.
struct Drawable {
    enum class Role { Shape, Text, Picture, Artboard };

    Role role = Role::Shape;
    QTransform transform; // layer space to page space
    QRectF layerBox;      // (0, 0, width, height) of the layer's frame

    std::optional<QPainterPath> path; // Shape: outline in layer space
    std::optional<QPainterPath> clip; // page space; none = unclipped

    std::shared_ptr<const TextLayout> textLayout; // Text: laid out at the frame's width

    std::optional<QString> pictureKey;
    std::optional<QPolygonF> distortion; // Picture: the four warped corners in layer space

    double opacity = 1;
    // A translucent group this drawable is composited within; a group's drawables
    // follow each other in the list.
    struct GroupLayer {
        QString id;         // the group layer's id
        double opacity = 1; // between 0 and 1, exclusive
    };
    QList<GroupLayer> groups; // outermost first; empty outside translucent groups
    QRectF bounds; // page space, for culling
    bool skip = false; // passed over by "Layers Here" and similar pickers

    // The layer this was made from: the page's own, shared rather than copied (a
    // page copies a shared layer before changing it, so this one stays as it was).
    const Layer& layer() const { return *m_layer; }
    void setLayer(std::shared_ptr<const Layer> layer) { m_layer = std::move(layer); }
    void setLayer(Layer layer) { m_layer = std::make_shared<const Layer>(std::move(layer)); }

    const QString& id() const { return m_layer->id; }
    // Shape: the outline in page space (`path` mapped by `transform`). Made
    // afresh on each call rather than held, as a large page holds many shapes.
    std::optional<QPainterPath> outline() const
    {
        if (!path)
            return std::nullopt;
        QPainterPath mapped = transform.map(*path);
        mapped.setFillRule(path->fillRule());
        return mapped;
    }
    const QList<Border>& borders() const { return m_layer->borders; }
    // Whether both are drawn within the same outermost translucent group.
    bool sharesGroupWith(const Drawable& other) const
    {
        return !groups.isEmpty() && !other.groups.isEmpty() && groups.first().id == other.groups.first().id;
    }

private:
    static const std::shared_ptr<const Layer>& noLayer()
    {
        static const std::shared_ptr<const Layer> none = std::make_shared<const Layer>();
        return none;
    }

    std::shared_ptr<const Layer> m_layer = noLayer();
};

// Every member relocates by a plain move of its bytes (Qt values, shared
// pointers), so lists of drawables grow without running constructors.
Q_DECLARE_TYPEINFO(Drawable, Q_RELOCATABLE_TYPE);
