#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <span>

class QThreadPool;

// Every worker pool and thread of the application, declared once in the table of
// core/Workers.cpp: its name (its threads carry it), its size and its rule at quit. A pool
// is asked for by its entry in `Pool`, never by a free name, so no call can give a pool
// other sizes than its declaration. Pools are made on first use and kept for the life of
// the process. Thread-safe.
//
// At quit (quit(), after the windows are gone) every piece of work that can be dropped is
// told so, then each pool is waited for by its rule: one to drain for at most its bound,
// one to leave not at all. When work still runs after that, the process must end without
// taking its objects apart (its statics, the fonts, the application object), which that
// work may still be using: everything the user made is kept by then.
namespace Workers {

enum class Pool {
    shared,               // drawings and every parallel loop; never Qt's global pool, which Qt keeps
    compositions,         // heavy pages' compositions for the canvas
    releasedCompositions, // a canvas's drawables and frame tables replaced by an edit's, taken apart
    releasedHistory,      // undo steps let go, taken apart
    pictureLevels,        // large pictures halved for drawing small
    panels,               // what the layers panel and the inspector work out for a heavy page
    fileReads,            // the files being opened and the recovery snapshots being restored
    combinedShapes,       // an import's combined shapes worked out for its other pages
    saves,                // Save and Save As: encoding and writing
    exports,              // Export Page as SVG: the page written as SVG to its file
    copies,               // the flavours of a copy
    clipboardReads,       // another program's clipboard offers
    browserLaunches,      // the desktop's opener started for a web page, one at a time
    credentials,          // keyring calls, one after another
    recovery,             // recovery snapshots written and removed, one after another
    quitNotes,            // the note a quit leaves beside each unsaved document's snapshot
    agents,               // the agent server's tool calls: pictures read and decoded, SVG written
    pictureTools,         // Vectorize's and AI Draw's picture made ready for the model
    memoryRelease,        // free heap memory handed back to the system
    spareSlabs,           // spare node slabs mapped ahead or handed back
};

enum class AtQuit {
    drain, // waited for, at most its bound; still busy after it, it is left as below
    leave, // never waited for: it may wait on another program or on a large file
};

// How a pool's threads take their turn on the cores.
enum class Turn {
    normal,     // as every other thread
    background, // ten steps nicer than the process: a thread of ours or of the display server
                // that wakes takes a core from one of them at once, and gets about nine tenths
                // of a core they share
};

struct Threads {
    int count = 1;    // that many threads; with perCores, at least that many
    int perCores = 0; // when set: one thread per this many cores
    int beyond = 0;   // and this many more (fewer when negative), never fewer than one in all
};

struct Declaration {
    Pool pool;
    const char* name;
    Threads threads;
    int expiryMs; // an idle thread ends after this long; -1 keeps it
    AtQuit atQuit;
    int boundMs;  // drain: how long after the quit began it is waited for
    Turn turn = Turn::normal;
};

const Declaration& declaration(Pool pool);
// Every declaration, in the order of `Pool`.
std::span<const Declaration> all();
// The pool, made with its declaration the first time it is asked for.
QThreadPool& pool(Pool pool);
// How many threads the declaration gives on this machine.
int threads(const Declaration& declaration);
// Puts the calling thread, a thread of `pool`, at that pool's turn; once per thread (a
// thread of the pool is of that pool alone). Every task a pool runs takes it first:
// Background::start and the pools' own queues call it.
void takeTurn(QThreadPool& pool);
// Whether the calling thread took the turn of a background pool.
bool onBackgroundThread();

// --- Letting go
// Runs `task` on `pool`.
void startOn(Pool pool, std::function<void()> task);
// Takes `held` apart on `pool`: the last hold on tens of thousands of layers, frames or
// ids, whose freeing reaches memory no cache holds, off the calling thread.
template <typename T> void letGoOn(Pool pool, T held)
{
    startOn(pool, [gone = std::move(held)]() mutable { [[maybe_unused]] const T last = std::move(gone); });
}

// --- Dropping
// The flag of a piece of work that can outlive what it is for (the window that asked for
// it, a request a newer one replaced). Its owner drops it; the work asks between its steps
// whether it was dropped and skips what is left. Copies share the flag. The quit drops
// every piece of work at once.
class Drop {
public:
    Drop() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}
    void drop() const { m_flag->store(true); }
    // Dropped by its owner, or the application is quitting.
    bool dropped() const;

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

// While one lives on a thread, the loops that thread shares out over the pool (parallelFor)
// stop taking new items once `drop` is dropped: their results are then incomplete, and the
// work that asked for them, which asks dropped() after the loop, throws them away.
class DropScope {
public:
    explicit DropScope(const Drop& drop);
    ~DropScope();
    DropScope(const DropScope&) = delete;
    DropScope& operator=(const DropScope&) = delete;
    // The drop of the work the calling thread runs, if it runs in a scope.
    static const Drop* current();

private:
    const Drop* m_outer;
    Drop m_drop;
};

// --- Quitting
// Runs `cancel` when the quit begins, before any pool is waited for: it tells work that is
// not a Drop's (a drawing's cancel flag, a read's abandon) to stop.
void whenQuitting(std::function<void()> cancel);
// True once the quit has begun. Any thread.
bool quitting();
// Begins the quit and waits for each pool by its rule, the bounds counted from its start.
// True when no work of any pool runs any more; false when some still does, and the process
// must end at once.
bool quit();

// The quit of a process that never called quit() (tests, tools), when its application
// object is taken apart: every piece of work is dropped as by quit(), and the pools to
// drain are waited for with no bound, so that no save, encoder or layout runs on while
// the libraries it uses go. Installed on first use of any pool.
void drainAtExit();

// Waits for a pool's work when static objects are taken apart at exit, for pools whose
// work uses another static object: made right after that object (a function-local static
// beside it), it waits before that object goes.
class DrainAtExit {
public:
    explicit DrainAtExit(QThreadPool& pool) : m_pool(pool) {}
    ~DrainAtExit();
    DrainAtExit(const DrainAtExit&) = delete;
    DrainAtExit& operator=(const DrainAtExit&) = delete;

private:
    QThreadPool& m_pool;
};

} // namespace Workers
