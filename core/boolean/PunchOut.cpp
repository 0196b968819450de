/*
 * Builds a Punch Out job from a page's chosen layers and applies its result. prepare() flattens
 * the chosen layers into page-space outlines, recursing into visible groups. Each outline is
 * marked dark or light by its topmost visible fill. Prepared::fold() starts at the first dark
 * outline, then unions dark outlines and subtracts light ones in list order. Page::apply() checks
 * that every replaced layer still exists, then swaps them for one path layer in the parent of the
 * last one.
 */
#include "core/boolean/PunchOut.h"

#include "core/boolean/GeomBoolean.h"
#include "core/boolean/LayerGeometry.h"
#include "core/geometry/Compose.h"
#include "core/model/Page.h"

namespace {

// The colour a fill shows, for telling dark from light: a gradient by the
// average of its stops.
std::optional<Color> shownColor(const Fill& fill)
{
    // A gradient shows as the mean of its stop colours, each channel summed one share per stop; a
    // gradient with no stops shows nothing, so a lower fill decides.
    if (fill.paint.isSolid())
        return fill.paint.color;
    const QList<Gradient::Stop>& stops = fill.paint.gradient.stops;
    if (stops.isEmpty())
        return std::nullopt;
    Color sum{0, 0, 0, 0};
    for (const Gradient::Stop& stop : stops) {
        sum.red += stop.color.red / stops.size();
        sum.green += stop.color.green / stops.size();
        sum.blue += stop.color.blue / stops.size();
        sum.alpha += stop.color.alpha / stops.size();
    }
    return sum;
}

// Dark or light by the topmost fill that shows; none when no fill shows.
std::optional<bool> isDark(const Layer& layer)
{
    // Fills are walked from the last, the topmost, downwards; one whose alpha times opacity is at
    // most 0.01 counts as unseen, so the fill under it decides.
    for (qsizetype i = layer.fills.size() - 1; i >= 0; --i) {
        const std::optional<Color> color = shownColor(layer.fills[i]);
        if (!color || color->alpha * layer.fills[i].opacity <= 0.01)
            continue;
        const double luminance = 0.2126 * color->red + 0.7152 * color->green + 0.0722 * color->blue;
        return luminance < 0.5;
    }
    return std::nullopt;
}

// Flattens layers into page-space shapes in the order it visits them, keeping the fills of the
// first dark shape it meets.
struct Collector {
    QList<PunchOut::Shape> shapes;
    QList<Fill> darkFills;

    void add(const Layer& layer, const QTransform& toPage)
    {
        if (!layer.visible)
            return;
        // Each child's own transform is applied before its group's transform to page, so nested
        // groups compose outward; a hidden group is skipped whole.
        if (layer.kind.isGroup()) {
            for (const Layer& child : layer.children())
                add(child, Compose::transform(child) * toPage);
            return;
        }
        if (layer.kind.isImage())
            return;
        const std::optional<bool> dark = isDark(layer);
        if (!dark)
            return;
        if (*dark && darkFills.isEmpty())
            darkFills = layer.fills;
        shapes.append({toPage.map(Compose::outline(layer)), *dark});
    }
};

} // namespace

int PunchOut::Prepared::darkCount() const
{
    return int(std::count_if(m_shapes.begin(), m_shapes.end(), [](const Shape& s) { return s.dark; }));
}

std::variant<PunchOut::Prepared, PunchOut::Refusal> PunchOut::prepare(const Page& page, const QStringList& ids)
{
    const QStringList chosen = LayerGeometry::outermostInOrder(page, ids);
    if (chosen.isEmpty())
        return Refusal{QStringLiteral("Select the shapes to punch out, or the group they are in")};
    Collector collector;
    for (const QString& id : chosen)
        collector.add(*page.find(id), LayerGeometry::pageTransform(page, id));
    // A single chosen group counts by the shapes inside it, so it alone can pass this check.
    if (collector.shapes.size() < 2)
        return Refusal{QStringLiteral("Punch Out needs a stack of at least two filled shapes")};
    if (collector.darkFills.isEmpty())
        return Refusal{QStringLiteral("Punch Out needs at least one dark shape to cut holes into")};
    Prepared prepared;
    prepared.m_shapes = collector.shapes;
    prepared.m_replaced = chosen;
    prepared.m_fills = collector.darkFills;
    // One chosen layer, such as a group, lends its name to the result.
    const Layer* single = chosen.size() == 1 ? page.find(chosen.first()) : nullptr;
    prepared.m_name = single ? single->name : QStringLiteral("Punched Out");
    return prepared;
}

Result<std::optional<QPainterPath>, PunchOut::FoldError>
PunchOut::Prepared::fold(const Progress& progress, const Cancelled& cancelled) const
{
    Geom::PathVector done;
    bool started = false;
    const int total = count();
    for (int i = 0; i < total; ++i) {
        if (cancelled && cancelled())
            return FoldError{true, QStringLiteral("Punch Out was stopped")};
        const Shape& shape = m_shapes[i];
        // Light shapes below the first dark one are skipped, as there is nothing yet to cut.
        // Example: for light, dark, light, dark, the fold starts at the second shape, subtracts
        // the third and unites the fourth. Progress still counts the skipped ones.
        if (shape.dark && !started)
            done = GeomBoolean::operand(shape.outline);
        else if (started)
            done = GeomBoolean::step(done, shape.outline, shape.dark ? BooleanOp::Union : BooleanOp::Subtract);
        started = started || shape.dark;
        if (progress)
            progress(i + 1, total);
    }
    // Everything cut away is not an error here; it comes back as an empty optional for apply() to
    // report.
    if (GeomBoolean::isEmpty(done))
        return std::optional<QPainterPath>();
    return std::optional<QPainterPath>(GeomBoolean::toPainterPath(done));
}

PunchOut::Outcome Page::apply(const PunchOut::Prepared& prepared, const std::optional<QPainterPath>& folded)
{
    PunchOut::Outcome outcome;
    if (!folded || folded->isEmpty()) {
        outcome.failure = QStringLiteral("Nothing is left — the light shapes cover every dark one");
        return outcome;
    }
    // The fold runs apart from the page, so a layer deleted in the meantime stops the swap before
    // anything is changed.
    const bool allThere = std::all_of(prepared.m_replaced.begin(), prepared.m_replaced.end(),
                                      [&](const QString& id) { return contains(id); });
    if (prepared.m_replaced.isEmpty() || !allThere) {
        outcome.failure = QStringLiteral("The shapes changed while Punch Out was folding them; nothing was changed");
        return outcome;
    }
    // The page-space outline is mapped into the parent's space by inverting the parent's page
    // transform; with no parent it stays in page space.
    const std::optional<QString> parent = parentOf(prepared.m_replaced.last());
    const QTransform toParent = parent ? LayerGeometry::pageTransform(*this, *parent).inverted() : QTransform();
    Layer shape(LayerKind::makePath({}));
    shape.name = prepared.m_name;
    shape.fills = prepared.m_fills;
    if (!LayerGeometry::becomePath(shape, toParent.map(*folded))) {
        outcome.failure = QStringLiteral("Nothing is left — the light shapes cover every dark one");
        return outcome;
    }
    const Removal top = LayerGeometry::removeAll(*this, prepared.m_replaced);
    insertLayer(shape, top.parent, top.index);
    outcome.succeeded = true;
    outcome.id = shape.id;
    outcome.darkShapes = prepared.darkCount();
    outcome.holes = prepared.lightCount();
    return outcome;
}
