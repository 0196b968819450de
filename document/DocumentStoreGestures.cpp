#include "core/boolean/LayerGeometry.h"
#include "core/geometry/Compose.h"
#include "core/model/Document.h"
#include "document/DocumentStore.h"

#include <functional>
#include <utility>

// Placing new layers and the canvas gestures that move, resize and turn the selection.
// Gestures leave locked layers where they are; the menus' explicit commands still act.

namespace {

// The delta `vector` in the space whose map to the page is `toPage`.
QPointF inSpace(QPointF vector, const QTransform& toPage)
{
    if (toPage.isIdentity())
        return vector;
    const QTransform back = toPage.inverted();
    return back.map(vector) - back.map(QPointF());
}

// Moves the layers of `wanted` that lie in none of the others by `delta`, each in its
// parent's space, and lists them in page order. One walk of the page that changes the
// layers where it meets them: no search for each layer, and lists holding none of them
// stay shared with the page as it was. True when it moved any.
bool shiftOutermost(LayerList& layers, const QTransform& toPage, QPointF delta, QSet<QString>& wanted,
                    QStringList& moved)
{
    bool any = false;
    // The moved layers of this list change in one pass once found, each copied once and
    // keeping what the page-wide passes found of it, unless it left the bounds.
    std::vector<int> shifted;
    for (int i = 0; i < layers.size() && !wanted.isEmpty(); ++i) {
        const Layer& layer = layers.at(i);
        if (wanted.remove(layer.id)) {
            moved.append(layer.id);
            shifted.push_back(i);
        } else if (layer.kind.hasChildren()) {
            // Shared with the page as it was until one of them moves. A group that changes
            // takes the place of the old one with the same ids, which keeps the list's id
            // index good.
            LayerList children = layer.kind.children;
            if (shiftOutermost(children, Compose::transform(layer) * toPage, delta, wanted, moved)) {
                Layer value = layer;
                value.kind.children = std::move(children);
                layers.replace(i, std::move(value));
                any = true;
            }
        }
    }
    if (!shifted.empty()) {
        const QPointF step = inSpace(delta, toPage);
        layers.updateEach(shifted, [step](Layer& layer) {
            layer.frame.translate(step);
            return Page::marksKeptByMove(layer);
        });
        any = true;
    }
    return any;
}

} // namespace

QStringList DocumentStore::movableSelection() const
{
    QStringList ids;
    if (!m_page)
        return ids;
    for (const QString& id : sortedSelection()) {
        if (m_page->find(id) && !lockedWithin(id))
            ids.append(id);
    }
    return ids;
}

bool DocumentStore::lockedWithin(const QString& id) const
{
    return m_page && m_page->lockedWithin(id);
}

QPointF DocumentStore::inParentSpace(QPointF vector, const QString& id, const Page& page)
{
    const std::optional<QString> parent = page.parentOf(id);
    return parent ? inSpace(vector, LayerGeometry::pageTransform(page, *parent)) : vector;
}

std::optional<QString> DocumentStore::placeShape(Tool tool, const QRectF& rect)
{
    const QRectF box = rect.normalized();
    AddSpec spec;
    spec.kind = tool == Tool::oval ? QStringLiteral("ellipse")
        : tool == Tool::text       ? QStringLiteral("text")
                                   : QStringLiteral("rect");
    spec.x = box.left();
    spec.y = box.top();
    if (box.width() >= 2 && box.height() >= 2) {
        spec.width = box.width();
        spec.height = box.height();
    }
    std::optional<QString> added;
    mutatePage(QStringLiteral("Insert ") + title(tool), [&](Page& page) { added = page.add(spec); });
    if (added)
        setSelection({*added});
    if (tool == Tool::text)
        setPendingTextEdit(added);
    setTool(Tool::select);
    return added;
}

