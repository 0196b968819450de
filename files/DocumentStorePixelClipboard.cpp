#include "core/render/BitmapAdjust.h"
#include "core/render/BitmapImage.h"
#include "core/render/Renderer.h"
#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "core/source/PixelHint.h"
#include "core/source/Zip.h"
#include "document/DocumentStore.h"
#include "files/ClipboardData.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <cmath>

// The pixel clipboard: boxed pixels of a picture in pixel-selection mode go out as PNG
// with a hint of where they came from, and come back as new picture layers.

namespace {

const QString pastedPixelsName = QStringLiteral("Pasted pixels");

} // namespace

QString DocumentStore::pixelHintType() { return ClipboardData::hintType(); }

QString DocumentStore::addPictureOnce(const QByteArray& data, const std::optional<QString>& knownKey)
{
    const QString key = knownKey ? *knownKey : PictureKey::of(data);
    if (m_source && !m_source->images().contains(key))
        setSource(m_source->adding(data, key));
    return key;
}

std::optional<std::pair<QImage, QRectF>> DocumentStore::pixelRegionImage() const
{
    if (!m_pixelSelectID || !m_pixelSelectRect || !m_page || !m_source)
        return std::nullopt;
    const Layer* layer = m_page->find(*m_pixelSelectID);
    if (!layer || !layer->kind.isImage())
        return std::nullopt;
    const QByteArray bytes = m_source->images().value(layer->kind.imageKey);
    const std::optional<QImage> shown =
        bytes.isEmpty() ? std::nullopt : BitmapAdjust::displayImage(bytes, layer->kind.imageKey, *layer);
    const QSizeF frame = layer->frame.size();
    if (!shown || shown->isNull() || !(frame.width() > 0) || !(frame.height() > 0))
        return std::nullopt;
    const double sx = shown->width() / frame.width();
    const double sy = shown->height() / frame.height();
    const QRectF box = m_pixelSelectRect->normalized();
    const QRectF scaled(box.x() * sx, box.y() * sy, box.width() * sx, box.height() * sy);
    if (!std::isfinite(scaled.x()) || !std::isfinite(scaled.y()) || !std::isfinite(scaled.right())
        || !std::isfinite(scaled.bottom()))
        return std::nullopt;
    // Edges pushed outward to whole pixels, within the picture.
    const double left = std::max(std::floor(scaled.left()), 0.0);
    const double top = std::max(std::floor(scaled.top()), 0.0);
    const double right = std::min(std::ceil(scaled.right()), double(shown->width()));
    const double bottom = std::min(std::ceil(scaled.bottom()), double(shown->height()));
    if (right - left < 1 || bottom - top < 1)
        return std::nullopt;
    const QRect pixels(int(left), int(top), int(right - left), int(bottom - top));
    const QRectF snapped(pixels.x() / sx, pixels.y() / sy, pixels.width() / sx, pixels.height() / sy);
    return std::make_pair(shown->copy(pixels), snapped);
}

bool DocumentStore::copyPixelSelection()
{
    if (!m_pixelSelectID)
        return false;
    const std::optional<std::pair<QImage, QRectF>> region = pixelRegionImage();
    const std::optional<QByteArray> png = region ? Renderer::png(region->first) : std::nullopt;
    if (!png) {
        setStatus(QStringLiteral("Drag a box over the pixels first"));
        return true;
    }
    auto* data = new QMimeData;
    data->setData(ClipboardData::pngType(), *png);
    if (const Layer* layer = m_page ? m_page->find(*m_pixelSelectID) : nullptr) {
        const QRectF box = region->second;
        const PixelHint hint{layer->id,     box.x(),
                             box.y(),       box.width(),
                             box.height(),  layer->frame.x() + box.x(),
                             layer->frame.y() + box.y(), Zip::crc32(*png)};
        data->setData(pixelHintType(), hint.encoded());
    }
    QGuiApplication::clipboard()->setMimeData(data);
    setStatus(QStringLiteral("Copied %1×%2 pixels").arg(region->first.width()).arg(region->first.height()));
    return true;
}

bool DocumentStore::pastePixelSelection()
{
    if (!m_pixelSelectID || !m_pixelSelectRect)
        return false;
    const Layer* layer = m_page ? m_page->find(*m_pixelSelectID) : nullptr;
    if (!layer)
        return false;
    const std::shared_ptr<ClipboardData> clipboard = ClipboardData::current();
    QByteArray bytes = clipboard->png();
    if (bytes.isEmpty() && !clipboard->waiting())
        bytes = clipboard->tiff();
    // Still to come over from another program: the paste stops here for now.
    if (clipboard->waiting())
        return true;
    if (bytes.isEmpty())
        return false;
    QRectF target = m_pixelSelectRect->normalized().intersected(QRectF(QPointF(0, 0), layer->frame.size()));
    if (target.isEmpty() || target.width() < 1 || target.height() < 1)
        return false;
    target.translate(layer->frame.topLeft());
    return placePixels(bytes, target, layer->id);
}

bool DocumentStore::pasteHintedPixels()
{
    // The hint is small and says whether the picture is worth fetching.
    const std::shared_ptr<ClipboardData> clipboard = ClipboardData::current();
    if (!clipboard->hasHint() || !clipboard->offers(ClipboardData::pngType()))
        return false;
    const QByteArray hinted = clipboard->hint();
    if (clipboard->waiting())
        return true;
    const std::optional<PixelHint> hint = PixelHint::decode(hinted);
    const QByteArray png = hint ? clipboard->png() : QByteArray();
    if (clipboard->waiting())
        return true;
    if (hint && png.isEmpty())
        return false;
    if (!hint || hint->crc != Zip::crc32(png)) {
        setStatus(QStringLiteral("The pixels' position on the clipboard was unusable, so it was left out"));
        return false;
    }
    const QRectF frame(hint->pageX, hint->pageY, hint->w, hint->h);
    if (m_page && m_page->contains(hint->layer) && placePixels(png, frame, hint->layer))
        return true;
    return placeImage(png, pastedPixelsName, frame.topLeft(), frame.size());
}

bool DocumentStore::placePixels(const QByteArray& data, const QRectF& frame, const QString& beside)
{
    if (!m_source || !heldPageIndex() || !m_page->contains(beside) || !BitmapImage::load(data, false))
        return false;
    Layer layer(LayerKind::makeImage(addPictureOnce(data)));
    layer.name = pastedPixelsName;
    layer.frame = frame;
    mutatePage(QStringLiteral("Paste Pixels"), [&](Page& page) {
        const QStringList ancestors = page.ancestors(beside);
        const std::optional<QString> parent =
            ancestors.isEmpty() ? std::nullopt : std::optional<QString>(ancestors.last());
        page.insertLayer(layer, parent, ClipboardData::indexIn(page.children(parent), beside) + 1);
    });
    if (!m_page || !m_page->contains(layer.id))
        return false;
    setSelection({layer.id});
    setStatus(QStringLiteral("Pasted over the box"));
    return true;
}
