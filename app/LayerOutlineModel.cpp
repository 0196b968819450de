/*
 * Backs a one-column tree view of the current page's layers with `Item` rows under `m_root`, made
 * lazily, and keeps them in step with the store through `refresh`. `refresh` takes one of three
 * paths. A large page that arrives is built whole on the shared pool (`buildAhead`) and lands
 * through `rowsBuilt` in one model reset. A same-sized edit of a large page is diffed on the
 * panels pool (`diffAhead`) and taken in by a later `refresh` through `applyDiff`. Anything else
 * is merged at once by `mergeLevel`. `m_building` and `m_diffing` carry serials from
 * `m_buildSerial`, so a result that lands after a newer request is dropped. Display data, icons,
 * renaming and drag-and-drop of layer ids read the rows and send every change through the store.
 */
#include "app/LayerOutlineModel.h"
#include "app/LayerOutlineItem.h"

#include "app/PaletteSymbols.h"
#include "core/render/Parallel.h"
#include "document/DocumentStore.h"
#include "platform/Background.h"

#include <QDataStream>
#include <QFuture>
#include <QGuiApplication>
#include <QIODevice>
#include <QMimeData>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace {

// Takes the palette's text colour and multiplies its own alpha by `alpha`, so 0.6 over an opaque
// text colour gives 0.6, and over a half-transparent one gives 0.3.
QColor labelColor(qreal alpha)
{
    QColor color = QGuiApplication::palette().color(QPalette::Text);
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}
// Faint label levels: `data` uses secondary for an empty container and tertiary for a hidden
// layer; `iconOf` tints icons secondary or, when faint, tertiary.
constexpr qreal secondaryAlpha = 0.6;
constexpr qreal tertiaryAlpha = 0.3;

// Renders the glyph path centred in a `side`×`side` logical square with a one-unit margin on each
// side, on an image of `side`×`ratio` device pixels that is tagged with the ratio so it paints at
// logical size.
QPixmap drawGlyph(const LayerGlyph& glyph, int side, const QColor& tint, qreal ratio)
{
    // At least one pixel even for a zero side or ratio; for example, side 14 at ratio 1.5 gives 21
    // pixels.
    const int pixels = qMax(1, qRound(side * ratio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        const QRectF box = glyph.path.boundingRect();
        // Fits the larger path extent into `side` − 2 units; extents under 0.5 count as 0.5, so a
        // flat or empty path never divides by zero. Example: side 14 and a 24×12 box give
        // min(12/24, 12/12) = 0.5.
        const qreal scale = std::min((side - 2) / std::max(box.width(), 0.5), (side - 2) / std::max(box.height(), 0.5));
        // Centres the scaled box and cancels its origin: that 24×12 box at the origin, scaled to
        // 12×6, is offset by (14 − 12)/2 = 1 and (14 − 6)/2 = 4.
        painter.translate((side - box.width() * scale) / 2 - box.x() * scale,
                          (side - box.height() * scale) / 2 - box.y() * scale);
        painter.scale(scale, scale);
        if (glyph.stroked) {
            // A pen width of 1/scale undoes the painter's scale, so the stroke stays one logical
            // unit wide whatever the path's size.
            painter.strokePath(glyph.path, QPen(tint, 1 / scale));
        } else {
            // The fill rule is set on a copy because the glyph is only read here.
            QPainterPath filled = glyph.path;
            filled.setFillRule(glyph.evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
            painter.fillPath(filled, tint);
        }
    }
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(image);
}

} // namespace

// The root stands for the page itself: a container whose index is the invalid `QModelIndex` (see
// `itemAt` and `indexFor`).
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
    // The built root is wrapped in a shared pointer so the finished future can hand it out;
    // `rowsBuilt` moves the `unique_ptr` out of it.
    QFuture<std::shared_ptr<std::unique_ptr<Item>>> future;
};

// Gives `nullopt` when the store has no page, so rows made while there was no page never count as
// rows of a real page.
std::optional<QString> LayerOutlineModel::pageID() const
{
    return m_store.page() ? std::optional<QString>(m_store.page()->id) : std::nullopt;
}