void DocumentStore::insert(const QString& kind, const QString& actionName)
{
    AddSpec spec;
    spec.kind = kind;
    const std::optional<QSizeF> size = Page::addedSize(spec);
    if (m_page && size) {
        // Beside the boards already there, as pasted boards go; never over the drawing.
        constexpr double boardGap = 40;
        const QRectF shown = m_visibleArea.isEmpty() ? m_page->contentBounds() : m_visibleArea;
        QPointF origin;
        if (kind == QLatin1String("artboard"))
            origin = m_page->nextBoardSlot(*size, boardGap).topLeft();
        else if (!shown.isNull())
            origin = shown.center() - QPointF(size->width() / 2, size->height() / 2);
        spec.x = origin.x();
        spec.y = origin.y();
    }
    std::optional<QString> added;
    mutatePage(actionName, [&](Page& page) { added = page.add(spec); });
    if (added)
        setSelection({*added});
    // A board goes beside the others, often outside the view: bring it in.
    const Layer* board = added && m_page ? m_page->find(*added) : nullptr;
    if (board && board->isArtboard)
        requestReveal(board->frame);
}

namespace {

// What one walk of the page finds of the pressed layers: how many a gesture may move
// (neither the layer nor one around it locked), and whether any was met locked. With
// `movable` given, the ids of those layers are put in it.
struct MovableWalk {
    const QSet<QString>& pressed;
    QSet<QString>* movable = nullptr;
    qsizetype found = 0;
    bool anyLocked = false;

    void walk(const LayerList& layers, bool lockedAbove)
    {
        for (const Layer& layer : layers) {
            const bool locked = lockedAbove || layer.locked;
            if (pressed.contains(layer.id)) {
                anyLocked = anyLocked || locked;
                if (!locked)
                    ++found;
                if (movable && !locked)
                    movable->insert(layer.id);
            }
            if (layer.kind.hasChildren())
                walk(layer.kind.children, locked);
        }
    }
};

} // namespace

void DocumentStore::beginDrag(const QString& pressedID)
{
    if (!m_page)
        return;
    const QSet<QString> pressed = m_selection.contains(pressedID) ? m_selection : QSet<QString>{pressedID};
    DragStart start{{}, m_pageIndex};
    // A few layers are looked up by id; a large selection (Select All) in one walk of the
    // page, and when every pressed layer may move the drag keeps the selection itself,
    // shared rather than hashed again id by id.
    if (pressed.size() * 32 < m_page->layerCount()) {
        for (const QString& id : pressed) {
            if (m_page->find(id) && !lockedWithin(id))
                start.ids.insert(id);
        }
    } else {
        MovableWalk counted{pressed};
        counted.walk(m_page->layers, false);
        if (!counted.anyLocked && counted.found == pressed.size()) {
            start.ids = pressed;
        } else {
            MovableWalk listed{pressed, &start.ids};
            start.ids.reserve(counted.found);
            listed.walk(m_page->layers, false);
        }
    }
    m_dragStart = std::move(start);
}

void DocumentStore::endDrag(const QSizeF& offset)
{
    const std::optional<DragStart> start = std::exchange(m_dragStart, std::nullopt);
    if (!start || (offset.width() == 0 && offset.height() == 0) || start->page != m_pageIndex)
        return;
    const QPointF delta(offset.width(), offset.height());
    mutatePage(QStringLiteral("Move"), [&](Page& page) {
        // A layer inside another moved layer travels with it only.
        // Each layer goes by the delta from where it is now, which an agent may have
        // changed during the drag: the drop lands where the drag showed it. The shifts
        // are worked out in one walk of the page that moves each layer where it meets it:
        // a search for each layer would cost a move of thousands dearly.
        QSet<QString> wanted = start->ids;
        QStringList moved;
        moved.reserve(start->ids.size());
        shiftOutermost(page.layers, QTransform(), delta, wanted, moved);
        placeIntoArtboards(page, moved);
    });
}

namespace {

// The page's artboards with their page-space rectangles, in page order (each before its
// children), as Page::artboard(QPointF) weighs them: the last that holds a point wins.
void collectArtboards(const Page& page, const LayerList& layers, QList<QPair<QString, QRectF>>& boards)
{
    for (const Layer& layer : layers) {
        if (layer.isArtboard) {
            if (const std::optional<QPointF> origin = page.absoluteOrigin(layer.id))
                boards.append({layer.id, QRectF(*origin, layer.frame.size())});
        }
        if (layer.kind.hasChildren())
            collectArtboards(page, layer.kind.children, boards);
    }
}

} // namespace

