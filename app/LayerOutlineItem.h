#pragma once

#include "app/LayerOutlineModel.h"

#include <QPixmap>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// One row of the layer outline. Rows of a level are kept topmost first: `source` is the
// page-order list of the layer's children as last merged, `row` the item's place in its
// parent's `rows`. A container's child rows are made the first time anything asks for
// them (`made`): until then `rows` is empty and an edit inside it only replaces `source`.
// Rows that moved into a new container (a Group, an undone Ungroup) wait in its `spare`,
// topmost first as `rows`: its rows are made from them, each taken over by the layer of
// its id at its place, and an Ungroup hands them back to the level above.
struct LayerOutlineModel::Item {
    QString id;
    // The layer the row stands for (none for the root).
    std::shared_ptr<const Layer> layer;
    bool container = false;
    // Whether `rows` holds a row for every layer of `source`.
    bool made = true;
    // What the row shows (name, symbol, eye, lock, glyph), worked out from the layer the
    // first time the row is shown: a row nobody looks at never builds its glyph.
    const LayerNode& shown() const;
    mutable std::unique_ptr<LayerNode> node;
    // The last icon drawn for the row and what it showed (glyph key or symbol, and tint).
    mutable QString drawnKey;
    // Held only once drawn: items are made on the pool, where no pixmap may be made.
    mutable std::optional<QPixmap> drawn;

    Item* parent = nullptr;
    int row = 0;
    LayerList source;
    std::vector<std::unique_ptr<Item>> rows;
    std::vector<std::unique_ptr<Item>> spare;

    Item* atPageIndex(int index) const { return rows[rows.size() - 1 - size_t(index)].get(); }
    // Numbers the rows from `from` on after rows came or went there.
    void renumber(size_t from = 0)
    {
        for (size_t r = from; r < rows.size(); ++r)
            rows[r]->row = int(r);
    }
};

namespace layeroutline {

// Whether a row made for `a` shows `b` as it is: its name, symbol, eye, lock and glyph
// (a layer moved, resized or recoloured keeps its row). Children aside.
inline bool showsTheSame(const Layer& a, const Layer& b)
{
    return a.name == b.name && a.visible == b.visible && a.locked == b.locked && a.isArtboard == b.isArtboard
        && (!a.kind.isText() || a.kind.text.string == b.kind.text.string) && LayerGlyph::sameSource(a, b);
}

} // namespace layeroutline
