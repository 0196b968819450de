#pragma once

#include "core/model/Layer.h"

#include <QList>
#include <QPainterPath>
#include <QString>

#include <optional>

// The small outline drawing of a path or combined shape shown beside its row in
// the layer outline. `path` is in the layer's own space; the view scales it into
// its thumbnail. `key` names this exact drawing, so a view renders a thumbnail
// again only when the key changes.
struct LayerGlyph {
    QPainterPath path;
    bool stroked = false; // draw as a line: the layer has borders and no fills
    bool evenOdd = false; // fill with the even-odd rule (combined shapes)
    QString key;

    // None for layers that are neither paths nor combined shapes, and for outlines
    // that are empty or have neither width nor height.
    static std::optional<LayerGlyph> of(const Layer& layer);
    // Whether two layers give the same glyph: the same id, outline and kinds of paint, as a
    // moved or recoloured copy of a layer has. Told without building either outline.
    static bool sameSource(const Layer& a, const Layer& b);
    // "<id>|<elements>|<x>|<y>|<width>|<height>|<stroked>|<evenOdd>", box values cut
    // to whole numbers towards zero; elements count moves, lines and curves.
    static QString keyOf(const QString& id, const QPainterPath& path, bool stroked, bool evenOdd);

    friend bool operator==(const LayerGlyph&, const LayerGlyph&) = default;
};

// One row of the layer outline, built afresh from the page on every redraw: a
// plain value that reads nothing but its layer. `children` is present (maybe
// empty) for groups, artboards and combined shapes, in page order (bottom first),
// and absent for the others.
struct LayerNode {
    QString id;
    QString name;        // the layer's name, or the kind label when it has none
    QString kindLabel;   // "Artboard", "Group", "Combined", "Path", "Image", or a text's words
    QString systemImage; // the symbol shown for the kind
    bool isVisible = true;
    bool isLocked = false;
    std::optional<QList<LayerNode>> children;
    std::optional<LayerGlyph> glyph;

    static LayerNode of(const Layer& layer);
    // The node's own fields only: children and glyph left absent.
    static LayerNode plain(const Layer& layer);
    // One node per layer of the list, in the list's order.
    static QList<LayerNode> of(const LayerList& layers);

    friend bool operator==(const LayerNode&, const LayerNode&) = default;
};
