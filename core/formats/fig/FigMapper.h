#pragma once

#include "core/formats/fig/FigContext.h"
#include "core/formats/fig/FigGeometry.h"
#include "core/formats/fig/FigStyle.h"
#include "core/model/Document.h"

#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace FigImport {

// Turns the node tree into our document: each visible-or-hidden canvas except
// the internal one becomes a page, frames become artboards (top level) or
// groups, shapes become path layers, text becomes text layers, picture paints
// become picture layers, and instances are expanded from their components with
// their overrides. One mapper per read; not thread-safe.
class Mapper {
public:
    explicit Mapper(Context& context) : m_context(context) {}

    // The pages in file order; may be empty when the file has none.
    QList<Page> pages();

private:
    // The instances being expanded around a node: the chain of their keys, the
    // overrides they carry (by full key path, with the nesting level of the
    // instance that set them) and the components on the way (to stop loops).
    struct Scope {
        QList<NodeKey> path;
        std::vector<std::pair<QList<NodeKey>, std::pair<int, const KiwiValue*>>> overrides;
        QList<NodeKey> symbols;
    };

    std::optional<Layer> layerOf(const KiwiValue& node, const Scope& scope, int depth, bool topLevel);
    LayerList childLayers(const std::vector<const KiwiValue*>& nodes, const Scope& scope, int depth, bool topLevel);
    const KiwiValue& withOverrides(const KiwiValue& node, const Scope& scope);
    std::optional<Scope> instanceScope(const KiwiValue& instance, const Scope& outer, const KiwiValue*& symbol);

    std::optional<Layer> container(const KiwiValue& node, const Scope& scope, int depth, bool topLevel);
    std::optional<Layer> booleanGroup(const KiwiValue& node, const Scope& scope, int depth);
    std::optional<Layer> shape(const KiwiValue& node, const QString& type);
    std::optional<VectorPath> shapePath(const KiwiValue& node, const QString& type, Layer& layer, WindingRule& rule);
    // A VECTOR from its network: one path, or a group of paths when its
    // regions are painted differently. None when the network is unusable.
    std::optional<Layer> vectorLayer(const KiwiValue& node);
    Layer textLayer(const KiwiValue& node);
    // A shape with picture paints: the shape clipping its pictures, in a group.
    Layer withPictures(Layer shape, const QList<PicturePaint>& pictures);
    // A frame's own paint, strokes and corners as a rectangle under its children.
    std::optional<Layer> background(const KiwiValue& node, const QSizeF& size, bool clip, bool needsClip);

    void applyCommon(Layer& layer, const KiwiValue& node);

    Context& m_context;
    // Nodes with instance overrides applied, kept while the mapping runs.
    std::deque<KiwiValue> m_merged;
};

} // namespace FigImport
