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

#include <atomic>
#include <compare>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct Layer;

// An ordered list of layers, first = bottom-most. Copies share storage until one of
// them changes (copy on write), and so does every layer in it: a changed copy holds new
// storage only for the layers it changed and for a few short runs of slots on the way
// to them (the slots sit in a tree of fan-out 32), so copying a list of any length and
// changing one layer costs about one layer. Non-const access detaches what it touches
// and forgets its cached signature and marks; a reference it hands out stays valid
// until the next call on the list. Copies may be read from several threads; one list
// object is changed by one thread at a time.
class LayerList {
    struct Node;
    struct Chunk;
    struct Block;
    struct IdIndex;
    using NodePtr = std::shared_ptr<Node>;
    using ChunkPtr = std::shared_ptr<Chunk>;

public:
    // Random access over the layers; the mutable one detaches each layer it reaches.
    template <bool Mutable> class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Layer;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Mutable, Layer&, const Layer&>;
        using pointer = std::conditional_t<Mutable, Layer*, const Layer*>;
        using List = std::conditional_t<Mutable, LayerList*, const LayerList*>;

        Iterator() = default;
        Iterator(List list, int index) : m_list(list), m_index(index) {}

        reference operator*() const;
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        Iterator& operator++() { ++m_index; return *this; }
        Iterator operator++(int) { Iterator old = *this; ++m_index; return old; }
        Iterator& operator--() { --m_index; return *this; }
        Iterator operator--(int) { Iterator old = *this; --m_index; return old; }
        Iterator& operator+=(difference_type n) { m_index += int(n); return *this; }
        Iterator& operator-=(difference_type n) { m_index -= int(n); return *this; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.m_index - b.m_index; }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.m_index <=> b.m_index; }

    private:
        List m_list = nullptr;
        int m_index = 0;
        // The const walk remembers the leaf it is in, so stepping costs one load.
        mutable const NodePtr* m_leaf = nullptr;
        mutable int m_leafStart = 0;
    };
    using const_iterator = Iterator<false>;
    using iterator = Iterator<true>;

    // Facts about one unchanged layer (with its subtree) that page-wide passes record so
    // they can skip it next time; a layer forgets them when it changes.
    enum class Mark : quint8 { SoundGeometry = 1, HugsChildren = 2 };

    class Made;

    LayerList() = default;
    LayerList(std::initializer_list<Layer> layers);
    LayerList(std::vector<Layer> layers);
    explicit LayerList(Made made);

    int size() const;
    bool isEmpty() const { return size() == 0; }
    const Layer& at(int index) const;
    // The layer at `index`, shared with this list rather than copied: a change made
    // through any list copies a shared layer first, so this one stays as it is.
    std::shared_ptr<const Layer> shared(int index) const;
    const Layer& operator[](int index) const { return at(index); }
    Layer& operator[](int index);
    const Layer& first() const { return at(0); }
    const Layer& last() const { return at(size() - 1); }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    iterator begin();
    iterator end();

    void append(Layer layer);
    // Inserts at `index`, clamped to 0..size(): an index past the end appends.
    void insert(int index, Layer layer);
    // Puts a new layer in place of the one at `index`. A layer holding the same ids as the
    // one it replaces (its own and its descendants') leaves the id index exact, so a
    // change of thousands of layers made this way is looked up in without a new index.
    void replace(int index, Layer layer);
    // Puts the layer stored at `fromIndex` of `from` in place of the one at `index`, or
    // appends it, sharing it rather than copying it.
    void replace(int index, const LayerList& from, int fromIndex);
    void append(const LayerList& from, int fromIndex);
    // Copies of layers made for a list laid out in one pass (a new list, or insertEach):
    // each copy goes straight into storage of its own, and the list takes them over.
    // The copies are held in leaves of the list's own tree, so a new list takes them as they
    // are and no array of them all is ever made.
    class Made {
    public:
        void reserve(int count) { m_leaves.reserve(size_t((count + kFan - 1) / kFan)); }
        int size() const { return m_size; }
        // Adds a copy of the layer at `fromIndex` of `from`, changed by `change`; `change`
        // answers which recorded facts still hold, as for updateEach.
        void addChanged(const LayerList& from, int fromIndex, const std::function<quint8(Layer&)>& change);
        // Adds a changed copy of every layer of `from`, in order, as addChanged each would;
        // whole leaves of copies are made by `runAll` (so `change` must be safe to run on
        // different layers at once).
        void addEachChanged(const LayerList& from, const std::function<quint8(Layer&)>& change,
                            const std::function<void(int count, const std::function<void(int)>& body)>& runAll);
        // Appends the copies `other` holds, after these; these fill whole leaves (their
        // count a multiple of 32), so runs made apart (on several threads) join in order.
        void join(Made other);
        // The facts (a Mark mask) recorded about every layer added; 0 when none was added.
        quint8 marksOfAll() const { return m_size > 0 ? m_marks : quint8(0); }

    private:
        friend class LayerList;
        static NodePtr changedCopy(const NodePtr& old, const std::function<quint8(Layer&)>& change);
        void pushCopy(NodePtr node); // a copy made here, whose recorded facts are known
        void push(NodePtr node);
        NodePtr take(int index);
        std::vector<ChunkPtr> m_leaves;
        int m_size = 0;
        quint8 m_marks = 0xff; // the facts every layer held records (Mark mask), while only copies came
    };
    // Changes the layers at `indexes` (each named once) in one pass: each is copied once,
    // straight into storage of its own, and a copy `change` leaves equal to the layer is
    // dropped, the layer staying shared. `change` answers which of the facts recorded
    // about the layer (a Mark mask) still hold for the changed one; 0 when it cannot tell.
    // The indexes of the layers that changed are listed in `changed` when given.
    bool updateEach(const std::vector<int>& indexes, const std::function<quint8(Layer&)>& change,
                    std::vector<int>* changed = nullptr);
    // Runs `body` once for each k in [0, count), on any threads at once, returning when all
    // are done.
    using Runner = std::function<void(int count, const std::function<void(int)>& body)>;
    // As updateEach, with the copies made, changed and compared by `runAll` (so `change`
    // must be safe to run on different layers at once): the calling thread only puts the
    // changed ones in.
    bool updateEach(const std::vector<int>& indexes, const std::function<quint8(Layer&)>& change,
                    const Runner& runAll, std::vector<int>* changed = nullptr);
    void removeAt(int index);
    Layer takeAt(int index);
    // Takes the layers at `indexes` (ascending, each once, all in range) out and gives them
    // back in that order, their storage shared. Past a few, one pass lays the rest out
    // anew (the id index is then made again on the next look-up); a few are taken one by
    // one, which keeps it. All of them go out as the list's own storage, shared.
    LayerList takeEach(const std::vector<int>& indexes);
    // Puts the layers of `from` in, sharing their storage: the k-th at index `indexes[k]`
    // (ascending) of the list made, as inserting them one by one in that order would; an
    // index past the end appends. Past a few, in one pass as takeEach; all of `from` into an
    // empty list shares its storage.
    void insertEach(const std::vector<int>& indexes, const LayerList& from);
    // As above, taking the copies over.
    void insertEach(const std::vector<int>& indexes, Made from);
    void clear();
    // Makes the list [old[order[0]], old[order[1]], ...], keeping each layer's storage.
    void reorder(const QList<int>& order);
    // A copy of the layers as a plain vector.
    std::vector<Layer> items() const;

    // The number of layers in the list and, recursively, in their children. Kept with
    // the shared storage, so after a change only the changed path is counted again.
    int layerCount() const;
    // The index of the first layer in the list that has the id or holds a layer with it
    // among its descendants; none when no layer has it. An index of ids kept with the
    // shared storage answers this without walking the list: it is made on first use and
    // survives changes of single layers (only those are looked at again).
    std::optional<int> slotHolding(const QString& id) const;
    // As slotHolding, for a look-up made once: a list with no index yet is walked rather
    // than indexed (a walk of the tree costs less than the index of every id it holds).
    std::optional<int> slotHoldingOnce(const QString& id) const;

    bool hasMark(int index, Mark mark) const;
    // Records a fact about the layer at `index` as it is now (readers may call this).
    void setMark(int index, Mark mark) const;
    // Indexes of the layers that may lack `mark`: every layer, unless the list was
    // found marked throughout, then only the layers changed one by one since
    // (operator[] and replace; other changes forget the whole-list fact).
    std::vector<int> mayLack(Mark mark) const;
    // Records that every layer of the list holds `mark` now; the caller has
    // checked (or marked) each index that mayLack gave.
    void setMarkThroughout(Mark mark) const;

    // How many id indexes (see slotHolding) the calling thread has made so far: tests
    // check with it that a change of thousands of layers does not make one per few layers.
    static quint64 indexesMade();

    // Keeps room for about `layers` new layer nodes made ready off the calling thread, for
    // an edit expected to copy that many at once; 0 lets the room go.
    static void keepRoomFor(qsizetype layers);

    // A hash of the canonical form of every layer in the list (with their subtrees),
    // computed once per shared list and once per shared layer, and cached.
    QByteArray signature() const;

    // True when both lists share the same storage (then they are certainly equal).
    bool sharesStorageWith(const LayerList& other) const { return m_d && m_d == other.m_d; }
    // True when the layer at `index` of each list is the same stored layer.
    bool sharesLayerWith(int index, const LayerList& other, int otherIndex) const;

    friend bool operator==(const LayerList& a, const LayerList& b);

