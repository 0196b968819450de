#pragma once

#include "core/geometry/Compose.h"
#include "core/geometry/ContentBounds.h"
#include "core/model/Document.h"

#include <QFuture>
#include <QList>
#include <QRectF>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QEvent;
class QObject;
class QThreadPool;

// An artboard as the canvas shows it: its frame and its name label's clickable area.
struct CanvasArtboard {
    QString id;
    QString name;
    QRectF frame; // page space
    QRectF hit;   // the label's clickable area in page space
};

// A heavy page's composition (its drawables, artboards and content box) worked out on the
// compositions' pool for a canvas, one at a time. Its rules, all here:
// - Dropping: a newer compose(), drop() or the owner's end drops the composition on its
//   way. Its work skips what is left of it, and its landing never reaches the owner:
//   `landed` is called only for the composition still awaited.
// - Waiting: nothing waits for it. The pointer input that reaches the canvas meanwhile
//   (a press, a right-click, the moves and release after them, and whatever comes after
//   those) waits here in its order, while the event loop turns, and is handed back when
//   the composition lands; the pointer's hovering acts on what was composed before.
// - Quitting: the work holds only values (the page's layers, what was composed before),
//   and the quit drops it like its owner would; the pool is drained within its bound
//   (Workers::Pool::compositions).
// Main thread only, but for the work, which runs on the pool.
class CanvasComposition {
public:
    struct Composed {
        Compose::Flattened flattened;
        QList<CanvasArtboard> artboards;
        ContentBounds boxes;
        QRectF content;
    };
    // What an edit's composition starts from: the page as composed and measured before
    // it. Read by the pool only, never changed: a later edit before the landing starts
    // again from the same.
    struct Before {
        Compose::Flattened flattened;
        ContentBounds boxes;
    };
    // The composition that landed, with what it was asked for.
    struct Landed {
        QString pageID;
        QString key;
        LayerList layers;
        std::shared_ptr<const Before> before; // set for an edit
        std::shared_ptr<Composed> page;
    };
    // Fills in a composition's content box and artboards (its boxes are set); on the pool.
    using Measure = std::function<void(Composed& page, const LayerList& layers)>;

    // `landed` is called on `context`'s thread when the composition awaited is worked out;
    // take() then hands it over.
    CanvasComposition(QObject* context, Measure measure, std::function<void()> landed);
    ~CanvasComposition();
    CanvasComposition(const CanvasComposition&) = delete;
    CanvasComposition& operator=(const CanvasComposition&) = delete;

    // The pool that compositions are worked out on.
    static QThreadPool& pool();

    // True while a composition is on its way.
    bool pending() const { return m_on != nullptr; }
    // True while the composition on its way is of an edit of the page composed before.
    bool forEdit() const;
    // What the composition on its way was asked for (pending() only).
    const QString& pageID() const;
    const QString& key() const;
    const LayerList& layers() const;
    std::shared_ptr<const Before> before() const;

    // Starts working out `layers` of the page `pageID` (named `key` by the canvas); from
    // `before` for an edit, else afresh. The composition on its way, if any, is dropped.
    void compose(const QString& pageID, const QString& key, const LayerList& layers,
                 std::shared_ptr<const Before> before);
    // Lets the composition on its way go. Input held for it stays held until replay.
    void drop();
    // The composition on its way once it is worked out (as when `landed` is called for
    // it), which is no longer on its way then; none before.
    std::optional<Landed> take();

    // --- Input held for the composition
    // Whether `event`, reaching the canvas now, waits for the composition (or behind input
    // already waiting) rather than acting on what was composed before.
    bool mustWait(const QEvent& event) const;
    // Keeps a copy of `event` until the composition lands. At most `mostHeld` events wait;
    // moves beyond them are let go.
    void hold(const QEvent& event);
    static constexpr qsizetype mostHeld = 4096;
    bool holding() const { return !m_held.empty(); }
    // The input held longest, handed back; none when nothing waits.
    std::unique_ptr<QEvent> nextHeld();

private:
    struct OnItsWay;
    QObject* m_context;
    Measure m_measure;
    std::function<void()> m_landed;
    std::shared_ptr<OnItsWay> m_on;
    quint64 m_serial = 0;
    std::deque<std::unique_ptr<QEvent>> m_held;
    void landing(quint64 serial);
};
