#include "core/render/PictureCache.h"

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

PictureCache::PictureCache(qint64 budgetBytes) : m_budget(std::max<qint64>(0, budgetBytes)) {}

PictureCache& PictureCache::shared()
{
    static PictureCache cache;
    return cache;
}

std::optional<QImage> PictureCache::obtain(const QString& key,
                                           const std::function<std::optional<QImage>()>& make)
{
    {
        QMutexLocker lock(&m_mutex);
        for (;;) {
            if (const Entry* held = touchLocked(key))
                return held->image;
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
    if (made && made->isNull())
        made.reset();
    QMutexLocker lock(&m_mutex);
    m_making.remove(key);
    insertLocked(key, made);
    m_made.wakeAll();
    return made;
}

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
        const size_t asked = qHash(keys[i]);
        if (m_asked.remove(asked)) {
            found[size_t(i)].repeated = true;
        } else {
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

const PictureCache::Entry* PictureCache::touchLocked(const QString& key)
{
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return nullptr;
    m_recent.splice(m_recent.begin(), m_recent, found->second.recent);
    return &found->second;
}

bool PictureCache::contains(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    return m_entries.count(key) > 0;
}

void PictureCache::insert(const QString& key, const std::optional<QImage>& image)
{
    QMutexLocker lock(&m_mutex);
    insertLocked(key, image);
}

void PictureCache::insertLocked(const QString& key, const std::optional<QImage>& image)
{
    auto found = m_entries.find(key);
    if (found != m_entries.end()) {
        m_used -= found->second.cost;
        m_recent.erase(found->second.recent);
        m_entries.erase(found);
    }
    const qint64 cost = image ? std::max<qint64>(failureCost, image->sizeInBytes()) : failureCost;
    m_recent.push_front(key);
    m_entries.emplace(key, Entry{image, cost, m_recent.begin()});
    m_used += cost;
    trimLocked();
}

void PictureCache::trimLocked()
{
    // The newest entry always stays, even when it alone exceeds the budget:
    // the draw that asked for it needs it now.
    while (m_used > m_budget && m_recent.size() > 1) {
        auto found = m_entries.find(m_recent.back());
        m_used -= found->second.cost;
        m_entries.erase(found);
        m_recent.pop_back();
    }
}

std::optional<QImage> PictureCache::decoded(const QString& pictureKey, const QByteArray& bytes)
{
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
    if (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32) {
        BitmapImage::toDrawnFormat(image);
        insert(key, image);
        return;
    }
    // Made through obtain, so a draw asking for it meanwhile waits for this rather
    // than decoding the bytes again.
    QThreadPool::globalInstance()->start([this, key, image = std::move(image)]() mutable {
        obtain(key, [&]() -> std::optional<QImage> {
            BitmapImage::toDrawnFormat(image);
            return image;
        });
    });
}

QString PictureCache::decodedKey(const QString& pictureKey, const QByteArray& bytes)
{
    const QByteArrayView head(bytes.constData(), std::min<qsizetype>(bytes.size(), 4096));
    const QByteArrayView tail(bytes.constData() + std::max<qsizetype>(0, bytes.size() - 4096),
                              std::min<qsizetype>(bytes.size(), 4096));
    return pictureKey + QLatin1Char('#') + QString::number(bytes.size()) + QLatin1Char('.')
        + QString::number(qHash(head) ^ (qHash(tail) * 31), 16);
}

void PictureCache::setBudget(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_budget = std::max<qint64>(0, bytes);
    trimLocked();
}

qint64 PictureCache::budget() const
{
    QMutexLocker lock(&m_mutex);
    return m_budget;
}

qint64 PictureCache::used() const
{
    QMutexLocker lock(&m_mutex);
    return m_used;
}

int PictureCache::count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

void PictureCache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    m_recent.clear();
    m_asked.clear();
    m_used = 0;
}
