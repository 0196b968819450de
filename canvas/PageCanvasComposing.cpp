#include "canvas/PageCanvas.h"

#include "core/render/Renderer.h"
#include "platform/Background.h"

// A heavy page that arrives (an open, a switch of page) is flattened and its content
// measured on the thread pool, so the main thread keeps turning its loop meanwhile. The
// frames show the bare canvas until the composition lands; anything that reads the
// drawables before then (a click, a menu, a gesture) waits for it, so it never answers
// for an empty or an earlier page.

namespace {

struct ComposedPage {
    Compose::Flattened flattened;
    QList<PageCanvas::ArtboardLabel> artboards;
    ContentBounds boxes;
    QRectF content;
};

} // namespace

struct PageCanvas::Composing {
    quint64 serial = 0;
    QString pageID;
    QString key;
    LayerList layers;
    // Held by pointer: the continuation and the landing each take the result, and a copy
    // would copy the page's drawable starts and per-layer boxes.
    QFuture<std::shared_ptr<ComposedPage>> future;
};

bool PageCanvas::composeAhead(const QString& key)
{
    const LayerList& layers = m_page->layers;
    if (layers.size() < composeAheadFrom)
        return false;
    if (m_composing && m_composing->key == key && m_composing->layers.sharesStorageWith(layers))
        return true;
    // An edit of the page composed before flattens again what it changed, here.
    if (!m_composing && m_flattenedPage == m_page->id && !m_flattened.layers.isEmpty())
        return false;
    auto composing = std::make_shared<Composing>();
    composing->serial = ++m_composeSerial;
    composing->pageID = m_page->id;
    composing->key = key;
    composing->layers = layers;
    // What was shown belongs to another page or state: nothing of it is drawn meanwhile.
    m_composed.clear();
    m_flattened = {};
    m_flattenedPage.clear();
    m_composedLayers.reset();
    m_artboards.clear();
    m_composedFor.reset();
    cancelDrawing();
    m_backdrop = QImage();
    m_backdropKey.clear();
    composing->future = Background::start(
        QThreadPool::globalInstance(), this,
        [layers]() {
            auto page = std::make_shared<ComposedPage>();
            page->flattened = Compose::flattenTracked(layers);
            // Nothing else holds these drawables yet: their shared data is made ready here.
            Renderer::prepareShared(page->flattened.drawables);
            page->content = page->boxes.of(layers);
            collectArtboards(layers, QTransform(), page->artboards);
            return page;
        },
        [this, serial = composing->serial](const std::shared_ptr<ComposedPage>&) { compositionLanded(serial); });
    m_composing = std::move(composing);
    return true;
}

void PageCanvas::compositionLanded(quint64 serial)
{
    if (!m_composing || m_composing->serial != serial || !m_page)
        return;
    const std::shared_ptr<Composing> composing = std::exchange(m_composing, nullptr);
    const std::shared_ptr<ComposedPage> landed = composing->future.result();
    ComposedPage& page = *landed;
    m_flattened = std::move(page.flattened);
    m_flattenedPage = composing->pageID;
    m_composed = m_flattened.drawables;
    m_composedLayers = composing->layers;
    m_composedFor = composing->key;
    ++m_composedGen;
    m_artboards = std::move(page.artboards);
    layoutLabelHits();
    if (!m_contentBounds) {
        m_contentBoxes = std::move(page.boxes);
        m_contentBounds = page.content;
    }
    if (m_fitOnComposed) {
        m_fitOnComposed = false;
        // A view scrolled or zoomed while the page arrived is the user's: it is kept.
        if (m_origin == m_fitFromOrigin && m_scale == m_fitFromScale)
            fitContentWhenSized();
    }
    update();
}

void PageCanvas::awaitComposition() const
{
    if (!m_composing)
        return;
    m_composing->future.waitForFinished();
    // Taking the composition changes what the canvas holds, never what it shows: the
    // frames would show it at the next turn of the loop anyway.
    const_cast<PageCanvas*>(this)->compositionLanded(m_composing->serial);
}
