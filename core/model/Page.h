#pragma once

#include "core/boolean/PunchOut.h"
#include "core/model/Layer.h"

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

struct AddSpec;
struct CommandRun;
struct DocumentCommand;
struct LayerQuery;

// One page of a document: its top-level layers, first = bottom-most. A plain value;
// copies share their layer storage until one changes, so snapshots are cheap. `id` is
// stable for the page's life (undo steps find their page by it); a new page gets a fresh one.
//
// Tree operations look anywhere in the tree. "Parent" is a layer id, or none for the
// page's top level. Indexes count in page order (0 = bottom-most). Positions are
// translation-only: a layer's absolute origin is the sum of its own and its ancestors'
// frame origins (rotation, skew and flips of ancestors are not applied).
struct Page {
    // Where a removed layer was, so that insertLayer can put it back exactly.
    struct Removal {
        std::optional<QString> parent;
        int index = 0;
        Layer layer;
    };

    QString id;
    QString name;
    LayerList layers;

    Page();
    explicit Page(QString pageName);
    Page(QString pageName, QString pageID);

    // --- Lookup

    std::optional<Layer> layer(const QString& id) const;
    const Layer* find(const QString& id) const; // valid until the page changes
    // As find, for a look-up made once (a view asking after the one selected layer): lists
    // with no id index yet are walked, not indexed.
    const Layer* findOnce(const QString& id) const;
    bool contains(const QString& id) const { return find(id) != nullptr; }
    // Ids of the layer's ancestors, top level first and direct parent last; empty at
    // the top level or when the id is not on the page.
    QStringList ancestors(const QString& id) const;
    // Whether the layer is locked, itself or through any group above it; false for an
    // id not on the page.
    bool lockedWithin(const QString& id) const;
    std::optional<QString> parentOf(const QString& id) const;
    // The children of a layer (none = the top-level layers), bottom first; empty for
    // an unknown id or a layer without children.
    LayerList children(const std::optional<QString>& parent = std::nullopt) const;
    // Every layer of the page, each parent before its children, siblings bottom first.
    QList<Layer> layersInOrder() const;
    // The number of layers in the whole tree.
    int layerCount() const;
    // The picture keys the page's layers refer to, anywhere in the tree.
    QSet<QString> imageRefs() const;
    // Whether `id` lies anywhere inside `container` (not itself).
    bool isInside(const QString& id, const QString& container) const;
    // The layer's frame origin in page space, or none for an unknown id.
    std::optional<QPointF> absoluteOrigin(const QString& id) const;
    // The union of the layers' frames at their page-space origins; ids not on the page
    // are left out (null when none is).
    QRectF absoluteFrames(const QSet<QString>& ids) const;

    // --- Places

    // Where a layer lies: its index in each list from the top level down. A place stays
    // good while the tree keeps its shape: changes of the layers' own values keep it,
    // inserts, removals and moves do not. Looking a layer up by place costs no search.
    using Place = QList<int>;
    // The place of the first layer with the id in page order; none for an unknown id.
    std::optional<Place> placeOf(const QString& id) const;
    // The layer at a place, or null when the place leads nowhere.
    const Layer* layerAt(const Place& place) const;
    // The list holding the layer at a place (the top-level layers for a place of one
    // index), or null when the place leads nowhere; the mutable one detaches the lists on
    // the way for change.
    const LayerList* listAt(const Place& place) const;
    LayerList* listAt(const Place& place);

    // --- Artboards

    // The artboard layers, top level first in page order, then nested ones.
    QList<Layer> artboards() const;
    // The top-most artboard whose frame (in page space) holds the point.
    std::optional<QString> artboard(QPointF containing) const;
    // The nearest artboard among the layer's ancestors.
    std::optional<QString> artboard(const QString& containingLayer) const;

    // --- Changes

    // Runs `change` on the layer in place; false when no layer has the id.
    bool updateLayer(const QString& id, const std::function<void(Layer&)>& change);
    // Runs `change` on each layer with one of the ids (with its place in `ids`), in the order
    // of `ids`, once per layer (at an id's first place). All are found before the first
    // change, so a change of thousands costs no search after each one; a layer that an
    // earlier change moved (by rearranging its parent's children) is looked up again.
    // Unknown ids are passed over; the number of layers changed.
    int updateLayers(const QStringList& ids, const std::function<void(Layer&, int)>& change);
    // Takes the layer out and says where it was; none for an unknown id.
    std::optional<Removal> removeLayer(const QString& id);
    // Layers taken out of one list together (see takeLayers).
    struct Taken;
    // Takes the layers with the ids out, each list they lie in changed in one pass, and says
    // where they were: one entry per list, deeper lists first. A listed layer inside another
    // listed one is taken out of it first, so both are recorded. Unknown ids are passed over.
    QList<Taken> takeLayers(const QSet<QString>& ids);
    // Puts back what takeLayers took, last entry first, each list in one pass, giving the page
    // it had; the ids of the layers put back. An entry whose parent is gone is passed over.
    QStringList putBack(const QList<Taken>& taken);
    // As putBack, naming no layer: whether each entry went back.
    std::vector<char> putBackEach(const QList<Taken>& taken);
    // Puts a layer under a parent (none = top level) at an index; an index past the end
    // appends, a negative one inserts first. False when the parent is not a layer with
    // children on this page. insertLayer(r.layer, r.parent, r.index) undoes removeLayer exactly.
    bool insertLayer(const Layer& layer, const std::optional<QString>& parent, int index);
    // Moves the layers to a parent (none = top level) at an index into the parent's
    // children as they are before the move (0 = bottom-most, past the end = top). The moved
    // layers keep their page order among themselves and their absolute origin. Ids that are
    // unknown, the parent itself, or an ancestor of the parent are skipped. True when
    // anything moved.
    bool reparent(const QStringList& ids, const std::optional<QString>& parent, int index);

