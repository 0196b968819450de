#pragma once

#include "core/model/AutoShape.h"
#include "core/model/Border.h"
#include "core/model/Color.h"
#include "core/model/EraseStroke.h"
#include "core/model/ModelEnums.h"
#include "core/model/Paint.h"
#include "core/model/TextRun.h"
#include "core/model/VectorPath.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct Layer;

// An ordered list of layers, first = bottom-most, shared between copies until one of
// them changes (copy on write), so copying a page or a group of any size is cheap.
// Non-const access detaches and forgets the cached signature; a reference it hands out
// stays valid until the next call on the list. Copies may be read from several threads;
// one list object is changed by one thread at a time.
class LayerList {
public:
    using const_iterator = std::vector<Layer>::const_iterator;
    using iterator = std::vector<Layer>::iterator;

    LayerList() = default;
    LayerList(std::initializer_list<Layer> layers);
    LayerList(std::vector<Layer> layers);

    int size() const;
    bool isEmpty() const { return size() == 0; }
    const Layer& at(int index) const;
    const Layer& operator[](int index) const { return at(index); }
    Layer& operator[](int index);
    const Layer& first() const { return at(0); }
    const Layer& last() const { return at(size() - 1); }

    const_iterator begin() const;
    const_iterator end() const;
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    iterator begin();
    iterator end();

    void append(Layer layer);
    // Inserts at `index`, clamped to 0..size(): an index past the end appends.
    void insert(int index, Layer layer);
    void removeAt(int index);
    Layer takeAt(int index);
    void clear();
    // The detached vector itself, for bulk edits.
    std::vector<Layer>& edit();
    const std::vector<Layer>& items() const;

    // A hash of the canonical form of every layer in the list (with their subtrees),
    // computed once per shared list and cached.
    QByteArray signature() const;

    // True when both lists share the same storage (then they are certainly equal).
    bool sharesStorageWith(const LayerList& other) const { return m_d && m_d == other.m_d; }

    friend bool operator==(const LayerList& a, const LayerList& b);

private:
    struct Block;
    std::shared_ptr<Block> m_d;
    Block& mutableBlock();
};

// What a layer is. Only the members that belong to `type` are meaningful:
// Group and ShapeGroup hold `children` (a group is an artboard when the layer's
// artboard flag is set; a shape group combines its children with the layer's
// boolean operation and `windingRule`); Path holds `path` (its points and closed
// state, in layer space, bounds starting at (0, 0)) and `windingRule`; Text holds
// `text`; Image holds `imageKey`, the picture key into the document's pictures.
struct LayerKind {
    enum class Type { Group, ShapeGroup, Path, Text, Image };

    Type type = Type::Group;
    LayerList children;
    WindingRule windingRule = WindingRule::NonZero;
    VectorPath path;
    TextRun text;
    QString imageKey;

    static LayerKind makeGroup(LayerList children = {});
    static LayerKind makeShapeGroup(LayerList children = {}, WindingRule rule = WindingRule::NonZero);
    static LayerKind makePath(VectorPath path, WindingRule rule = WindingRule::NonZero);
    static LayerKind makeText(TextRun run);
    static LayerKind makeImage(QString pictureKey);

    bool hasChildren() const { return type == Type::Group || type == Type::ShapeGroup; }
    bool isGroup() const { return type == Type::Group; }
    bool isShapeGroup() const { return type == Type::ShapeGroup; }
    bool isPath() const { return type == Type::Path; }
    bool isText() const { return type == Type::Text; }
    bool isImage() const { return type == Type::Image; }

    friend bool operator==(const LayerKind&, const LayerKind&) = default;
};

// One layer of a page. Units are page units with y pointing down; angles are degrees.
// `frame` places the layer's own box in its parent's space (the page's for a top-level
// layer); rotation, skew and flips act about the frame's centre (the composition decides
// the exact transform). A plain copyable value: children live inside `kind`.
struct Layer {
    QString id; // unique in the document (a UUID string without braces for new layers)
    QString name;
    LayerKind kind;
    QRectF frame;
    double rotation = 0;
    double skewX = 0;
    double skewY = 0;
    bool flippedHorizontally = false;
    bool flippedVertically = false;

    bool visible = true;
    bool locked = false;
    bool lockRatio = false;

    // Artboards (groups with this flag set).
    bool isArtboard = false;
    std::optional<Color> artboardColor; // the board's background, none = transparent
    bool includeFillInExport = false;   // exports draw the background
    bool clipsContent = true;           // the board clips its children to its frame

