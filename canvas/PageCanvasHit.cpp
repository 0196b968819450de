#include "canvas/PageCanvas.h"

#include "core/Workers.h"
#include "core/geometry/Compose.h"
#include "core/render/Parallel.h"
#include "core/render/Renderer.h"
#include "platform/Background.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <utility>

namespace {

// `base` of the layer's children when it is the layer with the id, searched depth first.
template <typename Visit>
bool walk(const LayerList& layers, const QTransform& base, const Visit& visit)
{
    for (const Layer& layer : layers) {
        const QTransform t = Compose::transform(layer) * base;
        if (visit(layer, t, base))
            return true;
        if (layer.kind.hasChildren() && walk(layer.children(), t, visit))
            return true;
    }
    return false;
}

// `pathBounds`: a plain path's points' bounds, when known; measured and kept there when
// the frame is worked out from them.
// `childPathBounds`: for a group, its children's points' bounds where held (see
// Compose::visibleBounds), when given.
QRectF frameIn(const Layer& layer, const QTransform& t, const QTransform& parent,
               std::optional<QRectF>& pathBounds,
               const std::vector<std::optional<QRectF>>* childPathBounds = nullptr)
{
    const QRectF box(0, 0, layer.frame.width(), layer.frame.height());
    if (layer.isArtboard)
        return t.mapRect(box);
    if (layer.kind.isPath()) {
        if (const std::optional<QRectF> moved = Compose::movedPathBounds(layer, parent, pathBounds))
            return *moved;
    }
    if (layer.kind.isGroup() && childPathBounds)
        return Compose::visibleBounds(layer, parent, *childPathBounds);
    if (layer.kind.isGroup() || layer.kind.isPath())
        return Compose::visibleBounds(layer, parent);
    if (const std::optional<QPainterPath> path = Compose::resolvedPath(layer))
        return t.map(*path).boundingRect();
    return t.mapRect(box);
}

// Works the frame and subtree of `layer` (under `base`) out into `known`, the table's entry
// for its place.
template <typename Known>
void measure(Known& known, const std::shared_ptr<const Layer>& layer, const QTransform& base,
             const std::vector<std::optional<QRectF>>* childPathBounds = nullptr)
{
    // A path that kept its points (moved, or only its look changed) is not measured
    // point by point again.
    if (!known.from || !known.from->kind.path.sharesShapeWith(layer->kind.path))
        known.pathBounds.reset();
    known.frame = frameIn(*layer, Compose::transform(*layer) * base, base, known.pathBounds, childPathBounds);
    // A layer holding no others has its own id for its subtree.
    const bool sameLeaf = known.from && known.from->id == layer->id && !known.from->kind.hasChildren()
        && !layer->kind.hasChildren() && known.subtree.size() == 1;
    if (!sameLeaf)
        known.subtree = layer->subtreeIDs();
    known.from = layer;
    known.base = base;
}

// A frame table's room for `places`, and for a few more: an edit that puts a layer in (an
// undone Ungroup brings its group back) would otherwise move the whole table to grow it
// by one place.
qsizetype withRoomToGrow(qsizetype places) { return places + places / 16 + 16; }

// Whether two layers are equal but for where their frames sit, holding the very same children
// (a group whose children were copied is left to be measured, rather than compared layer by
// layer). Member by member rather than on a copy: a copy of every selected layer would cost
// about what measuring it does. Members an edit left shared compare at the cost of a pointer.
bool equalButPlaced(const Layer& a, const Layer& b)
{
    static_assert(sizeof(Layer) == 664, "a member added to Layer is compared here as well");
    static_assert(sizeof(LayerKind) == 208, "a member added to LayerKind is compared here as well");
    const LayerKind& k = a.kind;
    const LayerKind& l = b.kind;
    const bool sameChildren = k.children.sharesStorageWith(l.children) || (k.children.isEmpty() && l.children.isEmpty());
    return a.id == b.id && a.frame.size() == b.frame.size() && k.type == l.type && sameChildren
        && k.windingRule == l.windingRule && k.path == l.path && k.text == l.text && k.imageKey == l.imageKey
        && a.rotation == b.rotation
        && a.skewX == b.skewX && a.skewY == b.skewY && a.flippedHorizontally == b.flippedHorizontally
        && a.flippedVertically == b.flippedVertically && a.visible == b.visible && a.locked == b.locked
        && a.lockRatio == b.lockRatio && a.isArtboard == b.isArtboard && a.artboardColor == b.artboardColor
        && a.includeFillInExport == b.includeFillInExport && a.clipsContent == b.clipsContent && a.isMask == b.isMask
        && a.ignoresMask == b.ignoresMask && a.opacity == b.opacity && a.excludedFromExport == b.excludedFromExport
        && a.fills == b.fills && a.borders == b.borders && a.shadows == b.shadows && a.pointModes == b.pointModes
        && a.pointRadii == b.pointRadii && a.cornerRadius == b.cornerRadius && a.cornerStyle == b.cornerStyle
        && a.booleanOp == b.booleanOp && a.autoShape == b.autoShape && a.distortion == b.distortion && a.crop == b.crop
        && a.eraseStrokes == b.eraseStrokes && a.brightness == b.brightness && a.contrast == b.contrast
        && a.saturation == b.saturation && a.hue == b.hue && a.name == b.name;
}

// Whether a frame worked out for `from` under `fromBase` holds for `layer` under `base`: the
// same layer but for where its frame sits, put at the same place on the page (the copies an
// Ungroup makes of what a group that only placed them held, and those children again when
// it is undone). Transforms reached along different paths differ in their last bits, so
// they are compared as such; the frame taken over then differs from a new measure in its
// last bits at most.
bool placedAlike(const Layer& from, const QTransform& fromBase, const Layer& layer, const QTransform& base)
{
    return equalButPlaced(from, layer)
        && qFuzzyCompare(Compose::transform(from) * fromBase, Compose::transform(layer) * base);
}

bool boxContains(const Layer& layer, const QTransform& t, QPointF p)
{
    return t.map(QPolygonF(QRectF(0, 0, layer.frame.width(), layer.frame.height()))).containsPoint(p, Qt::WindingFill);
}

} // namespace

