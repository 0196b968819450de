#include "canvas/PageCanvas.h"

#include "core/Workers.h"
#include "core/render/Renderer.h"
#include "platform/Background.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <tuple>

// A heavy page that arrives (an open, a switch of page) is flattened and its content
// measured on the thread pool, so the main thread keeps turning its loop meanwhile. The
// frames show the bare canvas until the composition lands; a press, a right-click or a
// drag that comes before then waits for it, with the input after it, while the loop
// turns (the pointer shows as busy), and acts once it lands, so it never answers for an
// empty or an earlier page. Hovering, and what reads the drawables meanwhile, acts on
// what was composed before.
//
// An edit that flattens many layers again (a nudge of them all, a group made of them all,
// their deletion, the undo of each) goes the same way, from what was composed before: only the layers it changed
// are flattened and measured again, there. The frames keep showing the drawing from
// before the edit, with its content's box in the minimap, until the new one lands.

CanvasComposition::Measure PageCanvas::compositionMeasure()
{
    // The content's box (from the boxes the page holds already) and the artboards.
    return [](CanvasComposition::Composed& page, const LayerList& composed) {
        page.content = page.boxes.of(composed);
        collectArtboards(composed, QTransform(), page.artboards);
    };
}

bool PageCanvas::composingEdit() const { return m_composition.forEdit(); }

bool PageCanvas::composeAhead(const QString& key)
{
    const LayerList& layers = m_page->layers;
    if (m_composition.pending() && m_composition.key() == key && m_composition.layers().sharesStorageWith(layers))
        return true;
    // An edit's composition on its way for this page is started again from the same
    // point for the page as it now is.
    std::shared_ptr<const CanvasComposition::Before> before;
    if (m_composition.forEdit() && m_composition.pageID() == m_page->id)
        before = m_composition.before();
    const bool editHere =
        !before && !m_composition.pending() && m_flattenedPage == m_page->id && !m_flattened.layers.isEmpty();
    // The layers a page holds count, not only its top-level ones: a page that is one group
    // of thousands is as heavy. An edit of the page composed is weighed by what it has
    // flattened again (all of it when layers came or went: a group made of them all, their
    // deletion); one that follows an edit still on its way, by the page.
    const bool heavy = editHere ? Compose::reflattenWork(m_flattened, layers, composeEditsFrom) >= composeEditsFrom
                                : Compose::countUpTo(layers, composeAheadFrom) >= composeAheadFrom;
    if (!heavy) {
        // An edit of few layers is flattened again here, at once.
        if (editHere)
            return false;
        if (before) {
            // The page became light: it is composed here, from what the work had.
            m_flattened = before->flattened;
            m_contentBoxes = before->boxes;
        }
        // Work for another page, or for this one when it was heavy, never lands on it: nor
        // does a fit it put off.
        if (m_composition.pending())
            m_fitOnComposed = false;
        m_composition.drop();
        replayHeldInputSoon();
        return false;
    }
    if (editHere) {
        auto kept = std::make_shared<CanvasComposition::Before>();
        kept->flattened = std::exchange(m_flattened, {});
        kept->boxes = std::exchange(m_contentBoxes, {});
        before = std::move(kept);
    }
    if (!before) {
        // What was shown belongs to another page or state: nothing of it is drawn meanwhile.
        m_composed.clear();
        m_flattened = {};
        m_flattenedPage.clear();
        m_composedLayers.reset();
        m_artboards.clear();
        m_composedFor.reset();
        m_contentShown.reset();
        cancelDrawing();
        m_backdrop.forget();
    }
    // For an edit, what the frames show stays, the drawing from before the edit; the
    // view's drawables are not touched until the new ones land.
    m_composition.compose(m_page->id, key, layers, before);
    return true;
}

void PageCanvas::compositionLanded()
{
    if (!m_page)
        return;
    std::optional<CanvasComposition::Landed> landed = m_composition.take();
    if (!landed)
        return;
    CanvasComposition::Composed& page = *landed->page;
    const bool edit = landed->before != nullptr;
    // An edit that only moved everything drawn (a nudge of all) moves the drawing shown.
    const bool moved = edit && page.flattened.movedBy && m_composedLayers
        && m_composedLayers->sharesStorageWith(landed->before->flattened.layers);
    const QPointF movedBy = moved ? *page.flattened.movedBy : QPointF();
    const QString shownKey = moved ? backdropKey(devicePixelRatioF()) : QString();
    // The drawing from before an edit is taken apart off the main thread: for a page of
    // tens of thousands of layers, milliseconds of freeing.
    if (edit) {
        Workers::letGoOn(Workers::Pool::releasedCompositions,
                         std::make_tuple(std::exchange(m_composed, {}), std::move(landed->before)));
    }
    m_flattened = std::move(page.flattened);
    m_flattenedPage = landed->pageID;
    m_composed = m_flattened.drawables;
    m_composedLayers = landed->layers;
    m_composedFor = landed->key;
    ++m_composedGen;
    if (moved)
        followMovedDrawing(shownKey, movedBy);
    m_artboards = std::move(page.artboards);
    layoutLabelHits();
    const bool current = m_page->layers.sharesStorageWith(landed->layers);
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
    replayHeldInputSoon();
}

void PageCanvas::followMovedDrawing(const QString& shownKey, QPointF offset)
{
    // The bitmap held was drawn, sharp, for the drawing before the move: it is the new
    // one's over its area moved as much, pixel for pixel. One drawn only in part (a
    // stand-in, an earlier state) is drawn again as before.
    if (!m_backdrop.shows(shownKey))
        return;
    cancelDrawing();
    m_backdrop.follow(backdropKey(devicePixelRatioF()), offset);
}

void PageCanvas::replayHeldInputSoon()
{
    if (m_composition.holding())
        QMetaObject::invokeMethod(this, &PageCanvas::replayHeldInput, Qt::QueuedConnection);
}

void PageCanvas::replayHeldInput()
{
    const QPointer<PageCanvas> self(this);
    m_replaying = true;
    // One that starts another composition (a click whose edit is heavy) leaves the rest
    // waiting for that one.
    while (!m_composition.pending()) {
        const std::unique_ptr<QEvent> event = m_composition.nextHeld();
        if (!event)
            break;
        QCoreApplication::sendEvent(this, event.get());
        if (!self)
            return;
    }
    m_replaying = false;
    if (!m_composition.holding())
        refreshCursor();
}

bool PageCanvas::holdForComposition(QEvent* event)
{
    if (m_replaying || !m_composition.mustWait(*event))
        return false;
    // The pointer says the click waits; hovering elsewhere does not change that.
    if (!m_composition.holding())
        setCursor(Qt::BusyCursor);
    m_composition.hold(*event);
    event->accept();
    return true;
}

QRectF PageCanvas::shownContentBounds() const
{
    if (composingEdit())
        return m_contentShown.value_or(QRectF());
    return contentBounds();
}
