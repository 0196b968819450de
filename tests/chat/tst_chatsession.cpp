/*
 * Tests how ChatSession saves its messages through ChatArchive, keyed by the document URL. A
 * change to a titled conversation schedules a delayed write (the keep task), and each further
 * change restarts the wait. keep() writes at once. Setting a new URL either loads the saved
 * transcript into an empty conversation or writes the current messages under that URL straight
 * away, and a session with no URL writes nothing. init() shortens the delay and wipes the archive
 * folder, so each test starts with no transcripts on disk.
 */
#include "chat/ChatArchive.h"
#include "chat/ChatSession.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// A file URL under the test's temporary home; the archive derives the transcript path from it.
QUrl documentUrl(const QString& name)
{
    return QUrl::fromLocalFile(tq::test::temporaryHome() + QStringLiteral("/Documents/") + name);
}

QStringList texts(const QList<ChatMessage>& messages)
{
    QStringList list;
    for (const ChatMessage& message : messages)
        list << message.text;
    return list;
}

// One user message per line, for quick fixtures.
QList<ChatMessage> conversation(const QStringList& lines)
{
    QList<ChatMessage> messages;
    for (const QString& line : lines)
        messages.emplaceBack(ChatRole::user, line);
    return messages;
}

bool transcriptExists(const QUrl& url) { return QFile::exists(ChatArchive::file(url)); }

} // namespace

class TestChatSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // initTestCase runs before the first init(), so this checks the default delay before it is
    // shortened.
    void initTestCase() { QCOMPARE(ChatSession::keepDelay(), 600ms); }

    void init()
    {
        // A 20ms delay keeps the waits in these tests short; tests that set a longer delay are
        // reset here.
        ChatSession::setKeepDelay(20ms);
        QDir(ChatArchive::directory()).removeRecursively();
    }

    void startsEmpty()
    {
        ChatSession chat;
        QVERIFY(chat.messages().isEmpty());
        QVERIFY(!chat.busy());
        QVERIFY(chat.documentURL().isEmpty());
        QVERIFY(chat.history().isEmpty());
        QVERIFY(!chat.keepTask());
        QVERIFY(!chat.stopHandler());
    }

    // Each assignment emits, even an empty list replacing an empty list, and beginActivity and
    // note each emit once, making four.
    void everyAssignmentIsPublished()
    {
        ChatSession chat;
        QSignalSpy changes(&chat, &ChatSession::messagesChanged);
        chat.setMessages({});
        chat.setMessages({});
        const QUuid id = chat.beginActivity(QStringLiteral("Vectorize"));
        chat.note(id, QStringLiteral("Tracing"));
        QCOMPARE(changes.count(), 4);
    }

    // Without a URL, no keep task is scheduled and keep() writes nothing, so the archive directory
    // is never created.
    void untitledConversationIsWrittenNowhere()
    {
        ChatSession chat;
        chat.problem(QStringLiteral("Nothing is selected."));
        QVERIFY(!chat.keepTask());
        chat.keep();
        QVERIFY(!QDir(ChatArchive::directory()).exists());
    }

    // Ten progress notes sharing the "Folded " prefix collapse into one step holding the latest
    // text. Nothing is on disk until the delay passes, and then the single message is written
    // once.
    void aBurstIsWrittenOnceAfterTheLastChange()
    {
        ChatSession chat;
        const QUrl url = documentUrl(QStringLiteral("Burst.lq"));
        chat.setDocumentURL(url);
        const QUuid id = chat.beginActivity(QStringLiteral("Punch Out"));
        for (int percent = 10; percent <= 100; percent += 10)
            chat.noteProgress(id, QStringLiteral("Folded %1%").arg(percent), QStringLiteral("Folded "));
        QVERIFY(chat.keepTask());
        QVERIFY(!transcriptExists(url));
        QVERIFY(tq::test::waitUntil([&] { return !chat.keepTask(); }));
        const QList<ChatMessage> saved = ChatArchive::load(url);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().steps, QStringList{QStringLiteral("Folded 100%")});
    }

    // With a fake clock at 100s and a 10s delay, the first change is due at 110s. A change 300ms
    // later moves it to 110.3s.
    void everyChangeRestartsTheWait()
    {
        ChatSession::setKeepDelay(10s);
        auto now = std::chrono::steady_clock::time_point() + 100s;
        ChatSession::setKeepClock([&now] { return now; });
        ChatSession chat;
        chat.setDocumentURL(documentUrl(QStringLiteral("Restart.lq")));
        chat.problem(QStringLiteral("first"));
        QVERIFY(chat.keepTask());
        QVERIFY(chat.keepDue() == now + 10s);
        now += 300ms;
        chat.problem(QStringLiteral("second"));
        QVERIFY(chat.keepDue() == std::chrono::steady_clock::time_point() + 100s + 300ms + 10s);
        chat.cancelKeepTask();
        QVERIFY(!chat.keepTask());
        // The fake clock must be removed, or later tests would read a frozen time.
        ChatSession::setKeepClock({});
    }

    // Clearing leaves the file in place, and only the delayed write removes the transcript.
    void clearingRemovesTheTranscriptAfterTheDelay()
    {
        ChatSession chat;
        const QUrl url = documentUrl(QStringLiteral("Clear.lq"));
        chat.setDocumentURL(url);
        chat.setMessages(conversation({"a", "b"}));
        chat.keep();
        QVERIFY(transcriptExists(url));
        chat.setMessages({});
        QVERIFY(transcriptExists(url));
        QVERIFY(tq::test::waitUntil([&] { return !transcriptExists(url); }));
    }

    // Loading into an empty session emits messagesChanged once.
    void openingIntoAnEmptyConversationLoads()
    {
        const QUrl url = documentUrl(QStringLiteral("Saved.lq"));
        ChatArchive::save(conversation({"one", "two"}), url);
        ChatSession chat;
        QSignalSpy changes(&chat, &ChatSession::messagesChanged);
        chat.setDocumentURL(url);
        QCOMPARE(texts(chat.messages()), (QStringList{"one", "two"}));
        QCOMPARE(changes.count(), 1);
    }

    // Giving a URL to a session that already has messages writes them at once, leaving no keep
    // task.
    void firstSaveWritesTheConversationAtOnce()
    {
        ChatSession chat;
        chat.setMessages(conversation({"draw a cat"}));
        const QUrl url = documentUrl(QStringLiteral("Cat.lq"));
        chat.setDocumentURL(url);
        QVERIFY(!chat.keepTask());
        QCOMPARE(texts(ChatArchive::load(url)), QStringList{"draw a cat"});
    }

    // Switching URL writes the current messages under the new name and leaves the old transcript
    // as it was.
    void saveAsWritesUnderTheNewNameAndKeepsTheOld()
    {
        ChatSession chat;
        const QUrl first = documentUrl(QStringLiteral("First.lq"));
        const QUrl second = documentUrl(QStringLiteral("Second.lq"));
        chat.setDocumentURL(first);
        chat.setMessages(conversation({"a"}));
        chat.keep();
        chat.setMessages(conversation({"a", "b"}));
        chat.setDocumentURL(second);
        QCOMPARE(texts(ChatArchive::load(second)), (QStringList{"a", "b"}));
        QVERIFY(transcriptExists(first));
        QCOMPARE(texts(chat.messages()), (QStringList{"a", "b"}));
    }

    // The pending change for Old.lq, an empty list, is carried out on the switch, so its file is
    // gone at once. The empty session then loads Other.lq, and the later keep leaves "kept" there.
    void aPendingSaveBelongsToThePreviousDocument()
    {
        const QUrl first = documentUrl(QStringLiteral("Old.lq"));
        const QUrl second = documentUrl(QStringLiteral("Other.lq"));
        ChatArchive::save(conversation({"kept"}), second);
        ChatSession chat;
        chat.setDocumentURL(first);
        chat.setMessages(conversation({"x"}));
        chat.keep();
        chat.setMessages({});
        chat.setDocumentURL(second);
        QVERIFY(!transcriptExists(first));
        QCOMPARE(texts(chat.messages()), QStringList{"kept"});
        QVERIFY(tq::test::waitUntil([&] { return !chat.keepTask(); }));
        QCOMPARE(texts(ChatArchive::load(second)), QStringList{"kept"});
    }

    // Setting the same URL again neither reloads nor saves. Clearing the URL keeps the messages in
    // memory, and later changes schedule nothing.
    void sameOrNoUrlNeitherLoadsNorSaves()
    {
        const QUrl url = documentUrl(QStringLiteral("Same.lq"));
        ChatSession chat;
        chat.setDocumentURL(url);
        chat.setMessages(conversation({"mine"}));
        chat.keep();
        ChatArchive::save(conversation({"changed on disk"}), url);
        QSignalSpy changes(&chat, &ChatSession::messagesChanged);
        chat.setDocumentURL(url);
        QCOMPARE(changes.count(), 0);
        QVERIFY(!chat.keepTask());
        QCOMPARE(texts(ChatArchive::load(url)), QStringList{"changed on disk"});

        chat.setDocumentURL(QUrl());
        QCOMPARE(texts(chat.messages()), QStringList{"mine"});
        QCOMPARE(texts(ChatArchive::load(url)), QStringList{"changed on disk"});
        chat.problem(QStringLiteral("later"));
        QVERIFY(!chat.keepTask());
    }

    // A transcript the archive cannot load leaves the session empty, schedules no write and stays
    // on disk after the delay has passed.
    void unreadableTranscriptStaysOnDisk()
    {
        const QUrl url = documentUrl(QStringLiteral("Broken.lq"));
        const QString path = ChatArchive::file(url);
        QDir().mkpath(ChatArchive::directory());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[{\"role\": 3}]");
        file.close();
        ChatSession chat;
        chat.setDocumentURL(url);
        QVERIFY(chat.messages().isEmpty());
        QVERIFY(!chat.keepTask());
        QTest::qWait(60);
        QVERIFY(QFile::exists(path));
    }

    // The 10s delay ensures the timer cannot fire first, so only destroying the session can write
    // "last words".
    void closingWithASavePendingKeepsIt()
    {
        const QUrl url = documentUrl(QStringLiteral("Closing.lq"));
        {
            ChatSession::setKeepDelay(10s);
            ChatSession chat;
            chat.setDocumentURL(url);
            chat.problem(QStringLiteral("last words"));
            QVERIFY(chat.keepTask());
        }
        QCOMPARE(texts(ChatArchive::load(url)), QStringList{"last words"});
    }
};

TQ_TEST_CORE_MAIN(TestChatSession)
#include "tst_chatsession.moc"
