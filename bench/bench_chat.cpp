#include "chat/ChatArchive.h"
#include "chat/ChatSession.h"

#include <QDir>

#include <benchmark/benchmark.h>

namespace {

// A full transcript: 500 messages of request-sized texts, applied lines and notes.
QList<ChatMessage> fullTranscript()
{
    QList<ChatMessage> messages;
    for (int i = 0; i < ChatArchive::maximumMessages; ++i) {
        ChatMessage& message = messages.emplaceBack(i % 2 ? ChatRole::assistant : ChatRole::user,
                                                    QStringLiteral("Make every circle on the page a little bluer, number %1").arg(i));
        for (int line = 0; line < 5; ++line)
            message.applied << QStringLiteral("Filled “Circle %1”").arg(line);
        message.steps << QStringLiteral("Tracing") << QStringLiteral("Folded 100%");
    }
    return messages;
}

QUrl benchDocument() { return QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/Bench.lq")); }

} // namespace

// The keep runs on the main thread once per quiet period: encoding and the atomic write.
static void BM_ChatArchiveSave500(benchmark::State& state)
{
    const QList<ChatMessage> messages = fullTranscript();
    for (auto _ : state)
        ChatArchive::save(messages, benchDocument());
}
BENCHMARK(BM_ChatArchiveSave500)->Unit(benchmark::kMillisecond);

// Loading happens on the main thread when a document opens into an empty window.
static void BM_ChatArchiveLoad500(benchmark::State& state)
{
    ChatArchive::save(fullTranscript(), benchDocument());
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatArchive::load(benchDocument()));
}
BENCHMARK(BM_ChatArchiveLoad500)->Unit(benchmark::kMillisecond);

// Progress lines arrive many times a second from long operations.
static void BM_ChatNoteProgress(benchmark::State& state)
{
    ChatSession chat;
    chat.setMessages(fullTranscript());
    const QUuid id = chat.beginActivity(QStringLiteral("Punch Out"));
    int percent = 0;
    for (auto _ : state)
        chat.noteProgress(id, QStringLiteral("Folded %1%").arg(++percent % 100), QStringLiteral("Folded "));
}
BENCHMARK(BM_ChatNoteProgress);
