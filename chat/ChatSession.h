#pragma once

#include "chat/ChatMessage.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ChatDocument;
class ChatModel;
struct DocumentCommand;
struct ModelTurn;
class QTimer;

// The conversation of one document window.
//
// Ownership and life: the window's document store creates one, empty (no
// messages, not busy, no document file, no history), together with itself:
//     m_chat = new ChatSession(this);
// and keeps it for its whole life. The store assigns its file to
// `setDocumentURL` after every change of its own URL (open, first save, Save
// As, restore); an untitled document leaves it empty and its conversation is
// written nowhere.
//
// Persistence: every assignment to `messages` (a whole list, an append, a
// change of one field of one message) emits `messagesChanged` and, when a
// document URL is set, restarts the delayed save (`keepDelay`, 0.6 s): a burst
// of changes is written once, one delay after the last. `keep()` writes now.
// A session destroyed with a save pending writes it first. At quit the shell
// calls `keep()` (or cancels `keepTask` and calls ChatArchive::save itself).
//
// Requests: the chat panel calls `send` with the window's document and a model
// made from the user's model settings (see chat/ChatRequest.h); the reply
// arrives later as a new message, its commands applied at once or kept for
// `confirm` when they touch many layers.
//
// Long operations report into the transcript through the activity calls
// (`beginActivity`, `note`, `noteProgress`, `endActivity`, `problem` and the
// offers). Calls that name a message id do nothing when no message has it.
//
// Main thread only; operations running elsewhere hop to the main thread for
// each call.
class ChatSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<ChatMessage> messages READ messages WRITE setMessages NOTIFY messagesChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    // One turn of what the model is shown of earlier requests: role "user"
    // (the request as typed) or "assistant" (the model's raw reply).
    struct HistoryEntry {
        QString role;
        QString content;
        bool operator==(const HistoryEntry&) const = default;
    };

    explicit ChatSession(QObject* parent = nullptr);
    ~ChatSession() override;

    // How long the transcript waits for quiet before it is written (600 ms).
    // Shared by every session; tests shorten it.
    static std::chrono::milliseconds keepDelay();
    static void setKeepDelay(std::chrono::milliseconds delay);
    // The clock the pending save's due time is read from; tests put in their own.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static void setKeepClock(Clock clock);

    // The transcript, oldest first.
    const QList<ChatMessage>& messages() const { return m_messages; }
    // Replaces the transcript (clearing the conversation assigns an empty list).
    void setMessages(QList<ChatMessage> messages);

    // A model request of this session is under way.
    bool busy() const { return m_busy; }

    // The document file the conversation belongs to; empty for none. Setting a
    // different, non-empty URL loads that document's saved conversation when
    // the transcript is empty, and otherwise writes the transcript under the
    // new document's name at once (the old file stays). Setting the same URL
    // or an empty one does nothing further. A save still pending for the
    // previous URL is written under that URL first.
    QUrl documentURL() const { return m_documentURL; }
    // True while `setDocumentURL` hands the transcript its saved conversation (the
    // chat panel shows such a conversation from its start, not its end).
    bool loadingTranscript() const { return m_loading; }
    void setDocumentURL(const QUrl& url);

    // The pending delayed save, or nullptr when none is pending.
    const QTimer* keepTask() const;
    // When the pending save is due: the last change plus `keepDelay`, by the keep clock.
    std::chrono::steady_clock::time_point keepDue() const { return m_keepDue; }
    void cancelKeepTask();
    // Writes the transcript now under `documentURL` (nothing without one).
    void keep();

    // What the model sees of earlier turns: at most 8 entries after a turn.
    // Kept in memory only; clearing `messages` does not clear it.
    const QList<HistoryEntry>& history() const { return m_history; }

    // Every running activity keeps its own Stop, the action `beginActivity` was
    // given, until it ends or its Stop is pressed; so each of several runs at
    // once can be stopped. Running the action only asks the operation to stop.
    //
    // The Stop of that activity; empty when it has none (left).
    std::function<void()> stopHandler(const QUuid& activity) const;
    // The Stop of the latest activity that still has one; empty when none has.
    std::function<void()> stopHandler() const;
    // Takes the activity's Stop away and runs it (the Stop control); nothing when
    // it has none.
    void stop(const QUuid& activity);
    // What closing the window or the application does to the activities still
    // running: each one's Stop, when it has one, is run, and the activity ends at
    // once as failed with its title followed by `suffix`, keeping its notes.
    void stopRunning(const QString& suffix);

    // Appends the user's request (trimmed, not empty) and asks `model`; returns
    // at once. The reply message follows when the model answers: commands that
    // need no confirmation are applied to `document` as one undo step, others
    // wait for `confirm`; a failure becomes an error message ("Buy credits"
    // when out of credits). `busy` is true meanwhile; a request sent while
    // another runs is refused (nothing is appended). `document` must outlive
    // this session.
    //
    // A session destroyed while its request runs (its window closed) leaves the
    // request running: the reply is appended to the saved transcript of the
    // document, without applying its commands to a document that is gone.
    void send(const QString& request, ChatDocument& document, std::shared_ptr<ChatModel> model);
    // Stores the message row's answer to a waiting message: with its pending
    // commands ("Do it") they are applied now; without ("Skip") the message is
    // stored as given. Nothing when the message is no longer in the transcript.
    void confirm(const ChatMessage& message, ChatDocument& document);

    // Removes the offer of the message with that id.
    void declineOffer(const QUuid& id);

    // Activities and problems. Starting an activity or posting a problem also
    // brings the chat into view ("showChat" true, "chatCollapsed" false).
    //
    // Appends a running assistant activity message titled `title`, keeps
    // `onStop` (may be empty) as its Stop and returns the message's id.
    QUuid beginActivity(const QString& title, std::function<void()> onStop = {});
    // Adds a working note; empty lines and a repeat of the last note are ignored.
    void note(const QUuid& activity, const QString& line);
    // Adds a progress line; when the last note begins with `counting` it is
    // replaced instead, so a percentage stays one changing line.
    void noteProgress(const QUuid& activity, const QString& line, const QString& counting);
    // Ends the activity with its result; `failed` turns it into an error
    // message that keeps its notes. Its Stop goes. An activity that has ended
    // already keeps its result (a run that hears of its Stop after the window
    // ended it changes nothing).
    void endActivity(const QUuid& activity, const QString& text, const QStringList& applied,
                     const QString& noun, bool failed);
    // Appends an error message and returns its id; no Stop changes.
    QUuid problem(const QString& text);
    // Puts a paid retry on the last message: running it removes the chip, then
    // runs `run` (even when this session is gone). Nothing on an empty transcript.
    void offerPaidRemove(const QString& label, const QString& note, std::function<void()> run);
    // Puts "Buy credits" / "Open Settings…" on the message, replacing any offer.
    void offerCredits(const QUuid& on);
    void offerSettings(const QUuid& on);

    // The title of the first activity still running, if any (the quit warning).
    std::optional<QString> runningTitle() const;