void DocumentStore::placeIntoArtboards(Page& page, const QStringList& moved) const
{
    // The boards are found once for the whole move, not once per moved layer: moving other
    // layers into or out of them keeps every board where it is on the page.
    QList<QPair<QString, QRectF>> boards;
    collectArtboards(page, page.layers, boards);
    if (boards.isEmpty())
        return;
    for (const QString& id : moved) {
        const Layer* layer = page.find(id);
        if (!layer || layer->isArtboard)
            continue;
        const std::optional<QPointF> origin = page.absoluteOrigin(id);
        if (!origin)
            continue;
        const QPointF centre = *origin + QPointF(layer->frame.width() / 2, layer->frame.height() / 2);
        std::optional<QString> target;
        for (const auto& [board, rect] : boards) {
            if (rect.contains(centre))
                target = board;
        }
        const std::optional<QString> current = page.artboard(id);
        if (!target) {
            if (current)
                page.reparent({id}, std::nullopt, page.layers.size());
        } else if (target != current) {
            page.reparent({id}, *target, page.children(*target).size());
        }
    }
}

namespace {

// The selected layers a gesture moves, in page order: unlocked themselves and in every
// group above them, and none inside another of them (it travels with that one). Those
// inside groups are listed in `nested` as well. One walk of the page.
void collectMovable(const LayerList& list, const QSet<QString>& selection, bool locked, bool inGroup,
                    QStringList& out, QStringList& nested)
{
    for (const Layer& layer : list) {
        const bool lockedHere = locked || layer.locked;
        if (!lockedHere && selection.contains(layer.id)) {
            out.append(layer.id);
            if (inGroup)
                nested.append(layer.id);
        } else if (layer.kind.hasChildren()) {
            collectMovable(layer.kind.children, selection, lockedHere, true, out, nested);
        }
    }
}

// The selected layers in the list and all it holds.
void collectSelected(const LayerList& list, const QSet<QString>& selection, QStringList& out)
{
    for (const Layer& layer : list) {
        if (selection.contains(layer.id))
            out.append(layer.id);
        if (layer.kind.hasChildren())
            collectSelected(layer.kind.children, selection, out);
    }
}

// The selected layers that are locked or lie in a locked group. One walk of the page that
// looks up only the layers under a lock: the selection less these is what may go.
void collectLockedAway(const LayerList& list, const QSet<QString>& selection, QStringList& out)
{
    for (const Layer& layer : list) {
        if (layer.locked) {
            if (selection.contains(layer.id))
                out.append(layer.id);
            if (layer.kind.hasChildren())
                collectSelected(layer.kind.children, selection, out);
        } else if (layer.kind.hasChildren()) {
            collectLockedAway(layer.kind.children, selection, out);
        }
    }
}

// Past this share of the page's layers, one walk costs less than a look-up of each.
constexpr int kWalkShare = 16;

} // namespace

struct DocumentStore::MovedByNudge {
    QString pageID;
    LayerList layers; // the page's list the nudge left
    QSet<QString> selection;
    QStringList ids;    // the layers moved, in page order
    QStringList nested; // those inside groups
};

void DocumentStore::nudge(double dx, double dy)
{
    if (deferNudge(dx, dy) || !m_page || m_selection.isEmpty())
        return;
    // A nudge changes no layer's place or lock: the next one of the same selection moves
    // the same layers, found by one walk of the page for a held arrow.
    std::shared_ptr<const MovedByNudge> last = m_lastNudged;
    if (!last || last->pageID != m_page->id || !last->layers.sharesStorageWith(m_page->layers)
        || last->selection != m_selection) {
        auto found = std::make_shared<MovedByNudge>();
        found->pageID = m_page->id;
        found->selection = m_selection;
        // Grown a layer at a time, a list of tens of thousands of ids is copied again and again.
        found->ids.reserve(m_selection.size());
        collectMovable(m_page->layers, m_selection, false, false, found->ids, found->nested);
        last = std::move(found);
    }
    const QStringList& ids = last->ids;
    // A layer inside a turned or flipped group moves along the key in page space.
    QHash<QString, QPointF> offsets;
    for (const QString& id : std::as_const(last->nested))
        offsets.insert(id, inParentSpace(QPointF(dx, dy), id, *m_page));
    // A moved layer keeps what the page-wide passes found of it, unless it left the bounds.
    const bool wholeSelection = ids.size() == m_selection.size();
    editLayers(ids, QStringLiteral("Nudge"), std::nullopt, [&offsets, dx, dy](Layer& layer) {
        layer.frame.translate(offsets.isEmpty() ? QPointF(dx, dy) : offsets.value(layer.id, QPointF(dx, dy)));
        return Page::marksKeptByMove(layer);
    }, wholeSelection);
    if (!m_page || m_page->id != last->pageID || m_selection != last->selection)
        return;
    auto kept = std::make_shared<MovedByNudge>(*last);
    kept->layers = m_page->layers;
    m_lastNudged = std::move(kept);
}

