#pragma once

#include <QList>

#include <functional>
#include <memory>
#include <utility>

class ClipboardData;
class DocumentStore;

// The pastes of one document, one at a time. A paste runs its routes on a reading of the
// clipboard; when they stop for what another program has still to send, it comes over
// off the main thread and the routes run again on the same reading (into this document
// only; nothing when it has closed). A paste whose step runs in the background (a
// decode, a read of files) is held until that step resumes it. Later pastes queue
// behind the one in progress, sharing its reading while the clipboard is unchanged.
// Owned by its store; main thread.
class PasteQueue {
public:
    explicit PasteQueue(DocumentStore& store);
    // The document is closing: a read for it stops.
    ~PasteQueue();
    PasteQueue(const PasteQueue&) = delete;
    PasteQueue& operator=(const PasteQueue&) = delete;

    // The reading a new paste starts on: the one of the paste in progress while the
    // clipboard has not changed, so a large offer comes over once; else a fresh one.
    std::shared_ptr<ClipboardData> nextReading() const;
    // Runs `routes` on `reading` now, or queues them behind the paste in progress.
    // `resumed`: the paste in progress goes on.
    void run(std::shared_ptr<ClipboardData> reading, std::function<void()> routes, bool resumed = false);
    // A step of the paste in progress runs in the background: later pastes stay queued.
    void hold(const std::shared_ptr<ClipboardData>& reading);
    // The background step is done: `step` ends the paste (or waits on the reading again).
    void resume(std::shared_ptr<ClipboardData> reading, std::function<void()> step);

private:
    DocumentStore& m_store;
    // The reading of the paste in progress: one that waits for another program, or
    // whose background step is running (`m_held`).
    std::shared_ptr<ClipboardData> m_reading;
    bool m_held = false;
    QList<std::pair<std::shared_ptr<ClipboardData>, std::function<void()>>> m_queued;
};
