/*
 * Keeps one window's transcript and writes it to the document's saved conversation after a quiet
 * spell, and holds the Stop action of each running activity. Every change (`setMessages`,
 * `append`, `updateMessage`) emits `messagesChanged` and calls `scheduleKeep`, which restarts one
 * single-shot timer whose timeout calls `keep`, and `keep` saves through ChatArchive. A change of
 * document URL writes any pending save under the old URL before switching. The delay and the clock
 * are function-local statics shared by every session.
 */
#include "chat/ChatSession.h"

#include "chat/ChatArchive.h"

#include <QTimer>

namespace {

// A function-local static, made on first use, so every session reads the same delay and a test's
// `setKeepDelay` reaches them all.
std::chrono::milliseconds& sharedKeepDelay()
{
    static std::chrono::milliseconds delay{600};
    return delay;
}

// Only `m_keepDue` reads this clock; the timer itself runs on real time, so a test clock changes
// the reported due time, not when the save happens.
ChatSession::Clock& sharedKeepClock()
{
    static ChatSession::Clock clock = [] { return std::chrono::steady_clock::now(); };
    return clock;
}

} // namespace

ChatSession::ChatSession(QObject* parent) : QObject(parent), m_keepTimer(new QTimer(this))
{
    m_keepTimer->setSingleShot(true);
    m_keepTimer->setTimerType(Qt::PreciseTimer);
    connect(m_keepTimer, &QTimer::timeout, this, &ChatSession::keep);
}

ChatSession::~ChatSession()
{
    // A window closing within the delay of its last change still keeps it.
    if (m_keepTimer->isActive())
        keep();
    // After the flush, so a request left running finds the latest transcript on disk when its
    // reply is added to it.
    leaveFlight();
}

std::chrono::milliseconds ChatSession::keepDelay() { return sharedKeepDelay(); }

void ChatSession::setKeepDelay(std::chrono::milliseconds delay) { sharedKeepDelay() = delay; }

void ChatSession::setKeepClock(Clock clock)
{
    // An empty Clock puts the steady clock back, so `scheduleKeep` never calls an empty function.
    sharedKeepClock() = clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); };
}

void ChatSession::setMessages(QList<ChatMessage> messages)
{
    m_messages = std::move(messages);
    Q_EMIT messagesChanged();
    scheduleKeep();
}

void ChatSession::setDocumentURL(const QUrl& url)
{
    if (url == m_documentURL)
        return;
    // A pending save belongs to the document the changes were made under.
    if (m_keepTimer->isActive())
        keep();
    m_documentURL = url;
    // The pending save is already flushed; with no URL, later `scheduleKeep` and `keep` calls
    // return at once.
    if (url.isEmpty())
        return;
    if (m_messages.isEmpty()) {
        // Nothing to assign when there is no saved conversation (or it cannot
        // be read): an empty transcript stays empty and an unreadable file is
        // left as it is instead of being removed by the save that follows.
        QList<ChatMessage> saved = ChatArchive::load(url);
        if (!saved.isEmpty()) {
            // Set around `setMessages` so `messagesChanged` listeners can tell a loaded
            // conversation from a new one; that call also schedules a save, which writes the
            // loaded list back one delay later.
            m_loading = true;
            setMessages(std::move(saved));
            m_loading = false;
        }
        return;
    }
    keep();
}

const QTimer* ChatSession::keepTask() const { return m_keepTimer->isActive() ? m_keepTimer : nullptr; }

void ChatSession::cancelKeepTask() { m_keepTimer->stop(); }

void ChatSession::keep()
{
    if (m_documentURL.isEmpty())
        return;
    // Stopping first means an explicit write also cancels the delayed one, so the same changes are
    // not written twice.
    m_keepTimer->stop();
    ChatArchive::save(m_messages, m_documentURL);
}

void ChatSession::scheduleKeep()
{
    if (m_documentURL.isEmpty())
        return;
    // Recomputed on every change: with a 600 ms delay, changes at 0 ms and 400 ms give a due time
    // of 1000 ms and a single write.
    m_keepDue = sharedKeepClock()() + keepDelay();
    // Starting an active timer restarts it, which is what folds a burst of changes into one write.
    m_keepTimer->start(keepDelay());
}

std::function<void()> ChatSession::stopHandler(const QUuid& activity) const
{
    const qsizetype index = indexOf(activity);
    // A message that has stopped running has no Stop, even while its entry is still in `m_stops`.
    if (index < 0 || !m_messages.at(index).running)
        return {};
    for (const auto& [id, action] : m_stops) {
        if (id == activity)
            return action;
    }
    return {};
}

std::function<void()> ChatSession::stopHandler() const
{
    // Newest first, skipping activities that have ended or whose message is gone: with Stops for A
    // and then B, and B ended, A's Stop is returned.
    for (auto it = m_stops.crbegin(); it != m_stops.crend(); ++it) {
        if (std::function<void()> action = stopHandler(it->first))
            return action;
    }
    return {};
}

void ChatSession::stop(const QUuid& activity)
{
    // Read before `dropStop`, which removes it; the entry is dropped even when no action came
    // back, and the action runs only after it is gone.
    const std::function<void()> action = stopHandler(activity);
    dropStop(activity);
    if (action)
        action();
}

bool ChatSession::dropStop(const QUuid& activity)
{
    // `removeIf` returns the number removed; the signal goes out only when that is above zero.
    const bool had = m_stops.removeIf([&](const auto& entry) { return entry.first == activity; }) > 0;
    if (had)
        Q_EMIT stopHandlerChanged();
    return had;
}

void ChatSession::declineOffer(const QUuid& id)
{
    const qsizetype index = indexOf(id);
    if (index >= 0)
        updateMessage(index, [](ChatMessage& message) { message.offer.reset(); });
}

qsizetype ChatSession::indexOf(const QUuid& id) const
{
    // A linear scan; with duplicate ids the earliest message wins.
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        if (m_messages.at(i).id == id)
            return i;
    }
    return -1;
}

void ChatSession::updateMessage(qsizetype index, const std::function<void(ChatMessage&)>& change)
{
    // `index` must be valid (callers take it from `indexOf`); the change then counts as one
    // assignment to `messages`, signal and delayed save included.
    change(m_messages[index]);
    Q_EMIT messagesChanged();
    scheduleKeep();
}

void ChatSession::append(ChatMessage message)
{
    m_messages.append(std::move(message));
    Q_EMIT messagesChanged();
    scheduleKeep();
}