// The top-level layers before and after an edit, and what the pool found between them.
struct LayerOutlineModel::Diffing {
    quint64 serial = 0;
    LayerList before;
    LayerList after;
    // Set on the main thread by the pool's finish callback; until then `refresh` leaves the rows
    // as they were made for `before`.
    bool landed = false;
    // Every layer not shared with `before` has the id its row has.
    bool sameOrder = true;
    // The page indexes of the rows to bring in line (their layer shows otherwise, or holds children).
    std::vector<int> changed;
};

// Returns true only when the rows changed now (a landed diff applied, or an immediate merge), and
// false when nothing changed or the work went to a pool.
bool LayerOutlineModel::refresh()
{
    // Revision and page token are summed into one change stamp; the same stamp with rows present,
    // or a build on its way, means nothing new unless a diff has landed.
    const int revision = m_store.revision() + m_store.pageToken();
    if (m_revision == revision && (!m_root->rows.empty() || m_building)) {
        if (!m_diffing || !m_diffing->landed)
            return false;
        applyDiff();
        return true;
    }
    m_revision = revision;
    const LayerList layers = m_store.page() ? m_store.page()->layers : LayerList();
    // When the page goes to the pool, a diff of the old rows no longer applies.
    if (buildAhead(layers)) {
        m_diffing.reset();
        return false;
    }
    if (diffAhead(layers))
        return false;
    rebuild(layers);
    // Records the page the rows show, so `buildAhead` and `diffAhead` can tell a page switch from
    // an edit of the same page.
    m_rowsPage = pageID();
    return true;
}

bool LayerOutlineModel::buildAhead(const LayerList& layers)
{
    // A page arrives when a build is already on its way, there are no rows, or the rows are of
    // another page; only then may the pool build, and any diff of old rows is dropped.
    const bool arriving = m_building || m_root->rows.empty() || m_rowsPage != pageID();
    if (arriving)
        m_diffing.reset();
    // Small pages, and edits of the page already shown, are merged on the main thread; a build on
    // its way for a page now below the threshold is dropped.
    if (layers.size() < buildAheadFrom || !arriving) {
        m_building.reset();
        return false;
    }
    // Same layer storage as the build on its way: it is left to finish rather than started again.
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
    // A fresh serial turns the landing of any earlier build into a no-op in `rowsBuilt`.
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
            // Rows run top-first while layers run bottom-first: layer i fills row count − 1 − i,
            // so of 3 layers, layer 0 goes to row 2. Each worker writes its own slot, so the slots
            // need no lock.
            parallelFor(count, [&](int i) { owner->rows[size_t(count - 1 - i)] = makeItem(layers, i, owner); });
            root->renumber();
            return std::make_shared<std::unique_ptr<Item>>(std::move(root));
        },
        [this, serial = building->serial](const Built&) { rowsBuilt(serial); });
    m_building = std::move(building);
    return true;
}

void LayerOutlineModel::rowsBuilt(quint64 serial)
{
    // Ignores a build that was superseded by a newer serial or cleared by a later `refresh`.
    if (!m_building || m_building->serial != serial)
        return;
    // `m_building` is cleared before the reset, so `rowsPending` is false and drops are accepted
    // again by the time `rowsLanded` fires.
    const std::shared_ptr<Building> building = std::exchange(m_building, nullptr);
    const std::shared_ptr<std::unique_ptr<Item>> built = building->future.result();
    beginResetModel();
    m_root = std::move(*built);
    endResetModel();
    Q_EMIT rowsLanded();
}

