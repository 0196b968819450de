/*
 * Page's arrange commands: align, distribute, restack and wrapping layers in a new artboard. Align
 * and distribute work on the ids PageSpace::outermost keeps and measure with
 * PageSpace::shownBounds. They move layers through moveBy, which turns a page-space offset into
 * the parent's space before translating the frame. Restacking groups those ids by parent and
 * rewrites each parent's children with an index permutation from restack.
 */
#include "core/geometry/Compose.h"
#include "core/geometry/PageSpace.h"

#include <cmath>
#include <numeric>

namespace {

constexpr double noMove = 1e-9;

// Moves a layer by a page-space offset, in its parent's space. False when the offset is nil.
bool moveBy(Page& page, const QString& id, QPointF offset)
{
    // Offsets below noMove on both axes change nothing, so no update is made.
    if (std::abs(offset.x()) < noMove && std::abs(offset.y()) < noMove)
        return false;
    // The offset is converted to the parent's space, so a layer inside a transformed group lands
    // where its page-space box was measured.
    const QPointF local = PageSpace::vectorInParent(page, id, offset);
    return page.updateLayer(id, [&](Layer& layer) { layer.frame.translate(local); });
}

QPointF alignOffset(const QRectF& box, const QRectF& target, AlignEdge edge)
{
    // Each edge moves along one axis only; the other component stays 0.
    switch (edge) {
    case AlignEdge::Left: return {target.left() - box.left(), 0};
    case AlignEdge::HorizontalCenter: return {target.center().x() - box.center().x(), 0};
    case AlignEdge::Right: return {target.right() - box.right(), 0};
    case AlignEdge::Top: return {0, target.top() - box.top()};
    case AlignEdge::VerticalMiddle: return {0, target.center().y() - box.center().y()};
    case AlignEdge::Bottom: return {0, target.bottom() - box.bottom()};
    }
    return {};
}

enum class Stack { Front, Forward, Backward, Back };

// The new order of a parent's children, as indexes into the old order.
QList<int> restack(const QList<bool>& selected, Stack how)
{
    const int n = int(selected.size());
    QList<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    auto isSelected = [&](int position) { return selected[order[position]]; };
    switch (how) {
    case Stack::Front:
    case Stack::Back: {
        QList<int> chosen, others;
        for (int i = 0; i < n; ++i)
            (selected[i] ? chosen : others).append(i);
        // Unselected layers keep their order, and so do selected ones. Example: selected [T, F, T,
        // F] gives [1, 3] + [0, 2] = [1, 3, 0, 2], so the selected end up last, at the front.
        return how == Stack::Front ? others + chosen : chosen + others;
    }
    case Stack::Forward:
        // Walking from the top down moves a selected run up one step as a block. Example: [T, T,
        // F]: i = 1 swaps to [0, 2, 1], then i = 0 swaps to [2, 0, 1].
        for (int i = n - 2; i >= 0; --i) {
            if (isSelected(i) && !isSelected(i + 1))
                std::swap(order[i], order[i + 1]);
        }
        break;
    case Stack::Backward:
        // Mirror of Forward: walking from the bottom up moves each selected run down one step.
        for (int i = 1; i < n; ++i) {
            if (isSelected(i) && !isSelected(i - 1))
                std::swap(order[i], order[i - 1]);
        }
        break;
    }
    return order;
}

void applyOrder(LayerList& list, const QList<int>& order)
{
    list.reorder(order);
}

void stack(Page& page, const QStringList& ids, Stack how)
{
    QHash<QString, QSet<QString>> byParent; // "" stands for the top level
    for (const QString& id : PageSpace::outermost(page, ids))
        byParent[page.parentOf(id).value_or(QString())].insert(id);
    for (auto it = byParent.cbegin(); it != byParent.cend(); ++it) {
        const std::optional<QString> parent = it.key().isEmpty() ? std::nullopt : std::optional<QString>(it.key());
        const LayerList siblings = page.children(parent);
        QList<bool> selected;
        for (const Layer& sibling : siblings)
            selected.append(it.value().contains(sibling.id));
        const QList<int> order = restack(selected, how);
        // An identity order (already sorted) means nothing moves, so the page is left untouched.
        if (std::is_sorted(order.begin(), order.end()))
            continue;
        if (parent)
            page.updateLayer(*parent, [&](Layer& layer) { applyOrder(layer.kind.children, order); });
        else
            applyOrder(page.layers, order);
    }
}

int indexIn(const LayerList& list, const QString& id)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].id == id)
            return i;
    }
    // Returns the list's size when the id is absent, so the std::min in artboardAround ignores it.
    return list.size();
}

} // namespace

