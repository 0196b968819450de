#pragma once

#include "core/render/PictureCache.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

// A large picture drawn small is drawn from a level of it: the picture halved
// (each pixel the mean of a 2 x 2 block) while it stays at least as large as it
// is drawn, so its pixels are averaged rather than sampled. Levels are held in
// the picture cache beside the picture (they count against its budget), keyed
// by the picture's image data, so a picture whose pixels change never finds
// another's levels. Each level is made from the next finer one, the rows split
// over the thread pool.
//
// A caller that must not wait (a live canvas frame) takes a stand-in at once and
// asks for what is missing to be made on the thread pool; watchers hear, on the main
// thread, when it is held. Thread-safe.
namespace PictureLevels {

// How many halvings bring a picture of `picture` pixels down to the drawn size
// while both sides stay at least as large (0: drawn at or above half its size).
int levelFor(QSize picture, QSizeF drawn);

// The pixel size of a level: each halving rounds odd sides up.
QSize levelSize(QSize picture, int level);

// One halving: the picture converted to premultiplied ARGB32, each pixel of the
// result the rounded mean of a 2 x 2 block (an odd last row or column is
// averaged with itself).
QImage halved(const QImage& picture);

// The picture at `level` (the picture itself at 0), made now when it is not held
// from the nearest finer level that is, each level made on the way held as well.
QImage level(const QImage& picture, int level, PictureCache& cache);

// The level if it is held (the picture itself at 0).
std::optional<QImage> held(const QImage& picture, int level, PictureCache& cache);

// What to draw at once while `level` is not held: the nearest held level finer
// than it, else the nearest coarser one, else the picture itself.
QImage standIn(const QImage& picture, int level, PictureCache& cache);

// Runs `make` on the thread pool unless a request with the same `id` is under way;
// when it returns true (what it made is held), watchers are told.
void request(const QString& id, std::function<bool()> make);

// Calls `arrived` on the main thread after each request that made something, for as
// long as `context` (an object of the main thread) lives.
void watch(QObject* context, std::function<void()> arrived);

// Whether requests are under way (for tests and benchmarks).
bool busy();

// While one lives, requests are taken but wait, and start once the last is gone: tests
// hold the pool's work back to see what frames show until it is done.
class HoldRequests {
public:
    HoldRequests();
    ~HoldRequests();
    HoldRequests(const HoldRequests&) = delete;
    HoldRequests& operator=(const HoldRequests&) = delete;
};

// The pool requests run on (never the global one).
QThreadPool& pool();

} // namespace PictureLevels
