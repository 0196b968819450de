// The road of a typed request: to the model and back into the document.
#include "chat/ChatRequest.h"

#include <QPointer>

namespace {

constexpr qsizetype kHistoryEntries = 8;

} // namespace

void ChatSession::send(const QString& request, ChatDocument& document, std::shared_ptr<ChatModel> model)
{
    // One request at a time, whoever asks: a second one would race the first for `busy`.
    if (m_busy)
        return;
    append(ChatMessage(ChatRole::user, request));
    setBusy(true);
    ChatModel::Request call{request, document.describeDocument(), std::nullopt, m_history};
    call.picture = document.chatPicture();

    m_requests.push_back(model);
    ChatDocument* target = &document;
    const ChatModel* asked = model.get();
    model->converse(std::move(call), this, [this, request, target, asked](Result<ChatModel::Reply, ChatModel::Failure> result) {
        // Release the model only after this call returns: it may own this closure.
        QMetaObject::invokeMethod(
            this,
            [this, asked] {
                std::erase_if(m_requests, [asked](const std::shared_ptr<ChatModel>& kept) { return kept.get() == asked; });
            },
            Qt::QueuedConnection);
        if (result.ok())
            receiveTurn(request, result->turn, result->raw, *target);
        else
            receiveFailure(result.error().message, result.error().outOfCredits, result.error().needsAccount);
    });
}

void ChatSession::receiveTurn(const QString& request, const ModelTurn& turn, const QString& raw, ChatDocument& document)
{
    m_history.append({QStringLiteral("user"), request});
    m_history.append({QStringLiteral("assistant"), raw});
    trimHistory();

    ChatMessage reply(ChatRole::assistant, turn.say);
    reply.problems = turn.problems;
    if (!turn.commands.isEmpty()) {
        if (turn.needsConfirmation(document.countAffected(turn.commands))) {
            reply.pending = turn.commands;
            reply.awaitingConfirmation = true;
            reply.confirmPrompt = document.describeAffected(turn.commands);
        } else {
            reply.applied = apply(turn.commands, document, reply.nothingHappened);
        }
    } else {
        reply.nothingHappened = true;
        if (turn.say.isEmpty())
            reply.text = QStringLiteral("I couldn't turn that into an edit.");
    }
    append(std::move(reply));
    setBusy(false);
}

void ChatSession::receiveFailure(const QString& message, bool outOfCredits, bool needsAccount)
{
    append(ChatMessage(ChatRole::error, message));
    if (outOfCredits)
        offerCredits(m_messages.last().id);
    // The message names Settings as the mend; the offer leads there.
    else if (needsAccount)
        offerSettings(m_messages.last().id);
    setBusy(false);
}

void ChatSession::confirm(const ChatMessage& message, ChatDocument& document)
{
    const qsizetype index = indexOf(message.id);
    if (index < 0)
        return;
    ChatMessage answered = message;
    if (!message.pending.isEmpty()) {
        answered.applied = apply(message.pending, document, answered.nothingHappened);
        answered.pending.clear();
        answered.awaitingConfirmation = false;
    }
    updateMessage(index, [&](ChatMessage& stored) { stored = std::move(answered); });
}

QStringList ChatSession::apply(const QList<DocumentCommand>& commands, ChatDocument& document, bool& nothingHappened)
{
    const std::optional<quint64> before = document.changeMark();
    const QStringList lines = document.run(commands).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The report may read like success ("Nothing matched." under a reply that says it
    // is done); a run that changed neither the document nor the selection says so.
    const std::optional<quint64> after = document.changeMark();
    if (before && after && *before == *after)
        nothingHappened = true;
    return lines;
}

void ChatSession::trimHistory()
{
    if (m_history.size() > kHistoryEntries)
        m_history.remove(0, m_history.size() - kHistoryEntries);
}

void ChatSession::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT busyChanged();
}
