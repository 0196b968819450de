#include "core/Workers.h"

#include "core/Logging.h"
#include "core/render/Parallel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>

namespace Workers {

namespace {

using enum Pool;
using enum AtQuit;
using enum Turn;

// One line per pool: what it is asked for by, its threads' name, its threads (a count, or
// one per so many cores and at least the count), how long an idle thread stays, and its
// rule at quit with the longest wait it gets. Work that others wait for or that runs long
// has a pool of its own, so it never queues behind the drawings on the shared pool.
constexpr Declaration declarations[] = {
    // Drawings and the parallel loops: one thread per core and the spare ones that keep
    // room for a drawing asked for while the loops run (core/render/Parallel.h). Qt's global
    // pool is left to the raster engine, which shares a long fill of any thread out over it
    // and waits for the pieces: none of our work ever holds its threads. Drawings are
    // cancelled at quit.
    {shared, "shared", {1, 1, spareThreads}, 30000, drain, 500},
    // Dropped at quit; the work stops between its steps, its loops at their next item.
    {compositions, "canvas compositions", {2}, 30000, drain, 500},
    {releasedCompositions, "released compositions", {1}, 30000, leave, 0},
    {releasedHistory, "released history", {1}, 30000, leave, 0},
    // Decodes and waits on each other; kept apart from the frames' threads. In the
    // background: the canvas draws a stand-in until a level is made.
    {pictureLevels, "picture levels", {3, 2, -1}, 30000, drain, 300, background},
    {panels, "panels", {2}, 30000, drain, 300},
    // Abandoned at quit: a read of a huge or damaged file never holds the quit up.
    {fileReads, "file reads", {1, 1}, 30000, leave, 0},
    // A cache filled ahead of the first drawing; it stops between pages at quit.
    {combinedShapes, "combined shapes", {1}, 30000, drain, 300},
    // A save under way is let finish; the file it replaces stays whole if it cannot.
    {saves, "saves", {1, 1}, 30000, drain, 10000},
    // An export under way is let finish as a save is; one at a time.
    {exports, "page exports", {1}, 30000, drain, 10000},
    // Bounded work (a picture of at most the copy's side, SVG text within its limit, a box
    // of pixels of a picture the document holds).
    {copies, "copies", {2}, 30000, drain, 2000},
    // Another program may never answer.
    {clipboardReads, "clipboard reads", {4}, 10000, leave, 0},
    // One spawn at a time, in the order asked; nothing to wait for at quit.
    {browserLaunches, "browser launches", {1}, 30000, leave, 0},
    // One thread, so calls end in the order they were asked; a keyring may hang.
    {credentials, "credentials", {1}, -1, drain, 500},
    // One thread, so a removal queued after a write runs after it; the quit drains it
    // first, within its own time, before the pools are waited for.
    {recovery, "recovery", {1}, -1, drain, 2000},
    // Written at quit beside the snapshot the recovery queue writes, within the same time.
    {quitNotes, "quit notes", {1}, 30000, drain, 2000},
    // Half the cores but one, and at least two: a burst of agents' decodes, with the picture
    // levels made of what they decode (as many threads again), leaves the window's main
    // thread and the display server a core each; its calls change the document, so it
    // drains like the panels. In the background: a burst of decodes fills the cores the
    // window's main thread and the display server would otherwise wait for, each in turn.
    {agents, "agents", {3, 2, -1}, 30000, drain, 300, background},
    // Decoding, scaling and encoding a large picture take seconds; what they make is of
    // no use once the application quits, so the quit waits for it no longer than for a panel.
    {pictureTools, "picture tools", {2}, 30000, drain, 300},
    {memoryRelease, "memory release", {1}, 30000, leave, 0},
    {spareSlabs, "spare slabs", {1}, 30000, leave, 0},
};

constexpr std::size_t poolCount = std::size(declarations);

constexpr bool declaredInOrder()
{
    for (std::size_t i = 0; i < poolCount; ++i) {
        if (std::size_t(declarations[i].pool) != i)
            return false;
    }
    return true;
}
static_assert(declaredInOrder(), "one line per pool, in the order of Workers::Pool");

std::atomic<bool> g_quitting{false};

struct Registry {
    QMutex mutex;
    std::array<QThreadPool*, poolCount> pools{};
    QList<std::function<void()>> cancels;
};

Registry& registry()
{
    // Never destroyed: the pools outlive every static that might still queue work at exit.
    static auto* made = new Registry;
    return *made;
}

thread_local const Drop* t_drop = nullptr;
// Whether the thread took its pool's turn, and whether that pool is a background one.
thread_local bool t_turnTaken = false;
thread_local bool t_background = false;

// How many steps nicer than the process a background pool's threads run.
constexpr int backgroundNiceness = 10;

// Whether the pool still has work, running or queued.
bool busy(QThreadPool& pool)
{
    // Waiting no time reports work still queued too.
    return !pool.waitForDone(0);
}

QThreadPool* made(Pool which)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.pools[std::size_t(which)];
}

} // namespace

