#include "core/model/SlotPool.h"

#include "core/Workers.h"

#include <QThreadPool>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include <sys/mman.h>

// A slab is 2 MiB aligned to its size, so a slot's slab is found from its address. The
// slab's header sits in front of its first slot; slots are cut from the untouched rest
// as they are needed and go on the slab's free list when released.

struct SlotPool::FreeSlot {
    FreeSlot* next;
};

struct SlotPool::Slab {
    Slab* prev = nullptr; // in the pool's list of slabs with room
    Slab* next = nullptr;
    bool listed = false;
    FreeSlot* free = nullptr;
    char* unused = nullptr; // the first slot never handed out
    char* end = nullptr;
    std::size_t live = 0;
};

namespace {

std::mutex poolsMutex;
SlotPool* pools = nullptr;
thread_local std::size_t mappedHere = 0;

constexpr std::size_t roundUp(std::size_t bytes, std::size_t to) { return (bytes + to - 1) / to * to; }

// The calling thread's slots taken ahead (SlotPool::Ahead): from `pool`, `slots[next]` to
// `slots[end]` ready, `wanted` more still to be asked for.
struct TakenAhead {
    static constexpr int kBatch = 32;
    SlotPool* pool = nullptr;
    int wanted = 0;
    int next = 0;
    int end = 0;
    void* slots[kBatch];
};
thread_local TakenAhead takenAhead;

} // namespace

SlotPool::Ahead::Ahead(int count) { takenAhead = TakenAhead{nullptr, std::max(count, 0), 0, 0, {}}; }

SlotPool::Ahead::~Ahead()
{
    TakenAhead& ahead = takenAhead;
    if (ahead.next < ahead.end) {
        std::lock_guard lock(ahead.pool->m_mutex);
        for (int i = ahead.next; i < ahead.end; ++i)
            ahead.pool->giveBack(ahead.slots[i]);
    }
    ahead = TakenAhead{};
}

SlotPool::SlotPool(std::size_t bytes)
    : m_slotBytes(roundUp(std::max(bytes, sizeof(FreeSlot)), 64)), m_firstSlot(roundUp(sizeof(Slab), 64))
{
    std::lock_guard lock(poolsMutex);
    m_nextPool = pools;
    pools = this;
}

char* SlotPool::mapSlab()
{
    // Twice the size, so an aligned slab fits; the rest goes back at once.
    void* mapped = mmap(nullptr, 2 * kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = roundUp(start, kSlabBytes);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::uintptr_t tail = start + 2 * kSlabBytes - (aligned + kSlabBytes))
        munmap(reinterpret_cast<void*>(aligned + kSlabBytes), tail);
    char* base = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(base, kSlabBytes, MADV_HUGEPAGE);
#endif
    // One call maps the whole slab in, rather than a fault per page as slots are cut.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    madvise(base, kSlabBytes, MADV_POPULATE_WRITE); // older kernels refuse it: faults then
    ++mappedHere;
    return base;
}

namespace {

// The spare slabs and their aim. Never destroyed: the thread that maps them ahead may
// still run while the process ends.
struct Spares {
    std::mutex mutex;
    std::vector<char*> slabs;
    std::size_t aim = 0;    // in slabs: the larger of the two below
    std::size_t asked = 0;  // for the latest keepSpare
    std::size_t least = 0;  // kept whatever is asked (keepSpareAtLeast)
    bool filling = false;
};

Spares& spares()
{
    static Spares* const held = new Spares;
    return *held;
}

} // namespace

// Maps slabs until the aim is met, or hands back those beyond it, on a thread of its own
// (Workers::Pool::spareSlabs): the system's clearing and unmapping never hold up the
// thread that set the aim. One at a time runs.
void SlotPool::fillSpares()
{
    Spares& held = spares();
    if (held.filling || held.slabs.size() == held.aim)
        return;
    held.filling = true;
    const auto settle = [&held] {
        std::unique_lock lock(held.mutex);
        while (held.slabs.size() < held.aim) {
            lock.unlock();
            char* made = nullptr;
            try {
                made = mapSlab();
            } catch (const std::bad_alloc&) {
                // Out of memory: the edit maps its own, or fails there, as without spares.
            }
            lock.lock();
            if (!made)
                break;
            held.slabs.push_back(made);
        }
        // The aim may have dropped, before or while the last one was mapped.
        std::vector<char*> over;
        while (held.slabs.size() > held.aim) {
            over.push_back(held.slabs.back());
            held.slabs.pop_back();
        }
        held.filling = false;
        lock.unlock();
        for (char* slab : over)
            munmap(slab, kSlabBytes);
    };
    Workers::pool(Workers::Pool::spareSlabs).start(settle);
}

void SlotPool::keepSpare(std::size_t bytes)
{
    Spares& held = spares();
    std::lock_guard lock(held.mutex);
    held.asked = (bytes + kSlabBytes - 1) / kSlabBytes;
    held.aim = std::max(held.asked, held.least);
    fillSpares();
}

