#pragma once

#include "core/model/Page.h"

#include <QPointF>
#include <QStringList>
#include <QTransform>

// Where layers of a page sit in page space, through their ancestors' transforms.
namespace PageSpace {

// The transform from the layer's parent's space to page space (identity at the
// top level or for an unknown id).
QTransform parentToPage(const Page& page, const QString& id);

// A page-space vector in the parent space of the layer: only the linear part of
// the ancestors' transforms acts, so their translations have no effect.
QPointF vectorInParent(const Page& page, const QString& id, QPointF vector);

// The page-space box of what the layer shows; null for an unknown id.
QRectF shownBounds(const Page& page, const QString& id);
// The same for a layer whose parent's space maps to the page by `parentToPage`.
QRectF shownBounds(const Layer& layer, const QTransform& parentToPage);

// The listed ids that name layers of the page and lie inside no other listed
// layer, each once, in the order given.
QStringList outermost(const Page& page, const QStringList& ids);

} // namespace PageSpace
