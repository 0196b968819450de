#include "files/MadeFlavours.h"

#include "platform/Background.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QSet>

struct MadeFlavours::Making {
    QStringList declared;
    QHash<QString, QByteArray> made;
    QSet<QString> pending;
    // Another program asked for a flavour before it was made.
    bool refused = false;
    // The clipboard data that offers the flavours now (a new one after they are offered again).
    MadeFlavours* holder = nullptr;
    // What was copied; given back with the bytes.
    std::shared_ptr<const void> payload;
    // Results of the work land on this object's thread, and only while it lives.
    std::unique_ptr<QObject> home = std::make_unique<QObject>();
    // Set when the copy is gone from the clipboard: work not started yet is skipped.
    std::shared_ptr<std::atomic_bool> dropped = std::make_shared<std::atomic_bool>(false);
    struct Waiter {
        QString type;
        QPointer<QObject> context;
        std::function<void()> done;
    };
    QList<Waiter> waiters;

    ~Making()
    {
        dropped->store(true);
        // A paste that waits for a flavour goes on without it: it will not come now. The
        // answer comes from the event loop, never from inside the clipboard's change.
        for (Waiter& waiter : waiters) {
            if (waiter.context)
                QMetaObject::invokeMethod(waiter.context.data(), std::move(waiter.done), Qt::QueuedConnection);
        }
        // Giving a large copy's bytes back to the system (a picture's layers data) takes
        // tens of milliseconds; the next copy, which drops this one, must not wait for it.
        makers().start([made = std::move(made), payload = std::move(payload)]() mutable {
            made.clear();
            payload.reset();
        });
    }

    static void start(const std::shared_ptr<Making>& making, Job job, std::optional<Job> after)
    {
        const std::weak_ptr<Making> weak = making;
        Background::run(
            &makers(), making->home.get(), [work = job.work, dropped = making->dropped] { return work(*dropped); },
            [weak, types = job.types, landed = job.landed, after = std::move(after)](const QList<QByteArray>& bytes) {
                const std::shared_ptr<Making> making = weak.lock();
                if (!making)
                    return;
                for (qsizetype i = 0; i < types.size(); ++i)
                    making->land(types.at(i), i < bytes.size() ? bytes.at(i) : QByteArray());
                if (landed)
                    landed();
                if (after)
                    start(making, *after, std::nullopt);
            });
    }

    // A flavour's bytes came (empty: it could not be made and leaves the offer).
    void land(const QString& type, const QByteArray& bytes)
    {
        pending.remove(type);
        if (bytes.isEmpty())
            declared.removeAll(type);
        else
            made.insert(type, bytes);
        QList<Waiter> ready;
        for (qsizetype i = waiters.size() - 1; i >= 0; --i) {
            if (!pending.contains(waiters.at(i).type))
                ready.prepend(waiters.takeAt(i));
        }
        for (const Waiter& waiter : std::as_const(ready)) {
            if (waiter.context)
                waiter.done();
        }
        offerAgain();
    }

    // All made after another program was turned away: the clipboard is offered anew
    // (same copy, same flavours), which clipboard managers take as a new copy to fetch.
    void offerAgain()
    {
        if (!pending.isEmpty() || !refused || !holder || !qGuiApp)
            return;
        refused = false;
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->mimeData() != holder)
            return;
        clipboard->setMimeData(holder->again(holder->m_making));
    }
};

QThreadPool& MadeFlavours::makers()
{
    // The quit lets work under way finish within its bound (the work is bounded), so no
    // encoder runs on while the libraries it uses are taken apart.
    return Workers::pool(Workers::Pool::copies);
}

MadeFlavours::MadeFlavours(const QStringList& declared, std::shared_ptr<const void> payload)
    : m_making(std::make_shared<Making>())
{
    m_making->declared = declared;
    m_making->pending = QSet<QString>(declared.cbegin(), declared.cend());
    m_making->payload = std::move(payload);
    m_making->holder = this;
}

MadeFlavours::MadeFlavours(std::shared_ptr<Making> making) : m_making(std::move(making)) { m_making->holder = this; }

MadeFlavours::~MadeFlavours()
{
    if (m_making->holder == this)
        m_making->holder = nullptr;
}

const MadeFlavours* MadeFlavours::of(const QMimeData* data) { return dynamic_cast<const MadeFlavours*>(data); }

bool MadeFlavours::isPending(const QString& type) const { return m_making->pending.contains(type); }

bool MadeFlavours::isComplete() const { return m_making->pending.isEmpty(); }

void MadeFlavours::whenMade(const QString& type, QObject* context, std::function<void()> done) const
{
    if (!isPending(type)) {
        done();
        return;
    }
    m_making->waiters.append({type, QPointer<QObject>(context), std::move(done)});
}

QStringList MadeFlavours::formats() const { return m_making->declared; }

bool MadeFlavours::hasFormat(const QString& type) const { return m_making->declared.contains(type); }

void MadeFlavours::start(Job job, std::optional<Job> after) { Making::start(m_making, std::move(job), std::move(after)); }

void MadeFlavours::land(const QString& type, const QByteArray& bytes) { m_making->land(type, bytes); }

const void* MadeFlavours::payload() const { return m_making->payload.get(); }

QVariant MadeFlavours::retrieveData(const QString& type, QMetaType meta) const
{
    Q_UNUSED(meta);
    if (const auto found = m_making->made.constFind(type); found != m_making->made.constEnd())
        return *found;
    if (m_making->pending.contains(type))
        m_making->refused = true;
    return {};
}
