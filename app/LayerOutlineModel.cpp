#include "app/LayerOutlineModel.h"

#include "app/PaletteSymbols.h"
#include "core/render/Parallel.h"
#include "document/DocumentStore.h"
#include "platform/Background.h"

#include <QDataStream>
#include <QFuture>
#include <QGuiApplication>
#include <QHash>
#include <QIODevice>
#include <QMimeData>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <unordered_map>

// One row. Rows of a level are kept topmost first; `pageIndex` is the layer's index in
// the page-order list `source` of its parent as last merged, `row` its place in `rows`.
struct LayerOutlineModel::Item {
    QString id;
    QString name;
    QString symbol;
    bool visible = true;
    bool locked = false;
    bool container = false;
    std::optional<LayerGlyph> glyph;
    // The last icon drawn for the row and what it showed (glyph key or symbol, and tint).
    mutable QString drawnKey;
    // Held only once drawn: items are made on the pool, where no pixmap may be made.
    mutable std::optional<QPixmap> drawn;

    Item* parent = nullptr;
    int row = 0;
    int pageIndex = 0;
    LayerList source;
    std::vector<std::unique_ptr<Item>> rows;

    Item* atPageIndex(int index) const { return rows[rows.size() - 1 - size_t(index)].get(); }
    void renumber()
    {
        const int count = int(rows.size());
        for (int r = 0; r < count; ++r) {
            rows[r]->row = r;
            rows[r]->pageIndex = count - 1 - r;
        }
    }
};