bool LayerOutlineModel::diffAhead(const LayerList& layers)
{
    // Goes to the pool only for an edit of the page already shown, with at least `buildAheadFrom`
    // layers and the same count; a list that shares storage with the rows' source has not changed
    // and is merged directly.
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
    // The worker's result is kept apart from `Diffing`, so the worker touches no model state.
    struct Found {
        bool sameOrder = true;
        std::vector<int> changed;
    };
    Background::run(
        &Workers::pool(Workers::Pool::panels), this,
        [before, layers]() {
            Found found;
            const int count = layers.size();
            // Compares the two lists index by index; a layer still shared with `before` is skipped
            // without comparing fields.
            for (int i = 0; i < count; ++i) {
                if (layers.sharesLayerWith(i, before, i))
                    continue;
                const Layer& was = before.at(i);
                const Layer& now = layers.at(i);
                // An id at a different index means layers moved; the scan stops, and `applyDiff`
                // falls back to a full merge.
                if (was.id != now.id) {
                    found.sameOrder = false;
                    break;
                }
                // A container is always listed because its children may differ below; a leaf is
                // listed only when what it shows differs.
                if (was.kind.hasChildren() || now.kind.hasChildren() || !layeroutline::showsTheSame(was, now))
                    found.changed.push_back(i);
            }
            return std::make_shared<Found>(std::move(found));
        },
        [this, serial = diffing->serial](const std::shared_ptr<Found>& found) {
            // A diff that was replaced or dropped since (by `catchUp`, `rebuild` or a new page)
            // ignores its result.
            if (!m_diffing || m_diffing->serial != serial)
                return;
            m_diffing->sameOrder = found->sameOrder;
            m_diffing->changed = std::move(found->changed);
            m_diffing->landed = true;
            // The view is expected to refresh next; `refresh` then sees `landed` and calls
            // `applyDiff`.
            Q_EMIT rowsWorkedOut();
        });
    m_diffing = std::move(diffing);
    return true;
}

void LayerOutlineModel::applyDiff()
{
    // Taken out first, so `m_diffing` is null whichever path follows.
    const std::shared_ptr<Diffing> diff = std::exchange(m_diffing, nullptr);
    // Rows merged meanwhile, or layers that changed places, take the whole merge.
    if (!diff->sameOrder || !m_root->source.sharesStorageWith(diff->before)) {
        mergeLevel(*m_root, diff->after);
        return;
    }
    // The new list is adopted before rows are updated, so later diffs and merges compare against
    // it.
    m_root->source = diff->after;
    for (const int i : diff->changed)
        updateRow(*m_root->atPageIndex(i), diff->before.at(i), diff->after, i);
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
    // Any diff in flight is dropped, because this merge makes its `before` list stale.
    m_diffing.reset();
    mergeLevel(*m_root, layers);
}

LayerOutlineModel::Item* LayerOutlineModel::itemAt(const QModelIndex& index) const
{
    // The invalid index stands for the root; every other index carries its `Item` pointer, so an
    // index is valid only while its row object is kept.
    return index.isValid() ? static_cast<Item*>(index.internalPointer()) : m_root.get();
}

QModelIndex LayerOutlineModel::indexFor(const Item* item) const
{
    // Maps the root back to the invalid index, the reverse of `itemAt`.
    return item == m_root.get() ? QModelIndex() : createIndex(item->row, 0, item);
}

bool LayerOutlineModel::rowsMade(const QModelIndex& parent) const
{
    return itemAt(parent)->made;
}

QString LayerOutlineModel::idAt(const QModelIndex& index) const
{
    return index.isValid() ? itemAt(index)->id : QString();
}

QModelIndex LayerOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    Item* owner = itemAt(parent);
    // Asking for an index is what first makes a container's child rows.
    makeRows(*owner);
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
    // Only column 0 has children, as `QAbstractItemModel` tree models expect.
    if (parent.column() > 0)
        return 0;
    Item* owner = itemAt(parent);
    makeRows(*owner);
    return int(owner->rows.size());
}

int LayerOutlineModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool LayerOutlineModel::hasChildren(const QModelIndex& parent) const
{
    // For the root, real rows are counted (making them); for other rows, `container` alone
    // answers, without making rows, so an unopened group offers an expander even when it may be
    // empty.
    if (!parent.isValid())
        return rowCount(parent) > 0;
    return parent.column() == 0 && itemAt(parent)->container;
}

