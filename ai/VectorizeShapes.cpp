/*
 * Prepares a picture layer for Vectorize and places the drawing that comes back into the layer.
 * payload and shownPicture use showsStoredPicture to choose between the stored bytes and a freshly
 * rendered picture; payload then shrinks whatever it chose to payloadLimit. flattened turns the
 * drawing's first page into a flat list of shapes. fit gathers those shapes into one group sized
 * to the picture's frame, trims the group to what the shapes cover and returns the trim as an
 * offset.
 */
#include "ai/VectorizeShapes.h"

#include "core/render/BitmapAdjust.h"
#include "core/render/BitmapImage.h"
#include "core/render/Renderer.h"

namespace VectorizeShapes {

namespace {

bool adjustmentsAtRest(const Layer& layer)
{
    // The layer is at rest only with brightness 0, contrast 1, saturation 1 and no hue.
    return layer.brightness == 0 && layer.contrast == 1 && layer.saturation == 1 && !layer.hue;
}

bool isUnitSquare(const QList<QPointF>& corners)
{
    // The comparison is exact, so corners that differ from the unit square by any fraction count
    // as distortion.
    return corners == QList<QPointF>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
}

void flattenInto(QList<Layer>& out, const Layer& layer)
{
    if (!layer.kind.isGroup() || layer.isArtboard) {
        out.append(layer);
        return;
    }
    // `child` is a copy, so shifting it leaves the drawing untouched. Nested groups add up each
    // level's offset: a child at (5, 5) in a group at (10, 0) inside a group at (100, 100) ends at
    // (115, 105).
    for (Layer child : layer.children()) {
        child.frame.translate(layer.frame.topLeft());
        flattenInto(out, child);
    }
}

} // namespace

bool showsStoredPicture(const Layer& layer)
{
    return adjustmentsAtRest(layer) && !layer.crop && layer.eraseStrokes.isEmpty()
        && (layer.distortion.isEmpty() || isUnitSquare(layer.distortion));
}

std::optional<QImage> shownPicture(const QByteArray& stored, const Layer& layer)
{
    // An altered layer is rendered as it is shown, so the model sees the pixels the frame
    // displays.
    if (!showsStoredPicture(layer))
        return BitmapAdjust::displayImage(stored, layer.kind.imageKey, layer);
    const std::optional<BitmapImage> decoded = BitmapImage::load(stored, false);
    return decoded ? std::optional<QImage>(decoded->image) : std::nullopt;
}

QByteArray payload(const QByteArray& stored, const Layer& layer)
{
    QByteArray bytes = stored;
    if (!showsStoredPicture(layer)) {
        const std::optional<QImage> shown = shownPicture(stored, layer);
        const std::optional<QByteArray> png = shown ? Renderer::png(*shown) : std::nullopt;
        // When rendering or encoding fails, the stored bytes stay chosen.
        if (png)
            bytes = *png;
    }
    if (bytes.size() <= payloadLimit)
        return bytes;
    const std::optional<BitmapImage> decoded = BitmapImage::load(bytes, false);
    // If decoding or shrinking fails, the oversized bytes are returned unchanged.
    const std::optional<Renderer::ShrunkPNG> shrunk = decoded ? Renderer::png(decoded->image, payloadLimit) : std::nullopt;
    return shrunk ? shrunk->data : bytes;
}

QList<Layer> flattened(const Document& drawing)
{
    QList<Layer> shapes;
    if (drawing.pages.isEmpty())
        return shapes;
    for (const Layer& layer : drawing.pages.first().layers)
        flattenInto(shapes, layer);
    return shapes;
}

Fitted fit(const QList<Layer>& shapes, const std::optional<QSizeF>& drawingSize, const Layer& picture)
{
    QRectF box;
    // A stated size with a side of zero or less is ignored, and the union of the shapes is used
    // instead.
    if (drawingSize && drawingSize->width() > 0 && drawingSize->height() > 0) {
        box = QRectF(QPointF(0, 0), *drawingSize);
    } else {
        for (const Layer& shape : shapes)
            box = box.isNull() ? shape.frame : box.united(shape.frame);
    }
    std::vector<Layer> moved(shapes.begin(), shapes.end());
    for (Layer& shape : moved)
        shape.frame.translate(-box.topLeft());

    Fitted fitted{Layer(LayerKind::makeGroup(LayerList(std::move(moved)))), QPointF()};
    Layer& group = fitted.group;
    group.name = picture.name.isEmpty() ? QStringLiteral("Vectorized") : picture.name + QStringLiteral(" vector");
    // The frame is set to the box's size first, so that resize starts from the drawing's size and
    // goes to the picture's.
    group.frame = QRectF(0, 0, box.width(), box.height());
    group.resize(picture.frame.size());

    QRectF used;
    for (const Layer& child : group.children())
        used = used.isNull() ? child.frame : used.united(child.frame);
    // Trims the group to its children's bounds. Children spanning (20, 10) to (380, 190) in a
    // 400×200 group give a 360×180 group with offset (20, 10), each child shifted by (−20, −10).
    // With no children, `used` stays null, the group keeps the picture's size and the offset is
    // (0, 0).
    if (!used.isNull()) {
        LayerList& children = group.kind.children;
        for (int i = 0; i < children.size(); ++i)
            children[i].frame.translate(-used.topLeft());
        group.frame.setSize(used.size());
        fitted.offset = used.topLeft();
    }
    return fitted;
}

} // namespace VectorizeShapes
