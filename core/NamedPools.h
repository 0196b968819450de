#pragma once

class QThreadPool;

// Thread pools of their own, one per name, for work that must stay off the application's
// shared pool: work that waits long on something outside (another program's clipboard,
// the keyring, a large file) would hold threads that frames draw on, and work that
// others wait for (picture levels a frame asked for) must not queue behind it. Pools are
// made on first use and kept for the life of the process: work still waiting at quit is
// left behind with it, so quitting never waits for another program. Their threads
// carry the pool's name. Thread-safe.
namespace NamedPools {

struct Sizing {
    int maxThreads = 1;
    // An idle thread ends after this many milliseconds; -1 keeps it.
    int expiryMs = 30000;
};

// The pool `name`, made with `sizing` the first time the name is asked for; later asks get
// the same pool whatever sizing they give.
QThreadPool& pool(const char* name, Sizing sizing);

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

} // namespace NamedPools