void SlotPool::keepSpareAtLeast(std::size_t bytes)
{
    Spares& held = spares();
    std::lock_guard lock(held.mutex);
    held.least = (bytes + kSlabBytes - 1) / kSlabBytes;
    held.aim = std::max(held.asked, held.least);
    fillSpares();
}

std::size_t SlotPool::spareSlabs()
{
    Spares& held = spares();
    std::lock_guard lock(held.mutex);
    return held.slabs.size();
}

std::size_t SlotPool::spareAim()
{
    Spares& held = spares();
    std::lock_guard lock(held.mutex);
    return held.aim;
}

std::size_t SlotPool::slabsMappedHere() { return mappedHere; }

SlotPool::Slab* SlotPool::newSlab(std::unique_lock<std::mutex>& lock)
{
    char* base = nullptr;
    {
        Spares& held = spares();
        std::lock_guard sparesLock(held.mutex);
        if (!held.slabs.empty()) {
            base = held.slabs.back();
            held.slabs.pop_back();
            fillSpares();
        }
    }
    if (!base) {
        // Mapping a slab in takes a while (the system clears it): other threads, the main
        // one among them, keep taking and freeing slots meanwhile. Two threads may map one
        // each; both are used.
        lock.unlock();
        base = mapSlab();
        lock.lock();
    }
    auto* slab = new (base) Slab;
    slab->unused = base + m_firstSlot;
    slab->end = base + kSlabBytes;
    return slab;
}

void SlotPool::list(Slab* slab)
{
    slab->prev = nullptr;
    slab->next = m_room;
    if (m_room)
        m_room->prev = slab;
    m_room = slab;
    slab->listed = true;
}

void SlotPool::unlist(Slab* slab)
{
    if (slab->prev)
        slab->prev->next = slab->next;
    else
        m_room = slab->next;
    if (slab->next)
        slab->next->prev = slab->prev;
    slab->prev = slab->next = nullptr;
    slab->listed = false;
}

void* SlotPool::allocate()
{
    TakenAhead& ahead = takenAhead;
    if (ahead.wanted > 0 && (!ahead.pool || ahead.pool == this)) {
        if (ahead.next == ahead.end) {
            ahead.pool = this;
            ahead.end = takeMany(std::min(ahead.wanted, int(TakenAhead::kBatch)), ahead.slots);
            ahead.next = 0;
        }
        --ahead.wanted;
        return ahead.slots[ahead.next++];
    }
    std::unique_lock lock(m_mutex);
    return takeLocked(lock);
}

int SlotPool::takeMany(int count, void** into)
{
    std::unique_lock lock(m_mutex);
    for (int i = 0; i < count; ++i)
        into[i] = takeLocked(lock);
    return count;
}

void* SlotPool::takeLocked(std::unique_lock<std::mutex>& lock)
{
    if (!m_room) {
        // A spare slab is taken with the lock held, so threads that run out of room at once
        // share the one taken rather than each taking one and leaving it mostly unused (an
        // edit would then use up the spares made ready for it and map slabs itself).
        Slab* made = newSlab(lock);
        ++m_slabs;
        list(made);
    }
    Slab* slab = m_room;
    void* slot;
    if (slab->free) {
        slot = slab->free;
        slab->free = slab->free->next;
    } else {
        slot = slab->unused;
        slab->unused += m_slotBytes;
    }
    ++slab->live;
    if (!slab->free && slab->unused + m_slotBytes > slab->end)
        unlist(slab);
    return slot;
}

void SlotPool::release(void* slot) noexcept
{
    if (!slot)
        return;
    std::lock_guard lock(m_mutex);
    giveBack(slot);
}

void SlotPool::giveBack(void* slot)
{
    auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(slot) & ~(kSlabBytes - 1));
    auto* freed = static_cast<FreeSlot*>(slot);
    freed->next = slab->free;
    slab->free = freed;
    --slab->live;
    if (!slab->listed)
        list(slab);
}

std::size_t SlotPool::trim()
{
    std::vector<Slab*> empty;
    {
        std::lock_guard lock(m_mutex);
        for (Slab* slab = m_room; slab;) {
            Slab* next = slab->next;
            if (slab->live == 0) {
                unlist(slab);
                empty.push_back(slab);
                --m_slabs;
            }
            slab = next;
        }
    }
    // Unmapped outside the lock, as slabs are mapped: no slot of them is in use, and the
    // threads taking slots meanwhile do not wait for the system.
    for (Slab* slab : empty) {
        slab->~Slab();
        munmap(slab, kSlabBytes);
    }
    return empty.size();
}

std::size_t SlotPool::trimAll()
{
    std::lock_guard lock(poolsMutex);
    std::size_t dropped = 0;
    for (SlotPool* pool = pools; pool; pool = pool->m_nextPool)
        dropped += pool->trim();
    return dropped;
}

std::size_t SlotPool::slabCount() const
{
    std::lock_guard lock(m_mutex);
    return m_slabs;
}

std::size_t SlotPool::slotsPerSlab() const { return (kSlabBytes - m_firstSlot) / m_slotBytes; }