void DocumentStore::deleteUnlockedSelection()
{
    if (m_pixelSelectID || !m_page) {
        deleteSelection();
        return;
    }
    QSet<QString> unlocked;
    if (qsizetype(m_selection.size()) * kWalkShare >= m_page->layerCount()) {
        // The selection held stays when none of it is locked away: its set is shared with
        // every view, and a set of as many ids made again would be thrown away.
        QStringList lockedAway;
        collectLockedAway(m_page->layers, m_selection, lockedAway);
        if (lockedAway.isEmpty()) {
            deleteSelection();
            return;
        }
        unlocked = m_selection;
        for (const QString& id : std::as_const(lockedAway))
            unlocked.remove(id);
    } else {
        const QStringList found = movableSelection();
        unlocked = QSet<QString>(found.cbegin(), found.cend());
    }
    if (unlocked.isEmpty())
        return;
    if (unlocked.size() != m_selection.size())
        setSelection(unlocked);
    deleteSelection();
}

namespace {

// Runs `found` on each selected layer a gesture may change: unlocked itself and in every
// group above it (those inside other selected layers too). One walk of the page, where a
// lookup of each selected layer would cost a selection of thousands dearly.
void forEachUnlocked(const LayerList& list, const QSet<QString>& selection, bool locked,
                     const std::function<void(const Layer&)>& found)
{
    for (const Layer& layer : list) {
        const bool lockedHere = locked || layer.locked;
        if (!lockedHere && selection.contains(layer.id))
            found(layer);
        if (layer.kind.hasChildren())
            forEachUnlocked(layer.kind.children, selection, lockedHere, found);
    }
}

} // namespace

void DocumentStore::beginResize()
{
    if (!m_page)
        return;
    m_resizeStart.clear();
    m_resizeStart.reserve(m_selection.size());
    forEachUnlocked(std::as_const(m_page->layers), m_selection, false,
                    [this](const Layer& layer) { m_resizeStart.insert(layer.id, layer.frame); });
}

void DocumentStore::endResize(const QSizeF& scale, QPointF anchor)
{
    const QHash<QString, QRectF> frames = std::exchange(m_resizeStart, {});
    if (frames.isEmpty() || (scale.width() == 1 && scale.height() == 1))
        return;
    mutatePage(QStringLiteral("Resize"), [&](Page& page) {
        page.scale(anchor, scale.width(), scale.height(), frames);
    });
}

void DocumentStore::beginRotate()
{
    if (!m_page)
        return;
    m_rotateAngles.clear();
    m_rotateFrames.clear();
    m_rotateAngles.reserve(m_selection.size());
    m_rotateFrames.reserve(m_selection.size());
    forEachUnlocked(std::as_const(m_page->layers), m_selection, false, [this](const Layer& layer) {
        m_rotateAngles.insert(layer.id, layer.rotation);
        m_rotateFrames.insert(layer.id, layer.frame);
    });
}

void DocumentStore::endRotate(double degrees, QPointF centre)
{
    const QHash<QString, double> angles = std::exchange(m_rotateAngles, {});
    const QHash<QString, QRectF> frames = std::exchange(m_rotateFrames, {});
    if (angles.isEmpty() || degrees == 0)
        return;
    mutatePage(QStringLiteral("Rotate"), [&](Page& page) {
        page.rotate(centre, degrees, angles, frames);
    });
}