std::optional<QTransform> PageCanvas::transformOf(const QString& id, const LayerList& layers, const QTransform& base) const
{
    std::optional<QTransform> found;
    walk(layers, base, [&](const Layer& layer, const QTransform& t, const QTransform&) {
        if (layer.id != id)
            return false;
        found = t;
        return true;
    });
    return found;
}

std::optional<QRectF> PageCanvas::frameOf(const QString& id, const LayerList& layers, const QTransform& base) const
{
    std::optional<QRectF> found;
    walk(layers, base, [&](const Layer& layer, const QTransform& t, const QTransform& parent) {
        if (layer.id != id)
            return false;
        std::optional<QRectF> pathBounds;
        found = frameIn(layer, t, parent, pathBounds);
        return true;
    });
    return found;
}

std::optional<QTransform> PageCanvas::unskewedTransform(const QString& id) const
{
    if (!m_page)
        return std::nullopt;
    const Layer* layer = m_page->find(id);
    const std::optional<QTransform> t = transformOf(id, m_page->layers, QTransform());
    if (!layer || !t)
        return std::nullopt;
    const QTransform parent = Compose::transform(*layer).inverted() * *t;
    Layer straight = *layer;
    straight.skewX = 0;
    straight.skewY = 0;
    return Compose::transform(straight) * parent;
}

// What a walk for the selected frames found in one stretch of the page: the frames in
// walk order, the place of each in the page's table, the top-level layer it lies in, and
// the frames neither table knew, to be worked out after the walk.
struct PageCanvas::FramesRun {
    const PageCanvas& canvas;
    qsizetype place = 0; // the walk's number for the next layer met
    qsizetype left = -1; // the selected layers still to meet: the walk stops at none (-1: never)
    QList<SelectedFrame> frames;
    QList<qsizetype> places;
    QList<int> tops;
    QList<Missing> missing;
    QList<qsizetype> unknown; // the frames that wait for their missing entry
    QList<QTransform> bases;  // the parents' transforms of the missing frames' layers
    qsizetype fromFormer = 0;
    const QList<LayerFrame>* carriedFrom = nullptr; // where the last frame taken over was found (placedAlikeNear)
    int carriedOffset = 0;
    QList<LayerFrame> room; // a table of every place, made beside the walk when a table lacked room

    void reserve(qsizetype count)
    {
        frames.reserve(count);
        places.reserve(count);
        tops.reserve(count);
    }

    // Ready for another walk from `from` on, the lists keeping their room.
    void restart(qsizetype from)
    {
        place = from;
        left = -1;
        frames.clear();
        places.clear();
        tops.clear();
        missing.clear();
        unknown.clear();
        bases.clear();
        fromFormer = 0;
        carriedFrom = nullptr;
        carriedOffset = 0;
    }

    // Walks the layers `from` to `to` of `layers`, with what they hold when `deep`; `top` is
    // the top-level layer the list lies in, -1 for the page's own list.
    void walk(const LayerList& layers, int from, int to, const QTransform& base, bool lockedAbove, int top, bool deep)
    {
        const LayerFrame* const current = canvas.m_layerFrames.constData();
        const LayerFrame* const former = canvas.m_formerFrames.constData();
        const qsizetype tabled = canvas.m_layerFrames.size();
        const qsizetype formerTabled = canvas.m_formerFrames.size();
        int baseAt = -1; // its number in `bases`, from the list's first missing frame on
        for (int i = from; i < to; ++i) {
            if (left == 0)
                return;
            const Layer& layer = layers.at(i);
            const qsizetype here = place++;
            const bool locked = lockedAbove || layer.locked;
            const int topHere = top < 0 ? i : top;
            if (canvas.m_selected.contains(layer.id)) {
                const LayerFrame* known = nullptr;
                if (here < tabled && current[here].known(layer, base)) {
                    known = current + here;
                } else if (here < formerTabled && former[here].known(layer, base)) {
                    known = former + here;
                    ++fromFormer;
                }
                if (!known)
                    known = placedAlikeNear(layer, base, here);
                if (known) {
                    frames.append({layer.id, known->frame, locked, known->subtree});
                } else {
                    // A miss comes of an edit that moved or changed a run of layers (a
                    // group made or undone shifts every place after it): room is made at
                    // once for the rest, not grown an item at a time.
                    if (missing.isEmpty()) {
                        missing.reserve(frames.capacity() - frames.size());
                        unknown.reserve(frames.capacity() - frames.size());
                    }
                    if (baseAt < 0) {
                        baseAt = int(bases.size());
                        bases.append(base);
                    }
                    missing.append({&layers, i, baseAt, here});
                    unknown.append(frames.size());
                    frames.append({layer.id, QRectF(), locked, {}});
                }
                places.append(here);
                tops.append(topHere);
                if (left > 0)
                    --left;
            }
            if (deep && layer.kind.hasChildren())
                walk(layer.children(), 0, layer.children().size(), Compose::transform(layer) * base, locked, topHere, true);
        }
    }

    // A frame either table holds at this place or next to it (a group put in or taken out
    // before it moves a layer one place along) for a layer placed alike: taken over, not
    // measured again. Where the last one was found is looked at first.
    const LayerFrame* placedAlikeNear(const Layer& layer, const QTransform& base, qsizetype here)
    {
        const auto alikeAt = [&](const QList<LayerFrame>* table, int offset) -> const LayerFrame* {
            const qsizetype at = here + offset;
            if (!table || at < 0 || at >= table->size())
                return nullptr;
            const LayerFrame& entry = table->at(at);
            return entry.from && placedAlike(*entry.from, entry.base, layer, base) ? &entry : nullptr;
        };
        const LayerFrame* found = alikeAt(carriedFrom, carriedOffset);
        for (const QList<LayerFrame>* table : {&canvas.m_layerFrames, &canvas.m_formerFrames}) {
            for (const int offset : {0, -1, 1}) {
                if (found)
                    break;
                if (table == carriedFrom && offset == carriedOffset)
                    continue;
                if ((found = alikeAt(table, offset))) {
                    carriedFrom = table;
                    carriedOffset = offset;
                }
            }
        }
        return found;
    }

