#include "ai/AIDrawRun.h"
#include "ai/BoardBeside.h"
#include "chat/ChatSession.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "models/Credentials.h"

// AI Draw's checks, and what closing the window or the application does to the picture
// tools' runs under way; the run itself is AIDrawRun.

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
    // The picture's bytes as the document holds them; the run decodes them off the main thread.
    AIDrawRun::start(*this, *layer, *stored, settings);
}

void DocumentStore::cleanUpAbandoned(const std::optional<QString>& board, const std::optional<QString>&)
{
    if (!board)
        return;
    mutatePage(kAIDraw, [&board](Page& page) {
        if (AIDrawRun::abandoned(page, *board))
            page.removeLayer(*board);
    });
}

bool DocumentStore::hasChangesBeyondRuns() const
{
    if (!m_isDirty)
        return false;
    int taken = 0;
    for (const std::weak_ptr<AIDrawRun>& held : m_aiDrawRuns) {
        const std::shared_ptr<AIDrawRun> run = held.lock();
        if (!run || !run->running())
            continue;
        if (!run->leavesNothing())
            return true;
        taken += run->marks();
    }
    // Every mark since the document was last unchanged is a board that stopping takes back.
    return m_dirtyMarks - m_cleanMarks != taken;
}

void DocumentStore::leaveRuns(const QString& why)
{
    const bool changed = hasChangesBeyondRuns();
    for (const std::weak_ptr<AIDrawRun>& held : std::as_const(m_aiDrawRuns)) {
        if (const std::shared_ptr<AIDrawRun> run = held.lock())
            run->leave();
    }
    m_aiDrawRuns.clear();
    m_chat->stopRunning(why);
    if (!changed && m_isDirty)
        setIsDirty(false);
}
