// The road of a typed request: to the model and back into the document.
#include "chat/ChatRequest.h"

#include "chat/ChatArchive.h"

#include <QPointer>

namespace {

constexpr qsizetype kHistoryEntries = 8;

} // namespace

// A request under way. Its context is its own object, not the session, so closing the
// window does not cancel it; should the session go first, it leaves its transcript and
// document file here for the reply to be added to.
struct ChatSession::Flight {
    QObject* context = nullptr;
    bool orphaned = false;
    QList<ChatMessage> messages;
    QUrl documentURL;

    // The reply as the transcript keeps it when its window is gone: its text and
    // problems, its commands not applied.
    static ChatMessage unapplied(const Result<ChatModel::Reply, ChatModel::Failure>& result)
    {
        if (!result.ok())
            return ChatMessage(ChatRole::error, result.error().message);
        const ModelTurn& turn = result->turn;
        ChatMessage reply(ChatRole::assistant, turn.say);
        reply.problems = turn.problems;
        reply.nothingHappened = true;
        if (!turn.commands.isEmpty())
            reply.problems.append(QStringLiteral("The window was closed before this reply came, so nothing was changed."));
        else if (turn.say.isEmpty())
            reply.text = QStringLiteral("I couldn't turn that into an edit.");
        return reply;
    }

    // Adds the reply to the document's saved transcript (as it is on disk now, which a
    // window opened since may have written).
    void keepReply(const Result<ChatModel::Reply, ChatModel::Failure>& result) const
    {
        if (!orphaned || documentURL.isEmpty())
            return;
        QList<ChatMessage> saved = ChatArchive::load(documentURL);
        if (saved.isEmpty())
            saved = messages;
        saved.append(unapplied(result));
        ChatArchive::save(saved, documentURL);
    }
};

void ChatSession::send(const QString& request, ChatDocument& document, std::shared_ptr<ChatModel> model)
{
    // One request at a time, whoever asks: a second one would race the first for `busy`.
    if (m_busy)
        return;
    append(ChatMessage(ChatRole::user, request));
    setBusy(true);
    ChatModel::Request call{request, document.describeDocument(), std::nullopt, m_history};
    call.picture = document.chatPicture();

    auto flight = std::make_shared<Flight>();
    flight->context = new QObject();
    // The model lives as long as the request's context: released only after the
    // answer's call returns, since it may own the closure below.
    QObject::connect(flight->context, &QObject::destroyed, [model] {});
    m_flight = flight;
    ChatDocument* target = &document;
    const QPointer<ChatSession> self(this);
    model->converse(std::move(call), flight->context, [self, flight, request, target](Result<ChatModel::Reply, ChatModel::Failure> result) {
        if (flight->context) {
            flight->context->deleteLater();
            flight->context = nullptr;
        }
        if (!self) {
            flight->keepReply(result);
            return;
        }
        if (self->m_flight == flight)
            self->m_flight.reset();
        if (result.ok())
            self->receiveTurn(request, result->turn, result->raw, *target);
        else
            self->receiveFailure(result.error().message, result.error().outOfCredits, result.error().needsAccount);
    });
}

void ChatSession::leaveFlight()
{
    if (!m_flight || !m_busy)
        return;
    m_flight->orphaned = true;
    m_flight->messages = m_messages;
    m_flight->documentURL = m_documentURL;
    m_flight.reset();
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