const Declaration& declaration(Pool pool) { return declarations[std::size_t(pool)]; }

std::span<const Declaration> all() { return declarations; }

int threads(const Declaration& declaration)
{
    const Threads& t = declaration.threads;
    if (t.perCores <= 0)
        return std::max(1, std::max(1, t.count) + t.beyond);
    return std::max(1, std::max({1, t.count, QThread::idealThreadCount() / t.perCores}) + t.beyond);
}

bool onBackgroundThread() { return t_background; }

void takeTurn(QThreadPool& pool)
{
    if (t_turnTaken)
        return;
    t_turnTaken = true;
    const Declaration* found = nullptr;
    {
        Registry& r = registry();
        QMutexLocker lock(&r.mutex);
        for (const Declaration& d : declarations) {
            if (r.pools[std::size_t(d.pool)] == &pool)
                found = &d;
        }
    }
    if (!found || found->turn != background)
        return;
    t_background = true;
    // The nice value is the thread's own on Linux; the process's other threads keep theirs.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno == 0)
        setpriority(PRIO_PROCESS, 0, std::min(19, nice + backgroundNiceness));
}

QThreadPool& pool(Pool which)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    QThreadPool*& found = r.pools[std::size_t(which)];
    if (found)
        return *found;
    const Declaration& d = declaration(which);
    found = new QThreadPool();
    found->setObjectName(QString::fromLatin1(d.name));
    found->setMaxThreadCount(threads(d));
    found->setExpiryTimeout(d.expiryMs);
    static const bool drainsAtExit = [] {
        qAddPostRoutine(drainAtExit);
        return true;
    }();
    (void)drainsAtExit;
    return *found;
}

void startOn(Pool which, std::function<void()> task) { pool(which).start(std::move(task)); }

bool Drop::dropped() const { return m_flag->load() || g_quitting.load(); }

DropScope::DropScope(const Drop& drop) : m_outer(t_drop), m_drop(drop) { t_drop = &m_drop; }

DropScope::~DropScope() { t_drop = m_outer; }

const Drop* DropScope::current() { return t_drop; }

void whenQuitting(std::function<void()> cancel)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.cancels.append(std::move(cancel));
}

bool quitting() { return g_quitting.load(); }

namespace {

// Drops every piece of work and runs the quit's hooks.
void beginQuit()
{
    g_quitting.store(true);
    QList<std::function<void()>> cancels;
    {
        Registry& r = registry();
        QMutexLocker lock(&r.mutex);
        cancels = r.cancels;
    }
    for (const std::function<void()>& cancel : std::as_const(cancels))
        cancel();
}

} // namespace

bool quit()
{
    beginQuit();
    QElapsedTimer began;
    began.start();
    bool quiet = true;
    for (const Declaration& d : declarations) {
        QThreadPool* pool = made(d.pool);
        if (!pool)
            continue;
        const qint64 left = std::max<qint64>(0, d.boundMs - began.elapsed());
        const bool done = d.atQuit == AtQuit::drain ? pool->waitForDone(int(left)) : !busy(*pool);
        if (!done) {
            qCInfo(lcApp) << "work left running at quit:" << d.name;
            quiet = false;
        }
    }
    return quiet;
}

void drainAtExit()
{
    beginQuit();
    for (const Declaration& d : declarations) {
        if (d.atQuit != AtQuit::drain)
            continue;
        if (QThreadPool* pool = made(d.pool))
            pool->waitForDone();
    }
}

DrainAtExit::~DrainAtExit() { m_pool.waitForDone(); }

} // namespace Workers
