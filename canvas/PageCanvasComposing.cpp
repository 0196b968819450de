#include "canvas/PageCanvas.h"

#include "core/render/Renderer.h"
#include "platform/Background.h"

#include <tuple>

// A heavy page that arrives (an open, a switch of page) is flattened and its content
// measured on the thread pool, so the main thread keeps turning its loop meanwhile. The
// frames show the bare canvas until the composition lands; anything that reads the
// drawables before then (a click, a menu, a gesture) waits for it, so it never answers
// for an empty or an earlier page.
//
// An edit of such a page that changed many of its top-level layers (a nudge of them all,
// its undo) goes the same way, from what was composed before: only the layers it changed
// are flattened and measured again, there. The frames keep showing the drawing from
// before the edit, with its content's box in the minimap, until the new one lands.

namespace {

struct ComposedPage {
    Compose::Flattened flattened;
    QList<PageCanvas::ArtboardLabel> artboards;
    ContentBounds boxes;
    QRectF content;
};

// What an edit's composition starts from: the page as composed and measured before it.
// Read by the pool only, never changed: a later edit before the landing starts again
// from the same.
struct ComposedBefore {
    Compose::Flattened flattened;
    ContentBounds boxes;
};

// How many top-level layers of `layers` do not share their storage with `before`'s; all
// of them when the list's length changed.
qsizetype changedLayers(const LayerList& before, const LayerList& layers)
{
    const int count = layers.size();
    if (before.size() != count)
        return count;
    qsizetype changed = 0;
    for (int i = 0; i < count; ++i) {
        if (!layers.sharesLayerWith(i, before, i))
            ++changed;
    }
    return changed;
}

} // namespace

struct PageCanvas::Composing {
    // A composition let go (a later edit, another page, none) tells its work, which
    // skips what is left of it.
    ~Composing() { dropped->store(true); }
    std::shared_ptr<std::atomic<bool>> dropped = std::make_shared<std::atomic<bool>>(false);
    quint64 serial = 0;
    QString pageID;
    QString key;
    LayerList layers;
    // Set for an edit of the page composed before: what the work starts from.
    std::shared_ptr<const ComposedBefore> before;
    // Held by pointer: the continuation and the landing each take the result, and a copy
    // would copy the page's drawable starts and per-layer boxes.
    QFuture<std::shared_ptr<ComposedPage>> future;
};

QThreadPool& PageCanvas::compositionPool()
{
    // Work the view waits for at a click must not queue behind the backdrops drawn on the
    // shared pool; its flattening and measuring still share their loops out over that.
    return Background::pool("canvas compositions", {2, 30000});
}

bool PageCanvas::composingEdit() const
{
    return m_composing && m_composing->before;
}

bool PageCanvas::composeAhead(const QString& key)
{
    const LayerList& layers = m_page->layers;
    if (m_composing && m_composing->key == key && m_composing->layers.sharesStorageWith(layers))
        return true;
    // An edit's composition on its way for this page is started again from the same
    // point for the page as it now is.
    std::shared_ptr<const ComposedBefore> before;
    if (m_composing && m_composing->before && m_composing->pageID == m_page->id)
        before = m_composing->before;
    if (layers.size() < composeAheadFrom) {
        if (before) {
            // The page became light: it is composed here, from what the work had.
            m_flattened = before->flattened;
            m_contentBoxes = before->boxes;
        }
        // Work for another page, or for this one when it was heavy, never lands on it: nor
        // does a fit it put off.
        if (m_composing)
            m_fitOnComposed = false;
        m_composing.reset();
        return false;
    }
    if (!before && !m_composing && m_flattenedPage == m_page->id && !m_flattened.layers.isEmpty()) {
        // An edit of the page composed before: one that changed few layers is flattened
        // again here, at once.
        if (changedLayers(m_flattened.layers, layers) < composeEditsFrom)
            return false;
        auto kept = std::make_shared<ComposedBefore>();
        kept->flattened = std::exchange(m_flattened, {});
        kept->boxes = std::exchange(m_contentBoxes, {});
        before = std::move(kept);
    }
    // The content's box (from the boxes the page holds already) and the artboards.
    const auto measure = [](ComposedPage& page, const LayerList& composed) {
        page.content = page.boxes.of(composed);
        collectArtboards(composed, QTransform(), page.artboards);
    };
    auto composing = std::make_shared<Composing>();
    composing->serial = ++m_composeSerial;
    composing->pageID = m_page->id;
    composing->key = key;
    composing->layers = layers;
    composing->before = before;
    if (before) {
        // What the frames show stays, the drawing from before the edit; the view's
        // drawables are not touched until the new ones land.
        composing->future = Background::start(
            &compositionPool(), this,
            [layers, before, measure, dropped = composing->dropped]() {
                auto page = std::make_shared<ComposedPage>();
                if (dropped->load())
                    return page;
                page->flattened = Compose::reflatten(before->flattened, layers);
                // The drawables kept from before were made ready then; the fresh ones are
                // held by nothing else yet.
                Renderer::prepareShared(page->flattened.drawables, page->flattened.fresh);
                page->boxes = before->boxes;
                measure(*page, layers);
                return page;
            },
            [this, serial = composing->serial](const std::shared_ptr<ComposedPage>&) { compositionLanded(serial); });
        m_composing = std::move(composing);
        return true;
    }
    // What was shown belongs to another page or state: nothing of it is drawn meanwhile.
    m_composed.clear();
    m_flattened = {};
    m_flattenedPage.clear();
    m_composedLayers.reset();
    m_artboards.clear();
    m_composedFor.reset();
    m_contentShown.reset();
    cancelDrawing();
    m_backdrop = QImage();
    m_backdropKey.clear();
    composing->future = Background::start(
        &compositionPool(), this,
        [layers, measure, dropped = composing->dropped]() {
            auto page = std::make_shared<ComposedPage>();
            if (dropped->load())
                return page;
            page->flattened = Compose::flattenTracked(layers);
            // Nothing else holds these drawables yet: their shared data is made ready here.
            Renderer::prepareShared(page->flattened.drawables);
            measure(*page, layers);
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
    // The drawing from before an edit is taken apart off the main thread: for a page of
    // tens of thousands of layers, milliseconds of freeing.
    const bool edit = composing->before != nullptr;
    if (edit) {
        Background::pool("released compositions", {1, 30000})
            .start([held = std::make_tuple(std::exchange(m_composed, {}), std::move(composing->before))]() mutable {
                [[maybe_unused]] const auto gone = std::move(held);
            });
    }
    m_flattened = std::move(page.flattened);
    m_flattenedPage = composing->pageID;
    m_composed = m_flattened.drawables;
    m_composedLayers = composing->layers;
    m_composedFor = composing->key;
    ++m_composedGen;
    m_artboards = std::move(page.artboards);
    layoutLabelHits();
    const bool current = m_page->layers.sharesStorageWith(composing->layers);
    if (edit) {
        // The boxes went with the work: they come back measured for the page composed.
        m_contentBoxes = std::move(page.boxes);
        if (current)
            m_contentBounds = page.content;
    } else if (!m_contentBounds) {
        m_contentBoxes = std::move(page.boxes);
        m_contentBounds = page.content;
    }
    if (m_contentBounds)
        m_contentShown = m_contentBounds;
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

QRectF PageCanvas::shownContentBounds() const
{
    if (composingEdit())
        return m_contentShown.value_or(QRectF());
    return contentBounds();
}