    bool isMask = false;      // clips the sibling layers above it
    bool ignoresMask = false; // is not clipped by a mask below it
    double opacity = 1;
    bool excludedFromExport = false; // drawn on the canvas, left out of exports

    QList<Fill> fills;
    QList<Border> borders;
    QList<Shadow> shadows;

    // Path layers: one entry per point, in point order. `pointRadii` holds -1 for a
    // point without a radius and is empty when no point has a radius of 0 or more.
    QList<CurveMode> pointModes;
    QList<double> pointRadii;
    double cornerRadius = 0;
    CornerStyle cornerStyle = CornerStyle::Rounded;
    BooleanOp booleanOp = BooleanOp::None;
    AutoShape autoShape;

    // Pictures. `distortion` is empty or four corners in unit coordinates of the frame
    // (top-left, top-right, bottom-right, bottom-left); empty means the unit square.
    QList<QPointF> distortion;
    std::optional<QRectF> crop; // unit coordinates of the whole picture; none = all of it
    QList<EraseStroke> eraseStrokes;
    double brightness = 0; // -1..1, 0 neutral
    double contrast = 1;   // 0.25..4, 1 neutral
    double saturation = 1; // 0..2, 1 neutral
    std::optional<double> hue; // hue turn in degrees, none = neutral

    // A layer of the kind with a fresh id and the kind's default name.
    Layer();
    explicit Layer(LayerKind kind);
    // A layer with the given id (readers use this to avoid making an id they replace).
    Layer(LayerKind kind, QString id);

    static QString newID();
    // "Group", "Combined Shape", "Path", "Text" or "Image"; "Artboard" is the caller's.
    static QString defaultName(LayerKind::Type type);

    // "artboard", "group", "shapeGroup", "path", "text" or "image".
    QString kindWord() const;

    const LayerList& children() const { return kind.children; }

    // This layer's id followed by every descendant's id, depth first in page order.
    QStringList subtreeIDs() const;
    // A copy in which this layer and every descendant has a fresh id.
    Layer withNewIDs() const;
    // The picture keys this layer and its descendants refer to, each once, in tree order.
    QStringList imageRefs() const;

    // Number of path points for a path layer, none for other kinds.
    std::optional<int> pointCount() const;
    // The radius at a path point: its own radius when it has one, else the layer's.
    double cornerRadiusAt(int index) const;
    // Whether the path points' radii disagree.
    bool hasMixedCorners() const;
    // Whether a direct child is a clipping mask.
    bool containsClippingMask() const;

    // Gives the layer a new frame size; its content follows: path points, erase strokes
    // and children (their frames and, recursively, their content) are scaled from the
    // old size. Sizes that are zero or not finite leave the content where it is.
    void resize(const QSizeF& size);

    // --- Geometry (defined in core/geometry)

    // Rounds the frame's edges to whole page units (at least 1 unit wide and high
    // when it had a size); the content follows the new size.
    void snapFrameToWholeNumbers();
    // Maps a path layer's points onto four corners in unit coordinates of its frame
    // (top-left, top-right, bottom-right, bottom-left), then refits the frame so the
    // shape stays where it is drawn. False for other kinds or unusable corners.
    bool applyPerspective(const QList<QPointF>& corners);
    // Refits a text layer's frame to its run: around the arc when it has one, to the
    // straight text otherwise. Other kinds are left alone.
    void fitFrameToArc();

    friend bool operator==(const Layer&, const Layer&) = default;
};

// --- LayerList inline members that need the complete Layer.

struct LayerList::Block {
    std::vector<Layer> items;
    mutable std::mutex signatureMutex;
    mutable QByteArray signature;

    Block() = default;
    explicit Block(std::vector<Layer> layers) : items(std::move(layers)) {}
};

inline int LayerList::size() const { return m_d ? int(m_d->items.size()) : 0; }
inline const Layer& LayerList::at(int index) const { return m_d->items[size_t(index)]; }
inline Layer& LayerList::operator[](int index) { return mutableBlock().items[size_t(index)]; }
inline const std::vector<Layer>& LayerList::items() const
{
    static const std::vector<Layer> empty;
    return m_d ? m_d->items : empty;
}
inline LayerList::const_iterator LayerList::begin() const { return items().begin(); }
inline LayerList::const_iterator LayerList::end() const { return items().end(); }
inline LayerList::iterator LayerList::begin() { return mutableBlock().items.begin(); }
inline LayerList::iterator LayerList::end() { return mutableBlock().items.end(); }
inline std::vector<Layer>& LayerList::edit() { return mutableBlock().items; }