void Page::align(const QStringList& ids, AlignEdge edge)
{
    const QStringList moving = PageSpace::outermost(*this, ids);
    if (moving.isEmpty())
        return;
    QRectF target;
    // A single layer aligns to the shown box of its artboard and does nothing without one. Several
    // layers align to the union of their shown boxes.
    if (moving.size() == 1) {
        const std::optional<QString> board = artboard(moving.first());
        if (!board)
            return;
        target = PageSpace::shownBounds(*this, *board);
    } else {
        for (const QString& id : moving)
            target = target.united(PageSpace::shownBounds(*this, id));
    }
    for (const QString& id : moving)
        moveBy(*this, id, alignOffset(PageSpace::shownBounds(*this, id), target, edge));
}

void Page::distribute(const QStringList& ids, Axis axis)
{
    struct Item {
        QString id;
        double start;
        double length;
    };
    QList<Item> items;
    for (const QString& id : PageSpace::outermost(*this, ids)) {
        const QRectF b = PageSpace::shownBounds(*this, id);
        items.append(axis == Axis::Horizontal ? Item{id, b.left(), b.width()} : Item{id, b.top(), b.height()});
    }
    // Fewer than three layers leave nothing between the ends to space.
    if (items.size() < 3)
        return;
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.start < b.start; });
    double span = 0;
    for (const Item& item : items)
        span += item.length;
    const Item& last = items.last();
    // Free space between the first start and the last item's end, shared over n − 1 gaps. Example:
    // [0, w10], [15, w10], [40, w20]: span 40, gap (60 − 0 − 40) / 2 = 10, so the middle item
    // moves to 20.
    const double gap = (last.start + last.length - items.first().start - span) / double(items.size() - 1);
    double position = items.first().start + items.first().length + gap;
    // The first and last items stay put; only the ones between them move.
    for (qsizetype i = 1; i + 1 < items.size(); ++i) {
        const double shift = position - items[i].start;
        moveBy(*this, items[i].id, axis == Axis::Horizontal ? QPointF(shift, 0) : QPointF(0, shift));
        position += items[i].length + gap;
    }
}

void Page::bringToFront(const QStringList& ids) { stack(*this, ids, Stack::Front); }
void Page::bringForward(const QStringList& ids) { stack(*this, ids, Stack::Forward); }
void Page::sendBackward(const QStringList& ids) { stack(*this, ids, Stack::Backward); }
void Page::sendToBack(const QStringList& ids) { stack(*this, ids, Stack::Back); }

std::optional<QString> Page::artboardAround(const QStringList& ids)
{
    QStringList members;
    QRectF box;
    for (const QString& id : ids) {
        const Layer* layer = find(id);
        // Only top-level layers that are not artboards can be wrapped. Any other id aborts before
        // the page changes.
        if (!layer || layer->isArtboard || !ancestors(id).isEmpty())
            return std::nullopt;
        if (!members.contains(id)) {
            members.append(id);
            box = box.united(Compose::visibleBounds(*layer));
        }
    }
    if (members.isEmpty())
        return std::nullopt;
    // The board goes in at the lowest index among its members, so it sits where the bottom member
    // was.
    int bottom = layers.size();
    for (const QString& id : members)
        bottom = std::min(bottom, indexIn(layers, id));
    Layer board(LayerKind::makeGroup());
    board.isArtboard = true;
    board.name = QStringLiteral("Artboard");
    board.artboardColor = Color::white();
    // The frame is rounded outward to whole units around the members' visible bounds.
    board.frame = QRectF(QPointF(std::floor(box.left()), std::floor(box.top())),
                         QPointF(std::ceil(box.right()), std::ceil(box.bottom())));
    const QString boardID = board.id;
    insertLayer(board, std::nullopt, bottom);
    reparent(members, boardID, 0);
    return boardID;
}
