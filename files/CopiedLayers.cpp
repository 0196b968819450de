#include "files/CopiedLayers.h"

#include "core/formats/svg/SVGReader.h"
#include "core/formats/svg/SVGWriter.h"
#include "core/render/PictureCache.h"
#include "core/render/Renderer.h"
#include "core/source/PictureKey.h"
#include "core/source/TavelquillFile.h"
#include "files/ClipboardData.h"

#include <QBuffer>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

const QString plainType = QStringLiteral("text/plain");
const QString svgType = ClipboardData::svgType();

Page clipOf(const QList<Layer>& layers)
{
    Page clip(QStringLiteral("clip"));
    for (const Layer& layer : layers)
        clip.layers.append(layer);
    return clip;
}

// The longer side of the picture flavours: the layers at their own size in device
// pixels, never more than the cap.
double longerSide(const Page& clip, double pixelRatio)
{
    const QRectF drawn = Renderer::drawnBounds(clip, false);
    const double longer = std::ceil(std::max(drawn.width(), drawn.height()) * pixelRatio);
    return std::clamp(std::isfinite(longer) ? longer : CopiedLayers::pictureSide, 1.0, CopiedLayers::pictureSide);
}

QByteArray tiffOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "TIFF") ? bytes : QByteArray();
}

// Points every picture layer whose key is in `swapped` at the key it maps to.
void swapKeys(LayerList& layers, const QHash<QString, QString>& swapped)
{
    for (Layer& layer : layers) {
        if (layer.kind.isImage()) {
            if (const auto found = swapped.constFind(layer.kind.imageKey); found != swapped.constEnd())
                layer.kind.imageKey = *found;
        }
        if (!layer.kind.children.isEmpty())
            swapKeys(layer.kind.children, swapped);
    }
}

// The SVG text of the copied layers within what a paste of SVG reads. Pictures are
// embedded as stored; when that is too much, those larger than the picture flavours go
// in scaled down to them. Empty when even that does not fit.
QByteArray svgOf(Page clip, PictureTable images, const std::atomic_bool& dropped)
{
    const qint64 limit = CopiedLayers::maxSvgBytes();
    const auto within = [limit](const Page& page, const PictureTable& pictures) {
        const SVGWriter::Bounded written = SVGWriter(pictures).svgWithin(limit, page);
        const QByteArray text = written.svg ? written.svg->toUtf8() : QByteArray();
        return text.size() <= limit ? text : QByteArray();
    };
    if (QByteArray text = within(clip, images); !text.isEmpty() || images.isEmpty())
        return text;
    QHash<QString, QString> swapped;
    for (auto it = images.cbegin(); it != images.cend() && !dropped.load(); ++it) {
        const std::optional<QImage> picture = PictureCache::shared().decoded(it.key(), it.value());
        if (!picture || std::max(picture->width(), picture->height()) <= CopiedLayers::pictureSide)
            continue;
        const QImage smaller = picture->scaled(QSize(int(CopiedLayers::pictureSide), int(CopiedLayers::pictureSide)),
                                               Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (const std::optional<QByteArray> png = Renderer::png(smaller)) {
            const QString key = PictureKey::of(*png);
            swapped.insert(it.key(), key);
            images.insert(key, *png);
        }
    }
    if (swapped.isEmpty() || dropped.load())
        return {};
    swapKeys(clip.layers, swapped);
    return within(clip, images);
}

} // namespace

qint64 CopiedLayers::maxSvgBytes() { return SVGReader::Limits().maxBytes; }

CopiedLayers* CopiedLayers::make(Copy copy, double pixelRatio, std::function<void(const QString&)> failed)
{
    bool pictures = false;
    for (const Layer& layer : std::as_const(copy.layers))
        pictures = pictures || !layer.imageRefs().isEmpty();
    QStringList declared = {ClipboardData::layersType(), ClipboardData::pngType(), ClipboardData::tiffType(), svgType};
    // Plain text is the SVG, for programs that paste only text; a picture in it would
    // make it megabytes of base64.
    if (!pictures)
        declared.append(plainType);
    const QList<Layer> layers = copy.layers;
    const PictureTable images = copy.images;
    auto* data = new CopiedLayers(declared, std::make_shared<const Copy>(std::move(copy)));

    auto failure = std::make_shared<QString>();
    data->start(Job{{ClipboardData::layersType()},
                    [layers, images, failure](const std::atomic_bool& dropped) -> QList<QByteArray> {
                        if (dropped.load())
                            return {};
                        const Result<QByteArray> encoded = TavelquillFile::encodeClipboard(layers, images);
                        if (!encoded)
                            *failure = encoded.error().message;
                        return {encoded ? encoded.value() : QByteArray()};
                    },
                    [failure, failed = std::move(failed)] {
                        if (!failure->isEmpty() && failed)
                            failed(*failure);
                    }});
    // The SVG after the picture: both may decode the same large pictures, and the second
    // finds them in the picture cache.
    QStringList svgTypes = {plainType, svgType};
    if (pictures)
        svgTypes.removeFirst();
    data->start(Job{{ClipboardData::pngType(), ClipboardData::tiffType()},
                    [layers, images, pixelRatio](const std::atomic_bool& dropped) -> QList<QByteArray> {
                        if (dropped.load())
                            return {};
                        const Page clip = clipOf(layers);
                        const std::optional<QImage> picture =
                            Renderer(images, std::nullopt, false).render(clip, longerSide(clip, pixelRatio), std::nullopt);
                        if (!picture)
                            return {};
                        return {Renderer::png(*picture).value_or(QByteArray()), tiffOf(*picture)};
                    },
                    {}},
                Job{svgTypes,
                    [layers, images, count = svgTypes.size()](const std::atomic_bool& dropped) {
                        return QList<QByteArray>(count, svgOf(clipOf(layers), images, dropped));
                    },
                    {}});
    return data;
}

const CopiedLayers* CopiedLayers::of(const QMimeData* data) { return dynamic_cast<const CopiedLayers*>(data); }

const CopiedLayers::Copy& CopiedLayers::copied() const { return *static_cast<const Copy*>(payload()); }

MadeFlavours* CopiedLayers::again(std::shared_ptr<Making> making) const { return new CopiedLayers(std::move(making)); }
