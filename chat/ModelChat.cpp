/*
 * Turns a chat request into one model call and hands back a Reply or a Failure. The session's
 * history is copied into the connector's form; when a picture is in focus, its brief is made first
 * through Background::run, and the ask runs once that brief is ready.
 */
#include "chat/ModelChat.h"

#include "core/imaging/PictureBrief.h"
#include "platform/Background.h"

#include <QFuture>
#include <QPointer>

void ModelChat::converse(Request request, QObject* context, Done done)
{
    QList<ModelConnector::HistoryEntry> history;
    for (const ChatSession::HistoryEntry& entry : request.history)
        history.append({entry.role, entry.content});
    // Captures copies of the settings, request and history so the ask can run later; the context
    // is held weakly so its deletion can be seen.
    const auto ask = [settings = m_settings, request, history, context = QPointer<QObject>(context), done](
                         std::optional<PictureBrief::Made> picture) {
        // Once the context is gone, the model is never asked and done is never called.
        if (!context)
            return;
        ModelConnector(settings).converse(request.request, request.document, picture, history, context,
                                          [done](Result<ModelConnector::Conversation, ModelConnector::Failure> reply) {
                                              if (reply)
                                                  return done(Reply{reply->turn, reply->raw});
                                              using Kind = ModelConnector::Failure::Kind;
                                              const ModelConnector::Failure& failure = reply.error();
                                              // The second flag is set only for running out of
                                              // credits, the third only for a missing key or not
                                              // being signed in.
                                              done(Failure{failure.description(), failure.kind == Kind::outOfCredits,
                                                           failure.kind == Kind::noKey || failure.kind == Kind::notSignedIn});
                                          });
    };
    // With no picture, the model is asked at once, on the calling thread.
    if (!request.picture) {
        ask(std::nullopt);
        return;
    }
    const ChatDocument::Picture picture = *request.picture;
    // The picture is copied into the lambda; ask then receives the brief that PictureBrief::make
    // returns.
    Background::run(context, [picture] { return PictureBrief::make(picture.visible, picture.layer, picture.name, picture.wandHex); },
                    ask);
}
