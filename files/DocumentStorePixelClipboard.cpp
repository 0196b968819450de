/*
 * Copies the boxed pixels of a picture in pixel-selection mode to the clipboard, as PNG plus an
 * encoded PixelHint that carries the PNG's CRC. It also pastes clipboard pixels back as picture
 * layers. regionOf turns a layer-space box into whole picture pixels and back, and hintOf and
 * flavoursOf build the two flavours. Pictures that PastedPicture::decodesInPlace rejects are cut
 * on the pool through CopiedPixels, or decoded through whenPicture; the rest are handled in place.
 * A pasted hint counts only when its CRC matches the pasted PNG. Its pixels then land beside the
 * hinted layer, or failing that as a new picture at the hinted page position.
 */
#include "core/render/BitmapAdjust.h"
#include "core/render/BitmapImage.h"
#include "core/render/BitmapWarp.h"
#include "core/render/PictureCache.h"
#include "core/render/Renderer.h"
#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "core/source/PixelHint.h"
#include "core/source/Zip.h"
#include "document/DocumentStore.h"
#include "files/ClipboardData.h"
#include "files/MadeFlavours.h"
#include "files/PastedPicture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>

#include <cmath>

// The pixel clipboard: boxed pixels of a picture in pixel-selection mode go out as PNG
// with a hint of where they came from, and come back as new picture layers.

namespace {

const QString pastedPixelsName = QStringLiteral("Pasted pixels");
// Shown both when the hint cannot be decoded and when its CRC does not match the PNG.
const QString unusableHint = QStringLiteral("The pixels' position on the clipboard was unusable, so it was left out");

// The pixels a box (layer space) covers of a picture shown at `shown` pixels in a frame
// of `frame` units, edges pushed outward to whole pixels within the picture, and the box
// snapped to them (layer space).
struct Region {
    QRect pixels;
    QRectF snapped;
};

// Example: shown 1000×500 in a 200×100 frame gives sx = sy = 5. The box (10.3, 4, 20, 10) scales
// to (51.5, 20, 100, 50), whose edges floor and ceil to pixels (51, 20, 101, 50). The snapped box
// is then (10.2, 4, 20.2, 10).
std::optional<Region> regionOf(const QSize& shown, const QSizeF& frame, const QRectF& box)
{
    // The negated comparisons also reject a NaN frame size, which a plain <= 0 test would let
    // through.
    if (shown.isEmpty() || !(frame.width() > 0) || !(frame.height() > 0))
        return std::nullopt;
    const double sx = shown.width() / frame.width();
    const double sy = shown.height() / frame.height();
    const QRectF normal = box.normalized();
    const QRectF scaled(normal.x() * sx, normal.y() * sy, normal.width() * sx, normal.height() * sy);
    // Infinite or NaN edges are rejected before floor, ceil and the int conversions below can act
    // on them.
    if (!std::isfinite(scaled.x()) || !std::isfinite(scaled.y()) || !std::isfinite(scaled.right())
        || !std::isfinite(scaled.bottom()))
        return std::nullopt;
    // Edges are clamped to the picture, so a box hanging over its sides keeps only the part on the
    // picture.
    const double left = std::max(std::floor(scaled.left()), 0.0);
    const double top = std::max(std::floor(scaled.top()), 0.0);
    const double right = std::min(std::ceil(scaled.right()), double(shown.width()));
    const double bottom = std::min(std::ceil(scaled.bottom()), double(shown.height()));
    // A box lying wholly outside the picture, or with zero width on a pixel edge, covers no whole
    // pixel and yields none.
    if (right - left < 1 || bottom - top < 1)
        return std::nullopt;
    const QRect pixels(int(left), int(top), int(right - left), int(bottom - top));
    return Region{pixels, QRectF(pixels.x() / sx, pixels.y() / sy, pixels.width() / sx, pixels.height() / sy)};
}

// The hint of a box (snapped, layer space) over `layer`; its CRC comes with the PNG.
PixelHint hintOf(const Layer& layer, const QRectF& box)
{
    // The hint carries the layer id, the snapped box in layer space and its page position (frame
    // origin plus box origin). Its CRC stays 0 until flavoursOf fills it in.
    return PixelHint{layer.id,     box.x(),      box.y(), box.width(), box.height(), layer.frame.x() + box.x(),
                     layer.frame.y() + box.y(), 0};
}

// The PNG of the cut pixels and the hint that names its CRC; none when it cannot be made.
std::optional<std::pair<QByteArray, QByteArray>> flavoursOf(const QImage& cut, PixelHint hint)
{
    const std::optional<QByteArray> png = Renderer::png(cut);
    if (!png)
        return std::nullopt;
    // The CRC is of the PNG bytes themselves, so a later paste can tell whether the PNG on the
    // clipboard is the one this hint came with.
    hint.crc = Zip::crc32(*png);
    return std::make_pair(*png, hint.encoded());
}

// Copied pixels of a large picture: the box is cut out, encoded and hinted on the pool
// (a box over a 7000-pixel photo took the window 1.6 s), while the flavours are on offer.
class CopiedPixels : public MadeFlavours {
public:
    // The work runs on the pool and rebuilds the region from the decoded picture, which is why it
    // is handed the raw box. An empty list means no flavours could be made.
    static CopiedPixels* make(const QByteArray& bytes, const QString& key, const Layer& layer, const QRectF& box)
    {
        auto* data = new CopiedPixels({ClipboardData::pngType(), ClipboardData::hintType()}, nullptr);
        data->start(Job{{ClipboardData::pngType(), ClipboardData::hintType()},
                        [bytes, key, layer, box](const std::atomic_bool& dropped) -> QList<QByteArray> {
                            // The dropped flag is checked before and after the slow decode, so a
                            // job no longer wanted stops without encoding.
                            if (dropped.load())
                                return {};
                            const std::optional<QImage> shown = BitmapAdjust::displayImage(bytes, key, layer);
                            const std::optional<Region> region =
                                shown ? regionOf(shown->size(), layer.frame.size(), box) : std::nullopt;
                            if (!region || dropped.load())
                                return {};
                            const auto made = flavoursOf(shown->copy(region->pixels), hintOf(layer, region->snapped));
                            return made ? QList<QByteArray>{made->first, made->second} : QList<QByteArray>();
                        },
                        {}});
        return data;
    }

protected:
    MadeFlavours* again(std::shared_ptr<Making> making) const override { return new CopiedPixels(std::move(making)); }

private:
    using MadeFlavours::MadeFlavours;
};

} // namespace

