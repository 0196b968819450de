#pragma once

#include "core/model/Border.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

class QXmlStreamWriter;
namespace pugi {
class xml_node;
}

// Drop shadows as SVG filters, both ways.
namespace svg {

// Writes a <filter> with the id that lays the shadows, first lowest, under what the
// element draws. Only SVG 1.1 primitives are used (feMorphology for the spread,
// feGaussianBlur, feOffset, feFlood, feComposite, feMerge), so viewers that know no
// feDropShadow still show the element and its shadows. `region` is the filter region
// in the element's own user space; it must hold the element and every shadow.
void writeShadowFilter(QXmlStreamWriter& out, const QString& id, const QList<Shadow>& shadows, const QRectF& region);

// The shadows a <filter> casts when shadows are all it does: the form written above,
// and feDropShadow primitives. `scale` turns the filter's user units into layer units.
// None for any other filter.
std::optional<QList<Shadow>> readShadowFilter(const pugi::xml_node& filter, double scale);

} // namespace svg