QVariant LayerOutlineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Item& item = *itemAt(index);
    // Resolves the shown node only for the roles that need it.
    const auto shown = [&item]() -> const LayerNode& { return item.shown(); };
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return shown().name;
    case Qt::DecorationRole: {
        const QPixmap icon = iconOf(item);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::ForegroundRole:
        if (!shown().isVisible)
            return labelColor(tertiaryAlpha);
        // Hidden wins over empty: a hidden empty container is tertiary, a visible empty one
        // secondary, and everything else full colour.
        return item.container && item.source.isEmpty() ? labelColor(secondaryAlpha) : labelColor(1);
    case Qt::AccessibleDescriptionRole:
    case IdentifierRole:
        return QString(QStringLiteral("layer-") + shown().name);
    case IdRole:
        return item.id;
    case ContainerRole:
        return item.container;
    case LockedRole:
        return shown().isLocked;
    case VisibleRole:
        return shown().isVisible;
    default:
        return {};
    }
}

QPixmap LayerOutlineModel::iconOf(const Item& item) const
{
    const LayerNode& shown = item.shown();
    // Faint means hidden or an empty container, tinted tertiary; all other icons are tinted
    // secondary.
    const bool faint = !shown.isVisible || (item.container && item.source.isEmpty());
    const QColor tint = labelColor(faint ? tertiaryAlpha : secondaryAlpha);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // A locked layer shows the lock first, then the layer's own glyph, then its system image.
    const QString shows = shown.isLocked ? QStringLiteral("lock.fill")
                          : shown.glyph ? shown.glyph->key
                                        : shown.systemImage;
    // A change of symbol, tint (including its alpha) or screen ratio changes the key and forces a
    // redraw; otherwise the stored pixmap is reused.
    const QString key = shows + QLatin1Char('|') + tint.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(ratio);
    if (item.drawnKey == key && item.drawn)
        return *item.drawn;
    // `drawn` and `drawnKey` are written through a const `Item`, so the `Item` must declare them
    // mutable.
    if (shown.isLocked)
        item.drawn = Palette::symbol(QStringLiteral("lock.fill"), tint, iconSide, ratio);
    else if (shown.glyph)
        item.drawn = drawGlyph(*shown.glyph, iconSide, tint, ratio);
    else
        item.drawn = Palette::symbol(shown.systemImage, tint, iconSide, ratio);
    item.drawnKey = key;
    return *item.drawn;
}

bool LayerOutlineModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const Item& item = *itemAt(index);
    // A name of only spaces trims to empty and is refused. The row is not changed here; it shows
    // the new name once a refresh reads the store.
    const QString name = value.toString().trimmed();
    if (name.isEmpty() || name == item.shown().name)
        return false;
    m_store.rename(item.id, name);
    return true;
}

Qt::ItemFlags LayerOutlineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    // A leaf never holds rows: the view then asks nothing more of it as it lays rows out.
    flags |= itemAt(index)->container ? Qt::ItemIsDropEnabled : Qt::ItemNeverHasChildren;
    return flags;
}

QStringList LayerOutlineModel::mimeTypes() const
{
    return {QString::fromLatin1(layerType)};
}

QMimeData* LayerOutlineModel::mimeData(const QModelIndexList& indexes) const
{
    // Only valid column-0 indexes count; the ids go out as one serialized `QStringList` under
    // `layerType`.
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
    // A truncated or foreign payload leaves the stream in a failed status and yields no ids; empty
    // ids are removed.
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
    const int count = itemAt(parent)->source.size();
    // Rows run top-first and page indexes bottom-first. With 5 children, row 0 maps to 5 (the
    // top), row 5 to 0, row −1 to 5, and row 7 clamps to 0.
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
    // At the top level, any drop with ids and a page is accepted.
    if (!parent.isValid())
        return true;
    const Item& target = *itemAt(parent);
    for (const QString& id : ids)
        if (id == target.id || page->isInside(target.id, id))
            return false;
    // Between rows (row ≥ 0) any parent accepts the drop; onto the parent row itself, only a
    // container does.
    return row >= 0 || target.container;
}

bool LayerOutlineModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // A top-level drop passes no parent id.
    const std::optional<QString> into = parent.isValid() ? std::optional<QString>(itemAt(parent)->id) : std::nullopt;
    return m_store.moveLayer(dragged(data), into, pageIndexForDrop(row, parent));
}