    // --- Refitting and repair

    // The page with every plain group and combined shape refitted to its children, deepest
    // first: the group's frame becomes the box around its children's frames (in its own
    // space) and the children shift back by the same amount, so nothing moves on the page.
    // Artboards keep their frames; groups that are rotated, skewed or flipped, and groups
    // without children, are left as they are (a new frame would move their pivot). Lists
    // that need no change keep sharing their storage.
    Page huggingGroups() const;
    // Whether refitting gives the layer its children's box (see huggingGroups): its size
    // is then its children's extent.
    static bool hugsItsChildren(const Layer& layer);

    struct Repair;
    // The page with impossible geometry made usable, and the names of the layers changed:
    //  - a frame coordinate or size that is not finite becomes 0 (origin) or 1 (size);
    //  - a negative width or height is made positive, the box keeping its place on the page;
    //  - an origin beyond +/-maxCoordinate or a size beyond maxCoordinate is clamped to it,
    //    but for the size of a group that hugs its children, which their extent gives;
    //  - rotation, skew, corner radius, opacity, brightness, contrast and saturation that are
    //    not finite get their neutral value, and opacity is clamped to 0..1;
    //  - path points whose anchor or handles are not finite get them from the anchor, or 0.
    Repair repairingGeometry() const;
    // The page's one settled form, which huggingGroups and repairingGeometry both give back
    // unchanged: groups refitted and geometry repaired until neither changes anything.
    // Pages take it wherever they come in (read, handed over, edited).
    Repair settled() const;
    static constexpr double maxCoordinate = 1e7;
    // Of the facts the page-wide passes above record about a layer (LayerList::Mark), those
    // that still hold for `moved` when only its frame's origin changed: its children and
    // size are as they were, and its origin may now be out of bounds.
    static quint8 marksKeptByMove(const Layer& moved);
    // Of those facts, the ones a look at the layer alone finds it holds: sound geometry when
    // neither it nor any layer inside it needs repair, hugging its children when it has none.
    // A change of thousands of layers finds them on the thread pool, so the next settling
    // need not look at those layers again.
    static quint8 marksFoundIn(const Layer& layer);

    // A hash of the layer tree's canonical form: equal exactly when the layers are equal
    // (name and id of the page are not part of it). Cached per shared layer list.
    QString contentSignature() const;

    // --- Geometry: placing, arranging and measuring layers (defined in core/geometry)

    // An isolated layer for export: a page holding just that layer placed where it
    // shows on this page, the page-space rectangle to export, and whether an
    // ancestor turns, slants or flips it (the export then shows it unturned).
    struct Isolated;

    // Adds a layer of the AddSpec's kind at (x, y), frontmost at the top level, then
    // lets the artboard under its centre adopt it. Sizes that are unset, not finite
    // or not above 0 give the kind's default size (see docs/DESIGN.md). None for an
    // unknown kind or a position that is not finite.
    std::optional<QString> add(const AddSpec& spec);
    // The size `add` gives a new layer described by `spec`; none for an unknown kind.
    static std::optional<QSizeF> addedSize(const AddSpec& spec);
    // Moves a top-level layer that is no artboard into the top-most artboard holding
    // its centre, frontmost there. False when nothing moved.
    bool adoptIntoArtboard(const QString& id);
    // The layers a page-space marquee touches: visible, unlocked top-level layers and
    // the direct children of artboards whose shown bounds meet the rectangle;
    // artboards themselves are never hit.
    QSet<QString> marqueeHits(const QRectF& rect) const;
    // Scales the layers from their recorded frames (parent space) about a fixed page
    // point, along the page's axes: a turned or skewed layer (or one in a turned group)
    // takes the rotation and horizontal skew that show it so. Text scaled alike on both
    // axes scales its type too.
    void scale(const QStringList& ids, QPointF anchor, double sx, double sy, const QHash<QString, QRectF>& frames);
    // As above, for every layer with a recorded frame: a gesture of thousands of layers
    // hands over no list of their ids to be hashed again.
    void scale(QPointF anchor, double sx, double sy, const QHash<QString, QRectF>& frames);
    // Turns the layers about a page point by `degrees` (counter-clockwise on screen)
    // from their recorded angles and frames.
    void rotate(const QStringList& ids, QPointF centre, double degrees, const QHash<QString, double>& angles,
                const QHash<QString, QRectF>& frames);
    // As above, for every layer with a recorded angle.
    void rotate(QPointF centre, double degrees, const QHash<QString, double>& angles, const QHash<QString, QRectF>& frames);
    // Aligns the layers' shown bounds: one layer to its artboard, several to the box
    // around them all. Layers inside another listed layer move with it only.
    void align(const QStringList& ids, AlignEdge edge);
    // Spaces three or more layers evenly between the outermost two along the axis.
    void distribute(const QStringList& ids, Axis axis);
    // Stacking within each layer's own parent; layers already in place stay, so an
    // unchanged order leaves the page unchanged.
    void bringToFront(const QStringList& ids);
    void bringForward(const QStringList& ids);
    void sendBackward(const QStringList& ids);
    void sendToBack(const QStringList& ids);
    // Groups the layers (artboards excepted, and those inside another listed layer, which
    // go with it) where the top-most of them was; the group's frame is the box around their
    // frames, where re-fitting puts it. None when no layer was grouped.
    std::optional<QString> group(const QSet<QString>& ids, const QString& name);
    // Puts a group's (or artboard's) children in its place, keeping where they show;
    // their ids, or nothing for a layer that is no group.
    QStringList ungroup(const QString& id);
    // Ungroups every listed group as ungrouping them one by one in page order does (a listed
    // group inside another is ungrouped where that one freed it), each list changed in one
    // pass per level of nesting. The freed layers' ids, leaving out those ungrouped in turn.
    QStringList ungroup(const QSet<QString>& ids);
    // As above, the same ids given as a set.
    void ungroup(const QSet<QString>& ids, QSet<QString>& freedIDs);
    // Makes an artboard exactly around top-level layers and moves them into it. None
    // when a layer is not found, is not at the top level or is an artboard.
    std::optional<QString> artboardAround(const QStringList& ids);