    // Room for `count` findings in each list, made (and so faulted in) at once.
    void makeRoom(qsizetype count)
    {
        frames.resize(count);
        places.resize(count);
        tops.resize(count);
        missing.resize(count);
        unknown.resize(count);
    }

    // Puts the stretch's findings in, from the numbers given on, on any thread: each
    // stretch writes its own slots of lists with room made beforehand.
    void putIn(FramesRun& stretch, qsizetype framesAt, qsizetype missingAt, int basesAt)
    {
        std::move(stretch.frames.begin(), stretch.frames.end(), frames.begin() + framesAt);
        std::copy(stretch.places.cbegin(), stretch.places.cend(), places.begin() + framesAt);
        std::copy(stretch.tops.cbegin(), stretch.tops.cend(), tops.begin() + framesAt);
        for (qsizetype k = 0; k < stretch.missing.size(); ++k) {
            Missing m = stretch.missing.at(k);
            m.base += basesAt;
            missing[missingAt + k] = m;
            unknown[missingAt + k] = framesAt + stretch.unknown.at(k);
        }
    }
};

namespace {

// A stretch of one list of the page: its layers `from` to `to`, each walked with all it
// holds, or, when `alone`, a layer holding many, what it holds being stretches of its own.
struct Stretch {
    const LayerList* list;
    int from;
    int to;
    QTransform base;
    bool lockedAbove;
    int top; // the top-level layer the list lies in; -1 for the page's own list
    qsizetype place; // the walk's number for the layer at `from`
    bool alone;
};

// Cuts `list` and all it holds into stretches of about `size` layers, in walk order, from
// the walk's number `place` on; answers the number after the last. A layer holding `size`
// or more is a stretch alone, and what it holds is cut up in turn. Each piece of the list
// is counted on the pool.
qsizetype planStretches(const LayerList& list, const QTransform& base, bool lockedAbove, int top, qsizetype place,
                        int size, std::vector<Stretch>& out)
{
    struct Piece {
        qsizetype layers = 0;
        std::vector<std::pair<int, qsizetype>> large; // a layer holding many, the piece's layers before it
    };
    const int count = list.size();
    const int pieces = (count + size - 1) / size;
    std::vector<Piece> counted(static_cast<size_t>(pieces));
    const auto countPiece = [&](int k) {
        Piece& piece = counted[size_t(k)];
        for (int i = k * size; i < std::min(count, (k + 1) * size); ++i) {
            const Layer& layer = list.at(i);
            const qsizetype within = layer.kind.hasChildren() ? layer.children().layerCount() : 0;
            if (within >= size)
                piece.large.emplace_back(i, piece.layers);
            piece.layers += 1 + within;
        }
    };
    parallelFor(pieces, countPiece);
    for (int k = 0; k < pieces; ++k) {
        const qsizetype start = place;
        int from = k * size;
        for (const auto& [at, before] : counted[size_t(k)].large) {
            if (from < at)
                out.push_back({&list, from, at, base, lockedAbove, top, place, false});
            place = start + before;
            const Layer& layer = list.at(at);
            out.push_back({&list, at, at + 1, base, lockedAbove, top, place, true});
            place = planStretches(layer.children(), Compose::transform(layer) * base, lockedAbove || layer.locked,
                                  top < 0 ? at : top, place + 1, size, out);
            from = at + 1;
        }
        const int end = std::min(count, (k + 1) * size);
        if (from < end)
            out.push_back({&list, from, end, base, lockedAbove, top, place, false});
        place = start + counted[size_t(k)].layers;
    }
    return place;
}

} // namespace

// The walk for the selected frames: one pass from the page's first layer until every
// selected layer was met, or for a large selection stretches of the page walked at once
// on the pool and joined in order.
PageCanvas::FramesRun PageCanvas::walkForFrames() const
{
    FramesRun all{*this};
    if (m_selected.size() < parallelWalkFrom) {
        all.left = m_selected.size();
        all.reserve(m_selected.size());
        all.walk(m_page->layers, 0, m_page->layers.size(), QTransform(), false, -1, true);
        return all;
    }
    std::vector<Stretch> stretches;
    const qsizetype end = planStretches(m_page->layers, QTransform(), false, -1, 0, walkStretch, stretches);
    // The stretches' lists are kept from walk to walk with their room: made anew, their
    // megabytes would be faulted in again by each walk after an edit (the memory freed
    // meanwhile goes back to the system), on whichever thread walks them.
    while (m_walkRuns.size() < stretches.size())
        m_walkRuns.push_back(std::make_shared<FramesRun>(FramesRun{*this}));
    const auto runAt = [this](size_t k) -> FramesRun& { return *m_walkRuns[k]; };
    const qsizetype most = m_selected.size();
    const bool tableShort = std::min(m_layerFrames.capacity(), m_formerFrames.capacity()) < end;
    // Beside the stretches, room is made for all they can find (the joined lists) and,
    // when either table would have to grow to take what is worked out, a table of every
    // place: its megabytes are faulted in by a helper when one takes it. These come last:
    // the calling thread takes the first items at once.
    const int count = int(stretches.size());
    parallelFor(count + 2, [&](int k) {
        if (k == count) {
            all.makeRoom(most);
            return;
        }
        if (k == count + 1) {
            if (tableShort) {
                all.room.reserve(withRoomToGrow(end));
                all.room.resize(end);
            }
            return;
        }
        const Stretch& stretch = stretches[size_t(k)];
        FramesRun& run = runAt(size_t(k));
        const qsizetype next = k + 1 < count ? stretches[size_t(k) + 1].place : end;
        run.restart(stretch.place);
        run.reserve(std::min(next - stretch.place, most));
        run.walk(*stretch.list, stretch.from, stretch.to, stretch.base, stretch.lockedAbove, stretch.top, !stretch.alone);
    });
    struct At {
        qsizetype frames = 0;
        qsizetype missing = 0;
        int bases = 0;
    };
    std::vector<At> at(stretches.size() + 1);
    for (size_t k = 0; k < stretches.size(); ++k) {
        const FramesRun& run = runAt(k);
        at[k + 1] = {at[k].frames + run.frames.size(), at[k].missing + run.missing.size(),
                     at[k].bases + int(run.bases.size())};
        all.bases.append(run.bases);
        all.fromFormer += run.fromFormer;
    }
    parallelFor(count, [&](int k) {
        all.putIn(runAt(size_t(k)), at[size_t(k)].frames, at[size_t(k)].missing, at[size_t(k)].bases);
    });
    const At& total = at.back();
    all.frames.resize(total.frames);
    all.places.resize(total.frames);
    all.tops.resize(total.frames);
    all.missing.resize(total.missing);
    all.unknown.resize(total.missing);
    all.place = end;
    return all;
}

