#include "document/DocumentStore.h"

#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"

// Replacing a picture layer's pixels with a picture made from it as shown (Remove,
// Remove Background, Extend Image).

void DocumentStore::swapPixels(const QString& id, const QByteArray& png, const QString& actionName,
                               const std::optional<QRectF>& frame)
{
    if (!m_source)
        return;
    const QString key = PictureKey::of(png);
    setSource(m_source->adding(png, key));
    edit({id}, actionName, std::nullopt, [&](Layer& layer) {
        layer.kind = LayerKind::makeImage(key);
        if (frame)
            layer.frame = *frame;
        // The new pixels already show these: keeping them would apply them twice.
        layer.crop.reset();
        layer.distortion.clear();
        layer.eraseStrokes.clear();
        layer.brightness = 0;
        layer.contrast = 1;
        layer.saturation = 1;
        layer.hue.reset();
    });
}
