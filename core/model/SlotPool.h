#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

// Storage for the many objects of one size a large document holds (its layer nodes):
// slots carved from slabs of 2 MiB that are asked of the system whole, in huge pages
// where the system gives them, and reused once freed. An edit that makes tens of
// thousands of nodes then maps a few slabs instead of faulting the heap in page by page.
// Thread-safe. A pool lives as long as the process; its empty slabs go back to the
// system on trim().
class SlotPool {
public:
    static constexpr std::size_t kSlabBytes = std::size_t(2) << 20;

    // The pool for slots of `bytes` (aligned to at most 64), made on first use.
    template <std::size_t Bytes> static SlotPool& forSize()
    {
        static SlotPool* const pool = new SlotPool(Bytes);
        return *pool;
    }

    void* allocate();
    void release(void* slot) noexcept;

    // While one lives, the next `count` slots the calling thread takes from one pool (the
    // first it takes from) are taken from it a few dozen at a time, under one lock: loops
    // making thousands of nodes on several threads at once otherwise meet at the pool's
    // lock for every node. Slots taken ahead and not used go back when it ends. One at a
    // time on a thread.
    class Ahead {
    public:
        explicit Ahead(int count);
        ~Ahead();
        Ahead(const Ahead&) = delete;
        Ahead& operator=(const Ahead&) = delete;
    };

    // Hands every slab no slot is used in back to the system, in every pool; returns how
    // many went.
    static std::size_t trimAll();
    std::size_t trim();

    // Slabs mapped and cleared ahead, shared by every pool: room for about `bytes` is kept
    // ready on a thread of its own, so an edit that makes that much at once (every layer
    // of a large selection copied) takes slabs ready made rather than waiting while the
    // system clears them. Lowering the aim hands the spares beyond it back.
    static void keepSpare(std::size_t bytes);
    // Room for about `bytes` kept spare whatever keepSpare asks for: the first slab a pool
    // needs (the first layer of a session, or the first after its slabs went back to the
    // system) is then taken ready made, not cleared on the thread that asked for it.
    static void keepSpareAtLeast(std::size_t bytes);
    static std::size_t spareSlabs();
    // How many spare slabs are aimed at now.
    static std::size_t spareAim();
    // How many slabs the calling thread has mapped itself (tests check that spares serve).
    static std::size_t slabsMappedHere();

    std::size_t slabCount() const;
    std::size_t slotsPerSlab() const;

private:
    struct Slab;
    struct FreeSlot;

    explicit SlotPool(std::size_t bytes);
    static char* mapSlab();
    static void fillSpares(); // with the spares' lock held
    // A spare slab, or one mapped with `lock` (the pool's) let go meanwhile.
    Slab* newSlab(std::unique_lock<std::mutex>& lock);
    void list(Slab* slab);
    void unlist(Slab* slab);
    void* takeLocked(std::unique_lock<std::mutex>& lock);
    int takeMany(int count, void** into);
    void giveBack(void* slot); // with the lock held

    const std::size_t m_slotBytes;
    const std::size_t m_firstSlot; // offset of a slab's first slot, past its header
    mutable std::mutex m_mutex;
    Slab* m_room = nullptr; // slabs with a free slot, the latest freed into first
    std::size_t m_slabs = 0;
    SlotPool* m_nextPool = nullptr;
};

// An allocator that takes single objects from the SlotPool of their size, for
// std::allocate_shared (which asks for its control block and object as one). Arrays go to
// the heap. Address-sanitized builds use the heap throughout, so freed nodes are caught.
template <typename T> struct PooledAllocator {
    using value_type = T;

    PooledAllocator() = default;
    template <typename U> PooledAllocator(const PooledAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (pooled(n))
            return static_cast<T*>(SlotPool::forSize<sizeof(T)>().allocate());
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (pooled(n))
            SlotPool::forSize<sizeof(T)>().release(p);
        else
            std::allocator<T>().deallocate(p, n);
    }

    friend bool operator==(const PooledAllocator&, const PooledAllocator&) { return true; }

private:
    static constexpr bool pooled(std::size_t n)
    {
#if defined(__SANITIZE_ADDRESS__)
        return false;
#else
        return n == 1 && alignof(T) <= 64 && sizeof(T) <= SlotPool::kSlabBytes / 64;
#endif
    }
};
