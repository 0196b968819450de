// Remove Background: the picture's subject cut free of its background, off the main thread.
#include "document/DocumentStore.h"

#include "ai/PictureWatch.h"
#include "ai/RemoveText.h"
#include "chat/ChatSession.h"
#include "core/imaging/Subjects.h"
#include "core/render/BitmapAdjust.h"
#include "core/render/Renderer.h"
#include "core/source/DocumentSource.h"
#include "platform/Background.h"

#include <QPointer>

using namespace RemoveText;

void DocumentStore::removeBackground()
{
    const std::optional<QString> id = m_pixelSelectID ? m_pixelSelectID : selectedLayerID();
    const Layer* layer = (id && m_page) ? m_page->find(*id) : nullptr;
    const QByteArray bytes = (layer && layer->kind.isImage() && m_source)
                                 ? m_source->images().value(layer->kind.imageKey)
                                 : QByteArray();
    if (bytes.isEmpty()) {
        refuse(kRemoveBackground, QStringLiteral("a picture"));
        return;
    }
    const std::optional<QImage> shown = BitmapAdjust::displayImage(bytes, layer->kind.imageKey, *layer);
    if (!shown || shown->isNull()) {
        const QString text = QStringLiteral("Remove Background can't read that picture.");
        m_chat->problem(text);
        setStatus(text);
        return;
    }
    setStatus(QStringLiteral("Removing the background\u2026"));
    // The lift and the encoding of its result run off the main thread; the document is
    // touched only back here, and only while the page still shows the picture as it was.
    const QImage picture = *shown;
    const QPointer<DocumentStore> self(this);
    Background::run(this, [picture]() -> std::optional<QByteArray> {
        const std::optional<QImage> lifted = Subjects::lifted(picture);
        return lifted ? Renderer::png(*lifted) : std::nullopt;
    }, [self, taken = *layer](const std::optional<QByteArray>& png) {
        if (!self || !self->m_source)
            return;
        if (const std::optional<QString> why = PictureWatch::whyNotSwap(self->m_page, taken)) {
            self->setStatus(*why);
            return;
        }
        if (!png) {
            const QString text = QStringLiteral("Nothing in that picture stands out from its background.");
            self->m_chat->problem(text);
            self->setStatus(text);
            return;
        }
        self->swapPixels(taken.id, *png, kRemoveBackground, std::nullopt);
        self->setStatus(QStringLiteral("Background removed"));
    });
}
