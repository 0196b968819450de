#include "ai/AIDrawRun.h"

#include "ai/AIDraw.h"
#include "ai/PictureWatch.h"
#include "ai/VectorizeShapes.h"
#include "chat/ChatSession.h"
#include "document/StoreError.h"
#include "platform/Background.h"

#include <QTimer>

#include <cmath>

// The AI Draw command after its checks: the activity, the drawing shown growing on the
// new board while the tracer's passes come in, and the result put in place.

namespace {

const QString kAIDraw = QStringLiteral("AI Draw");
const QString kCoalescing = QStringLiteral("ai-draw");

AIDrawRun::Pauses& sharedPauses()
{
    static AIDrawRun::Pauses pauses;
    return pauses;
}

// The box around the layers' frames; none for no layers.
std::optional<QRectF> unionOfFrames(const LayerList& layers)
{
    std::optional<QRectF> box;
    for (const Layer& layer : layers) {
        const QRectF frame = layer.frame.normalized();
        if (!box) {
            box = frame;
            continue;
        }
        const double left = std::min(box->left(), frame.left());
        const double top = std::min(box->top(), frame.top());
        const double right = std::max(box->right(), frame.right());
        const double bottom = std::max(box->bottom(), frame.bottom());
        box = QRectF(left, top, right - left, bottom - top);
    }
    return box;
}

// The layers moved so that their box starts at (0, 0).
LayerList movedToOrigin(const LayerList& layers, const QRectF& box)
{
    LayerList moved;
    for (Layer layer : layers) {
        layer.frame.translate(-box.topLeft());
        moved.append(std::move(layer));
    }
    return moved;
}

LayerList firstLayers(const LayerList& layers, int count)
{
    LayerList shown;
    for (int i = 0; i < count && i < layers.size(); ++i)
        shown.append(layers.at(i));
    return shown;
}

} // namespace

AIDrawRun::Pauses AIDrawRun::pauses() { return sharedPauses(); }

void AIDrawRun::setPauses(Pauses pauses) { sharedPauses() = pauses; }

int AIDrawRun::percent(double score) { return int(std::round(score * 100)); }

QString AIDrawRun::summary(int layerCount, double score, int passes, const QList<double>& scores)
{
    const QString shapes = layerCount == 1 ? QStringLiteral("1 shape") : QStringLiteral("%1 shapes").arg(layerCount);
    QString text = QStringLiteral("Drew %1, %2% match after %3 passes").arg(shapes).arg(percent(score)).arg(passes);
    if (scores.size() >= 2) {
        QStringList each;
        for (double pass : scores)
            each.append(QString::number(percent(pass)));
        text += QStringLiteral(" (") + each.join(QStringLiteral(" → ")) + QLatin1Char(')');
    }
    return text;
}

AIDrawRun::AIDrawRun(DocumentStore& store, Layer taken, ModelConnector::Settings settings)
    : m_store(&store), m_taken(std::move(taken)), m_settings(std::move(settings)), m_frame(m_taken.frame)
{
}

void AIDrawRun::start(DocumentStore& store, const Layer& taken, const QByteArray& stored,
                      const ModelConnector::Settings& settings)
{
    auto run = std::make_shared<AIDrawRun>(store, taken, settings);
    run->m_activity = store.chat().beginActivity(kAIDraw, [run] { run->stop(); });
    store.setStatus(QStringLiteral("AI Draw…"));
    store.m_aiDrawRuns.removeIf([](const std::weak_ptr<AIDrawRun>& held) { return held.expired(); });
    store.m_aiDrawRuns.append(run);
    // The model traces the picture as the canvas shows it: what the user erased or cropped
    // away is not drawn back. Decoding a large picture takes seconds: off the main thread.
    Background::run(Workers::Pool::pictureTools, &store,
                    [stored, taken] { return VectorizeShapes::shownPicture(stored, taken); },
                    [run](const std::optional<QImage>& shown) { run->prepared(shown); });
}