Q_SIGNALS:
    void messagesChanged();
    void busyChanged();
    void stopHandlerChanged();

private:
    // Index of the first message with the id, or -1.
    qsizetype indexOf(const QUuid& id) const;
    // Changes one message in place as one assignment to `messages`.
    void updateMessage(qsizetype index, const std::function<void(ChatMessage&)>& change);
    void append(ChatMessage message);
    void showChat();
    void scheduleKeep();
    void setBusy(bool busy);
    void trimHistory();
    // Runs the commands and returns the report's non-empty lines; sets `nothingHappened`
    // when the run changed neither the document nor the selection.
    static QStringList apply(const QList<DocumentCommand>& commands, ChatDocument& document, bool& nothingHappened);
    void receiveTurn(const QString& request, const ModelTurn& turn, const QString& raw, ChatDocument& document);
    // `needsAccount`: a missing sign-in or key, which Settings mends.
    void receiveFailure(const QString& message, bool outOfCredits, bool needsAccount);

    QList<ChatMessage> m_messages;
    bool m_busy = false;
    QUrl m_documentURL;
    bool m_loading = false;
    QTimer* m_keepTimer = nullptr;
    std::chrono::steady_clock::time_point m_keepDue;
    QList<HistoryEntry> m_history;
    // The Stop of each running activity that has one, in the order they began.
    QList<QPair<QUuid, std::function<void()>>> m_stops;
    // Drops the activity's Stop; whether it had one.
    bool dropStop(const QUuid& activity);
    // The request under way: it outlives this session (see ChatRequests.cpp).
    struct Flight;
    std::shared_ptr<Flight> m_flight;
    // Hands the request under way what it needs to finish without this session.
    void leaveFlight();
};
