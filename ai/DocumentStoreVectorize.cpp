#include "ai/BoardBeside.h"
#include "ai/PictureWatch.h"
#include "ai/VectorizeShapes.h"
#include "chat/ChatSession.h"
#include "core/formats/svg/SVGReader.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "document/StoreError.h"
#include "models/Credentials.h"
#include "models/ModelCall.h"
#include "platform/Background.h"

#include <QStringEncoder>

// Vectorize: the selected picture goes to our vectorize service, and the shapes of the
// SVG it answers with land as one group on a new board beside the picture.

namespace {

const QString kVectorize = QStringLiteral("Vectorize");
const QString kChanges = QStringLiteral("changes");

// The style as the activity's notes name it.
QString styleLabel(const QString& style)
{
    if (style.startsWith(QLatin1String("lineart")))
        return QStringLiteral("Black and white");
    if (style == QLatin1String("color_direct"))
        return QStringLiteral("Full color (test)");
    return QStringLiteral("Full color");
}

// The SVG text as UTF-8; none when it holds a lone surrogate, which no UTF-8 can carry.
std::optional<QByteArray> utf8(const QString& text)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

// "Traced N paths" and the status line's "Vectorized" share the balance suffix.
QString balanceSuffix(const std::optional<double>& remaining)
{
    return remaining ? QStringLiteral(" \u00b7 ") + ModelConnector::credits(*remaining) + QStringLiteral(" left")
                     : QString();
}

} // namespace

// One Vectorize run, shared by its Stop action, its preparation and the answer of its request.
struct DocumentStore::VectorizeRun {
    QUuid activity;
    Layer picture; // as it was when the run started
    int viewMoves = 0; // the store's count when the request went out
    bool stopped = false;
    QPointer<ModelCall> call; // this run's request, once sent
};

void DocumentStore::vectorizeSelection(const QString& style)
{
    const std::optional<QString> id = selectedLayerID();
    const Layer* layer = id && m_page ? m_page->find(*id) : nullptr;
    const QByteArray stored = layer && layer->kind.isImage() && m_source
        ? m_source->images().value(layer->kind.imageKey)
        : QByteArray();
    if (stored.isEmpty()) {
        refuse(kVectorize, QStringLiteral("a picture"));
        return;
    }
    if (!Credentials::mayHave(Credentials::Slot::tavelquillToken)) {
        needsAccount(kVectorize);
        return;
    }

    auto run = std::make_shared<VectorizeRun>();
    run->picture = *layer;
    run->viewMoves = m_viewMoves;
    // Each run's Stop reaches that run alone, also with others under way.
    run->activity = m_chat->beginActivity(kVectorize, [run] {
        run->stopped = true;
        if (run->call)
            run->call->cancel();
    });
    const QString name = layer->name.isEmpty() ? QStringLiteral("the picture") : layer->name;
    m_chat->note(run->activity, QStringLiteral("Tracing ") + name + QStringLiteral(" \u2014 a minute or two"));
    m_chat->note(run->activity, styleLabel(style));
    setStatus(QStringLiteral("Vectorizing\u2026 this takes a minute or two"));

    // The bytes as the document holds them: a picture shown otherwise, or too large to
    // send, is decoded and encoded again, which takes seconds on a large one; the request
    // around it is megabytes of base64. Both are made off the main thread.
    const QPointer<DocumentStore> self(this);
    Background::run(Workers::Pool::pictureTools, this,
                    [stored, picture = *layer, style] {
                        return ModelConnector::vectorizeRequest(VectorizeShapes::payload(stored, picture), style);
                    },
                    [self, run](const QByteArray& request) {
                        if (self)
                            self->sendVectorize(run, request);
                    });
}

void DocumentStore::sendVectorize(const std::shared_ptr<VectorizeRun>& run, const QByteArray& request)
{
    if (run->stopped)
        return stopOrFailVectorize(run, std::nullopt);
    // Gone or edited while it was made ready: nothing is sent, so nothing is spent.
    if (const std::optional<QString> why = PictureWatch::whyNotSwap(m_page, run->picture))
        return PictureWatch::endUnchanged(*this, run->activity, *why);
    const QPointer<DocumentStore> self(this);
    run->call = ModelConnector::vectorizeBody(request, this, [self, run](Result<ModelConnector::Vectorized, ModelConnector::Failure> answer) {
        if (!self)
            return;
        if (answer)
            self->finishVectorize(run, answer.value().svg, answer.value().remaining);
        else
            self->stopOrFailVectorize(run, Error(answer.error()));
    });
}

