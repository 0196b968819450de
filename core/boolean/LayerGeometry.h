#pragma once

#include "core/model/Layer.h"
#include "core/model/Page.h"

#include <QPainterPath>
#include <QStringList>
#include <QTransform>

// Helpers the page-level boolean operations share.
namespace LayerGeometry {

// The listed ids that name layers of the page, without those lying inside
// another listed layer, in painting order (bottom first).
QStringList outermostInOrder(const Page& page, const QStringList& ids);

// A copy of the layer with its frame moved into the space of `parent` (none =
// the page), keeping where it sits on the page. Positions are translation-only,
// as the page's own tree operations keep them.
Layer inSpaceOf(const Page& page, const QString& id, const std::optional<QString>& parent);

// Turns a page of the layer into a path layer drawing `outline` (given in the
// layer's current space): the path is moved so its bounds start at (0, 0) and
// the frame follows, so nothing moves on the page. False when the outline is empty.
bool becomePath(Layer& layer, const QPainterPath& outline);

// The transform from the layer's own space to the page (its own transform
// followed by every ancestor's); identity for an unknown id.
QTransform pageTransform(const Page& page, const QString& id);

// Takes the layers off the page and says where the last of them (the topmost)
// was, counted after all of them are gone: its parent and index.
Page::Removal removeAll(Page& page, const QStringList& idsInOrder);

} // namespace LayerGeometry
