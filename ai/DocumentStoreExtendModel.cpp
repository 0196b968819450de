#include "document/DocumentStore.h"
#include "document/StoreError.h"

#include "ai/ExtendSteps.h"
#include "ai/PictureWatch.h"
#include "chat/ChatSession.h"
#include "core/render/Renderer.h"
#include "models/Credentials.h"
#include "models/ModelCall.h"

#include <cmath>

// Extend Image with the model: the service draws the new part of a locally grown
// picture on a canvas of the grown size, and its band is merged back into the grown
// picture. The canvas is encoded, and the answer decoded and merged, off the main
// thread; Stop ends the run at whichever step it is in and changes nothing.

namespace {

const QString kExtend = QStringLiteral("Extend");
const QString kChanges = QStringLiteral("changes");

bool hasServiceToken()
{
    // Never waits on the keyring; the request itself reads the token.
    return Credentials::mayHave(Credentials::Slot::tavelquillToken);
}

} // namespace

// What one model run carries from step to step, and the steps themselves.
struct ExtendModelSteps {
    Layer taken; // the picture layer as the run took it
    QUuid entry;
    QImage grown;
    QSize original; // the picture's size before it grew
    QPoint offset;  // where it sits in the grown one
    QRectF region;  // unit rectangle of the grown picture
    std::optional<QRectF> frame; // for the layer as it was taken
    // What the run's Stop and its steps share (main thread only).
    struct Shared {
        bool stopped = false;
        QPointer<ModelCall> call; // this run's request, once sent
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    // Ends the activity as stopped when Stop was pressed or the request was cancelled;
    // whether it was.
    bool endIfStopped(DocumentStore& store) const
    {
        if (!shared->stopped && !(shared->call && shared->call->cancelled()))
            return false;
        store.m_chat->endActivity(entry, QStringLiteral("Stopped."), {}, kChanges, false);
        store.setStatus(QStringLiteral("Extend stopped"));
        return true;
    }

    // The frame the answer lands with on `now`, the layer as it is when it arrives: a layer
    // moved, resized or turned meanwhile gets the same grow from where it is.
    std::optional<QRectF> landing(const Layer& now) const
    {
        const bool placedAsTaken = now.frame == taken.frame && now.rotation == taken.rotation
            && now.skewX == taken.skewX && now.skewY == taken.skewY
            && now.flippedHorizontally == taken.flippedHorizontally && now.flippedVertically == taken.flippedVertically;
        if (!frame || placedAsTaken)
            return frame;
        return ExtendSteps::grownFrame(now, original, grown.size(), offset);
    }

    void fail(DocumentStore& store, const QString& text) const
    {
        store.m_chat->endActivity(entry, text, {}, kChanges, true);
        store.setStatus(text);
    }

    // The canvas is encoded: send it with the band to draw.
    void send(DocumentStore& store, const std::optional<Renderer::ShrunkPNG>& png) const
    {
        if (endIfStopped(store))
            return;
        if (!png)
            return fail(store, QStringLiteral("Extend failed: could not write the picture"));
        // Gone or edited while the canvas was encoded: nothing is sent, so nothing is spent.
        if (const std::optional<QString> why = PictureWatch::whyNotSwap(store.m_page, taken))
            return PictureWatch::endUnchanged(store, entry, *why);
        if (png->scale < 1)
            store.m_chat->note(entry, QStringLiteral("Sent at %1% size so it fits; the answer is scaled back up")
                                          .arg(QString::number(png->scale * 100, 'f', 0)));
        const QSize sent(std::max(1, int(std::lround(grown.width() * png->scale))),
                         std::max(1, int(std::lround(grown.height() * png->scale))));
        const QPointer<DocumentStore> self(&store);
        const ExtendModelSteps run = *this;
        shared->call = ModelConnector::remove(
            png->data, region, QStringLiteral("extend"), &store,
            [self, run, sent](const Result<ModelConnector::Repainted, ModelConnector::Failure>& answer) {
                if (self)
                    run.receive(*self, answer, sent);
            });
        store.m_removeTask = shared->call;
    }

    // The service answered: merge its band into the grown picture in the background.
    void receive(DocumentStore& store, const Result<ModelConnector::Repainted, ModelConnector::Failure>& answer,
                 QSize sent) const
    {
        if (endIfStopped(store))
            return;
        if (!answer)
            return store.failRun(entry, answer.error(), kExtend);
        const QByteArray png = answer->png;
        const std::optional<double> remaining = answer->remaining;
        const QRectF pixels(region.x() * grown.width(), region.y() * grown.height(), region.width() * grown.width(),
                            region.height() * grown.height());
        const QImage into = grown;
        const QPointer<DocumentStore> self(&store);
        const ExtendModelSteps run = *this;
        ExtendSteps::offMainThread(
            &store, [png, sent, into, pixels] { return ExtendSteps::mergeAnswer(png, sent, into, pixels); },
            [self, run, remaining](const std::optional<QByteArray>& merged) {
                if (self)
                    run.finish(*self, merged, remaining);
            });
    }

    void finish(DocumentStore& store, const std::optional<QByteArray>& merged, std::optional<double> remaining) const
    {
        if (endIfStopped(store))
            return;
        if (!merged || !store.m_source)
            return fail(store, QStringLiteral("Extend failed: unreadable image"));
        const QString suffix = remaining
            ? QStringLiteral(" \u00b7 ") + ModelConnector::credits(*remaining) + QStringLiteral(" left")
            : QString();
        // The picture may have been deleted, its page left or its pixels changed while the model drew.
        if (const std::optional<QString> why = PictureWatch::whyNotSwap(store.m_page, taken))
            return PictureWatch::endUnchanged(store, entry, *why, suffix);
        store.swapPixels(taken.id, *merged, QStringLiteral("Extend Image"), landing(*store.m_page->find(taken.id)));
        store.m_chat->endActivity(entry, QStringLiteral("Finished the new part") + suffix, {}, kChanges, false);
        store.setStatus(QStringLiteral("Extended") + suffix);
    }
};

void DocumentStore::extendModel(const QString& id, const QImage& original, QPoint offset, const QImage& grown,
                                const std::optional<QRectF>& frame)
{
    const Layer* layer = m_page ? m_page->find(id) : nullptr;
    if (!layer)
        return;
    const std::optional<QImage> canvas = Extend::canvasForModel(original, grown.size(), offset);
    if (!canvas)
        return;
    if (!hasServiceToken()) {
        needsAccount(kExtend);
        return;
    }
    const QRectF region = Extend::modelRegion(grown.size(), QRect(offset, original.size()));
    if (!(region.width() > 0.001) || !(region.height() > 0.001))
        return;

    ExtendModelSteps run{*layer, {}, grown, original.size(), offset, region, frame};
    const QPointer<DocumentStore> self(this);
    // Each run's Stop reaches that run alone, also with others under way.
    run.entry = m_chat->beginActivity(kExtend, [shared = run.shared] {
        shared->stopped = true;
        if (shared->call)
            shared->call->cancel();
    });
    m_chat->note(run.entry, QStringLiteral("Asking the model to finish the new part \u2014 a minute or two"));
    setStatus(QStringLiteral("Extending\u2026 this takes a minute or two"));

    const QImage sent = *canvas;
    ExtendSteps::offMainThread(
        this, [sent] { return Renderer::png(sent, ExtendSteps::payloadLimit); },
        [self, run](const std::optional<Renderer::ShrunkPNG>& png) {
            if (self)
                run.send(*self, png);
        });
}