void DocumentStore::stopOrFailVectorize(const std::shared_ptr<VectorizeRun>& run, const std::optional<Error>& error)
{
    if (!error || run->stopped || (run->call && run->call->cancelled())) {
        m_chat->endActivity(run->activity, QStringLiteral("Stopped."), {}, kChanges, false);
        setStatus(QStringLiteral("Vectorize stopped"));
        return;
    }
    failRun(run->activity, *error, kVectorize);
}

void DocumentStore::finishVectorize(const std::shared_ptr<VectorizeRun>& run, const QString& svg,
                                    std::optional<double> remaining)
{
    const auto endFailed = [this, run](const QString& text) {
        m_chat->endActivity(run->activity, text, {}, kChanges, true);
        setStatus(text);
    };
    m_chat->note(run->activity, QStringLiteral("Traced. Tidying the paths it came back with\u2026"));
    const std::optional<QByteArray> bytes = utf8(svg);
    if (!bytes)
        return endFailed(QStringLiteral("Vectorize failed: unreadable SVG"));
    // The reply is outside input: only the bounded reader looks at it.
    Result<SVGReader::Result> read = SVGReader().read(*bytes);
    if (!read)
        return stopOrFailVectorize(run, Error(read.error()));
    const QList<Layer> shapes = VectorizeShapes::flattened(read.value().document);
    if (shapes.isEmpty())
        return endFailed(QStringLiteral("Vectorize produced no shapes"));

    // The group goes onto whatever page is current, beside the picture or, with the picture
    // gone, at its old place; only without a page (one that could not be read) does it go nowhere.
    if (!m_page)
        return PictureWatch::endUnchanged(*this, run->activity,
                                          QStringLiteral("There is no page to put the shapes on, so nothing was changed"),
                                          balanceSuffix(remaining));
    const Layer& picture = run->picture;
    VectorizeShapes::Fitted fitted = VectorizeShapes::fit(shapes, read.value().size, picture);
    // The answer can come minutes later: a user who has scrolled or zoomed elsewhere
    // meanwhile keeps the view, and finds the board beside the picture when looking back.
    const bool viewUntouched = m_viewMoves == run->viewMoves;
    const std::optional<BoardBeside> board = boardBeside(picture.id, QStringLiteral("vector"), viewUntouched);
    fitted.group.frame.moveTopLeft((board ? board->offset : picture.frame.topLeft()) + fitted.offset);

    // Pictures embedded in the drawing join the document, so no shape refers to a
    // picture it does not hold.
    std::shared_ptr<DocumentSource> source = m_source;
    for (auto it = read.value().images.cbegin(); source && it != read.value().images.cend(); ++it) {
        if (!source->images().contains(it.key()))
            source = source->adding(it.value(), it.key());
    }
    if (source != m_source)
        setSource(source);

    const Layer& group = fitted.group;
    mutatePage(kVectorize, [&](Page& page) {
        if (board) {
            page.insertLayer(group, board->id, page.children(board->id).size());
            return;
        }
        const QStringList ancestors = page.ancestors(picture.id);
        const std::optional<QString> parent = ancestors.isEmpty() ? std::nullopt : std::optional(ancestors.last());
        const LayerList siblings = page.children(parent);
        int index = 1;
        for (int i = 0; i < siblings.size(); ++i) {
            if (siblings[i].id == picture.id)
                index = i + 1;
        }
        page.insertLayer(group, parent, std::min(index, siblings.size()));
    });
    setSelection({group.id});

    const qsizetype count = shapes.size();
    const QString suffix = balanceSuffix(remaining);
    QStringList applied;
    for (const Layer& shape : shapes)
        applied.append(shape.name.isEmpty() ? QStringLiteral("(unnamed)") : shape.name);
    const QString counted = count == 1 ? QStringLiteral("1 path") : QString::number(count) + QStringLiteral(" paths");
    m_chat->endActivity(run->activity, QStringLiteral("Traced ") + counted + suffix, applied,
                        count == 1 ? QStringLiteral("path") : QStringLiteral("paths"), false);
    setStatus(QStringLiteral("Vectorized") + suffix);
}
