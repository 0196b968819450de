/*
 * Runs document commands on a page through a CommandRunner. The runner keeps a working set of ids
 * that starts as the selection. Each command acts on what its query finds, or on the working set
 * when it has none, and "select" replaces that set. After any op that can reshape the tree, the
 * layer index is dropped. The result joins one line per command and returns the chosen ids as the
 * new selection.
 */
#include "core/commands/CommandRunner.h"

#include "core/commands/LayerQuery.h"

using Op = DocumentCommand::Op;

QString layerCount(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 layer") : QStringLiteral("%1 layers").arg(count);
}

QString unchanged(qsizetype count, const QString& state)
{
    return count == 1 ? QStringLiteral("The layer was already %1.").arg(state)
                      : QStringLiteral("The %1 were already %2.").arg(layerCount(count), state);
}

QSizeF sizedAs(QSizeF old, std::optional<double> width, std::optional<double> height)
{
    // With one side given, the other keeps the proportion: an old 200×100 asked for width 50
    // becomes 50×25. A zero old side leaves the other side unchanged.
    if (width && height)
        return QSizeF(*width, *height);
    if (width)
        return QSizeF(*width, old.width() > 0 ? old.height() * *width / old.width() : old.height());
    if (height)
        return QSizeF(old.height() > 0 ? old.width() * *height / old.height() : old.width(), *height);
    return old;
}

CommandRun Page::run(const QList<DocumentCommand>& commands, const QSet<QString>& selection,
                     const PictureProvider& pixels)
{
    return CommandRunner(*this, selection, pixels).run(commands);
}

CommandRunner::CommandRunner(Page& page, const QSet<QString>& selection, const Page::PictureProvider& pixels)
    : m_page(page), m_walk(page), m_selection(selection), m_pixels(pixels)
{
    // The working set starts as the selection, in page order.
    for (const QString& id : m_page.find(LayerQuery(), {}))
        if (m_selection.contains(id))
            m_working << id;
}

CommandRun CommandRunner::run(const QList<DocumentCommand>& commands)
{
    QStringList lines;
    for (const DocumentCommand& command : commands) {
        ++m_position;
        lines << runOne(command);
    }
    CommandRun result;
    // The returned selection is m_chosen, which stays empty unless some command called choose().
    result.message = commands.isEmpty() ? QStringLiteral("Nothing to do.") : lines.join(QLatin1Char('\n'));
    result.selection = m_chosen;
    return result;
}

QString CommandRunner::problem(const DocumentCommand& command, const QString& text) const
{
    return QStringLiteral("Command %1 (%2): %3").arg(m_position).arg(DocumentCommand::opWord(command.op), text);
}