const QList<PageCanvas::SelectedFrame>& PageCanvas::selectedFrames() const
{
    if (m_selectedFrames)
        return *m_selectedFrames;
    m_selectedFrames.emplace();
    ++m_framesMade;
    const auto done = [this]() -> const QList<SelectedFrame>& {
        // What follows the frames (the drag set, the crowd of outlines) is made again only
        // when they came out different.
        if (*m_selectedFrames != m_lastFrames) {
            ++m_selectedFramesSerial;
            ++m_selectedMembersSerial;
            m_lastFrames = *m_selectedFrames;
        }
        return *m_selectedFrames;
    };
    if (!m_page || m_selected.isEmpty())
        return done();
    if (reuseWalk())
        return *m_selectedFrames;
    // One walk for the whole selection, in page order, with the locks on the way down.
    // Each layer's frame comes from the page's table when an earlier selection worked it
    // out; the missing ones are worked out after the walk, on the thread pool when many.
    FramesRun found = walkForFrames();
    *m_selectedFrames = std::move(found.frames);
    const QList<Missing>& missing = found.missing;
    const qsizetype place = found.place;
    // The table that served most of the walk takes what is worked out now. When neither
    // served more (an edit made new copies of every selected layer: Ungroup), the older
    // one does, and the table from before the edit is kept beside it for the undo.
    if (found.fromFormer >= m_selectedFrames->size() - found.fromFormer - missing.size())
        std::swap(m_layerFrames, m_formerFrames);
    m_framesMeasured += quint64(missing.size());
    if (m_layerFrames.size() < place) {
        if (m_layerFrames.capacity() < place && found.room.size() >= place) {
            // The table made beside the walk takes the entries a new one would.
            std::move(m_layerFrames.begin(), m_layerFrames.end(), found.room.begin());
            std::swap(m_layerFrames, found.room);
        } else {
            if (m_layerFrames.capacity() < place)
                m_layerFrames.reserve(withRoomToGrow(place));
            m_layerFrames.resize(place);
        }
    }
    // A table of tens of thousands of entries is taken apart off the main thread.
    if (found.room.size() >= framesAheadFrom) {
        Workers::letGoOn(Workers::Pool::releasedCompositions, std::move(found.room));
    }
    std::map<qsizetype, std::vector<std::optional<QRectF>>> held = heldForGroups(missing);
    LayerFrame* const table = m_layerFrames.data();
    SelectedFrame* const out = m_selectedFrames->data();
    // What an entry held of a layer of thousands (a group before this one took its place)
    // is let go on the pool.
    std::mutex retiring;
    std::vector<std::pair<std::shared_ptr<const Layer>, QStringList>> retired;
    // The page holds every list the missing layers lie in until the frames are in. The walk
    // took the known frames as it went; each missing one is filled in once worked out.
    const auto workOut = [&](qsizetype i) {
        const Missing& m = found.missing.at(i);
        LayerFrame& known = table[m.place];
        if (known.subtree.size() >= heldBoundsFrom) {
            const std::lock_guard<std::mutex> lock(retiring);
            retired.emplace_back(std::move(known.from), std::move(known.subtree));
        }
        const auto heldHere = held.find(i);
        measure(known, m.list->shared(m.index), found.bases.at(m.base),
                heldHere == held.end() ? nullptr : &heldHere->second);
        SelectedFrame& selected = out[found.unknown.at(i)];
        selected.frame = known.frame;
        selected.subtree = known.subtree;
    };
    // Each entry writes only its own slot of a table sized beforehand, and its own frame.
    // On the pool's free threads beside this one: waiting for threads the backdrop's tiles
    // hold would stop the window until they are drawn.
    if (missing.size() >= parallelFrames)
        parallelFor(int(missing.size()), [&workOut](int i) { workOut(i); });
    else
        for (qsizetype i = 0; i < missing.size(); ++i)
            workOut(i);
    if (!retired.empty()) {
        Workers::letGoOn(Workers::Pool::releasedCompositions, std::move(retired));
    }
    // The largest list of points' bounds keeps its room for the next group of thousands.
    for (auto& [at, bounds] : held) {
        if (bounds.capacity() > m_heldRoom.capacity())
            m_heldRoom = std::move(bounds);
    }
    // Kept once the frames are in: a walk holding the list before they were would have
    // the filling above copy all of it.
    m_walk = SelectionWalk{m_page->layers, m_selected, *m_selectedFrames, found.places, found.tops};
    return done();
}

