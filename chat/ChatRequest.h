#pragma once

#include "chat/ChatSession.h"
#include "core/Result.h"
#include "core/commands/DocumentCommand.h"
#include "core/commands/ModelTurn.h"
#include "core/model/Layer.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <optional>

// The two neighbours a chat request needs, as narrow interfaces so the chat
// does not depend on how they are built: the window's document (implemented
// by the document store) and the model (implemented by the model client).

// What a request reads of the window's document and how it changes it. All
// calls on the main thread. The document must outlive the session that uses
// it (the store owns its session).
class ChatDocument {
public:
    // The picture in focus: the picture as it is shown, its layer, a name
    // for it and the colour picked with the magic wand ("#rrggbb"), if any.
    struct Picture {
        QImage visible;
        Layer layer;
        QString name;
        std::optional<QString> wandHex;
    };

    virtual ~ChatDocument() = default;

    // The text that tells the model about the document, its pages, the
    // selection and the current page's layers.
    virtual QString describeDocument() = 0;
    virtual std::optional<Picture> chatPicture() = 0;
    // How many layers the commands would affect on the current page now.
    virtual int countAffected(const QList<DocumentCommand>& commands) = 0;
    // The question asked before commands that touch many layers run.
    virtual QString describeAffected(const QList<DocumentCommand>& commands) = 0;
    // Runs the commands on the current page as one undo step; the report has
    // one line per thing done (or said).
    virtual QString run(const QList<DocumentCommand>& commands) = 0;
};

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
    };

    using Done = std::function<void(Result<Reply, Failure>)>;

    virtual ~ChatModel() = default;

    // Prepares the picture off the main thread (a picture that cannot be
    // prepared is left out, silently), asks the model and calls `done`
    // exactly once, on the main thread, unless `context` is gone by then.
    virtual void converse(Request request, QObject* context, Done done) = 0;
};
