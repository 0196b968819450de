#pragma once

#include "core/model/Document.h"
#include "core/model/Layer.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSizeF>

#include <optional>

// The steps of Vectorize that need no document controller: the bytes sent for a
// picture layer (and the picture as shown, which AI Draw traces too), and the shapes of the service's drawing fitted into the picture's
// frame. Pure functions; main thread or any other.
namespace VectorizeShapes {

// The most picture bytes sent to the service (12 MiB).
inline constexpr qint64 payloadLimit = 12'582'912;

// The bytes to send for a picture layer whose stored picture is `stored`: the stored
// bytes when the layer shows the picture as stored, otherwise a PNG of the picture as
// shown (crop, distortion, strokes and colour adjustments applied), so the drawing
// that comes back matches the frame it is fitted into. Bytes over `payloadLimit` are
// decoded and re-encoded under it; when making or shrinking a PNG fails, the bytes
// chosen so far are sent anyway and the service decides.
QByteArray payload(const QByteArray& stored, const Layer& layer);

// Whether the layer shows its stored picture unchanged: no crop, no distortion other
// than the unit square, no strokes, and adjustments at rest.
bool showsStoredPicture(const Layer& layer);

// The picture as the layer shows it — crop, distortion, strokes and colour adjustments
// applied — or the stored picture decoded when the layer shows it unchanged; none when
// it cannot be decoded. What a model is shown of a picture layer (Vectorize, AI Draw).
std::optional<QImage> shownPicture(const QByteArray& stored, const Layer& layer);

// The shapes of the drawing's first page (none without pages), in order, with every
// group that is not an artboard replaced by its children, recursively, each child
// moved by the group's origin; other layers, artboards included, stay whole.
QList<Layer> flattened(const Document& drawing);

// The shapes gathered into one group the size of the picture's frame, then tightened
// around them: `group` has its frame at (0, 0) and `offset` is where its top-left
// lies within the picture's frame.
struct Fitted {
    Layer group;
    QPointF offset;
};
// `drawingSize` is the size the drawing states, when it states one with both sides
// above zero; otherwise the shapes' own bounds are the box fitted into the frame.
Fitted fit(const QList<Layer>& shapes, const std::optional<QSizeF>& drawingSize, const Layer& picture);

} // namespace VectorizeShapes