namespace {

// The node of one layer without walking its children: a group's rows come from the
// merge, so only a combined shape's glyph needs to look below it.
LayerNode shallowNode(const Layer& layer)
{
    if (!layer.kind.hasChildren())
        return LayerNode::of(layer);
    Layer bare = layer;
    bare.kind.children = LayerList();
    LayerNode node = LayerNode::of(bare);
    node.glyph = LayerGlyph::of(layer);
    return node;
}

QColor labelColor(qreal alpha)
{
    QColor color = QGuiApplication::palette().color(QPalette::Text);
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}
constexpr qreal secondaryAlpha = 0.6;
constexpr qreal tertiaryAlpha = 0.3;

QPixmap drawGlyph(const LayerGlyph& glyph, int side, const QColor& tint, qreal ratio)
{
    const int pixels = qMax(1, qRound(side * ratio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        const QRectF box = glyph.path.boundingRect();
        const qreal scale = std::min((side - 2) / std::max(box.width(), 0.5), (side - 2) / std::max(box.height(), 0.5));
        painter.translate((side - box.width() * scale) / 2 - box.x() * scale,
                          (side - box.height() * scale) / 2 - box.y() * scale);
        painter.scale(scale, scale);
        if (glyph.stroked) {
            painter.strokePath(glyph.path, QPen(tint, 1 / scale));
        } else {
            QPainterPath filled = glyph.path;
            filled.setFillRule(glyph.evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
            painter.fillPath(filled, tint);
        }
    }
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(image);
}

// Sets a field to a value, noting when that changed it.
template <typename T> void take(T& field, const T& value, bool& changed)
{
    if (!(field == value)) {
        field = value;
        changed = true;
    }
}

// Whether a row made for `a` shows `b` as it is: its name, symbol, eye, lock and glyph
// (a layer moved, resized or recoloured keeps its row). Children aside.
bool showsTheSame(const Layer& a, const Layer& b)
{
    return a.name == b.name && a.visible == b.visible && a.locked == b.locked && a.isArtboard == b.isArtboard
        && (!a.kind.isText() || a.kind.text.string == b.kind.text.string) && LayerGlyph::sameSource(a, b);
}

} // namespace

LayerOutlineModel::LayerOutlineModel(DocumentStore& store, QObject* parent)
    : QAbstractItemModel(parent), m_store(store), m_root(std::make_unique<Item>())
{
    m_root->container = true;
}

LayerOutlineModel::~LayerOutlineModel() = default;

// Rows made on the pool for a page's top-level layers, taken whole when they land.
struct LayerOutlineModel::Building {
    quint64 serial = 0;
    LayerList layers;
    QFuture<std::shared_ptr<std::unique_ptr<Item>>> future;
};

std::optional<QString> LayerOutlineModel::pageID() const
{
    return m_store.page() ? std::optional<QString>(m_store.page()->id) : std::nullopt;
}

// The top-level layers before and after an edit, and what the pool found between them.
struct LayerOutlineModel::Diffing {
    quint64 serial = 0;
    LayerList before;
    LayerList after;
    bool landed = false;
    // Every layer not shared with `before` has the id its row has.
    bool sameOrder = true;
    // The page indexes of the rows to bring in line (their layer shows otherwise, or holds children).
    std::vector<int> changed;
};

bool LayerOutlineModel::refresh()
{
    const int revision = m_store.revision() + m_store.pageToken();
    if (m_revision == revision && (!m_root->rows.empty() || m_building)) {
        if (!m_diffing || !m_diffing->landed)
            return false;
        applyDiff();
        return true;
    }
    m_revision = revision;
    const LayerList layers = m_store.page() ? m_store.page()->layers : LayerList();
    if (buildAhead(layers)) {
        m_diffing.reset();
        return false;
    }
    if (diffAhead(layers))
        return false;
    rebuild(layers);
    m_rowsPage = pageID();
    return true;
}

bool LayerOutlineModel::buildAhead(const LayerList& layers)
{
    const bool arriving = m_building || m_root->rows.empty() || m_rowsPage != pageID();
    if (arriving)
        m_diffing.reset();
    if (layers.size() < buildAheadFrom || !arriving) {
        m_building.reset();
        return false;
    }
    if (m_building && m_building->layers.sharesStorageWith(layers))
        return true;
    if (!m_root->rows.empty()) {
        // The rows of the page before go at once: none of them is shown for the new page.
        beginResetModel();
        m_root = std::make_unique<Item>();
        m_root->container = true;
        endResetModel();
    }
    m_rowsPage = pageID();
    auto building = std::make_shared<Building>();
    building->serial = ++m_buildSerial;
    building->layers = layers;
    using Built = std::shared_ptr<std::unique_ptr<Item>>;
    building->future = Background::start(
        &Workers::pool(Workers::Pool::shared), this,
        [layers]() {
            auto root = std::make_unique<Item>();
            root->container = true;
            root->source = layers;
            const int count = layers.size();
            root->rows.resize(size_t(count));
            Item* const owner = root.get();
            parallelFor(count, [&](int i) { owner->rows[size_t(count - 1 - i)] = makeItem(layers.at(i), owner); });
            root->renumber();
            return std::make_shared<std::unique_ptr<Item>>(std::move(root));
        },
        [this, serial = building->serial](const Built&) { rowsBuilt(serial); });
    m_building = std::move(building);
    return true;
}

void LayerOutlineModel::rowsBuilt(quint64 serial)
{
    if (!m_building || m_building->serial != serial)
        return;
    const std::shared_ptr<Building> building = std::exchange(m_building, nullptr);
    const std::shared_ptr<std::unique_ptr<Item>> built = building->future.result();
    beginResetModel();
    m_root = std::move(*built);
    endResetModel();
    Q_EMIT rowsLanded();
}

bool LayerOutlineModel::diffAhead(const LayerList& layers)
{
    const LayerList& before = m_root->source;
    if (before.size() < buildAheadFrom || layers.size() != before.size() || before.sharesStorageWith(layers)
        || m_rowsPage != pageID()) {
        m_diffing.reset();
        return false;
    }
    auto diffing = std::make_shared<Diffing>();
    diffing->serial = ++m_buildSerial;
    diffing->before = before;
    diffing->after = layers;
    struct Found {
        bool sameOrder = true;
        std::vector<int> changed;
    };
    Background::run(
        &Workers::pool(Workers::Pool::panels), this,
        [before, layers]() {
            Found found;
            const int count = layers.size();
            for (int i = 0; i < count; ++i) {
                if (layers.sharesLayerWith(i, before, i))
                    continue;
                const Layer& was = before.at(i);
                const Layer& now = layers.at(i);
                if (was.id != now.id) {
                    found.sameOrder = false;
                    break;
                }
                if (was.kind.hasChildren() || now.kind.hasChildren() || !showsTheSame(was, now))
                    found.changed.push_back(i);
            }
            return std::make_shared<Found>(std::move(found));
        },
        [this, serial = diffing->serial](const std::shared_ptr<Found>& found) {
            if (!m_diffing || m_diffing->serial != serial)
                return;
            m_diffing->sameOrder = found->sameOrder;
            m_diffing->changed = std::move(found->changed);
            m_diffing->landed = true;
            Q_EMIT rowsWorkedOut();
        });
    m_diffing = std::move(diffing);
    return true;
}

void LayerOutlineModel::applyDiff()
{
    const std::shared_ptr<Diffing> diff = std::exchange(m_diffing, nullptr);
    // Rows merged meanwhile, or layers that changed places, take the whole merge.
    if (!diff->sameOrder || !m_root->source.sharesStorageWith(diff->before)) {
        mergeLevel(*m_root, diff->after);
        return;
    }
    m_root->source = diff->after;
    for (const int i : diff->changed)
        updateRow(*m_root->atPageIndex(i), diff->before.at(i), diff->after.at(i));
}

bool LayerOutlineModel::catchUp()
{
    if (!m_diffing)
        return false;
    const std::shared_ptr<Diffing> diff = std::exchange(m_diffing, nullptr);
    mergeLevel(*m_root, diff->after);
    return true;
}

void LayerOutlineModel::rebuild(const LayerList& layers)
{
    m_diffing.reset();
    mergeLevel(*m_root, layers);
}

std::unique_ptr<LayerOutlineModel::Item> LayerOutlineModel::makeItem(const Layer& layer, Item* parent)
{
    return makeItem(layer, parent, shallowNode(layer));
}

std::unique_ptr<LayerOutlineModel::Item> LayerOutlineModel::makeItem(const Layer& layer, Item* parent,
                                                                     const LayerNode& node)
{
    auto item = std::make_unique<Item>();
    item->parent = parent;
    item->id = node.id;
    item->name = node.name;
    item->symbol = node.systemImage;
    item->visible = node.isVisible;
    item->locked = node.isLocked;
    item->container = node.children.has_value();
    item->glyph = node.glyph;
    if (item->container) {
        item->source = layer.children();
        const int count = item->source.size();
        // A group made of thousands of layers brings as many rows at once: their glyphs are
        // worked out on the pool, each row in its own slot.
        item->rows.resize(size_t(count));
        Item* const owner = item.get();
        const auto row = [owner, count](int i) { owner->rows[size_t(count - 1 - i)] = makeItem(owner->source.at(i), owner); };
        if (size_t(count) >= parallelRows) {
            parallelFor(count, row);
        } else {
            for (int i = 0; i < count; ++i)
                row(i);
        }
        item->renumber();
    }
    return item;
}

void LayerOutlineModel::mergeLevel(Item& owner, const LayerList& layers)
{
    const LayerList old = owner.source;
    if (old.sharesStorageWith(layers))
        return;
    if (layers.isEmpty() && owner.rows.empty()) {
        owner.source = layers;
        return;
    }
    const int oldCount = old.size();
    const int count = layers.size();

    // Which row object each layer gets: the old one with its id (tried at the same page
    // index first), else a new one. Old rows go to one layer at most.
    std::vector<Item*> target(size_t(count), nullptr);
    std::vector<std::unique_ptr<Item>> fresh(static_cast<size_t>(count));
    std::vector<bool> kept(size_t(oldCount), false);
    // Kept rows whose layer is not the one shared: the page index, and the old one.
    std::vector<std::pair<int, int>> changedAt;
    std::vector<int> made; // page indexes of layers that get a new row
    QHash<QString, int> oldByID;
    bool indexed = false;
    for (int i = 0; i < count; ++i) {
        if (i < oldCount && !kept[size_t(i)] && layers.sharesLayerWith(i, old, i)) {
            // The very layer the row was made from, in its place.
            kept[size_t(i)] = true;
            target[size_t(i)] = owner.atPageIndex(i);
            continue;
        }
        const Layer& layer = layers.at(i);
        int match = -1;
        if (i < oldCount && !kept[i] && owner.atPageIndex(i)->id == layer.id) {
            match = i;
        } else {
            if (!indexed) {
                oldByID.reserve(oldCount);
                for (int j = oldCount - 1; j >= 0; --j)
                    oldByID.insert(owner.atPageIndex(j)->id, j); // the bottom-most of repeated ids wins
                indexed = true;
            }
            const int j = oldByID.value(layer.id, -1);
            if (j >= 0 && !kept[j])
                match = j;
        }
        if (match < 0) {
            made.push_back(i);
            continue;
        }
        kept[match] = true;
        target[i] = owner.atPageIndex(match);
        if (!layers.sharesLayerWith(i, old, match))
            changedAt.emplace_back(i, match);
    }

    // New rows: their nodes (a path's glyph resolves its outline) worked out on the thread
    // pool when a page brings many at once.
    std::vector<LayerNode> nodes(made.size());
    const auto node = [&](int k) { nodes[size_t(k)] = shallowNode(layers.at(made[size_t(k)])); };
    if (made.size() >= parallelRows) {
        parallelFor(int(made.size()), node);
    } else {
        for (int k = 0; k < int(made.size()); ++k)
            node(k);
    }
    for (size_t k = 0; k < made.size(); ++k) {
        const int i = made[k];
        fresh[size_t(i)] = makeItem(layers.at(i), &owner, nodes[k]);
        target[size_t(i)] = fresh[size_t(i)].get();
    }

    const QModelIndex parentIndex = indexFor(&owner);
    // Rows whose layer left this level, in runs from the bottom up.
    for (int r = oldCount - 1; r >= 0;) {
        if (kept[size_t(oldCount - 1 - r)]) {
            --r;
            continue;
        }
        int first = r;
        while (first > 0 && !kept[size_t(oldCount - first)])
            --first;
        beginRemoveRows(parentIndex, first, r);
        owner.rows.erase(owner.rows.begin() + first, owner.rows.begin() + r + 1);
        owner.renumber();
        endRemoveRows();
        r = first - 1;
    }

    // The rows that stay, in their new order (topmost first).
    std::vector<Item*> staying;
    staying.reserve(owner.rows.size());
    for (int i = count - 1; i >= 0; --i)
        if (!fresh[size_t(i)])
            staying.push_back(target[size_t(i)]);
    bool reordered = false;
    for (size_t r = 0; r < staying.size() && !reordered; ++r)
        reordered = owner.rows[r].get() != staying[r];
    if (reordered) {
        Q_EMIT layoutAboutToBeChanged({QPersistentModelIndex(parentIndex)});
        std::unordered_map<const Item*, std::unique_ptr<Item>> owned;
        for (auto& row : owner.rows)
            owned.emplace(row.get(), std::move(row));
        for (size_t r = 0; r < staying.size(); ++r)
            owner.rows[r] = std::move(owned[staying[r]]);
        owner.renumber();
        const QModelIndexList persistent = persistentIndexList();
        for (const QModelIndex& index : persistent) {
            const Item* item = itemAt(index);
            if (item && item->parent == &owner)
                changePersistentIndex(index, createIndex(item->row, index.column(), item));
        }
        Q_EMIT layoutChanged({QPersistentModelIndex(parentIndex)});
    }

    // New rows, in runs from the top down; rows that stay are already in order.
    for (int r = 0; r < count;) {
        const int i = count - 1 - r;
        if (!fresh[size_t(i)]) {
            ++r;
            continue;
        }
        int last = r;
        while (last + 1 < count && fresh[size_t(count - 2 - last)])
            ++last;
        beginInsertRows(parentIndex, r, last);
        for (int k = r; k <= last; ++k)
            owner.rows.insert(owner.rows.begin() + k, std::move(fresh[size_t(count - 1 - k)]));
        owner.renumber();
        endInsertRows();
        r = last + 1;
    }
    owner.source = layers;

    // Changed rows: their fields, then their children, then the report.
    for (const auto& [i, match] : changedAt)
        updateRow(*target[size_t(i)], old.at(match), layers.at(i));
}

void LayerOutlineModel::updateRow(Item& item, const Layer& before, const Layer& layer)
{
    const bool container = layer.kind.hasChildren();
    bool changed = false;
    if (!showsTheSame(before, layer)) {
        const LayerNode node = LayerNode::plain(layer);
        take(item.name, node.name, changed);
        take(item.symbol, node.systemImage, changed);
        take(item.visible, node.isVisible, changed);
        take(item.locked, node.isLocked, changed);
        // A moved or recoloured layer draws the glyph it drew: no outline is built for it.
        if (!LayerGlyph::sameSource(before, layer))
            take(item.glyph, LayerGlyph::of(layer), changed);
    } else if (!container && !item.container) {
        return;
    }
    const bool wasEmpty = item.rows.empty();
    mergeLevel(item, container ? layer.children() : LayerList());
    take(item.container, container, changed);
    changed |= item.rows.empty() != wasEmpty; // an empty container is drawn fainter
    if (changed) {
        const QModelIndex index = createIndex(item.row, 0, &item);
        Q_EMIT dataChanged(index, index);
    }
}

LayerOutlineModel::Item* LayerOutlineModel::itemAt(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Item*>(index.internalPointer()) : m_root.get();
}

QModelIndex LayerOutlineModel::indexFor(const Item* item) const
{
    return item == m_root.get() ? QModelIndex() : createIndex(item->row, 0, item);
}

QModelIndex LayerOutlineModel::indexOf(const QString& id) const
{
    std::vector<const Item*> pending{m_root.get()};
    while (!pending.empty()) {
        const Item* item = pending.back();
        pending.pop_back();
        if (item != m_root.get() && item->id == id)
            return indexFor(item);
        for (auto row = item->rows.rbegin(); row != item->rows.rend(); ++row)
            pending.push_back(row->get());
    }
    return {};
}

QModelIndexList LayerOutlineModel::indexesOf(const QSet<QString>& ids) const
{
    // Walks the items themselves: no index and no id copy is made for a row that is not wanted.
    QModelIndexList found;
    if (ids.isEmpty())
        return found;
    found.reserve(ids.size());
    // Depth first, each row before its children: a stack of every row of a level first
    // cost a fresh list as long as the level (tens of thousands of rows on a flat page).
    const auto visit = [&](const auto& self, const Item& owner) -> void {
        for (const std::unique_ptr<Item>& row : owner.rows) {
            if (ids.contains(row->id))
                found.append(createIndex(row->row, 0, row.get()));
            if (!row->rows.empty())
                self(self, *row);
        }
    };
    visit(visit, *m_root);
    return found;
}

QString LayerOutlineModel::idAt(const QModelIndex& index) const
{
    return index.isValid() ? itemAt(index)->id : QString();
}

QModelIndex LayerOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    const Item* owner = itemAt(parent);
    if (column != 0 || row < 0 || row >= int(owner->rows.size()))
        return {};
    return createIndex(row, 0, owner->rows[size_t(row)].get());
}

QModelIndex LayerOutlineModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    return indexFor(itemAt(child)->parent);
}

int LayerOutlineModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(itemAt(parent)->rows.size());
}

int LayerOutlineModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool LayerOutlineModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0 || (parent.isValid() && parent.column() == 0 && itemAt(parent)->container);
}

QVariant LayerOutlineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Item& item = *itemAt(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item.name;
    case Qt::DecorationRole: {
        const QPixmap icon = iconOf(item);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::ForegroundRole:
        if (!item.visible)
            return labelColor(tertiaryAlpha);
        return item.container && item.rows.empty() ? labelColor(secondaryAlpha) : labelColor(1);
    case Qt::AccessibleDescriptionRole:
    case IdentifierRole:
        return QString(QStringLiteral("layer-") + item.name);
    case IdRole:
        return item.id;
    case ContainerRole:
        return item.container;
    case LockedRole:
        return item.locked;
    case VisibleRole:
        return item.visible;
    default:
        return {};
    }
}

QPixmap LayerOutlineModel::iconOf(const Item& item) const
{
    const bool faint = !item.visible || (item.container && item.rows.empty());
    const QColor tint = labelColor(faint ? tertiaryAlpha : secondaryAlpha);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QString shows = item.locked ? QStringLiteral("lock.fill")
                          : item.glyph ? item.glyph->key
                                       : item.symbol;
    const QString key = shows + QLatin1Char('|') + tint.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(ratio);
    if (item.drawnKey == key && item.drawn)
        return *item.drawn;
    if (item.locked)
        item.drawn = Palette::symbol(QStringLiteral("lock.fill"), tint, iconSide, ratio);
    else if (item.glyph)
        item.drawn = drawGlyph(*item.glyph, iconSide, tint, ratio);
    else
        item.drawn = Palette::symbol(item.symbol, tint, iconSide, ratio);
    item.drawnKey = key;
    return *item.drawn;
}

