#include "files/CopiedLayers.h"

#include "core/formats/svg/SVGReader.h"
#include "core/formats/svg/SVGWriter.h"
#include "core/render/PictureCache.h"
#include "core/render/Renderer.h"
#include "core/source/PictureKey.h"
#include "core/source/TavelquillFile.h"
#include "files/ClipboardData.h"
#include "platform/Background.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

const QString plainType = QStringLiteral("text/plain");
const QString svgType = QStringLiteral("image/svg+xml");

// Flavours are made one copy after another on two threads of their own, so a copy of a
// large picture never takes the threads the canvas draws on. The application lets work
// under way finish before it ends (the work is bounded: a picture of at most
// pictureSide and SVG text within maxSvgBytes), so no encoder runs on while the
// libraries it uses are taken apart (Workers::Pool::copies).
QThreadPool& makers() { return Workers::pool(Workers::Pool::copies); }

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

struct LayersData {
    QByteArray bytes;
    QString failure;
};

struct Pictures {
    QByteArray png;
    QByteArray tiff;
};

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

struct CopiedLayers::Making {
    Copy copy;
    QStringList declared;
    QHash<QString, QByteArray> made;
    QSet<QString> pending;
    // Another program asked for a flavour before it was made.
    bool refused = false;
    // The clipboard data that offers the flavours now (a new one after they are offered again).
    CopiedLayers* holder = nullptr;
    // Results of the work land on this object's thread, and only while it lives.
    std::unique_ptr<QObject> home = std::make_unique<QObject>();
    // Set when the copy is gone from the clipboard: work not started yet is skipped.
    std::shared_ptr<std::atomic_bool> dropped = std::make_shared<std::atomic_bool>(false);
    std::function<void(const QString&)> failed;
    struct Waiter {
        QString type;
        QPointer<QObject> context;
        std::function<void()> done;
    };
    QList<Waiter> waiters;

    ~Making()
    {
        dropped->store(true);
        // Giving a large copy's bytes back to the system (a picture's layers data) takes
        // tens of milliseconds; the next copy, which drops this one, must not wait for it.
        makers().start([made = std::move(made), copy = std::move(copy)]() mutable {
            made.clear();
            copy = Copy();
        });
    }

    // A flavour's bytes came (empty: it could not be made and leaves the offer).
    void land(const QString& type, const QByteArray& bytes)
    {
        pending.remove(type);
        if (bytes.isEmpty())
            declared.removeAll(type);
        else
            made.insert(type, bytes);
        QList<Waiter> ready;
        for (qsizetype i = waiters.size() - 1; i >= 0; --i) {
            if (!pending.contains(waiters.at(i).type))
                ready.prepend(waiters.takeAt(i));
        }
        for (const Waiter& waiter : std::as_const(ready)) {
            if (waiter.context)
                waiter.done();
        }
        offerAgain();
    }

    // All made after another program was turned away: the clipboard is offered anew
    // (same copy, same flavours), which clipboard managers take as a new copy to fetch.
    void offerAgain()
    {
        if (!pending.isEmpty() || !refused || !holder || !qGuiApp)
            return;
        refused = false;
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->mimeData() != holder)
            return;
        clipboard->setMimeData(new CopiedLayers(holder->m_making));
    }
};

CopiedLayers::CopiedLayers(std::shared_ptr<Making> making) : m_making(std::move(making))
{
    m_making->holder = this;
}

CopiedLayers::~CopiedLayers()
{
    if (m_making->holder == this)
        m_making->holder = nullptr;
}

qint64 CopiedLayers::maxSvgBytes() { return SVGReader::Limits().maxBytes; }

CopiedLayers* CopiedLayers::make(Copy copy, double pixelRatio, std::function<void(const QString&)> failed)
{
    auto making = std::make_shared<Making>();
    making->copy = std::move(copy);
    making->failed = std::move(failed);
    bool pictures = false;
    for (const Layer& layer : std::as_const(making->copy.layers))
        pictures = pictures || !layer.imageRefs().isEmpty();
    making->declared = {ClipboardData::layersType(), ClipboardData::pngType(), ClipboardData::tiffType(), svgType};
    // Plain text is the SVG, for programs that paste only text; a picture in it would
    // make it megabytes of base64.
    if (!pictures)
        making->declared.append(plainType);
    making->pending = QSet<QString>(making->declared.cbegin(), making->declared.cend());
    auto* data = new CopiedLayers(making);

    const std::weak_ptr<Making> weak = making;
    const std::shared_ptr<std::atomic_bool> dropped = making->dropped;
    const QList<Layer> layers = making->copy.layers;
    const PictureTable images = making->copy.images;
    QObject* home = making->home.get();
    Background::run(
        &makers(), home,
        [layers, images, dropped] {
            if (dropped->load())
                return LayersData{};
            const Result<QByteArray> encoded = TavelquillFile::encodeClipboard(layers, images);
            return encoded ? LayersData{encoded.value(), {}} : LayersData{{}, encoded.error().message};
        },
        [weak](const LayersData& made) {
            const std::shared_ptr<Making> making = weak.lock();
            if (!making)
                return;
            if (!made.failure.isEmpty() && making->failed)
                making->failed(made.failure);
            making->land(ClipboardData::layersType(), made.bytes);
        });
    Background::run(
        &makers(), home,
        [layers, images, dropped, pixelRatio] {
            if (dropped->load())
                return Pictures{};
            const Page clip = clipOf(layers);
            const std::optional<QImage> picture =
                Renderer(images, std::nullopt, false).render(clip, longerSide(clip, pixelRatio), std::nullopt);
            if (!picture)
                return Pictures{};
            return Pictures{Renderer::png(*picture).value_or(QByteArray()), tiffOf(*picture)};
        },
        [weak, layers, images, dropped](const Pictures& made) {
            const std::shared_ptr<Making> making = weak.lock();
            if (!making)
                return;
            making->land(ClipboardData::pngType(), made.png);
            making->land(ClipboardData::tiffType(), made.tiff);
            // The SVG after the picture: both may decode the same large pictures, and
            // the second finds them in the picture cache.
            Background::run(
                &makers(), making->home.get(),
                [layers, images, dropped] { return svgOf(clipOf(layers), images, *dropped); },
                [weak](const QByteArray& svg) {
                    if (const std::shared_ptr<Making> making = weak.lock()) {
                        if (making->declared.contains(plainType))
                            making->land(plainType, svg);
                        making->land(svgType, svg);
                    }
                });
        });
    return data;
}

const CopiedLayers* CopiedLayers::of(const QMimeData* data) { return dynamic_cast<const CopiedLayers*>(data); }

const CopiedLayers::Copy& CopiedLayers::copied() const { return m_making->copy; }

bool CopiedLayers::isPending(const QString& type) const { return m_making->pending.contains(type); }

bool CopiedLayers::isComplete() const { return m_making->pending.isEmpty(); }

void CopiedLayers::whenMade(const QString& type, QObject* context, std::function<void()> done) const
{
    if (!isPending(type)) {
        done();
        return;
    }
    m_making->waiters.append({type, QPointer<QObject>(context), std::move(done)});
}

QStringList CopiedLayers::formats() const { return m_making->declared; }

bool CopiedLayers::hasFormat(const QString& type) const { return m_making->declared.contains(type); }

QVariant CopiedLayers::retrieveData(const QString& type, QMetaType meta) const
{
    Q_UNUSED(meta);
    if (const auto found = m_making->made.constFind(type); found != m_making->made.constEnd())
        return *found;
    if (m_making->pending.contains(type))
        m_making->refused = true;
    return {};
}
