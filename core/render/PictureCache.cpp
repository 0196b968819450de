/*
 * Holds images by key in one map, each entry counted against one of two budgets (pictures or
 * drawn) whose most-recent-first lists are cut from the back once their bytes exceed the budget.
 * obtain makes a missing image outside the lock, marking the key in m_making so other threads wait
 * on m_made rather than making it again. Images removed under the lock go into a LetGo declared
 * before the locker, so they are destroyed after the lock is released. beginView raises a serial
 * that lookups stamp on entries, and dropOutsideView drops drawn entries that lack the latest
 * serial.
 */
#include "core/render/PictureCache.h"

#include "core/Workers.h"
#include "core/render/BitmapImage.h"

#include <QMutexLocker>
#include <QThreadPool>

namespace {

// What a held failure counts against the budget.
constexpr qint64 failureCost = 64;

// Keys asked for once that are remembered before they are all forgotten.
constexpr qsizetype askedLimit = 100'000;

// HeldOnly scopes open on this thread, and whether obtain() met a key not held under them.
thread_local int heldOnlyDepth = 0;
thread_local bool heldOnlyMissed = false;

} // namespace

// A zero budget still holds one entry per pool, because trimLocked always keeps the newest.
PictureCache::PictureCache(qint64 budgetBytes, qint64 drawnBudgetBytes)
{
    m_pictures.budget = std::max<qint64>(0, budgetBytes);
    m_drawn.budget = std::max<qint64>(0, drawnBudgetBytes);
}

PictureCache& PictureCache::shared()
{
    static PictureCache cache;
    return cache;
}

std::optional<QImage> PictureCache::obtain(const QString& key, const std::function<std::optional<QImage>()>& make,
                                           Pool pool)
{
    {
        QMutexLocker lock(&m_mutex);
        // Looping rechecks after each wake: the condition is shared by all keys, and the awaited
        // key may already be trimmed again, in which case this thread makes it itself.
        for (;;) {
            if (const Entry* held = touchLocked(key))
                return held->image;
            // Checked before the wait on m_making, so a HeldOnly caller never waits for another
            // thread's make.
            if (heldOnlyDepth > 0) {
                heldOnlyMissed = true;
                return std::nullopt;
            }
            if (!m_making.contains(key))
                break;
            m_made.wait(&m_mutex);
        }
        m_making.insert(key);
    }
    std::optional<QImage> made = make();
    // A null image is held as a failure, like a make that returns none.
    if (made && made->isNull())
        made.reset();
    LetGo letGo;
    QMutexLocker lock(&m_mutex);
    m_making.remove(key);
    insertLocked(key, made, pool, letGo);
    // Every waiter wakes and rechecks its own key, since one condition serves all keys.
    m_made.wakeAll();
    return made;
}

// Only the outermost scope clears the flag and only it restores the saved value, so nested scopes
// share one flag: a miss under an inner scope still shows in the outer scope's missed().
PictureCache::HeldOnly::HeldOnly() : m_missedBefore(heldOnlyMissed)
{
    if (heldOnlyDepth++ == 0)
        heldOnlyMissed = false;
}

PictureCache::HeldOnly::~HeldOnly()
{
    if (--heldOnlyDepth == 0)
        heldOnlyMissed = m_missedBefore;
}

bool PictureCache::HeldOnly::missed() const { return heldOnlyMissed; }

std::vector<PictureCache::Repeated> PictureCache::lookUpRepeated(const QStringList& keys)
{
    std::vector<Repeated> found(size_t(keys.size()));
    QMutexLocker lock(&m_mutex);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (const Entry* held = touchLocked(keys[i])) {
            found[size_t(i)].image = held->image;
            continue;
        }
        // Only the hash is kept. The first ask stores it and the second removes it and reports
        // repeated, so a third ask without an insert counts as a first ask again.
        const size_t asked = qHash(keys[i]);
        if (m_asked.remove(asked)) {
            found[size_t(i)].repeated = true;
        } else {
            // Clearing all at once makes every remembered key start over at its first ask.
            if (m_asked.size() >= askedLimit)
                m_asked.clear();
            m_asked.insert(asked);
        }
    }
    return found;
}

std::optional<QImage> PictureCache::find(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    const Entry* held = touchLocked(key);
    return held ? held->image : std::nullopt;
}

std::optional<QImage> PictureCache::take(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return std::nullopt;
    std::optional<QImage> image = std::move(found->second.image);
    Held& was = held(found->second.pool);
    was.used -= found->second.cost;
    was.recent.erase(found->second.recent);
    m_entries.erase(found);
    return image;
}

const PictureCache::Entry* PictureCache::touchLocked(const QString& key)
{
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return nullptr;
    // The view serial lets dropOutsideView tell entries used in the latest view. The splice moves
    // the list node without invalidating the iterator the entry keeps.
    found->second.used = m_view;
    std::list<QString>& recent = held(found->second.pool).recent;
    recent.splice(recent.begin(), recent, found->second.recent);
    return &found->second;
}

bool PictureCache::contains(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    return m_entries.count(key) > 0;
}

void PictureCache::insert(const QString& key, const std::optional<QImage>& image, Pool pool)
{
    LetGo letGo;
    QMutexLocker lock(&m_mutex);
    insertLocked(key, image, pool, letGo);
}