QString DocumentStore::pixelHintType() { return ClipboardData::hintType(); }

// Returns the given key, or one worked out from the data, and adds the data to the source only
// when that key is not there yet. Without a source, the key is returned and nothing is added.
QString DocumentStore::addPictureOnce(const QByteArray& data, const std::optional<QString>& knownKey)
{
    const QString key = knownKey ? *knownKey : PictureKey::of(data);
    if (m_source && !m_source->images().contains(key))
        setSource(m_source->adding(data, key));
    return key;
}

// Cuts the box out of the picture as BitmapAdjust::displayImage shows it. Returns the pixels with
// their snapped box in layer space; it needs a pixel selection with a box on a picture layer.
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
    if (!shown || shown->isNull())
        return std::nullopt;
    const std::optional<Region> region = regionOf(shown->size(), layer->frame.size(), *m_pixelSelectRect);
    if (!region)
        return std::nullopt;
    return std::make_pair(shown->copy(region->pixels), region->snapped);
}

// Returns false only when there is no pixel selection. Every other outcome, including failure,
// returns true after setting a status.
bool DocumentStore::copyPixelSelection()
{
    if (!m_pixelSelectID)
        return false;
    const Layer* layer = m_page ? m_page->find(*m_pixelSelectID) : nullptr;
    const QByteArray bytes = layer && layer->kind.isImage() && m_source
        ? m_source->images().value(layer->kind.imageKey)
        : QByteArray();
    // A header size is read only for pictures too large to decode in place; for those, declared is
    // what marks the pool route.
    const std::optional<QSize> declared =
        bytes.isEmpty() || PastedPicture::decodesInPlace(bytes) ? std::nullopt : BitmapImage::declaredSize(bytes);
    if (declared && m_pixelSelectRect) {
        // A large picture: the box is measured by the header, the pixels cut on the pool.
        const QSize shown = BitmapWarp::cropPixels(*declared, layer->crop).size();
        // When no region fits a large picture, declared stays set, the decode below is skipped and
        // the status asks for a box.
        if (const std::optional<Region> region = regionOf(shown, layer->frame.size(), *m_pixelSelectRect)) {
            QGuiApplication::clipboard()->setMimeData(
                CopiedPixels::make(bytes, layer->kind.imageKey, *layer, *m_pixelSelectRect));
            setStatus(QStringLiteral("Copied %1×%2 pixels").arg(region->pixels.width()).arg(region->pixels.height()));
            return true;
        }
    }
    // Small pictures are decoded and cut here on the calling thread.
    const std::optional<std::pair<QImage, QRectF>> region = declared ? std::nullopt : pixelRegionImage();
    const auto made = region && layer ? flavoursOf(region->first, hintOf(*layer, region->second)) : std::nullopt;
    if (!made) {
        setStatus(QStringLiteral("Drag a box over the pixels first"));
        return true;
    }
    auto* data = new QMimeData;
    data->setData(ClipboardData::pngType(), made->first);
    data->setData(pixelHintType(), made->second);
    QGuiApplication::clipboard()->setMimeData(data);
    setStatus(QStringLiteral("Copied %1×%2 pixels").arg(region->first.width()).arg(region->first.height()));
    return true;
}

