#include "core/render/PictureLevels.h"

#include "core/Workers.h"
#include "core/render/Parallel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <utility>

namespace PictureLevels {

namespace {

// Rows of the result made by one task of a halving.
constexpr int bandRows = 32;
// Below this many result pixels a halving is not worth splitting.
constexpr qint64 splitPixels = 256 * 256;

QString keyOf(const QImage& picture, int level)
{
    return QStringLiteral("level|%1|%2").arg(picture.cacheKey()).arg(level);
}

// The rounded mean of four premultiplied ARGB32 pixels, two channels at a time
// in 16-bit lanes (four bytes sum to at most 1020).
inline quint32 mean(quint32 a, quint32 b, quint32 c, quint32 d)
{
    constexpr quint32 low = 0x00ff00ff;
    const quint32 even = (a & low) + (b & low) + (c & low) + (d & low) + 0x00020002;
    const quint32 odd = ((a >> 8) & low) + ((b >> 8) & low) + ((c >> 8) & low) + ((d >> 8) & low) + 0x00020002;
    return ((even >> 2) & low) | (((odd >> 2) & low) << 8);
}

struct Requests {
    // Requests have a pool of their own: they decode and wait on each other, and the
    // global pool's threads stay free for frames (the raster engine blits on them too).
    QThreadPool& pool = Workers::pool(Workers::Pool::pictureLevels);
    QMutex mutex;
    QSet<QString> underWay;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> watchers;
    std::atomic<int> running{0};
    int holds = 0;                        // HoldRequests alive
    QList<std::function<void()>> waiting; // requests taken while held
};

Requests& requests()
{
    // The shared cache is made first, so it is taken apart only after the pool has
    // finished the requests that use it.
    (void)PictureCache::shared();
    static Requests shared;
    // Requests under way end before the cache they use is taken apart.
    static const Workers::DrainAtExit drain(shared.pool);
    return shared;
}

// On the main thread: each watcher still alive is told. Watchers are deleted on that
// thread, so none goes between the look at its pointer and the call.
void callWatchers()
{
    Requests& r = requests();
    QList<std::pair<QPointer<QObject>, std::function<void()>>> watchers;
    {
        QMutexLocker lock(&r.mutex);
        r.watchers.removeIf([](const auto& watcher) { return watcher.first.isNull(); });
        watchers = r.watchers;
    }
    for (const auto& [context, arrived] : std::as_const(watchers)) {
        if (context)
            arrived();
    }
}

// From any thread: the call is posted to the application object, which outlives every
// watcher, never to a watcher the main thread may be deleting meanwhile.
void tellWatchers()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &callWatchers, Qt::QueuedConnection);
}

} // namespace

int levelFor(QSize picture, QSizeF drawn)
{
    const double w = std::max(1.0, drawn.width());
    const double h = std::max(1.0, drawn.height());
    int level = 0;
    QSize size = picture;
    while (size.width() / 2 >= w && size.height() / 2 >= h) {
        size = QSize((size.width() + 1) / 2, (size.height() + 1) / 2);
        ++level;
    }
    return level;
}

QSize levelSize(QSize picture, int level)
{
    for (int i = 0; i < level; ++i)
        picture = QSize((picture.width() + 1) / 2, (picture.height() + 1) / 2);
    return picture;
}

QImage halved(const QImage& picture)
{
    if (picture.isNull())
        return {};
    QImage source = picture;
    if (source.format() != QImage::Format_ARGB32_Premultiplied && source.format() != QImage::Format_RGB32)
        source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sw = source.width();
    const int sh = source.height();
    const QSize size = levelSize(source.size(), 1);
    QImage result(size, source.format());
    if (result.isNull())
        return {};
    const auto rows = [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            const auto* top = reinterpret_cast<const quint32*>(source.constScanLine(2 * y));
            const auto* bottom = reinterpret_cast<const quint32*>(source.constScanLine(std::min(2 * y + 1, sh - 1)));
            auto* out = reinterpret_cast<quint32*>(result.scanLine(y));
            const int pairs = sw / 2;
            for (int x = 0; x < pairs; ++x)
                out[x] = mean(top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]);
            if (sw % 2)
                out[pairs] = mean(top[sw - 1], top[sw - 1], bottom[sw - 1], bottom[sw - 1]);
        }
    };
    if (qint64(size.width()) * size.height() < splitPixels) {
        rows(0, size.height());
    } else {
        const int bands = (size.height() + bandRows - 1) / bandRows;
        parallelFor(bands, [&](int band) { rows(band * bandRows, std::min(size.height(), (band + 1) * bandRows)); });
    }
    return result;
}

std::optional<QImage> held(const QImage& picture, int level, PictureCache& cache)
{
    if (level <= 0)
        return picture;
    return cache.find(keyOf(picture, level));
}

QImage level(const QImage& picture, int level, PictureCache& cache)
{
    if (level <= 0 || picture.isNull())
        return picture;
    return cache
        .obtain(keyOf(picture, level), [&]() -> std::optional<QImage> {
            int from = level - 1;
            std::optional<QImage> finer;
            for (; from > 0 && !finer; --from)
                finer = cache.find(keyOf(picture, from));
            if (finer)
                ++from;
            QImage made = finer ? *finer : picture;
            for (int k = from + 1; k < level; ++k) {
                made = halved(made);
                cache.insert(keyOf(picture, k), made);
            }
            return halved(made);
        })
        .value_or(picture);
}

QImage standIn(const QImage& picture, int level, PictureCache& cache)
{
    for (int finer = level - 1; finer > 0; --finer) {
        if (std::optional<QImage> found = cache.find(keyOf(picture, finer)))
            return *found;
    }
    // Coarser levels are few: a picture of 32768 pixels halves to one in 15 steps.
    for (int coarser = level + 1; coarser <= level + 16; ++coarser) {
        if (std::optional<QImage> found = cache.find(keyOf(picture, coarser)))
            return *found;
    }
    return picture;
}

void request(const QString& id, std::function<bool()> make)
{
    Requests& r = requests();
    std::function<void()> task = [id, make = std::move(make)] {
        Workers::takeTurn(requests().pool);
        const bool made = make();
        Requests& r = requests();
        {
            QMutexLocker lock(&r.mutex);
            r.underWay.remove(id);
        }
        if (made)
            tellWatchers();
        --r.running;
    };
    {
        QMutexLocker lock(&r.mutex);
        if (r.underWay.contains(id))
            return;
        r.underWay.insert(id);
        ++r.running;
        if (r.holds > 0) {
            r.waiting.append(std::move(task));
            return;
        }
    }
    r.pool.start(std::move(task));
}

HoldRequests::HoldRequests()
{
    Requests& r = requests();
    QMutexLocker lock(&r.mutex);
    ++r.holds;
}

HoldRequests::~HoldRequests()
{
    Requests& r = requests();
    QList<std::function<void()>> released;
    {
        QMutexLocker lock(&r.mutex);
        if (--r.holds == 0)
            released = std::exchange(r.waiting, {});
    }
    for (std::function<void()>& task : released)
        r.pool.start(std::move(task));
}

void watch(QObject* context, std::function<void()> arrived)
{
    Requests& r = requests();
    QMutexLocker lock(&r.mutex);
    r.watchers.append({QPointer<QObject>(context), std::move(arrived)});
}

bool busy() { return requests().running.load() > 0; }

QThreadPool& pool() { return requests().pool; }

} // namespace PictureLevels