std::vector<std::optional<QRectF>> PageCanvas::heldPathBounds(const LayerList& children) const
{
    // The room of the list before is taken (see m_heldRoom): each run below writes every
    // slot of its own, so only room never had is filled here first.
    std::vector<std::optional<QRectF>> held = std::exchange(m_heldRoom, {});
    if (!m_walk) {
        held.assign(size_t(children.size()), std::nullopt);
        return held;
    }
    held.resize(size_t(children.size()));
    const QList<SelectedFrame>& hits = m_walk->hits;
    const auto sameID = [](const QString& a, const QString& b) { return a.constData() == b.constData() || a == b; };
    // The walk before met the layers in page order, and a group's children keep theirs:
    // each child is looked for from where the one before was found. A child the walk did
    // not meet costs a look through the rest, so after a few the search ends. The ids are
    // mostly one string shared, told at once.
    const auto search = [&](int count) {
        constexpr int mostMisses = 8;
        std::vector<qsizetype> foundAt(size_t(count), -1);
        qsizetype next = 0;
        int misses = 0;
        for (int i = 0; i < count && misses < mostMisses; ++i) {
            const QString& id = children.at(i).id;
            qsizetype at = next;
            while (at < hits.size() && !sameID(hits.at(at).id, id))
                ++at;
            if (at == hits.size()) {
                ++misses;
                continue;
            }
            foundAt[size_t(i)] = at;
            next = at + 1;
        }
        return foundAt;
    };
    // A group made of a run of the walk's hits (a Group of everything selected: each of its
    // children the hit at its own index past the first's) is told from its first and last
    // child, and each child is checked against its hit on the pool.
    const qsizetype offset = children.isEmpty() ? -1 : search(1).front();
    const bool inOneRun = offset >= 0 && offset + children.size() <= hits.size()
        && sameID(hits.at(offset + children.size() - 1).id, children.last().id);
    const std::vector<qsizetype> foundAt = inOneRun ? std::vector<qsizetype>() : search(children.size());
    const auto hitOf = [&](int i, const Layer& child) -> qsizetype {
        if (!inOneRun)
            return foundAt[size_t(i)];
        return sameID(hits.at(offset + i).id, child.id) ? offset + i : -1;
    };
    // The entries of either table where those hits were, for versions sharing the points.
    const auto pointsBounds = [](const QList<LayerFrame>& table, qsizetype place,
                                 const Layer& child) -> const std::optional<QRectF>* {
        if (place >= table.size())
            return nullptr;
        const LayerFrame& known = table.at(place);
        if (!known.pathBounds || !known.from || !known.from->kind.isPath()
            || !known.from->kind.path.sharesShapeWith(child.kind.path))
            return nullptr;
        return &known.pathBounds;
    };
    std::atomic<quint64> taken = 0;
    parallelFor((children.size() + heldBoundsFrom - 1) / heldBoundsFrom, [&](int run) {
        quint64 here = 0;
        for (int i = run * heldBoundsFrom; i < std::min(children.size(), (run + 1) * heldBoundsFrom); ++i) {
            const Layer& child = children.at(i);
            const qsizetype at = child.kind.isPath() ? hitOf(i, child) : -1;
            held[size_t(i)].reset();
            if (at < 0)
                continue;
            const qsizetype place = m_walk->places.at(at);
            const std::optional<QRectF>* found = pointsBounds(m_layerFrames, place, child);
            if (!found)
                found = pointsBounds(m_formerFrames, place, child);
            if (found) {
                held[size_t(i)] = *found;
                ++here;
            }
        }
        taken += here;
    });
    m_pathBoundsHeld += taken.load();
    return held;
}

std::map<qsizetype, std::vector<std::optional<QRectF>>> PageCanvas::heldForGroups(const QList<Missing>& missing) const
{
    // A group of thousands just made of layers the walk before met (Group of a large
    // selection) is measured from its paths' points' bounds the tables hold, taken before
    // any entry is written. Many missing layers are looked at on the pool.
    std::vector<char> large(size_t(missing.size()), 0);
    const auto look = [&](int i) {
        const Layer& layer = missing.at(i).list->at(missing.at(i).index);
        large[size_t(i)] = layer.kind.isGroup() && layer.children().size() >= heldBoundsFrom;
    };
    if (missing.size() >= parallelFrames)
        parallelFor(int(missing.size()), look);
    else
        for (int i = 0; i < int(missing.size()); ++i)
            look(i);
    std::map<qsizetype, std::vector<std::optional<QRectF>>> held;
    for (qsizetype i = 0; i < missing.size(); ++i) {
        if (large[size_t(i)])
            held.emplace(i, heldPathBounds(missing.at(i).list->at(missing.at(i).index).children()));
    }
    return held;
}

namespace {

// Whether two selections hold the same ids, as QSet's == tells. Sets of tens of thousands
// made apart (Select All again) are compared on the pool: each id looked up in the other
// set reaches memory no cache holds, a frame's time on one thread.
bool sameSelection(const QSet<QString>& a, const QSet<QString>& b)
{
    constexpr qsizetype run = 2048;
    if (a.size() != b.size())
        return false;
    if (a.size() < 2 * run)
        return a == b;
    // Sharing one table, they are equal at once.
    if (a.constBegin() == b.constBegin())
        return true;
    std::vector<const QString*> ids;
    ids.reserve(size_t(a.size()));
    for (const QString& id : a)
        ids.push_back(&id);
    std::atomic<bool> differ = false;
    const int runs = int((ids.size() + run - 1) / run);
    parallelFor(runs, [&](int r) {
        const size_t end = std::min(ids.size(), size_t(r + 1) * size_t(run));
        for (size_t i = size_t(r) * size_t(run); i < end && !differ.load(std::memory_order_relaxed); ++i) {
            if (!b.contains(*ids[i])) {
                differ.store(true, std::memory_order_relaxed);
                return;
            }
        }
    });
    return !differ.load();
}

} // namespace

bool PageCanvas::walkedThisSelection() const
{
    if (!m_walk || !sameSelection(m_walk->selected, m_selected))
        return false;
    // An equal selection made anew (Select All again) is taken into the walk, so the next
    // check shares it and answers without hashing every id.
    m_walk->selected = m_selected;
    return true;
}