void PictureCache::insertLocked(const QString& key, const std::optional<QImage>& image, Pool pool, LetGo& letGo)
{
    auto found = m_entries.find(key);
    if (found != m_entries.end()) {
        Held& was = held(found->second.pool);
        was.used -= found->second.cost;
        was.recent.erase(found->second.recent);
        letGo.push_back(std::move(found->second.image));
        m_entries.erase(found);
    }
    Held& into = held(pool);
    // The floor of 64 bytes makes failures and tiny images count, so many of them still get
    // trimmed.
    const qint64 cost = image ? std::max<qint64>(failureCost, image->sizeInBytes()) : failureCost;
    into.recent.push_front(key);
    m_entries.emplace(key, Entry{image, cost, pool, m_view, into.recent.begin()});
    into.used += cost;
    // Only the pool just inserted into is trimmed; the other keeps its entries even when over
    // budget.
    trimLocked(into, letGo);
}

void PictureCache::trimLocked(Held& pool, LetGo& letGo)
{
    // The newest entry always stays, even when it alone exceeds the budget:
    // the draw that asked for it needs it now.
    while (pool.used > pool.budget && pool.recent.size() > 1) {
        // Each list node has a map entry, since both are added and removed together, so found is
        // never end() here.
        auto found = m_entries.find(pool.recent.back());
        pool.used -= found->second.cost;
        letGo.push_back(std::move(found->second.image));
        m_entries.erase(found);
        pool.recent.pop_back();
    }
}

std::optional<QImage> PictureCache::decoded(const QString& pictureKey, const QByteArray& bytes)
{
    // Capturing by reference is sound because obtain runs make before it returns.
    return obtain(decodedKey(pictureKey, bytes), [&]() -> std::optional<QImage> {
        std::optional<BitmapImage> bitmap = BitmapImage::load(bytes, true);
        if (!bitmap)
            return std::nullopt;
        return bitmap->image;
    });
}

void PictureCache::holdDecoded(const QString& pictureKey, const QByteArray& bytes, QImage image)
{
    if (image.isNull())
        return;
    const QString key = decodedKey(pictureKey, bytes);
    // These formats are converted in place on the calling thread; any other format goes to the
    // shared pool, whose task holds `this`.
    if (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32) {
        BitmapImage::toDrawnFormat(image);
        insert(key, image);
        return;
    }
    // Made through obtain, so a draw asking for it meanwhile waits for this rather
    // than decoding the bytes again.
    Workers::pool(Workers::Pool::shared).start([this, key, image = std::move(image)]() mutable {
        obtain(key, [&]() -> std::optional<QImage> {
            BitmapImage::toDrawnFormat(image);
            return image;
        });
    });
}

QString PictureCache::decodedKey(const QString& pictureKey, const QByteArray& bytes)
{
    // For bytes of 10,000, head is 0 to 4096 and tail is 5904 to 10,000; under 4096 bytes both
    // views cover the whole array. Bytes of equal size and equal ends but different middles give
    // the same key.
    const QByteArrayView head(bytes.constData(), std::min<qsizetype>(bytes.size(), 4096));
    const QByteArrayView tail(bytes.constData() + std::max<qsizetype>(0, bytes.size() - 4096),
                              std::min<qsizetype>(bytes.size(), 4096));
    return pictureKey + QLatin1Char('#') + QString::number(bytes.size()) + QLatin1Char('.')
        + QString::number(qHash(head) ^ (qHash(tail) * 31), 16);
}

void PictureCache::setBudget(qint64 bytes)
{
    LetGo letGo;
    QMutexLocker lock(&m_mutex);
    // Lowering the budget trims at once, before the next insert.
    m_pictures.budget = std::max<qint64>(0, bytes);
    trimLocked(m_pictures, letGo);
}

qint64 PictureCache::budget() const
{
    QMutexLocker lock(&m_mutex);
    return m_pictures.budget;
}

qint64 PictureCache::used() const
{
    QMutexLocker lock(&m_mutex);
    return m_pictures.used;
}

void PictureCache::setDrawnBudget(qint64 bytes)
{
    LetGo letGo;
    QMutexLocker lock(&m_mutex);
    m_drawn.budget = std::max<qint64>(0, bytes);
    trimLocked(m_drawn, letGo);
}

qint64 PictureCache::drawnBudget() const
{
    QMutexLocker lock(&m_mutex);
    return m_drawn.budget;
}

qint64 PictureCache::drawnUsed() const
{
    QMutexLocker lock(&m_mutex);
    return m_drawn.used;
}

int PictureCache::count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

void PictureCache::clear()
{
    // Keys in m_making stay, so threads still making images insert them after the clear.
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    m_asked.clear();
    for (Held* pool : {&m_pictures, &m_drawn}) {
        pool->recent.clear();
        pool->used = 0;
    }
}

void PictureCache::beginView()
{
    QMutexLocker lock(&m_mutex);
    // Entries looked up from now on carry the new serial; any not looked up since are dropped by
    // dropOutsideView.
    ++m_view;
}

void PictureCache::dropOutsideView()
{
    // Freed once the lock is let go: drawing threads looking up images wait for no free.
    std::vector<decltype(m_entries)::node_type> dropped;
    QMutexLocker lock(&m_mutex);
    // Used in order of recency, so the views' serials only fall towards the back.
    while (!m_drawn.recent.empty()) {
        // Only the drawn pool is scanned; pictures are never dropped by view.
        auto found = m_entries.find(m_drawn.recent.back());
        if (found->second.used == m_view)
            break;
        m_drawn.used -= found->second.cost;
        dropped.push_back(m_entries.extract(found));
        m_drawn.recent.pop_back();
    }
    lock.unlock();
}
