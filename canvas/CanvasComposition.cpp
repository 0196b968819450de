#include "canvas/CanvasComposition.h"

#include "core/Workers.h"
#include "core/render/Renderer.h"
#include "platform/Background.h"

#include <QEvent>
#include <QMouseEvent>

#include <utility>

struct CanvasComposition::OnItsWay {
    // A composition let go tells its work, which skips what is left of it.
    ~OnItsWay() { dropped.drop(); }
    Workers::Drop dropped;
    quint64 serial = 0;
    QString pageID;
    QString key;
    LayerList layers;
    std::shared_ptr<const Before> before;
    // Held by pointer: the continuation and the landing each take the result, and a copy
    // would copy the page's drawable starts and per-layer boxes.
    QFuture<std::shared_ptr<Composed>> future;
};

CanvasComposition::CanvasComposition(QObject* context, Measure measure, std::function<void()> landed)
    : m_context(context), m_measure(std::move(measure)), m_landed(std::move(landed))
{
}

CanvasComposition::~CanvasComposition() = default;

QThreadPool& CanvasComposition::pool()
{
    // Work the view waits for at a click must not queue behind the backdrops drawn on the
    // shared pool; its flattening and measuring still share their loops out over that.
    return Workers::pool(Workers::Pool::compositions);
}

bool CanvasComposition::forEdit() const { return m_on && m_on->before; }

const QString& CanvasComposition::pageID() const { return m_on->pageID; }

const QString& CanvasComposition::key() const { return m_on->key; }

const LayerList& CanvasComposition::layers() const { return m_on->layers; }

std::shared_ptr<const CanvasComposition::Before> CanvasComposition::before() const
{
    return m_on ? m_on->before : nullptr;
}

void CanvasComposition::compose(const QString& pageID, const QString& key, const LayerList& layers,
                                std::shared_ptr<const Before> before)
{
    auto on = std::make_shared<OnItsWay>();
    on->serial = ++m_serial;
    on->pageID = pageID;
    on->key = key;
    on->layers = layers;
    on->before = before;
    // Each step asks whether the composition was dropped (a newer one, the canvas gone, the
    // quit) and the loops it shares out stop taking items then: what was made is thrown away.
    const auto work = [layers, before, measure = m_measure, dropped = on->dropped]() {
        auto page = std::make_shared<Composed>();
        const Workers::DropScope scope(dropped);
        if (dropped.dropped())
            return page;
        if (before) {
            page->flattened = Compose::reflatten(before->flattened, layers);
            if (dropped.dropped())
                return std::make_shared<Composed>();
            // The drawables kept from before were made ready then; the fresh ones are
            // held by nothing else yet.
            Renderer::prepareShared(page->flattened.drawables, page->flattened.fresh);
            page->boxes = before->boxes;
        } else {
            page->flattened = Compose::flattenTracked(layers);
            if (dropped.dropped())
                return std::make_shared<Composed>();
            // Nothing else holds these drawables yet: their shared data is made ready here.
            Renderer::prepareShared(page->flattened.drawables);
        }
        if (dropped.dropped())
            return std::make_shared<Composed>();
        measure(*page, layers);
        return page;
    };
    on->future = Background::start(&pool(), m_context, work,
                                   [this, serial = on->serial](const std::shared_ptr<Composed>&) { landing(serial); });
    m_on = std::move(on);
}

void CanvasComposition::drop() { m_on.reset(); }

void CanvasComposition::landing(quint64 serial)
{
    // A composition the quit dropped may have come back with nothing.
    if (m_on && m_on->serial == serial && !Workers::quitting())
        m_landed();
}

std::optional<CanvasComposition::Landed> CanvasComposition::take()
{
    if (!m_on || !m_on->future.isFinished())
        return std::nullopt;
    const std::shared_ptr<OnItsWay> on = std::exchange(m_on, nullptr);
    return Landed{on->pageID, on->key, on->layers, on->before, on->future.result()};
}

bool CanvasComposition::mustWait(const QEvent& event) const
{
    if (!pending() && !holding())
        return false;
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
        return true;
    case QEvent::MouseMove:
        // Hovering acts on what was composed before; a drag waits with its press.
        return holding() || static_cast<const QMouseEvent&>(event).buttons() != Qt::NoButton;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
        // Only behind input already waiting, so they keep their order with it.
        return holding();
    default:
        return false;
    }
}

void CanvasComposition::hold(const QEvent& event)
{
    if (qsizetype(m_held.size()) >= mostHeld && event.type() == QEvent::MouseMove)
        return;
    m_held.emplace_back(event.clone());
}

std::unique_ptr<QEvent> CanvasComposition::nextHeld()
{
    if (m_held.empty())
        return nullptr;
    std::unique_ptr<QEvent> first = std::move(m_held.front());
    m_held.pop_front();
    return first;
}
