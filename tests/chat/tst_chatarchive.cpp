/*
 * Tests ChatArchive, which keeps each local document's conversation as a compact JSON array in a
 * file whose name is hashed from the document's cleaned path. Cases save and load message lists,
 * write malformed or unusual files directly with the helpers, and check what load returns and what
 * stays on disk. A static list fed by a swapped-in Qt message handler records what save logs. init
 * clears the directory override and deletes the archive folder before each case, so every case
 * starts with no saved conversations.
 */
#include "chat/ChatArchive.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Static list shared with capture; init clears it so each case sees only its own log lines.
QStringList& capturedMessages()
{
    static QStringList lines;
    return lines;
}

// Installed as the Qt message handler around save so its log output is collected instead of
// printed.
void capture(QtMsgType, const QMessageLogContext&, const QString& message) { capturedMessages().append(message); }

// Builds a local-file URL under the test's temporary home; file() only maps local URLs, so every
// case uses this.
QUrl documentUrl(const QString& name) { return QUrl::fromLocalFile(tq::test::temporaryHome() + QStringLiteral("/Documents/") + name); }

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates any missing parent folders and overwrites the file. A failed QVERIFY here returns only
// from this helper, not from the calling case.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Builds a record with the eight keys the loader expects; "running" is left out because it is
// optional on reading.
QJsonObject record(const QString& role, const QString& text)
{
    return QJsonObject{{QStringLiteral("role"), role},           {QStringLiteral("text"), text},
                       {QStringLiteral("applied"), QJsonArray()}, {QStringLiteral("appliedNoun"), QStringLiteral("changes")},
                       {QStringLiteral("problems"), QJsonArray()}, {QStringLiteral("nothingHappened"), false},
                       {QStringLiteral("activity"), false},      {QStringLiteral("steps"), QJsonArray()}};
}

// Wraps one record in a JSON array serialized without whitespace, the shape save writes.
QByteArray arrayOf(const QJsonObject& object) { return QJsonDocument(QJsonArray{object}).toJson(QJsonDocument::Compact); }

} // namespace

