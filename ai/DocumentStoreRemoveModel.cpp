// Remove with the model: the picture and the box go to our service, and its answer
// comes back into the picture.
#include "document/DocumentStore.h"
#include "document/StoreError.h"

#include "ai/PictureWatch.h"
#include "ai/RemoveText.h"
#include "chat/ChatSession.h"
#include "core/imaging/Extend.h"
#include "core/render/BitmapImage.h"
#include "core/render/Renderer.h"
#include "models/ModelCall.h"
#include "platform/Background.h"

#include <QPointer>

#include <atomic>

using namespace RemoveText;
using Repainted = ModelConnector::Repainted;

namespace {

// A model run as its steps pass it on; `stopped` is shared with the activity's Stop.
struct ModelRun {
    Layer taken; // the picture layer as the run took it
    QUuid activity;
    QImage shown;
    QRectF unit;
    std::shared_ptr<std::atomic<bool>> stopped;
    std::shared_ptr<QPointer<ModelCall>> call = std::make_shared<QPointer<ModelCall>>(); // once sent
};

// What goes back into the picture: the answer's bytes as they are when it has the
// picture's size, else the picture with the box taken from the answer.
struct PutBack {
    std::optional<QByteArray> bytes;
    bool unreadable = false; // the answer is not a picture of a sane size
};

PutBack putBack(const ModelRun& run, const QByteArray& answer)
{
    const std::optional<BitmapImage> decoded = BitmapImage::load(answer, false);
    if (!decoded || !saneAnswerSize(decoded->pixelSize, run.shown.size()))
        return PutBack{std::nullopt, true};
    if (decoded->pixelSize == run.shown.size())
        return PutBack{answer, false};
    const std::optional<QImage> merged =
        Extend::merge(decoded->image, run.shown, pixelBox(run.unit, run.shown.size()));
    return PutBack{merged ? Renderer::png(*merged) : std::nullopt, false};
}

} // namespace

void DocumentStore::removeWithModel(const Layer& picture, const QImage& shown, const QRectF& unit)
{
    ModelRun run{picture, {}, shown, unit, std::make_shared<std::atomic<bool>>(false)};
    const QString name = !run.taken.name.isEmpty() ? run.taken.name : QStringLiteral("the picture");
    // Stop pressed, or this run's request cancelled: the run ends as stopped, whatever
    // step it is at.
    const auto endIfStopped = [](DocumentStore& store, const ModelRun& run) {
        if (!*run.stopped && !(*run.call && (*run.call)->cancelled()))
            return false;
        store.m_chat->endActivity(run.activity, kStopped, {}, kChanges, false);
        store.setStatus(kRemoveStopped);
        return true;
    };
    // Each run's Stop reaches that run alone, also with others under way.
    const QPointer<DocumentStore> self(this);
    run.activity = m_chat->beginActivity(kRemove, [stopped = run.stopped, call = run.call] {
        *stopped = true;
        if (*call)
            (*call)->cancel();
    });
    m_chat->note(run.activity, QStringLiteral("Taking a piece out of ") + name + QStringLiteral(" \u2014 a minute or two"));
    setStatus(QStringLiteral("Removing\u2026 this takes a minute or two"));

    // Encoding a large picture (and shrinking it to fit) takes a while: off the main thread.
    Background::run(this, [shown] { return Renderer::png(shown, kPayloadLimit); },
        [self, run, endIfStopped](const std::optional<Renderer::ShrunkPNG>& sent) {
            if (!self)
                return;
            ChatSession& chat = *self->m_chat;
            if (endIfStopped(*self, run))
                return;
            if (!sent) {
                chat.endActivity(run.activity, kCantRead, {}, kChanges, true);
                self->setStatus(kCantRead);
                return;
            }
            // Gone or edited while it was encoded: nothing is sent, so nothing is spent.
            if (const std::optional<QString> why = PictureWatch::whyNotSwap(self->m_page, run.taken))
                return PictureWatch::endUnchanged(*self, run.activity, *why);
            if (sent->scale < 1)
                chat.note(run.activity, QStringLiteral("Sent at %1% size so it fits; only the box changes, the rest "
                                                       "keeps its pixels")
                                            .arg(sent->scale * 100, 0, 'f', 0));
            chat.note(run.activity,
                      QStringLiteral("The box covers %1% of it").arg(run.unit.width() * run.unit.height() * 100, 0, 'f', 0));
            DocumentStore* store = self.data();
            self->m_removeTask = ModelConnector::remove(
                sent->data, run.unit, QStringLiteral("remove"), store,
                [store, run, endIfStopped](Result<Repainted, ModelConnector::Failure> answer) {
                    ChatSession& chat = *store->m_chat;
                    if (endIfStopped(*store, run))
                        return;
                    if (!answer)
                        return store->failRun(run.activity, answer.error(), kRemove);
                    chat.note(run.activity, QStringLiteral("Filled in. Putting it back on the canvas\u2026"));
                    const Repainted repainted = answer.value();
                    Background::run(store, [run, repainted] { return putBack(run, repainted.png); },
                        [store, run, repainted, endIfStopped](const PutBack& back) {
                            // Stop may come while the answer is merged: nothing changes then.
                            if (endIfStopped(*store, run))
                                return;
                            store->finishModelRemove(run.taken, run.activity, back.bytes, back.unreadable,
                                                     repainted.remaining);
                        });
                });
            *run.call = self->m_removeTask;
        });
}

void DocumentStore::finishModelRemove(const Layer& taken, const QUuid& activity, const std::optional<QByteArray>& bytes,
                                      bool unreadable, std::optional<double> remaining)
{
    if (!bytes || !m_source) {
        const bool unread = unreadable || !m_source;
        const QString text = unread ? QStringLiteral("Remove failed: unreadable image")
                                    : QStringLiteral("Remove failed: couldn't put the answer back");
        m_chat->endActivity(activity, text, {}, kChanges, true);
        setStatus(unread ? text : QStringLiteral("Remove failed"));
        return;
    }
    const QString suffix =
        remaining ? QStringLiteral(" \u00b7 ") + ModelConnector::credits(*remaining) + QStringLiteral(" left") : QString();
    // The picture may have been deleted, its page left or its pixels changed while the model worked.
    if (const std::optional<QString> why = PictureWatch::whyNotSwap(m_page, taken))
        return PictureWatch::endUnchanged(*this, activity, *why, suffix);
    swapPixels(taken.id, *bytes, kRemove, std::nullopt);
    m_chat->endActivity(activity, QStringLiteral("Removed it") + suffix, {}, kChanges, false);
    setStatus(QStringLiteral("Removed") + suffix);
    setPixelSelectRect(std::nullopt);
    setPixelSelectRings(std::nullopt);
}