bool PageCanvas::reuseWalk() const
{
    // The walk before serves when it was made for this selection and the page changed
    // only in top-level layers that hold no others and kept their ids and locks: the same
    // layers are found in the same places, with the same locks and subtrees. Only the
    // frames of the changed ones are looked at again, and the others are left as they are.
    if (!walkedThisSelection() || m_walk->layers.size() != m_page->layers.size())
        return false;
    const LayerList& now = m_page->layers;
    const LayerList& was = m_walk->layers;
    const int count = now.size();
    // One byte a layer, so that runs looked at on several threads write apart.
    std::vector<char> changed(size_t(count), 0);
    std::atomic<qsizetype> changes = 0;
    std::atomic<bool> refused = false;
    const auto scan = [&](int from) {
        const int to = std::min(count, from + scanRun);
        qsizetype found = 0;
        for (int i = from; i < to && !refused.load(std::memory_order_relaxed); ++i) {
            if (now.sharesLayerWith(i, was, i))
                continue;
            const Layer& before = was.at(i);
            const Layer& after = now.at(i);
            if (before.kind.hasChildren() || after.kind.hasChildren() || before.locked != after.locked
                || before.id != after.id) {
                refused.store(true, std::memory_order_relaxed);
                return;
            }
            changed[size_t(i)] = 1;
            ++found;
        }
        changes.fetch_add(found, std::memory_order_relaxed);
    };
    // An edit of tens of thousands of layers reads each one twice, before and after, from
    // memory no cache holds: on the pool, in runs.
    if (count > scanRun) {
        parallelFor((count + scanRun - 1) / scanRun, [&](int run) { scan(run * scanRun); });
    } else {
        scan(0);
    }
    if (refused.load())
        return false;
    // The list the walk held may be the last hold on an edit's former tree of thousands of
    // layers (the page before a Delete was undone): it is taken apart on the pool.
    LayerList former = std::exchange(m_walk->layers, now);
    if (count >= framesAheadFrom) {
        Workers::letGoOn(Workers::Pool::releasedCompositions, std::move(former));
    }
    // The walk's frames are those last made for it: changed in place, not copied, unless
    // something else still holds them.
    QList<SelectedFrame> frames = std::move(m_walk->hits);
    const bool lastAreThese = m_lastFrames.size() == frames.size() && m_lastFrames.constData() == frames.constData();
    if (lastAreThese)
        m_lastFrames = {};
    // A changed layer holds no others, so it is at most one hit.
    QList<qsizetype> touched;
    if (changes.load() > 0) {
        touched.reserve(std::min(changes.load(), m_walk->tops.size()));
        const int* const tops = m_walk->tops.constData();
        for (qsizetype k = 0; k < m_walk->tops.size(); ++k) {
            if (changed[size_t(tops[k])] != 0)
                touched.append(k);
        }
    }
    std::atomic<bool> moved = false;
    std::atomic<quint64> measured = 0;
    if (!touched.isEmpty()) {
        if (!frames.isDetached())
            ++m_framesCopied;
        SelectedFrame* const out = frames.data();
        LayerFrame* const table = m_layerFrames.data();
        const qsizetype* const places = m_walk->places.constData();
        const int* const tops = m_walk->tops.constData();
        // Each hit writes only its own entry and its own slot of the table. Its id, lock
        // and subtree (its own id) stay as they were.
        const auto update = [&](qsizetype k) {
            LayerFrame& known = table[places[k]];
            const int top = tops[k];
            if (!known.known(now.at(top), QTransform())) {
                measure(known, now.shared(top), QTransform());
                measured.fetch_add(1, std::memory_order_relaxed);
            }
            if (out[k].frame != known.frame)
                moved.store(true, std::memory_order_relaxed);
            out[k].frame = known.frame;
        };
        if (touched.size() >= parallelFrames)
            parallelFor(int(touched.size()), [&update, first = touched.constData()](int i) { update(first[i]); });
        else
            std::for_each(touched.cbegin(), touched.cend(), update);
    }
    m_framesMeasured += measured.load();
    const bool differs = lastAreThese ? moved.load() : frames != m_lastFrames;
    m_walk->hits = frames;
    *m_selectedFrames = std::move(frames);
    m_lastFrames = *m_selectedFrames;
    // Against the walk's own frames only frames moved: the drag set, made of ids, locks
    // and subtrees, stays. Frames made between (another selection) may differ in any way.
    if (differs) {
        ++m_selectedFramesSerial;
        if (!lastAreThese)
            ++m_selectedMembersSerial;
    }
    return true;
}

void PageCanvas::workOutFramesAhead()
{
    if (m_framesAheadCancel)
        m_framesAheadCancel->store(true);
    m_framesAheadCancel.reset();
    // A large selection works out its own frames on the pool at its next walk; working out
    // the page's beside it would only double the work (an edit of everything selected).
    if (!m_page || m_page->layers.size() < framesAheadFrom || m_selected.size() >= parallelFrames)
        return;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_framesAheadCancel = cancel;
    const quint64 generation = m_framesGeneration;
    // The layers are shared, not copied: an edit on the main thread makes its own copy.
    Background::run(
        this,
        [layers = m_page->layers, cancel]() {
            struct Entry {
                std::shared_ptr<const Layer> layer;
                QTransform base;
            };
            // In the order selectedFrames() numbers the layers: depth first, each before
            // those inside it.
            QList<Entry> entries;
            std::function<void(const LayerList&, const QTransform&)> visit = [&](const LayerList& list,
                                                                               const QTransform& base) {
                for (int i = 0; i < list.size(); ++i) {
                    const Layer& layer = list.at(i);
                    entries.append({list.shared(i), base});
                    if (layer.kind.hasChildren())
                        visit(layer.children(), Compose::transform(layer) * base);
                }
            };
            visit(layers, QTransform());
            QList<LayerFrame> frames;
            frames.reserve(withRoomToGrow(entries.size()));
            frames.resize(entries.size());
            LayerFrame* const table = frames.data();
            const Entry* const first = entries.constData();
            QList<qsizetype> places(entries.size());
            std::iota(places.begin(), places.end(), qsizetype(0));
            QtConcurrent::blockingMap(&Workers::pool(Workers::Pool::shared), places, [&](qsizetype i) {
                if (cancel->load())
                    return;
                const Entry& entry = first[i];
                measure(table[i], entry.layer, entry.base);
            });
            if (cancel->load())
                frames.clear();
            // Handed over in a box the canvas empties: a table it does not take (an edit came
            // meanwhile) is then let go on the pool, not with the box on the main thread.
            return std::make_shared<QList<LayerFrame>>(std::move(frames));
        },
        [this, generation](const std::shared_ptr<QList<LayerFrame>>& frames) {
            framesWorkedOut(generation, std::exchange(*frames, {}));
        });
}

