#pragma once

#include "chat/ChatDocument.h"
#include "chat/ChatSession.h"
#include "core/Result.h"
#include "core/commands/DocumentCommand.h"
#include "core/commands/ModelTurn.h"

#include <QObject>

#include <functional>
#include <optional>

// The two neighbours a chat request needs, as narrow interfaces so the chat
// does not depend on how they are built: the window's document (ChatDocument,
// implemented by the document store) and the model (implemented by the model client).

// The model that answers a chat request: the model client, made from the
// user's model settings. Called on the main thread; the work runs elsewhere.
class ChatModel {
public:
    struct Request {
        QString request;                         // as typed, trimmed
        QString document;                        // ChatDocument::describeDocument() at send time
        std::optional<ChatDocument::Picture> picture;
        QList<ChatSession::HistoryEntry> history; // earlier turns, before this one
    };

    struct Reply {
        ModelTurn turn; // the decoded reply
        QString raw;    // the reply text the turn was decoded from (kept in the history)
    };

    struct Failure {
        QString message;           // the user-facing description
        bool outOfCredits = false; // the account has no credits left
        bool needsAccount = false; // no sign-in or no key (or the service refused it)
    };

    using Done = std::function<void(Result<Reply, Failure>)>;

    virtual ~ChatModel() = default;

    // Prepares the picture off the main thread (a picture that cannot be
    // prepared is left out, silently), asks the model and calls `done`
    // exactly once, on the main thread, unless `context` is gone by then.
    virtual void converse(Request request, QObject* context, Done done) = 0;
};
