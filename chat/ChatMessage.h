#pragma once

#include "core/commands/DocumentCommand.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

// Who speaks in a conversation. The order is fixed: user, assistant, error.
enum class ChatRole {
    user,      // a request typed by the user
    assistant, // a reply of the model, or the activity message of a long operation
    error,     // a failure or a problem report
};

// The transcript's text for a role ("user", "assistant", "error"), and back:
// "user" and "error" give their roles, any other text gives assistant.
QString chatRoleName(ChatRole role);
ChatRole chatRoleFromName(const QString& name);

// An action chip attached to a message. `run` is called on the main thread;
// it must not assume the session that attached it still exists. Running an
// offer may remove it from its message: call a copy of `run`, not the member.
struct Offer {
    QString label; // the button's text, e.g. "Buy credits"
    QString note;  // explanatory line shown with the button; may be empty
    std::function<void()> run;
};

// One entry of a conversation. A plain value: copy it, change the copy and put
// it back through ChatSession. `id` identifies the message while its window is
// open (confirming, declining an offer, activity calls); it is never reassigned
// and is not kept in the transcript file.
struct ChatMessage {
    ChatMessage() = default;
    ChatMessage(ChatRole role, QString text) : role(role), text(std::move(text)) {}

    QUuid id = QUuid::createUuid();
    ChatRole role = ChatRole::assistant;
    QString text;                  // request, answer, error, or the activity's title and later its result
    QStringList applied;           // one line per thing that was done
    QString appliedNoun = QStringLiteral("changes"); // the noun summarising `applied`
    QList<DocumentCommand> pending; // decoded commands waiting for the user's confirmation
    QStringList problems;          // the model's notes on what it could not do
    bool nothingHappened = false;  // the reply carried no commands
    QString confirmPrompt;         // the question shown while awaiting confirmation
    bool awaitingConfirmation = false;
    std::optional<Offer> offer;
    bool activity = false;         // belongs to a long operation
    bool running = false;          // the activity still runs
    QStringList steps;             // the activity's working notes, oldest first
};

Q_DECLARE_METATYPE(ChatMessage)