qsizetype PageCanvas::framesKnown() const
{
    return std::count_if(m_layerFrames.cbegin(), m_layerFrames.cend(), [](const LayerFrame& f) { return f.from != nullptr; });
}

QHash<QString, QRectF> PageCanvas::selectedFramesByID() const
{
    QHash<QString, QRectF> frames;
    for (const SelectedFrame& selected : selectedFrames())
        frames.insert(selected.id, selected.frame);
    return frames;
}

void PageCanvas::framesWorkedOut(quint64 generation, QList<LayerFrame> frames)
{
    // A table of tens of thousands of entries not taken is taken apart off the main thread.
    const auto drop = [&frames] {
        if (frames.size() >= framesAheadFrom)
            Workers::letGoOn(Workers::Pool::releasedCompositions, std::move(frames));
    };
    if (generation != m_framesGeneration || frames.isEmpty())
        return drop();
    m_framesAheadCancel.reset();
    // Frames a selection worked out meanwhile are the same; the table is taken whole.
    if (m_layerFrames.size() > frames.size())
        return drop();
    // Of the two tables held, the one less like the new one is kept beside it: after an
    // edit, the table from before it (for its undo); after an edit undone or redone, the
    // one for the other side, which the table replaced now was for the same side of.
    const auto alike = [&frames](const QList<LayerFrame>& table) {
        constexpr qsizetype samples = 64;
        const qsizetype count = std::min(table.size(), frames.size());
        qsizetype same = 0;
        for (qsizetype k = 0; k < samples && count > 0; ++k) {
            const qsizetype i = k * (count - 1) / (samples - 1);
            same += table.at(i).from == frames.at(i).from ? 1 : 0;
        }
        return same;
    };
    if (m_formerFrames.isEmpty() || alike(m_layerFrames) < alike(m_formerFrames))
        std::swap(m_layerFrames, m_formerFrames);
    QList<LayerFrame> dropped = std::exchange(m_layerFrames, std::move(frames));
    // Tens of thousands of entries hold layers and lists of ids: taken apart off the main
    // thread.
    if (dropped.size() >= framesAheadFrom) {
        Workers::letGoOn(Workers::Pool::releasedCompositions, std::move(dropped));
    }
}

std::optional<QRectF> PageCanvas::selectionBounds() const
{
    // Asked several times a paint and by every gesture step: united once per list of
    // frames made.
    const QList<SelectedFrame>& frames = selectedFrames();
    if (m_selectionBox.made == m_framesMade)
        return m_selectionBox.bounds;
    std::optional<QRectF> bounds;
    for (const SelectedFrame& selected : frames)
        bounds = bounds ? bounds->united(selected.frame) : selected.frame;
    m_selectionBox = {m_framesMade, bounds};
    return bounds;
}

bool PageCanvas::selectionAllLocked() const
{
    const QList<SelectedFrame>& found = selectedFrames();
    return !found.isEmpty() && std::all_of(found.begin(), found.end(), [](const SelectedFrame& f) { return f.locked; });
}

QPointF PageCanvas::handlePoint(Handle handle, const QRectF& r)
{
    switch (handle) {
    case Handle::nw: return {r.left(), r.top()};
    case Handle::n: return {r.center().x(), r.top()};
    case Handle::ne: return {r.right(), r.top()};
    case Handle::e: return {r.right(), r.center().y()};
    case Handle::se: return {r.right(), r.bottom()};
    case Handle::s: return {r.center().x(), r.bottom()};
    case Handle::sw: return {r.left(), r.bottom()};
    case Handle::w: return {r.left(), r.center().y()};
    }
    return {};
}

QPointF PageCanvas::anchorPoint(Handle handle, const QRectF& r)
{
    switch (handle) {
    case Handle::nw: return {r.right(), r.bottom()};
    case Handle::n:
    case Handle::ne: return {r.left(), r.bottom()};
    case Handle::e:
    case Handle::se:
    case Handle::s: return {r.left(), r.top()};
    case Handle::sw:
    case Handle::w: return {r.right(), r.top()};
    }
    return {};
}

int PageCanvas::cornerIndex(Handle handle)
{
    switch (handle) {
    case Handle::nw: return 0;
    case Handle::ne: return 1;
    case Handle::se: return 2;
    case Handle::sw: return 3;
    default: return -1;
    }
}

int PageCanvas::sideIndex(Handle handle)
{
    switch (handle) {
    case Handle::n: return 0;
    case Handle::e: return 1;
    case Handle::s: return 2;
    case Handle::w: return 3;
    default: return -1;
    }
}

std::optional<PageCanvas::Handle> PageCanvas::handleUnder(QPointF p) const
{
    const std::optional<QRectF> bounds = selectionBounds();
    if (!bounds)
        return std::nullopt;
    const double s = std::max(m_scale, minScale);
    // Outside the box a handle is taken within 7 view points. Inside it only on the
    // drawn square, and never in a box under three handles across on screen: there
    // the press grabs the layer, so small things move rather than resize.
    double r = 7 / s;
    if (p.x() > bounds->left() && p.x() < bounds->right() && p.y() > bounds->top() && p.y() < bounds->bottom()) {
        if (std::min(bounds->width(), bounds->height()) * s < 21)
            return std::nullopt;
        r = 4 / s;
    }
    std::optional<Handle> nearest;
    double best = r;
    for (Handle handle : allHandles) {
        const QPointF at = handlePoint(handle, *bounds);
        const double d = std::max(std::abs(p.x() - at.x()), std::abs(p.y() - at.y()));
        if (d <= r && (!nearest || d < best)) {
            nearest = handle;
            best = d;
        }
    }
    return nearest;
}

