#include "core/commands/CommandRun.h"
#include "core/commands/DocumentCommand.h"
#include "core/render/BitmapWarp.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"

#include <algorithm>

// The bridge to model-driven tools: the document as text, the picture of a chat turn,
// the layers a list of commands touches, and running the commands as one undo step.

namespace {

const QString kOpenQuote = QStringLiteral("\u201C");
const QString kCloseQuote = QStringLiteral("\u201D");

QString counted(qsizetype count, const QString& noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

// The pictures in the layer and below it, depth first in layer order.
void collectPictures(const Layer& layer, QStringList& into)
{
    if (layer.kind.isImage()) {
        if (!into.contains(layer.id))
            into.append(layer.id);
        return;
    }
    for (const Layer& child : layer.children())
        collectPictures(child, into);
}

// The first artboard among the layer's ancestors, outermost first.
const Layer* boardAbove(const Page& page, const QString& id)
{
    for (const QString& ancestor : page.ancestors(id)) {
        const Layer* layer = page.find(ancestor);
        if (layer && layer->kind.isGroup() && layer->isArtboard)
            return layer;
    }
    return nullptr;
}

// The ids in page order, those not on the page last in sorted order.
QStringList inPageOrder(const std::optional<Page>& page, QSet<QString> ids)
{
    QStringList ordered;
    if (page) {
        for (const Layer& layer : page->layersInOrder()) {
            if (ids.remove(layer.id))
                ordered.append(layer.id);
        }
    }
    QStringList unknown(ids.begin(), ids.end());
    std::sort(unknown.begin(), unknown.end());
    return ordered + unknown;
}

} // namespace

QStringList DocumentStore::orderedSelection() const
{
    return inPageOrder(m_page, m_selection);
}

QString DocumentStore::describeDocument()
{
    if (!m_page)
        return QStringLiteral("No document open.");
    QStringList pageNames;
    if (m_source) {
        for (const DocumentSource::PageRef& ref : m_source->pages())
            pageNames.append(ref.name);
    }
    const int maxDescribed = 8;
    QStringList described;
    for (const QString& id : orderedSelection()) {
        if (described.size() == maxDescribed)
            break;
        if (const Layer* layer = m_page->find(id))
            described.append(layer->kindWord() + QLatin1Char(' ') + kOpenQuote + layer->name + kCloseQuote);
    }
    QString selection = QStringLiteral("selection: ") + counted(m_selection.size(), QStringLiteral("layer"));
    if (!described.isEmpty()) {
        selection += QStringLiteral(" (") + described.join(QStringLiteral(", "));
        if (described.size() < m_selection.size())
            selection += QStringLiteral(", and ") + QString::number(m_selection.size() - described.size()) +
                         QStringLiteral(" more");
        selection += QLatin1Char(')');
    }
    return QStringList{QStringLiteral("document: ") + displayName(),
                       QStringLiteral("pages: ") + pageNames.join(QStringLiteral(", ")), selection, QString(),
                       m_page->describe(200)}
        .join(QLatin1Char('\n'));
}

std::optional<ChatDocument::Picture> DocumentStore::chatPicture()
{
    if (!m_page)
        return std::nullopt;
    std::optional<QString> chosen;
    if (m_wandColor && m_page->contains(m_wandColor->layerID)) {
        if (!m_page->find(m_wandColor->layerID)->kind.isImage())
            return std::nullopt;
        chosen = m_wandColor->layerID;
    }
    const QStringList selected = orderedSelection();
    for (qsizetype i = 0; !chosen && i < selected.size(); ++i) {
        const Layer* layer = m_page->find(selected[i]);
        if (layer && layer->kind.isImage())
            chosen = layer->id;
    }
    if (!chosen) {
        QStringList inside;
        for (const QString& id : selected) {
            if (const Layer* layer = m_page->find(id))
                collectPictures(*layer, inside);
        }
        if (inside.size() == 1)
            chosen = inside.first();
    }
    if (!chosen) {
        QStringList onPage;
        for (const Layer& layer : m_page->layers)
            collectPictures(layer, onPage);
        if (onPage.size() == 1)
            chosen = onPage.first();
    }
    if (!chosen || !m_source)
        return std::nullopt;

    const Layer layer = *m_page->find(*chosen);
    const QByteArray bytes = m_source->images().value(layer.kind.imageKey);
    if (bytes.isEmpty())
        return std::nullopt;
    const std::optional<QImage> visible = BitmapWarp::visibleImage(bytes, layer.kind.imageKey, layer);
    if (!visible)
        return std::nullopt;
    Picture picture{*visible, layer, layer.name, std::nullopt};
    if (const Layer* board = boardAbove(*m_page, layer.id))
        picture.name += kCloseQuote + QStringLiteral(" on ") + kOpenQuote + board->name;
    if (m_wandColor && m_wandColor->layerID == layer.id)
        picture.wandHex = m_wandColor->hex;
    return picture;
}

QStringList DocumentStore::affectedIDs(const QList<DocumentCommand>& commands) const
{
    if (!m_page)
        return {};
    QStringList working = orderedSelection();
    QSet<QString> affected;
    for (const DocumentCommand& command : commands) {
        const QStringList layers = command.query.isEmpty() ? working : m_page->find(command.query, m_selection);
        if (command.isSelect())
            working = layers;
        else
            affected.unite(QSet<QString>(layers.begin(), layers.end()));
    }
    return inPageOrder(m_page, affected);
}

int DocumentStore::countAffected(const QList<DocumentCommand>& commands)
{
    return int(affectedIDs(commands).size());
}

QString DocumentStore::describeAffected(const QList<DocumentCommand>& commands)
{
    if (!m_page)
        return {};
    const QStringList affected = affectedIDs(commands);
    QStringList boards;
    bool offBoards = false;
    for (const QString& id : affected) {
        const Layer* board = boardAbove(*m_page, id);
        if (!board) {
            offBoards = true;
            continue;
        }
        const QString name = board->name.isEmpty() ? QStringLiteral("an unnamed board") : board->name;
        if (!boards.contains(name))
            boards.append(name);
    }
    QString text = QStringLiteral("This affects ") + counted(affected.size(), QStringLiteral("layer"));
    if (!boards.isEmpty()) {
        if (boards.size() == 1) {
            text += QStringLiteral(" on ") + boards.first();
        } else {
            std::sort(boards.begin(), boards.end());
            text += QStringLiteral(" across ") + QString::number(boards.size()) + QStringLiteral(" artboards (") +
                    boards.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        if (offBoards)
            text += QStringLiteral(" and off the boards");
    }
    return text + QStringLiteral(". Go ahead?");
}

std::optional<quint64> DocumentStore::changeMark() const
{
    QStringList chosen(m_selection.begin(), m_selection.end());
    chosen.sort();
    return quint64(qHashMulti(0, m_revision, chosen));
}

QString DocumentStore::run(const QList<DocumentCommand>& commands)
{
    if (commands.isEmpty() || !m_page)
        return QStringLiteral("Nothing to do.");
    const QString actionName = commands.size() == 1
                                   ? commands.first().summary()
                                   : QString::number(commands.size()) + QStringLiteral(" Changes");
    const PictureTable pictures = m_source ? m_source->images() : PictureTable();
    const Page::PictureProvider provider = [pictures](const Layer& layer) {
        if (!layer.kind.isImage() || !pictures.contains(layer.kind.imageKey))
            return QImage();
        return BitmapWarp::visibleImage(pictures.value(layer.kind.imageKey), layer.kind.imageKey, layer)
            .value_or(QImage());
    };
    const QSet<QString> selection = m_selection;
    std::optional<CommandRun> result;
    mutatePage(actionName, [&](Page& page) { result = page.run(commands, selection, provider); });
    if (!result)
        return QStringLiteral("Nothing matched.");
    if (result->selection)
        setSelection(*result->selection);
    // What a run makes is placed where the request says, often outside the view: the
    // layers it leaves selected are brought into view (nothing moves when they show).
    const bool makes = std::any_of(commands.cbegin(), commands.cend(), [](const DocumentCommand& command) {
        return command.op == DocumentCommand::Op::Add || command.op == DocumentCommand::Op::Duplicate;
    });
    if (makes && result->selection) {
        if (const QRectF made = m_page->absoluteFrames(*result->selection); !made.isNull())
            requestReveal(made);
    }
    return result->message;
}
