// The calls with which long operations report into the conversation.
#include "chat/ChatOffers.h"
#include "chat/ChatSession.h"

#include "platform/Defaults.h"

#include <QPointer>

// Turns on both stored settings that keep the conversation shown and expanded; every activity
// start and every problem report calls it first.
void ChatSession::showChat()
{
    Defaults::standard().set(QStringLiteral("showChat"), true);
    Defaults::standard().set(QStringLiteral("chatCollapsed"), false);
}

// The returned id is the message's own id, and it is the handle that note, noteProgress and
// endActivity take. A stop action is recorded against that id, and stopHandlerChanged is emitted
// only when one was given.
QUuid ChatSession::beginActivity(const QString& title, std::function<void()> onStop)
{
    showChat();
    ChatMessage message(ChatRole::assistant, title);
    message.activity = true;
    message.running = true;
    const QUuid id = message.id;
    if (onStop) {
        m_stops.append({id, std::move(onStop)});
        Q_EMIT stopHandlerChanged();
    }
    append(std::move(message));
    return id;
}

void ChatSession::note(const QUuid& activity, const QString& line)
{
    const qsizetype index = indexOf(activity);
    // An unknown id or an empty line is ignored.
    if (index < 0 || line.isEmpty())
        return;
    const QStringList& steps = m_messages.at(index).steps;
    // A line equal to the last step is dropped, so one report repeated does not stack up in the
    // steps.
    if (!steps.isEmpty() && steps.last() == line)
        return;
    updateMessage(index, [&](ChatMessage& message) { message.steps.append(line); });
}

// counting is a prefix naming a progress line: a last step starting with it is replaced in place.
// With counting "Copied ", the step "Copied 3 of 10" becomes "Copied 4 of 10". With an empty
// counting every line replaces the last step.
void ChatSession::noteProgress(const QUuid& activity, const QString& line, const QString& counting)
{
    const qsizetype index = indexOf(activity);
    if (index < 0 || line.isEmpty())
        return;
    updateMessage(index, [&](ChatMessage& message) {
        if (!message.steps.isEmpty() && message.steps.last().startsWith(counting))
            message.steps.last() = line;
        else
            message.steps.append(line);
    });
}

void ChatSession::endActivity(const QUuid& activity, const QString& text, const QStringList& applied,
                              const QString& noun, bool failed)
{
    // The stop action is dropped before the checks, so it goes even when the message is gone or
    // was already ended.
    dropStop(activity);
    const qsizetype index = indexOf(activity);
    // A message that is no longer running keeps the text it ended with: an activity ends only
    // once.
    if (index < 0 || !m_messages.at(index).running)
        return;
    updateMessage(index, [&](ChatMessage& message) {
        message.running = false;
        message.text = text;
        message.applied = applied;
        message.appliedNoun = noun;
        if (failed)
            message.role = ChatRole::error;
    });
}

void ChatSession::stopRunning(const QString& suffix)
{
    // Ids are gathered first and each is looked up again below, because ending an activity and
    // running its Stop both happen inside the loop.
    QList<QUuid> running;
    for (const ChatMessage& message : std::as_const(m_messages)) {
        if (message.running)
            running.append(message.id);
    }
    for (const QUuid& id : std::as_const(running)) {
        const qsizetype index = indexOf(id);
        if (index < 0 || !m_messages.at(index).running)
            continue;
        // Ended first: a run may answer its Stop at once, and the activity ends only once.
        const std::function<void()> action = stopHandler(id);
        // Ended as failed, so the message turns into an error, with the suffix appended and no
        // applied items.
        endActivity(id, m_messages.at(index).text + suffix, {}, QStringLiteral("changes"), true);
        if (action)
            action();
    }
}

QUuid ChatSession::problem(const QString& text)
{
    showChat();
    ChatMessage message(ChatRole::error, text);
    const QUuid id = message.id;
    append(std::move(message));
    return id;
}

void ChatSession::offerPaidRemove(const QString& label, const QString& note, std::function<void()> run)
{
    // The offer goes on the last message, whatever it is; with no messages there is nothing to
    // attach it to.
    if (m_messages.isEmpty())
        return;
    const QUuid id = m_messages.last().id;
    QPointer<ChatSession> session(this);
    Offer offer{label, note, [session, id, run = std::move(run)] {
                    // Declining destroys this closure: take what it holds first.
                    const QPointer<ChatSession> owner = session;
                    const QUuid message = id;
                    const std::function<void()> action = run;
                    // The session may have been destroyed before the offer is taken.
                    if (owner)
                        owner->declineOffer(message);
                    if (action)
                        action();
                }};
    updateMessage(m_messages.size() - 1, [&](ChatMessage& message) { message.offer = std::move(offer); });
}

void ChatSession::offerCredits(const QUuid& on)
{
    const qsizetype index = indexOf(on);
    // Any offer the message already had is replaced.
    if (index >= 0)
        updateMessage(index, [](ChatMessage& message) { message.offer = ChatOffers::credits(); });
}

void ChatSession::offerSettings(const QUuid& on)
{
    const qsizetype index = indexOf(on);
    if (index >= 0)
        updateMessage(index, [](ChatMessage& message) { message.offer = ChatOffers::settings(); });
}

std::optional<QString> ChatSession::runningTitle() const
{
    // The text of the first running message, in conversation order.
    for (const ChatMessage& message : m_messages) {
        if (message.running)
            return message.text;
    }
    return std::nullopt;
}
