#pragma once

#include "app/LayerOutlineModel.h"
#include "core/model/Layer.h"

#include <QModelIndex>
#include <QStringList>

// The layers panel's rows as "<depth> <id> <name>", depth first, top row first: every row
// the model holds, open or not, and the same listing read straight from the layers.
namespace outlinerows {

inline QStringList modelRows(const LayerOutlineModel& model, const QModelIndex& parent = {}, int depth = 0)
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        rows << QStringLiteral("%1 %2 %3").arg(depth).arg(model.idAt(index), index.data().toString());
        rows << modelRows(model, index, depth + 1);
    }
    return rows;
}

inline QStringList pageRows(const LayerList& layers, int depth = 0)
{
    QStringList rows;
    for (int i = layers.size() - 1; i >= 0; --i) {
        const Layer& layer = layers.at(i);
        rows << QStringLiteral("%1 %2 %3").arg(depth).arg(layer.id, layer.name);
        if (layer.kind.hasChildren())
            rows << pageRows(layer.children(), depth + 1);
    }
    return rows;
}

} // namespace outlinerows
