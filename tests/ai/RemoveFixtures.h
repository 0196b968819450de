#pragma once

#include "chat/ChatSession.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "tests/files/PixelFixtures.h"
#include "tests/support/FakeHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonObject>

// Helpers for the picture tools' tests: reading back a layer's picture and the chat.
namespace removefixtures {

// The picture the layer shows now, decoded from the store's source.
inline QImage pictureOf(const DocumentStore& store, const QString& id = QStringLiteral("pic"))
{
    const Layer* layer = store.page()->find(id);
    return QImage::fromData(store.source()->images().value(layer->kind.imageKey)).convertToFormat(QImage::Format_ARGB32);
}

// The last activity message of the store's chat (a default message when there is none).
inline ChatMessage lastActivity(const DocumentStore& store)
{
    const QList<ChatMessage>& messages = store.chat().messages();
    for (qsizetype i = messages.size() - 1; i >= 0; --i)
        if (messages.at(i).activity)
            return messages.at(i);
    return {};
}

// Waits until the last activity has ended, handling events as they come (a large
// upload to the fake service takes many turns of the event loop).
inline bool activityEnded(const DocumentStore& store)
{
    QDeadlineTimer deadline(90000); // a slow, loaded machine; ends as soon as the activity does
    while (!deadline.hasExpired()) {
        const ChatMessage message = lastActivity(store);
        if (message.activity && !message.running)
            return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return false;
}

// A remove service answer with the picture and the remaining credits.
inline tq::test::FakeHttpServer::Response answerWith(const QImage& picture, double remaining)
{
    return tq::test::FakeHttpServer::Response::json(
        {{QStringLiteral("image"), QString::fromLatin1(pixelfixtures::png(picture).toBase64())},
         {QStringLiteral("credits_remaining"), remaining}});
}

// The picture a remove request carried.
inline QImage sentPicture(const tq::test::FakeHttpServer::Request& request)
{
    const QByteArray png = QByteArray::fromBase64(request.json().value(QStringLiteral("image")).toString().toLatin1());
    return QImage::fromData(png).convertToFormat(QImage::Format_ARGB32);
}

} // namespace removefixtures