class TestChatArchive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // With no override, directory() is the default location; removing it means each case
        // starts with no saved conversations.
        ChatArchive::setDirectoryOverride(std::nullopt);
        QDir(ChatArchive::directory()).removeRecursively();
        capturedMessages().clear();
    }

    void fileIsNamedAfterTheCleanedPath()
    {
        const QString path = tq::test::temporaryHome() + QStringLiteral("/Documents/Poster.lq");
        // The expected name is the first 32 hex digits of the SHA-256 of the UTF-8 path, plus
        // ".json", inside the conversations folder under the generic data location.
        const QString hex = QString::fromLatin1(
            QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
        const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Tavelquill/Conversations/") + hex + QStringLiteral(".json");
        QCOMPARE(ChatArchive::file(QUrl::fromLocalFile(path)), expected);
        const QString dotted = tq::test::temporaryHome() + QStringLiteral("/Documents/./sub/../Poster.lq");
        // "./sub/.." is cleaned away before hashing, so both spellings map to one file, while a
        // non-local URL maps to an empty path.
        QCOMPARE(ChatArchive::file(QUrl::fromLocalFile(dotted)), expected);
        QVERIFY(ChatArchive::file(QUrl(QStringLiteral("https://example.com/Poster.lq"))).isEmpty());
    }

    void roundTripKeepsWhatAReaderNeeds()
    {
        ChatMessage message(ChatRole::assistant, QStringLiteral("Made the circles blue."));
        message.applied = {QStringLiteral("Filled 3 layers"), QStringLiteral("Renamed “Dot”")};
        message.appliedNoun = QStringLiteral("layers");
        message.problems = {QStringLiteral("No star to rotate.")};
        message.nothingHappened = true;
        message.activity = true;
        message.steps = {QStringLiteral("Tracing"), QStringLiteral("Folded 40%")};
        message.confirmPrompt = QStringLiteral("Change 40 layers?");
        message.awaitingConfirmation = true;
        message.offer = Offer{QStringLiteral("Buy credits"), QString(), [] {}};
        const ChatMessage user(ChatRole::user, QStringLiteral("make the circles blue"));
        const ChatMessage failure(ChatRole::error, QStringLiteral("Couldn't reach the model."));
        const QUrl url = documentUrl(QStringLiteral("RoundTrip.lq"));

        // Saving and loading keeps role, text, applied lines, noun, problems, flags and steps.
        ChatArchive::save({user, message, failure}, url);
        const QList<ChatMessage> back = ChatArchive::load(url);
        QCOMPARE(back.size(), 3);
        QCOMPARE(back[0].role, ChatRole::user);
        QCOMPARE(back[0].text, user.text);
        QCOMPARE(back[2].role, ChatRole::error);
        const ChatMessage& loaded = back[1];
        QCOMPARE(loaded.role, ChatRole::assistant);
        QCOMPARE(loaded.text, message.text);
        QCOMPARE(loaded.applied, message.applied);
        QCOMPARE(loaded.appliedNoun, message.appliedNoun);
        QCOMPARE(loaded.problems, message.problems);
        QCOMPARE(loaded.nothingHappened, true);
        QCOMPARE(loaded.activity, true);
        QCOMPARE(loaded.steps, message.steps);
        QCOMPARE(loaded.running, false);
        // The confirmation prompt, the awaiting flag and the offer are not saved, so they come
        // back empty.
        QVERIFY(loaded.confirmPrompt.isEmpty());
        QVERIFY(!loaded.awaitingConfirmation);
        QVERIFY(!loaded.offer);
        // Ids are not stored: each load makes fresh ones, even when the same file is read twice.
        QVERIFY(loaded.id != message.id);
        QVERIFY(ChatArchive::load(url)[1].id != loaded.id);
    }

    void fileHoldsExactlyTheNineKeys()
    {
        const QUrl url = documentUrl(QStringLiteral("Keys.lq"));
        ChatArchive::save({ChatMessage(ChatRole::user, QStringLiteral("hi"))}, url);
        const QByteArray bytes = readAll(ChatArchive::file(url));
        // Written compact, so the bytes hold no newline.
        QVERIFY(!bytes.contains('\n'));
        const QJsonObject object = QJsonDocument::fromJson(bytes).array().at(0).toObject();
        QStringList keys = object.keys();
        keys.sort();
        // Exactly nine keys: "running" is always written, here as false.
        QCOMPARE(keys, (QStringList{"activity", "applied", "appliedNoun", "nothingHappened", "problems", "role",
                                    "running", "steps", "text"}));
        QCOMPARE(object.value(QStringLiteral("running")), QJsonValue(false));
        QCOMPARE(object.value(QStringLiteral("role")).toString(), QStringLiteral("user"));
    }

    void keepsTheNewest500()
    {
        QList<ChatMessage> messages;
        for (int i = 0; i < 501; ++i)
            messages.emplaceBack(ChatRole::user, QString::number(i));
        const QUrl url = documentUrl(QStringLiteral("Long.lq"));
        ChatArchive::save(messages, url);
        // Saving trims only the stored copy; the caller's list still holds 501 messages.
        QCOMPARE(messages.size(), 501);
        const QList<ChatMessage> back = ChatArchive::load(url);
        // Only the newest 500 are kept, so message "0" is dropped and the file holds "1" through
        // "500".
        QCOMPARE(back.size(), 500);
        QCOMPARE(back.first().text, QStringLiteral("1"));
        QCOMPARE(back.last().text, QStringLiteral("500"));
        for (int i = 0; i < back.size(); ++i)
            QCOMPARE(back[i].text, QString::number(i + 1));
    }

    void runningActivityComesBackAsStopped()
    {
        ChatMessage activity(ChatRole::assistant, QStringLiteral("Vectorize"));
        activity.activity = true;
        activity.running = true;
        activity.steps = {QStringLiteral("Sending the picture")};
        const QUrl url = documentUrl(QStringLiteral("Stopped.lq"));
        ChatArchive::save({activity}, url);
        const ChatMessage back = ChatArchive::load(url).value(0);
        // An activity saved while running returns as a finished error whose text is its title plus
        // a fixed suffix; its steps and activity flag are kept.
        QCOMPARE(back.role, ChatRole::error);
        QCOMPARE(back.text, QStringLiteral("Vectorize stopped when Tavelquill closed."));
        QVERIFY(!back.running);
        QVERIFY(back.activity);
        QCOMPARE(back.steps, activity.steps);
    }

    void rolesAndRunningOnReading_data()
    {
        QTest::addColumn<QJsonValue>("role");
        QTest::addColumn<QJsonValue>("running");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("text");
        const QJsonValue missing(QJsonValue::Undefined);
        QTest::newRow("user") << QJsonValue("user") << missing << int(ChatRole::user) << "t";
        QTest::newRow("error") << QJsonValue("error") << missing << int(ChatRole::error) << "t";
        QTest::newRow("assistant") << QJsonValue("assistant") << missing << int(ChatRole::assistant) << "t";
        // Any role other than user or error, including "system" and the empty string, reads back
        // as assistant.
        QTest::newRow("system") << QJsonValue("system") << missing << int(ChatRole::assistant) << "t";
        QTest::newRow("empty role") << QJsonValue("") << missing << int(ChatRole::assistant) << "t";
        QTest::newRow("running null") << QJsonValue("user") << QJsonValue(QJsonValue::Null) << int(ChatRole::user) << "t";
        QTest::newRow("running false") << QJsonValue("user") << QJsonValue(false) << int(ChatRole::user) << "t";
        // Only running true changes the record: the role becomes error and the suffix is appended
        // to "t".
        QTest::newRow("running true")
            << QJsonValue("user") << QJsonValue(true) << int(ChatRole::error) << "t stopped when Tavelquill closed.";
    }

    void rolesAndRunningOnReading()
    {
        QFETCH(QJsonValue, role);
        QFETCH(QJsonValue, running);
        QFETCH(int, expected);
        QFETCH(QString, text);
        QJsonObject object = record(QString(), QStringLiteral("t"));
        object.insert(QStringLiteral("role"), role);
        if (!running.isUndefined())
            object.insert(QStringLiteral("running"), running);
        // An extra key is ignored rather than rejecting the record.
        object.insert(QStringLiteral("unknownKey"), 42);
        const QUrl url = documentUrl(QStringLiteral("Roles.lq"));
        writeAll(ChatArchive::file(url), arrayOf(object));
        const QList<ChatMessage> back = ChatArchive::load(url);
        QCOMPARE(back.size(), 1);
        QCOMPARE(int(back[0].role), expected);
        QCOMPARE(back[0].text, text);
    }

    // Each row is one defect, and any single one must make the whole load empty.
    void badTranscriptLoadsEmptyAndStays_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QJsonObject noSteps = record(QStringLiteral("user"), QStringLiteral("a"));
        noSteps.remove(QStringLiteral("steps"));
        QJsonObject numberText = record(QStringLiteral("user"), QStringLiteral("a"));
        numberText.insert(QStringLiteral("text"), 3);
        QJsonObject numberInList = record(QStringLiteral("user"), QStringLiteral("a"));
        numberInList.insert(QStringLiteral("applied"), QJsonArray{QStringLiteral("ok"), 7});
        QJsonObject stringRunning = record(QStringLiteral("user"), QStringLiteral("a"));
        stringRunning.insert(QStringLiteral("running"), QStringLiteral("yes"));
        const QJsonObject good = record(QStringLiteral("user"), QStringLiteral("fine"));

        // The good record does not rescue the list: one record missing "steps" empties the result.
        QTest::newRow("missing key in one record")
            << QJsonDocument(QJsonArray{good, noSteps}).toJson(QJsonDocument::Compact);
        QTest::newRow("text is a number") << arrayOf(numberText);
        QTest::newRow("number among applied lines") << arrayOf(numberInList);
        QTest::newRow("running is a string") << arrayOf(stringRunning);
        QTest::newRow("record is not an object") << QByteArray("[\"user\"]");
        QTest::newRow("object, not array") << QJsonDocument(good).toJson();
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n\x00\xff{[", 13);
        QTest::newRow("truncated") << arrayOf(good).chopped(5);
        QTest::newRow("empty file") << QByteArray();
        // A hundred thousand opening brackets must produce an empty result like any other
        // unparsable input.
        QTest::newRow("deep nesting") << QByteArray(100000, '[');
    }

    void badTranscriptLoadsEmptyAndStays()
    {
        QFETCH(QByteArray, bytes);
        const QUrl url = documentUrl(QStringLiteral("Broken.lq"));
        writeAll(ChatArchive::file(url), bytes);
        QVERIFY(ChatArchive::load(url).isEmpty());
        // Load leaves a bad file byte for byte as it was, neither deleting nor rewriting it.
        QCOMPARE(readAll(ChatArchive::file(url)), bytes);
    }

    void oversizedTranscriptIsNotRead()
    {
        const QUrl url = documentUrl(QStringLiteral("Huge.lq"));
        const QString path = ChatArchive::file(url);
        writeAll(path, arrayOf(record(QStringLiteral("user"), QStringLiteral("a"))));
        QFile file(path);
        // Grows the valid file to 100 MiB (104,857,600 bytes); at that size load returns nothing
        // and the file keeps its length.
        QVERIFY(file.resize(100 * 1024 * 1024));
        QVERIFY(ChatArchive::load(url).isEmpty());
        QCOMPARE(QFileInfo(path).size(), 100 * 1024 * 1024);
    }

    void onlyRegularFilesAreRead()
    {
        const QUrl url = documentUrl(QStringLiteral("Pipe.lq"));
        const QString path = ChatArchive::file(url);
        QDir().mkpath(ChatArchive::directory());
        // Opening a FIFO for reading waits for a writer, so this case would hang if load opened
        // it.
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        QVERIFY(ChatArchive::load(url).isEmpty());
        QVERIFY(QFile::remove(path));
        // A directory at the archive path also loads empty.
        QVERIFY(QDir().mkpath(path));
        QVERIFY(ChatArchive::load(url).isEmpty());
    }

    void emptyListRemovesTheFile()
    {
        const QUrl url = documentUrl(QStringLiteral("Cleared.lq"));
        ChatArchive::save({ChatMessage(ChatRole::user, QStringLiteral("hi"))}, url);
        QVERIFY(QFile::exists(ChatArchive::file(url)));
        // Saving an empty list deletes the existing file rather than writing "[]".
        ChatArchive::save({}, url);
        QVERIFY(!QFile::exists(ChatArchive::file(url)));
    }

    void emptyListWithoutFileDoesNothing()
    {
        qInstallMessageHandler(capture);
        ChatArchive::save({}, documentUrl(QStringLiteral("Never.lq")));
        qInstallMessageHandler(nullptr);
        // With no file to delete, an empty save creates no folder and logs nothing.
        QVERIFY(!QDir(ChatArchive::directory()).exists());
        QVERIFY(capturedMessages().isEmpty());
    }

    void failedWriteIsLogged()
    {
        // A folder that cannot be made, even for root: its parent is a file.
        QTemporaryDir scratch;
        const QString blocked = scratch.path() + QStringLiteral("/blocked");
        writeAll(blocked, "not a folder");
        // The override points inside a regular file, so the conversations folder can never be
        // created and save must fail.
        ChatArchive::setDirectoryOverride(blocked + QStringLiteral("/Conversations"));
        qInstallMessageHandler(capture);
        ChatArchive::save({ChatMessage(ChatRole::user, QStringLiteral("second"))}, documentUrl(QStringLiteral("Kept.lq")));
        qInstallMessageHandler(nullptr);
        // The failure is logged exactly once with the fixed prefix, and the file in the way is
        // left untouched.
        QCOMPARE(capturedMessages().size(), 1);
        QVERIFY(capturedMessages().first().startsWith(QStringLiteral("Couldn't keep the conversation: ")));
        QCOMPARE(readAll(blocked), QByteArray("not a folder"));
    }
};

TQ_TEST_CORE_MAIN(TestChatArchive)
#include "tst_chatarchive.moc"