bool DocumentStore::pastePixelSelection() { return pastePixelSelection({}); }

// The target is the box clipped to the layer's frame in layer space, then moved to page space.
// Example: a 200×100 layer at (100, 50) with a box of (150, 20, 100, 40) clips to (150, 20, 50,
// 40) and lands at (250, 70, 50, 40).
bool DocumentStore::pastePixelSelection(const std::function<void()>& otherwise)
{
    if (!m_pixelSelectID || !m_pixelSelectRect)
        return false;
    const Layer* layer = m_page ? m_page->find(*m_pixelSelectID) : nullptr;
    if (!layer)
        return false;
    const std::shared_ptr<ClipboardData> clipboard = ClipboardData::current();
    QByteArray bytes = clipboard->png();
    // TIFF is asked for only when there is no PNG and nothing is still on its way.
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
    // In place, the placement's result is returned. Otherwise true is returned at once, and
    // otherwise runs later only if the decoded pixels could not be placed.
    if (PastedPicture::decodesInPlace(bytes))
        return placePastedPixels(PastedPicture::of(bytes, false), target, layer->id);
    QPointer<DocumentStore> self(this);
    whenPicture(bytes, [self, target, beside = layer->id, otherwise](const PastedPicture& picture) {
        if (self && !self->placePastedPixels(picture, target, beside) && otherwise)
            otherwise();
    });
    return true;
}

// Returns true when it has taken the paste over, placed or still pending; false lets the caller
// try other routes. A hint with an empty PNG gives false silently, while a hint that cannot be
// decoded also sets the unusable status.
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
    if (!hint) {
        setStatus(unusableHint);
        return false;
    }
    if (PastedPicture::decodesInPlace(png))
        return placeHintedPixels(*hint, PastedPicture::of(png, false));
    // Checked and decoded on the pool; when it places nothing the paste goes on.
    QPointer<DocumentStore> self(this);
    // On failure the paste goes on from files and pictures, which skips the SVG and hinted routes
    // so this method is not reached again.
    whenPicture(png, [self, hint = *hint](const PastedPicture& picture) {
        if (self && !self->placeHintedPixels(hint, picture))
            self->pasteExternalFrom(ExternalRoute::filesAndPictures);
    });
    return true;
}

bool DocumentStore::placeHintedPixels(const PixelHint& hint, const PastedPicture& picture)
{
    if (hint.crc != picture.crc) {
        setStatus(unusableHint);
        return false;
    }
    const QRectF frame(hint.pageX, hint.pageY, hint.w, hint.h);
    // First choice is beside the hinted layer if this page still has it. Failing that, the pixels
    // become a new picture at the hinted page position and size.
    if (m_page && m_page->contains(hint.layer) && placePastedPixels(picture, frame, hint.layer))
        return true;
    if (!picture.isPicture() || !m_source || !heldPageIndex())
        return false;
    PictureCache::shared().holdDecoded(picture.key, picture.bytes, picture.decoded);
    return placeImageOf(picture.bytes, picture.key, picture.pixels, pastedPixelsName, frame.topLeft(), frame.size());
}

bool DocumentStore::placePixels(const QByteArray& data, const QRectF& frame, const QString& beside)
{
    return placePastedPixels(PastedPicture::of(data, false), frame, beside);
}

bool DocumentStore::placePastedPixels(const PastedPicture& picture, const QRectF& frame, const QString& beside)
{
    if (!m_source || !heldPageIndex() || !m_page->contains(beside) || !picture.isPicture())
        return false;
    // The picture is added to the source only if its key is new, so pasting the same pixels twice
    // stores one copy.
    Layer layer(LayerKind::makeImage(addPictureOnce(picture.bytes, picture.key)));
    PictureCache::shared().holdDecoded(picture.key, picture.bytes, picture.decoded);
    layer.name = pastedPixelsName;
    layer.frame = frame;
    mutatePage(QStringLiteral("Paste Pixels"), [&](Page& page) {
        const QStringList ancestors = page.ancestors(beside);
        // The last of beside's ancestors is taken as the parent; with no ancestors the layer goes
        // in at the top level.
        const std::optional<QString> parent =
            ancestors.isEmpty() ? std::nullopt : std::optional<QString>(ancestors.last());
        // The new layer goes in just after beside among its parent's children.
        page.insertLayer(layer, parent, ClipboardData::indexIn(page.children(parent), beside) + 1);
    });
    // The layer is looked for again after the edit, and only a layer that is really on the page
    // gets selected and reported.
    if (!m_page || !m_page->contains(layer.id))
        return false;
    setSelection({layer.id});
    setStatus(QStringLiteral("Pasted over the box"));
    return true;
}