QImage CommandRunner::analysedPixels(const DocumentCommand& c, const Layer& layer, QStringList& lines) const
{
    const QImage image = m_pixels(layer);
    if (image.isNull()) {
        lines << problem(c, QStringLiteral("the picture %1 could not be read.").arg(layer.name));
        return {};
    }
    // Larger pictures are scaled down so their longer side is analysisSide, keeping aspect ratio;
    // against a side of 1000, a 4000×2000 picture becomes 1000×500.
    if (std::max(image.width(), image.height()) <= analysisSide)
        return image;
    return image.scaled(analysisSide, analysisSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

int CommandRunner::forEachPicture(const DocumentCommand& c, const QStringList& ids, QStringList& lines,
                                  const std::function<void(const QString&, const Layer&, const QImage&)>& each)
{
    int pictures = 0;
    // Targets are expanded to everything inside them, so pictures in groups are reached. The count
    // includes pictures whose pixels could not be read; for those a problem line is added and
    // "each" is not called.
    for (const QString& id : m_walk.withDescendants(idSet(ids))) {
        const Layer* layer = m_walk.lookup({id}).value(id);
        if (!layer || !layer->kind.isImage())
            continue;
        ++pictures;
        const QImage image = analysedPixels(c, *layer, lines);
        if (!image.isNull())
            each(id, *layer, image);
    }
    return pictures;
}

QStringList CommandRunner::targets(const DocumentCommand& command) const
{
    if (!command.query.isEmpty())
        return m_page.find(command.query, m_selection);
    // Ids in the working set that an earlier command removed are dropped, and the working order is
    // kept.
    const QHash<QString, const Layer*> live = m_walk.lookup(idSet(m_working));
    QStringList ids;
    for (const QString& id : m_working)
        if (live.contains(id))
            ids << id;
    return ids;
}

QStringList CommandRunner::outermost(const QStringList& ids) const
{
    return m_walk.outermost(idSet(ids));
}

QStringList CommandRunner::withDescendants(const QStringList& ids) const
{
    return m_walk.withDescendants(idSet(ids));
}

bool CommandRunner::mayCreate(qsizetype count)
{
    // All or nothing: a request that would pass maxCreated reserves none of the count.
    if (m_created + count > maxCreated)
        return false;
    m_created += count;
    return true;
}

void CommandRunner::choose(const QStringList& ids)
{
    m_working = ids;
    m_chosen = QSet<QString>(ids.cbegin(), ids.cend());
}

namespace {

// Whether the op may add, remove or reorder layers.
bool reshapesTree(Op op)
{
    switch (op) {
    case Op::Delete:
    case Op::Order:
    case Op::Sort:
    case Op::Group:
    case Op::Ungroup:
    case Op::Add:
    case Op::Duplicate:
    case Op::Combine:
        return true;
    default:
        return false;
    }
}

} // namespace

QString CommandRunner::runOne(const DocumentCommand& c)
{
    const QString line = act(c);
    // Dropped even when the command failed, because the walk only notices layers that moved and
    // would miss layers new to the page.
    if (reshapesTree(c.op))
        m_walk.invalidate();
    return line;
}

QString CommandRunner::act(const DocumentCommand& c)
{
    if (c.op == Op::Add)
        return add(c);
    const QStringList ids = targets(c);
    // Sort comes before the empty check, so it deals with an empty target list itself.
    if (c.op == Op::Sort)
        return sort(c, ids);
    if (ids.isEmpty()) {
        // A select that matches nothing empties the working set, so later commands without a query
        // have nothing to act on, while m_chosen keeps its last value.
        if (c.op == Op::Select)
            m_working.clear();
        // With no query, an empty target list is a problem; a query that matched nothing is only
        // reported.
        return c.query.isEmpty() ? problem(c, QStringLiteral("nothing is selected to act on."))
                                 : QStringLiteral("Nothing matched.");
    }
    switch (c.op) {
    case Op::Select:
        choose(ids);
        return QStringLiteral("Selected %1.").arg(layerCount(ids.size()));
    case Op::Delete: return remove(c, ids);
    case Op::SetFill: return setFill(c, ids);
    case Op::SetStroke: return setStroke(c, ids);
    case Op::SetOpacity: return setOpacity(c, ids);
    case Op::SetVisible: return setVisible(c, ids);
    case Op::Rename: return rename(c, ids);
    case Op::SetText: return setText(c, ids);
    case Op::Move: return move(c, ids);
    case Op::Resize: return resize(c, ids);
    case Op::Align: return align(c, ids);
    case Op::Flip: return flip(c, ids);
    case Op::Distribute: return distribute(c, ids);
    case Op::Order: return order(c, ids);
    case Op::Group: return group(c, ids);
    case Op::Ungroup: return ungroup(c, ids);
    case Op::Duplicate: return duplicate(c, ids);
    case Op::Combine: return combine(c, ids);
    case Op::Simplify: return simplify(c, ids);
    case Op::Curve: return curve(c, ids);
    case Op::Distort: return distort(c, ids);
    case Op::EraseColor:
    case Op::KeepSubjects:
    case Op::PutBack: return pictureOp(c, ids);
    // Both were handled above and are listed only so the switch covers every op.
    case Op::Sort:
    case Op::Add: break;
    }
    return {};
}
