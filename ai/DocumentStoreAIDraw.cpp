#include "ai/AIDrawRun.h"
#include "ai/BoardBeside.h"
#include "ai/VectorizeShapes.h"
#include "chat/ChatSession.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "models/Credentials.h"

// AI Draw's checks and the board it makes; the run itself is AIDrawRun.

namespace {

const QString kAIDraw = QStringLiteral("AI Draw");

bool hasCredential(const ModelConnector::Settings& settings)
{
    const Credentials::Slot slot = settings.backend == ModelConnector::Backend::openRouter
                                       ? Credentials::Slot::openRouterKey
                                       : Credentials::Slot::tavelquillToken;
    // Never waits on the keyring; the request itself reads the secret.
    return Credentials::mayHave(slot);
}

} // namespace

void DocumentStore::aiDrawSelection()
{
    const std::optional<QString> id = selectedLayerID();
    const Layer* layer = (id && m_page) ? m_page->find(*id) : nullptr;
    const PictureTable pictures = (layer && layer->kind.isImage() && m_source) ? m_source->images() : PictureTable();
    const auto stored = layer ? pictures.constFind(layer->kind.imageKey) : pictures.constEnd();
    if (stored == pictures.constEnd()) {
        refuse(kAIDraw, QStringLiteral("a picture"));
        return;
    }
    // The model traces the picture as the canvas shows it: what the user erased or cropped
    // away is not drawn back.
    const std::optional<QImage> shown = VectorizeShapes::shownPicture(*stored, *layer);
    if (!shown) {
        const QString text = QStringLiteral("AI Draw can't read that picture.");
        m_chat->problem(text);
        setStatus(text);
        return;
    }
    const ModelConnector::Settings settings = ModelConnector::Settings::current();
    // Without a key or sign-in every request would fail: say so before making a board.
    if (!hasCredential(settings)) {
        if (settings.backend == ModelConnector::Backend::tavelquill) {
            needsAccount(kAIDraw);
        } else {
            const QString text = QStringLiteral("AI Draw needs your OpenRouter key. Connect it in Settings.");
            m_chat->offerSettings(m_chat->problem(text));
            setStatus(text);
        }
        return;
    }
    AIDrawRun::Picture picture{layer->id, layer->name, layer->frame, *shown};
    // The picture is on this page, so the board is always made.
    const std::optional<BoardBeside> board = boardBeside(picture.id, QStringLiteral("drawn"));
    if (!board)
        return;
    AIDrawRun::start(*this, std::move(picture), *board, settings);
}

void DocumentStore::cleanUpAbandoned(const std::optional<QString>& board, const std::optional<QString>&)
{
    // The drawing group needs no look of its own: a group that shows anything is a
    // child with children, which keeps the board.
    if (!board)
        return;
    mutatePage(kAIDraw, [&board](Page& page) {
        const Layer* found = page.find(*board);
        if (!found || !found->kind.isGroup())
            return;
        for (const Layer& child : found->kind.children) {
            if (!child.kind.isGroup() || !child.kind.children.isEmpty())
                return;
        }
        page.removeLayer(*board);
    });
}
