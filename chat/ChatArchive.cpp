/*
 * Keeps one conversation per local document as a JSON array in a data folder, in a file named from
 * a hash of the document's cleaned path. Stored is the shape between ChatMessage and JSON. save
 * keeps only the newest messages and writes them atomically. load is all or nothing: a file that
 * is too large, not an array, or has any malformed entry yields an empty conversation. A message
 * saved while still running comes back as an error.
 */
#include "chat/ChatArchive.h"

#include "core/Logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

std::optional<QString>& overrideFolder()
{
    // One override shared by the whole process; directory() prefers it to the standard location.
    static std::optional<QString> folder;
    return folder;
}

std::optional<QStringList> stringList(const QJsonValue& value)
{
    // Anything but an array fails, and so does one non-string item, so the whole list is rejected.
    // An empty array gives an empty list.
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue& item : array) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

void logFailure(const QString& description)
{
    qCCritical(lcChat).noquote() << QStringLiteral("Couldn't keep the conversation: ") + description;
}

} // namespace

ChatArchive::Stored ChatArchive::Stored::from(const ChatMessage& message)
{
    // Only these fields are stored: the message's id and offer are not kept.
    Stored stored;
    stored.role = chatRoleName(message.role);
    stored.text = message.text;
    stored.applied = message.applied;
    stored.appliedNoun = message.appliedNoun;
    stored.problems = message.problems;
    stored.nothingHappened = message.nothingHappened;
    stored.activity = message.activity;
    stored.steps = message.steps;
    stored.running = message.running;
    return stored;
}

std::optional<ChatArchive::Stored> ChatArchive::Stored::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto field = [&](const char* key) { return object.value(QLatin1String(key)); };

    const QJsonValue role = field("role"), text = field("text"), noun = field("appliedNoun");
    const QJsonValue nothing = field("nothingHappened"), activity = field("activity"), running = field("running");
    const auto applied = stringList(field("applied"));
    const auto problems = stringList(field("problems"));
    const auto steps = stringList(field("steps"));
    // Every field must be present with its exact type, except running.
    if (!role.isString() || !text.isString() || !noun.isString() || !nothing.isBool() || !activity.isBool()
        || !applied || !problems || !steps)
        return std::nullopt;
    // running may be absent or null, which leaves it empty; any other non-bool value rejects the
    // record.
    if (!running.isUndefined() && !running.isNull() && !running.isBool())
        return std::nullopt;

    Stored stored;
    stored.role = role.toString();
    stored.text = text.toString();
    stored.applied = *applied;
    stored.appliedNoun = noun.toString();
    stored.problems = *problems;
    stored.nothingHappened = nothing.toBool();
    stored.activity = activity.toBool();
    stored.steps = *steps;
    if (running.isBool())
        stored.running = running.toBool();
    return stored;
}

QJsonObject ChatArchive::Stored::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("role"), role);
    object.insert(QStringLiteral("text"), text);
    object.insert(QStringLiteral("applied"), QJsonArray::fromStringList(applied));
    object.insert(QStringLiteral("appliedNoun"), appliedNoun);
    object.insert(QStringLiteral("problems"), QJsonArray::fromStringList(problems));
    object.insert(QStringLiteral("nothingHappened"), nothingHappened);
    object.insert(QStringLiteral("activity"), activity);
    object.insert(QStringLiteral("steps"), QJsonArray::fromStringList(steps));
    // An empty running is written as false, so saved records always carry it.
    object.insert(QStringLiteral("running"), running.value_or(false));
    return object;
}

ChatMessage ChatArchive::Stored::message() const
{
    ChatMessage message(chatRoleFromName(role), text);
    message.applied = applied;
    message.appliedNoun = appliedNoun;
    message.problems = problems;
    message.nothingHappened = nothingHappened;
    message.activity = activity;
    message.steps = steps;
    // A message saved mid-run cannot still be running on reopening: it becomes an error with a
    // note appended, and its running flag stays unset.
    if (running.value_or(false)) {
        message.role = ChatRole::error;
        message.text += QStringLiteral(" stopped when Tavelquill closed.");
    }
    return message;
}

void ChatArchive::setDirectoryOverride(std::optional<QString> folder) { overrideFolder() = std::move(folder); }

std::optional<QString> ChatArchive::directoryOverride() { return overrideFolder(); }

QString ChatArchive::directory()
{
    if (overrideFolder())
        return *overrideFolder();
    // With no override, the conversations live under the platform's shared data location.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Tavelquill/Conversations");
}

QString ChatArchive::file(const QUrl& document)
{
    // A non-local URL gives an empty path, which load treats as nothing to read and save logs as a
    // failure.
    if (!document.isLocalFile())
        return {};
    // Cleaning first makes "a/./b" and "a/b" name the same file. The name is the first 32 hex
    // digits of the path's SHA-256.
    const QString path = QDir::cleanPath(document.toLocalFile());
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex();
    return directory() + QLatin1Char('/') + QString::fromLatin1(digest.left(32)) + QStringLiteral(".json");
}

QList<ChatMessage> ChatArchive::load(const QUrl& document)
{
    QFile file(ChatArchive::file(document));
    // Only regular files: opening a pipe or device placed there would block or never end.
    if (file.fileName().isEmpty() || !QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly)
        || file.size() > maximumFileBytes)
        return {};
    // Reading one byte past the cap catches a file that grew after its size was checked.
    const QByteArray bytes = file.read(maximumFileBytes + 1);
    if (bytes.size() > maximumFileBytes)
        return {};
    const QJsonDocument json = QJsonDocument::fromJson(bytes);
    if (!json.isArray())
        return {};

    // All records are parsed before any is converted, so one bad entry returns nothing rather than
    // part of the conversation.
    std::vector<Stored> records;
    const QJsonArray array = json.array();
    records.reserve(size_t(array.size()));
    for (const QJsonValue& value : array) {
        auto stored = Stored::fromJson(value);
        if (!stored)
            return {};
        records.push_back(std::move(*stored));
    }
    QList<ChatMessage> messages;
    messages.reserve(qsizetype(records.size()));
    for (const Stored& stored : records)
        messages.append(stored.message());
    return messages;
}

void ChatArchive::save(const QList<ChatMessage>& messages, const QUrl& document)
{
    const QString path = file(document);
    if (path.isEmpty()) {
        logFailure(QStringLiteral("%1 is not a local file").arg(document.toDisplayString()));
        return;
    }
    if (messages.isEmpty()) {
        // An empty conversation removes its file instead of writing an empty array.
        QFile::remove(path);
        return;
    }
    if (!QDir().mkpath(directory())) {
        logFailure(QStringLiteral("cannot create the folder %1").arg(directory()));
        return;
    }
    QJsonArray array;
    // Only the newest maximumMessages are written: with five messages over the cap, writing starts
    // at index 5.
    for (qsizetype i = std::max<qsizetype>(0, messages.size() - maximumMessages); i < messages.size(); ++i)
        array.append(Stored::from(messages.at(i)).toJson());
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);

    // QSaveFile replaces the file only on commit, so a failed write leaves the previous
    // conversation in place.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        logFailure(out.errorString());
}