void AIDrawRun::prepared(const std::optional<QImage>& shown)
{
    if (!m_store || m_ended)
        return;
    DocumentStore& store = *m_store;
    if (m_stopped)
        return end(AIDraw::Error{AIDraw::Cancelled{}});
    if (!shown) {
        const QString text = QStringLiteral("AI Draw can't read that picture.");
        endActivity(text, {}, QStringLiteral("changes"), true);
        store.setStatus(text);
        return;
    }
    // Gone or edited while it was made ready: nothing is asked, so nothing is spent.
    if (const std::optional<QString> why = PictureWatch::whyNotSwap(store.page(), m_taken)) {
        m_ended = true;
        return PictureWatch::endUnchanged(store, m_activity, *why);
    }
    // The picture is on this page, so the board is always made; beside it where it is now.
    const Layer& picture = *store.page()->find(m_taken.id);
    m_frame = picture.frame;
    changing([&] { m_board = store.boardBeside(m_taken.id, QStringLiteral("drawn")); });
    if (!m_board)
        return;

    const QUuid activity = m_activity;
    QPointer<DocumentStore> guard(&store);
    auto progress = [guard, activity](const QString& line) {
        if (guard)
            guard->chat().note(activity, line);
    };
    auto run = shared_from_this();
    auto preview = [run](const LayerList& layers) { run->preview(layers); };
    auto done = [run](Result<AIDraw::Outcome, AIDraw::Error> traced) {
        if (!run->m_store || run->m_ended)
            return;
        if (traced)
            run->place(*traced);
        else
            run->end(traced.error());
    };
    m_trace = AIDraw::trace(*shown, m_frame.size(), ModelConnector(m_settings), &store, progress, preview, done);
}

void AIDrawRun::stop()
{
    m_stopped = true;
    if (m_trace)
        m_trace->cancel();
}

void AIDrawRun::leave()
{
    if (m_ended)
        return;
    // Ended first: the tracer may answer its cancelling at once, and that is not heard.
    m_ended = true;
    stop();
    if (m_store)
        cleanUp();
}

bool AIDrawRun::leavesNothing() const
{
    if (!m_board)
        return true;
    return m_store && m_store->page() && abandoned(*m_store->page(), m_board->id);
}

bool AIDrawRun::abandoned(const Page& page, const QString& board)
{
    // The drawing group needs no look of its own: a group that shows anything is a
    // child with children, which keeps the board.
    const Layer* found = page.find(board);
    if (!found || !found->kind.isGroup())
        return false;
    for (const Layer& child : found->kind.children) {
        if (!child.kind.isGroup() || !child.kind.children.isEmpty())
            return false;
    }
    return true;
}

void AIDrawRun::changing(const std::function<void()>& change)
{
    const int before = m_store->m_dirtyMarks;
    change();
    m_marks += m_store->m_dirtyMarks - before;
}

void AIDrawRun::endActivity(const QString& text, const QStringList& applied, const QString& noun, bool failed)
{
    m_ended = true;
    m_store->chat().endActivity(m_activity, text, applied, noun, failed);
}

// --- Previews and reveals

Layer AIDrawRun::drawingGroup(const LayerList& children, const QRectF& frame) const
{
    Layer group(LayerKind::makeGroup(children));
    group.name = m_taken.name.isEmpty() ? QStringLiteral("Drawing") : m_taken.name + QStringLiteral(" drawn");
    group.frame = frame;
    return group;
}

QPointF AIDrawRun::base() const { return m_board->offset; }

bool AIDrawRun::insertDrawing(const Layer& group)
{
    const QString board = m_board->id;
    changing([&] {
        m_store->mutatePage(kAIDraw, [&](Page& page) { page.insertLayer(group, board, page.children(board).size()); });
    });
    return m_store->page() && m_store->page()->contains(group.id);
}

void AIDrawRun::preview(const LayerList& layers)
{
    if (!m_store || m_ended || layers.isEmpty())
        return;
    ++m_generation;
    if (m_drawingID) {
        reveal(layers, *m_drawingID, m_generation, 1, pauses().later);
        return;
    }
    const bool whole = layers.size() == 1;
    const Layer group = drawingGroup(whole ? firstLayers(layers, 1) : LayerList(),
                                     QRectF(base(), m_frame.size()));
    // With the board off the current page the group goes nowhere: a later pass, or the
    // result, tries again.
    if (!insertDrawing(group))
        return;
    m_drawingID = group.id;
    if (!whole)
        reveal(layers, group.id, m_generation, 1, pauses().fresh);
}