    // The box of every visible top-level layer's shown bounds; null for an empty page.
    QRectF contentBounds() const;
    // Page-space rectangles a moving selection snaps to: artboards, visible top-level
    // layers and artboards' children, leaving out the moved layers, what lies inside
    // them and the groups that hold them.
    QList<QRectF> snapTargets(const QSet<QString>& excluding) const;
    std::optional<Isolated> isolate(const QString& id) const;
    // A free rectangle of `size` for new artboards: right of the artboards (or the
    // content) by `gap`, level with the top-most of them.
    QRectF nextBoardSlot(const QSizeF& size, double gap) const;
    // A rectangle of `size` right of `rect` by `gap` that meets no top-level layer,
    // trying `columns` places per row, then the rows below.
    QRectF freeSlot(const QSizeF& size, const QRectF& rect, double gap, int columns) const;

    // --- The document-command language (defined in core/commands)

    // The picture of a picture layer as shown (crop, distortion and strokes
    // applied), for commands that look at pixels; a null image for none.
    using PictureProvider = std::function<QImage(const Layer&)>;

    // Ids of the layers the query selects, in page order (each parent before its
    // children, siblings bottom first); `selection` serves selection-restricted
    // queries. An empty query selects every layer.
    QStringList find(const LayerQuery& query, const QSet<QString>& selection) const;
    // A plain-text account of the page for models and agents: one line per layer
    // (kind, name, size, position, fills, strokes, point counts), at most
    // `maxLayers` of them; geometry is summarized, never dumped.
    QString describe(int maxLayers) const;
    // Runs the commands in order on this page; see core/commands/CommandRun.h.
    CommandRun run(const QList<DocumentCommand>& commands, const QSet<QString>& selection,
                   const PictureProvider& pixels = {});

    // --- Boolean and conversion operations (defined in core/boolean)

    // Replaces the layers with one combined shape holding them, bottom layer as
    // the base, joined by `op`; it takes the base's fills, borders and shadows
    // and the place of the topmost layer. Ids inside another listed layer, or
    // unknown, are passed over. The new shape's id, or none with fewer than two layers.
    std::optional<QString> combine(const QStringList& ids, BooleanOp op,
                                   const std::optional<QString>& name = std::nullopt);
    // Turns a combined shape into one path layer drawing the same outline (same
    // id, style and place). False for other layers or when nothing is left.
    bool flattenShape(const QString& id);
    // Borders become filled outlines and text becomes glyph paths (see
    // core/boolean/Outlines.h). False when the layer has nothing to outline.
    bool convertToOutlines(const QString& id);
    // Puts a folded punch-out on the page in place of the layers it was made
    // from. Fails, changing nothing, when nothing was left to place or when
    // those layers are no longer all on the page.
    PunchOut::Outcome apply(const PunchOut::Prepared& prepared, const std::optional<QPainterPath>& folded);

    friend bool operator==(const Page&, const Page&) = default;
};

struct Page::Taken {
    std::optional<QString> parent; // none: the top level
    std::vector<int> indexes;       // where the layers were in that list, ascending
    LayerList layers;               // the layers taken, in that order
};

struct Page::Repair {
    Page page;
    QStringList repaired; // names of the repaired layers, in page order
};

struct Page::Isolated {
    Page page;
    QRectF bounds; // page space: an artboard's board, else all the layer paints (borders, shadows)
    bool rotatedAncestor = false;
};
