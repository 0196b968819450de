#pragma once

#include <QMimeData>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QThreadPool;

// Clipboard data of ours whose flavours take long to make (a large picture's PNG, our
// layers data): they are on offer from the start and made on a pool of their own, so a
// copy never holds up the window; each holds its bytes once made. Another program that
// asks for one before it is made gets nothing; when that happened the clipboard is
// offered again once all are made, so clipboard managers fetch them then. A flavour that
// cannot be made is taken off the offer. A paste in this application that needs one
// still being made waits for it (`whenMade`). Main thread.
class MadeFlavours : public QMimeData {
public:
    ~MadeFlavours() override;

    // Our data behind clipboard data, or null when the data is not ours.
    static const MadeFlavours* of(const QMimeData* data);

    // The flavour is on offer and still being made.
    bool isPending(const QString& type) const;
    // Every flavour is made or taken off the offer.
    bool isComplete() const;
    // Calls `done` on the main thread once `type` is made or taken off the offer (at once
    // when it is not pending), or once this copy has left the clipboard before that (the
    // flavour is then not made), unless `context` is gone by then.
    void whenMade(const QString& type, QObject* context, std::function<void()> done) const;

    QStringList formats() const override;
    bool hasFormat(const QString& type) const override;

    // The pool flavours are made on: two threads of their own, so a copy of a large
    // picture never takes the threads the canvas draws on.
    static QThreadPool& makers();

    struct Making;

protected:
    // Offers `declared` (in that order), all pending, for the copy `payload`, which is
    // given back on the pool with the flavours' bytes once the copy leaves the clipboard
    // (freeing a large copy's memory takes the main thread tens of milliseconds).
    MadeFlavours(const QStringList& declared, std::shared_ptr<const void> payload);
    // The same copy offered anew.
    explicit MadeFlavours(std::shared_ptr<Making> making);

    // Work that makes flavours on the pool: `work` returns the bytes of `types` in that
    // order, an empty one for a flavour that could not be made; it may give up early
    // once `dropped` is set (the copy left the clipboard). `landed` runs on the main
    // thread after they landed, while the copy is still on offer.
    struct Job {
        QStringList types;
        std::function<QList<QByteArray>(const std::atomic_bool& dropped)> work;
        std::function<void()> landed;
    };
    // Starts `job`, and `after` once it landed (work that finds what `job` made in a cache).
    void start(Job job, std::optional<Job> after = std::nullopt);
    // Lands a flavour at once (work small enough for the main thread).
    void land(const QString& type, const QByteArray& bytes);
    const void* payload() const;
    // The copy offered again as new clipboard data over the same making.
    virtual MadeFlavours* again(std::shared_ptr<Making> making) const = 0;

    QVariant retrieveData(const QString& type, QMetaType meta) const override;

private:
    std::shared_ptr<Making> m_making;
};