void AIDrawRun::reveal(LayerList layers, QString group, int generation, int shown, std::chrono::milliseconds pause)
{
    if (!m_store || m_ended || generation != m_generation || shown > layers.size())
        return;
    // The store hugs a group to its children after every change; putting the drawing's
    // whole area back with the children keeps them where the drawing has them.
    const QRectF area(base(), m_frame.size());
    const LayerList children = firstLayers(layers, shown);
    changing([&] {
        m_store->edit({group}, kAIDraw, kCoalescing, [&](Layer& layer) {
            layer.kind = LayerKind::makeGroup(children);
            layer.frame = area;
        });
    });
    if (shown == layers.size())
        return;
    auto self = shared_from_this();
    QTimer::singleShot(pause, Qt::PreciseTimer, m_store.data(),
                       [self, layers = std::move(layers), group = std::move(group), generation, shown, pause] {
                           self->reveal(layers, group, generation, shown + 1, pause);
                       });
}

// --- The end of a run

void AIDrawRun::place(const AIDraw::Outcome& outcome)
{
    DocumentStore& store = *m_store;
    const std::optional<QRectF> box = unionOfFrames(outcome.layers);
    if (!box) {
        const QString text = QStringLiteral("AI Draw produced no shapes");
        endActivity(text, {}, QStringLiteral("changes"), true);
        store.setStatus(text);
        cleanUp();
        return;
    }
    ++m_generation;
    // The drawing (or, before any pass showed, its board) may have been deleted or its
    // page left while the model drew: the result then goes nowhere.
    const std::optional<QString> why = m_drawingID
        ? PictureWatch::whyNotInto(store.page(), *m_drawingID, QStringLiteral("drawing"))
        : PictureWatch::whyNotInto(store.page(), m_board->id, QStringLiteral("new board"));
    if (why) {
        store.endCoalescing();
        m_ended = true;
        PictureWatch::endUnchanged(store, m_activity, *why);
        return;
    }
    const LayerList children = movedToOrigin(outcome.layers, *box);
    const QRectF frame(base() + box->topLeft(), box->size());
    if (m_drawingID) {
        store.edit({*m_drawingID}, kAIDraw, kCoalescing, [&](Layer& layer) {
            layer.kind = LayerKind::makeGroup(children);
            layer.frame = frame;
        });
    } else {
        const Layer group = drawingGroup(children, frame);
        m_drawingID = group.id;
        insertDrawing(group);
    }
    store.endCoalescing();
    store.setSelection({*m_drawingID});

    if (outcome.tidied) {
        if (const std::optional<QRectF> tidiedBox = unionOfFrames(outcome.tidied->layers)) {
            const LayerList tidied = movedToOrigin(outcome.tidied->layers, *tidiedBox);
            const QRectF tidiedFrame(base() + tidiedBox->topLeft(), tidiedBox->size());
            store.edit({*m_drawingID}, QStringLiteral("Tidy Up"), std::nullopt, [&](Layer& layer) {
                layer.kind = LayerKind::makeGroup(tidied);
                layer.frame = tidiedFrame;
            });
            store.endCoalescing();
        }
    }

    const QString text = summary(int(outcome.layers.size()), outcome.score, outcome.passes, outcome.scores);
    QStringList applied;
    for (const Layer& layer : outcome.layers)
        applied.append(layer.name.isEmpty() ? QStringLiteral("(unnamed)") : layer.name);
    const QString noun = applied.size() == 1 ? QStringLiteral("shape drawn") : QStringLiteral("shapes drawn");
    const QString result = outcome.say.isEmpty() ? text : text + QStringLiteral("\n\n") + outcome.say;
    endActivity(result, applied, noun, false);
    store.setStatus(text);
}

void AIDrawRun::end(const AIDraw::Error& traced)
{
    DocumentStore& store = *m_store;
    if (traced.cancelled() || m_stopped) {
        cleanUp();
        endActivity(QStringLiteral("Stopped."), {}, QStringLiteral("changes"), false);
        store.setStatus(QStringLiteral("AI Draw stopped"));
        return;
    }
    const DocumentStore::Error error = traced.failure() ? DocumentStore::Error(*traced.failure())
                                                        : DocumentStore::Error(traced.description());
    // The alarm first, so the status line keeps the operation's name with the error.
    store.report(error, kAIDraw);
    m_ended = true;
    store.failRun(m_activity, error, kAIDraw);
    cleanUp();
}

void AIDrawRun::cleanUp()
{
    if (!m_board)
        return;
    m_store->endCoalescing();
    changing([this] { m_store->cleanUpAbandoned(m_board->id, m_drawingID); });
}