std::optional<PageCanvas::Handle> PageCanvas::rotateCornerUnder(QPointF p) const
{
    const std::optional<QRectF> bounds = selectionBounds();
    if (!bounds || m_editPath || m_tool != Tool::select || handleUnder(p))
        return std::nullopt;
    const double r = 7 / std::max(m_scale, minScale);
    if (bounds->adjusted(-r, -r, r, r).contains(p))
        return std::nullopt;
    for (Handle corner : {Handle::nw, Handle::ne, Handle::se, Handle::sw}) {
        const QPointF at = handlePoint(corner, *bounds);
        const double d = std::hypot(p.x() - at.x(), p.y() - at.y());
        if (d > r && d <= 3 * r)
            return corner;
    }
    return std::nullopt;
}

bool PageCanvas::lockedDeep(const QString& id) const
{
    return m_page && m_page->lockedWithin(id);
}

bool PageCanvas::unreachable(const QString& id) const
{
    if (!m_page)
        return false;
    const Layer* layer = m_page->find(id);
    if (!layer)
        return false;
    if (layer->locked || !layer->visible)
        return true;
    for (const QString& ancestor : m_page->ancestors(id)) {
        const Layer* above = m_page->find(ancestor);
        if (above && (above->locked || !above->visible))
            return true;
    }
    return false;
}

std::optional<PageCanvas::ArtboardLabel> PageCanvas::labelAt(QPointF p) const
{
    for (const ArtboardLabel& label : m_artboards) {
        if (label.hit.contains(p))
            return label;
    }
    return std::nullopt;
}

std::optional<Layer> PageCanvas::layerHit(QPointF p) const
{
    if (const std::optional<ArtboardLabel> label = labelAt(p)) {
        if (m_page) {
            const Layer* board = m_page->find(label->id);
            if (board && !board->locked)
                return *board;
        }
    }
    const double slop = 4 / std::max(m_scale, minScale);
    for (auto it = m_composed.crbegin(); it != m_composed.crend(); ++it) {
        const Drawable& d = *it;
        // Geometry first: the lock and visibility lookups walk the page.
        if (d.path && !d.bounds.adjusted(-slop, -slop, slop, slop).contains(p))
            continue;
        if (d.clip && !d.clip->contains(p))
            continue;
        bool hit = false;
        if (d.path)
            hit = Renderer::pathHit(*d.outline(), p, d.borders(), slop);
        else if (d.role == Drawable::Role::Text || d.pictureKey)
            hit = boxContains(d.layer(), d.transform, p);
        if (hit && !(m_page && unreachable(d.id())))
            return d.layer();
    }
    return std::nullopt;
}

std::optional<Layer> PageCanvas::selectionTarget(const Layer& hit, bool drill) const
{
    if (drill || !m_page)
        return hit;
    const QStringList ancestors = m_page->ancestors(hit.id);
    if (m_enteredGroup) {
        const qsizetype at = ancestors.indexOf(*m_enteredGroup);
        if (at >= 0) {
            const QString target = at + 1 < ancestors.size() ? ancestors[at + 1] : hit.id;
            const std::optional<Layer> layer = m_page->layer(target);
            return layer ? *layer : hit;
        }
    }
    for (const QString& id : ancestors) {
        const Layer* layer = m_page->find(id);
        if (layer && !layer->isArtboard)
            return *layer;
    }
    return hit;
}

std::optional<QString> PageCanvas::memberPathHit(const Layer& group, QPointF p) const
{
    if (!m_page)
        return std::nullopt;
    const std::optional<QTransform> base = transformOf(group.id, m_page->layers, QTransform());
    if (!base)
        return std::nullopt;
    std::function<std::optional<QString>(const LayerList&, const QTransform&)> search;
    search = [&](const LayerList& layers, const QTransform& t) -> std::optional<QString> {
        for (int i = layers.size() - 1; i >= 0; --i) {
            const Layer& layer = layers[i];
            if (!layer.visible)
                continue;
            const QTransform own = Compose::transform(layer) * t;
            if (layer.kind.hasChildren()) {
                if (const auto found = search(layer.children(), own))
                    return found;
            } else if (layer.kind.isPath()) {
                if (const std::optional<QPainterPath> path = Compose::resolvedPath(layer)) {
                    QPainterPath placed = own.map(*path);
                    placed.setFillRule(Qt::WindingFill);
                    if (placed.contains(p))
                        return layer.id;
                }
            }
        }
        return std::nullopt;
    };
    return search(m_page->children(group.id), *base);
}

std::optional<Layer> PageCanvas::bitmapHit(QPointF p) const
{
    for (auto it = m_composed.crbegin(); it != m_composed.crend(); ++it) {
        if (it->pictureKey && boxContains(it->layer(), it->transform, p))
            return it->layer();
    }
    return std::nullopt;
}

std::optional<Layer> PageCanvas::eraseTarget(QPointF p) const
{
    if (m_selected.size() == 1 && m_page) {
        const QString id = *m_selected.begin();
        const Layer* layer = m_page->find(id);
        if (layer && layer->kind.isImage() && !unreachable(id))
            return *layer;
    }
    // The top-most picture under the point decides: a locked or hidden one is no
    // target, even with an editable picture below it.
    std::optional<Layer> hit = bitmapHit(p);
    if (hit && unreachable(hit->id))
        return std::nullopt;
    return hit;
}

QRectF PageCanvas::previewed(const QRectF& rect) const
{
    if (m_dragging && !m_dragOffset.isNull())
        return rect.translated(m_dragOffset.width(), m_dragOffset.height());
    if (!m_activeHandle)
        return rect;
    const QPointF a = m_resizeAnchor;
    const QPointF origin(m_resizeScale.width() * (rect.left() - a.x()) + a.x(),
                         m_resizeScale.height() * (rect.top() - a.y()) + a.y());
    return QRectF(origin, QSizeF(rect.width() * m_resizeScale.width(), rect.height() * m_resizeScale.height()))
        .normalized();
}