bool LayerOutlineModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const Item& item = *itemAt(index);
    const QString name = value.toString().trimmed();
    if (name.isEmpty() || name == item.name)
        return false;
    m_store.rename(item.id, name);
    return true;
}

Qt::ItemFlags LayerOutlineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    if (itemAt(index)->container)
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

QStringList LayerOutlineModel::mimeTypes() const
{
    return {QString::fromLatin1(layerType)};
}

QMimeData* LayerOutlineModel::mimeData(const QModelIndexList& indexes) const
{
    QStringList ids;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.column() == 0)
            ids.append(itemAt(index)->id);
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << ids;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(layerType), bytes);
    return data;
}

QStringList LayerOutlineModel::dragged(const QMimeData* data)
{
    if (!data || !data->hasFormat(QString::fromLatin1(layerType)))
        return {};
    QDataStream stream(data->data(QString::fromLatin1(layerType)));
    QStringList ids;
    stream >> ids;
    if (stream.status() != QDataStream::Ok)
        return {};
    ids.removeAll(QString());
    return ids;
}

Qt::DropActions LayerOutlineModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions LayerOutlineModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

int LayerOutlineModel::pageIndexForDrop(int row, const QModelIndex& parent) const
{
    const int count = rowCount(parent);
    return row < 0 ? count : std::max(0, std::min(count - row, count));
}

bool LayerOutlineModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                        const QModelIndex& parent) const
{
    // No drop lands among rows still on their way.
    if (action != Qt::MoveAction || m_building)
        return false;
    const QStringList ids = dragged(data);
    const std::optional<Page>& page = m_store.page();
    if (ids.isEmpty() || !page)
        return false;
    if (!parent.isValid())
        return true;
    const Item& target = *itemAt(parent);
    for (const QString& id : ids)
        if (id == target.id || page->isInside(target.id, id))
            return false;
    return row >= 0 || target.container;
}

bool LayerOutlineModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const std::optional<QString> into = parent.isValid() ? std::optional<QString>(itemAt(parent)->id) : std::nullopt;
    return m_store.moveLayer(dragged(data), into, pageIndexForDrop(row, parent));
}
