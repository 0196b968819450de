#pragma once

#include "chat/ChatMessage.h"

#include <QJsonObject>
#include <QList>
#include <QUrl>

#include <optional>

// The transcript files: one JSON file per document in the conversations folder
// ("<GenericDataLocation>/Tavelquill/Conversations"), named after the
// document's path, so that reopening a document brings its conversation back.
//
// A transcript keeps what a reader needs to see again (roles, texts, applied
// lines, problems, working notes); ids, waiting commands, confirmation state and
// offers are never written. Files hold at most the newest `maximumMessages`.
//
// Static only; main thread; reads and writes are synchronous. Writes are atomic
// (QSaveFile), so a reader never sees half a transcript.
class ChatArchive {
public:
    ChatArchive() = delete;

    static constexpr int maximumMessages = 500;
    // Larger files are not read at all; a full transcript stays far below this.
    static constexpr qint64 maximumFileBytes = 64 * 1024 * 1024;

    // The saved form of one message: a JSON object with the keys "role",
    // "text", "applied", "appliedNoun", "problems", "nothingHappened",
    // "activity", "steps" (all required when read) and "running" (always
    // written; missing or null reads as absent). Other keys are ignored.
    struct Stored {
        QString role;
        QString text;
        QStringList applied;
        QString appliedNoun;
        QStringList problems;
        bool nothingHappened = false;
        bool activity = false;
        QStringList steps;
        std::optional<bool> running;

        static Stored from(const ChatMessage& message);
        // Nothing when a required key is missing or a value has the wrong type.
        static std::optional<Stored> fromJson(const QJsonValue& value);
        QJsonObject toJson() const;
        // A new message with a fresh id; a record saved while running comes
        // back as an error whose text ends in " stopped when Tavelquill closed.".
        ChatMessage message() const;
    };

    // Replaces the conversations folder (tests); nullopt restores the default.
    static void setDirectoryOverride(std::optional<QString> folder);
    static std::optional<QString> directoryOverride();
    // The conversations folder in use.
    static QString directory();

    // The transcript path of a document: the directory plus the first 32
    // lowercase hex digits of the SHA-256 of the document's cleaned path
    // (UTF-8) and ".json". Empty for a URL that is not a local file.
    static QString file(const QUrl& document);

    // The saved conversation, oldest first, each message with a new id. A
    // missing, unreadable, oversized or malformed file gives an empty list and
    // is left on disk as it is.
    static QList<ChatMessage> load(const QUrl& document);

    // Writes the newest `maximumMessages` of `messages` now; an empty list
    // removes the file (a missing file is not an error). Failures are logged
    // to the "chat" category and the previous file stays as it was; the
    // caller is never told.
    static void save(const QList<ChatMessage>& messages, const QUrl& document);
};