private:
    static constexpr int kBits = 5;
    static constexpr int kFan = 1 << kBits;
    static constexpr int kMask = kFan - 1;
    static constexpr size_t maxTouched = 32;

    std::shared_ptr<Block> m_d;

    const NodePtr& slot(int index) const;
    const NodePtr* leafOf(int index) const; // the first slot of the leaf holding `index`
    // Lays the list out anew over the slots made; their leaves become the list's.
    void rebuild(Made slots);
    // Puts the made nodes in at their indexes (a null one leaves its layer as it is).
    bool putChanged(const std::vector<int>& indexes, std::vector<NodePtr>& made, const std::vector<char>& idsKept,
                    std::vector<int>* changed);
    void insertSlot(int index, NodePtr node); // index clamped to 0..size()
    // Lays the list out anew with `count` slots from `take(k)` put in at `indexes`.
    template <typename Take> void insertSlots(const std::vector<int>& indexes, size_t count, Take&& take);
    Block& detachedBlock();
    Block& mutableBlock();          // forgets what was known of the whole list
    // A change at one index only; `idsKept`: the slot will hold the same ids as now.
    Block& mutableBlockAt(int index, bool idsKept = false);
    Block& reshapedBlock(int index, int by); // a slot inserted (by 1) or removed (by -1)
    static Chunk& mutableLeaf(Block& block, int index);
    static NodePtr& mutableSlot(Block& block, int index);
    static void pushSlot(Block& block, NodePtr node);
    static void popSlot(Block& block);
    static Layer& mutableLayer(NodePtr& node);
    static const Layer& layerOf(const NodePtr& node);
    std::shared_ptr<const IdIndex> idIndex() const;
    std::optional<int> scanFor(const QString& id) const;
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

