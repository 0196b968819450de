#pragma once

#include "core/model/Document.h"
#include "core/source/PictureKey.h"
#include "document/DocumentStore.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <memory>

// A store holding one page with one picture layer "pic" whose bytes are in the source.
namespace pixelfixtures {

inline QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An opaque red picture with an optional blue square painted in.
inline QImage redPicture(int width, int height, const QRect& blue = {})
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0));
    if (!blue.isNull()) {
        QPainter painter(&image);
        painter.fillRect(blue, QColor(0, 0, 255));
    }
    return image;
}

struct PictureStore {
    std::unique_ptr<DocumentStore> store = std::make_unique<DocumentStore>();
    QString key;

    const Layer& layer(const QString& id = QStringLiteral("pic")) const { return *store->page()->find(id); }
};

// `configure` may change the picture layer before it is put on the page; `wrap` may
// put it into a group (returns the top-level layer to add).
inline PictureStore pictureStore(const QImage& image, const QRectF& frame,
                                 const std::function<void(Layer&)>& configure = {},
                                 const std::function<Layer(Layer)>& wrap = {})
{
    PictureStore result;
    const QByteArray bytes = png(image);
    result.key = PictureKey::of(bytes);
    Layer picture(LayerKind::makeImage(result.key), QStringLiteral("pic"));
    picture.name = QStringLiteral("Picture");
    picture.frame = frame;
    if (configure)
        configure(picture);
    Page page(QStringLiteral("Page 1"));
    page.layers.append(wrap ? wrap(picture) : picture);
    Document document;
    document.pages.append(page);
    result.store->adopt(document, {{result.key, bytes}});
    return result;
}

// A square of noise, which does not compress (about 3 bytes a pixel as PNG when
// `opaque`, else about 4).
inline QImage noise(int side, quint32 seed, bool opaque)
{
    QImage picture(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = (seed = seed * 1664525u + 1013904223u) | (opaque ? 0xff000000u : 0u);
    }
    return picture;
}

} // namespace pixelfixtures