struct LayerList::Node {
    Layer layer;
    mutable std::mutex signatureMutex;
    mutable QByteArray signature;
    mutable std::atomic<quint8> marks{0};
    mutable std::atomic<int> count{-1}; // the layer and its descendants; -1 not known yet

    explicit Node(const Layer& value) : layer(value) {}
    explicit Node(Layer&& value) : layer(std::move(value)) {}
};

// A run of slots: a leaf holds up to kFan layer nodes, an inner chunk up to kFan
// chunks. Every leaf is full but the last, so a slot's place follows from its index.
struct LayerList::Chunk {
    std::vector<NodePtr> nodes;
    std::vector<ChunkPtr> chunks;
    mutable std::atomic<int> count{-1}; // layers in every subtree below; -1 not known yet

    Chunk() = default;
    Chunk(const Chunk& other) : nodes(other.nodes), chunks(other.chunks) {}
};

struct LayerList::Block {
    ChunkPtr root;
    int size = 0;
    int shift = 0; // kBits per level above the leaves
    mutable std::mutex signatureMutex;
    mutable QByteArray signature;
    // Marks every layer held when the list was last found marked throughout, and
    // the layers handed out for change one by one since (written only while this
    // list alone holds the block).
    mutable std::atomic<quint8> allMarks{0};
    std::vector<int> touched;
    // Where each id lies, shared by copies of the block; the slots changed since it was
    // made (written only while this list alone holds the block) are looked at directly,
    // and the slots inserted or removed since, in order, say where its slots went.
    mutable std::mutex indexMutex;
    mutable std::shared_ptr<const IdIndex> index;
    std::vector<int> unindexed;
    std::vector<std::pair<int, int>> shifts; // (index, +1 inserted or -1 removed)
};

inline const Layer& LayerList::layerOf(const NodePtr& node) { return node->layer; }
inline int LayerList::size() const { return m_d ? m_d->size : 0; }
inline const LayerList::NodePtr* LayerList::leafOf(int index) const
{
    const Chunk* chunk = m_d->root.get();
    for (int shift = m_d->shift; shift > 0; shift -= kBits)
        chunk = chunk->chunks[size_t((index >> shift) & kMask)].get();
    return chunk->nodes.data();
}
inline const LayerList::NodePtr& LayerList::slot(int index) const { return leafOf(index)[index & kMask]; }
inline const Layer& LayerList::at(int index) const { return slot(index)->layer; }
inline std::shared_ptr<const Layer> LayerList::shared(int index) const
{
    const NodePtr& node = slot(index);
    return std::shared_ptr<const Layer>(node, &node->layer);
}
inline Layer& LayerList::operator[](int index) { return mutableLayer(mutableSlot(mutableBlockAt(index), index)); }
inline LayerList::iterator LayerList::begin()
{
    if (m_d)
        mutableBlock();
    return iterator(this, 0);
}
inline LayerList::iterator LayerList::end()
{
    if (m_d)
        mutableBlock();
    return iterator(this, size());
}

template <bool Mutable> typename LayerList::Iterator<Mutable>::reference LayerList::Iterator<Mutable>::operator*() const
{
    if constexpr (Mutable) {
        return LayerList::mutableLayer(LayerList::mutableSlot(*m_list->m_d, m_index));
    } else {
        if (!m_leaf || unsigned(m_index - m_leafStart) >= unsigned(kFan)) {
            m_leafStart = m_index & ~kMask;
            m_leaf = m_list->leafOf(m_index);
        }
        return m_leaf[m_index - m_leafStart]->layer;
    }
}
