#include "tests/support/TestSupport.h"

#include "core/model/SlotPool.h"

#include <QTest>
#include <QtConcurrent>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

// Each function uses a slot size of its own, so it starts from an empty pool.
class TestSlotPool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void slotsAreAlignedAndApart();
    void freedSlotsAreTakenAgain();
    void trimHandsBackOnlyEmptySlabs();
    void slotsFreedOnOtherThreads();
    void sharedObjectsLiveInThePool();
    void spareSlabsAreKeptAheadAndTaken();
    void batchingThreadsGiveBackWhatTheyDidNotUse();
};

void TestSlotPool::slotsAreAlignedAndApart()
{
    SlotPool& pool = SlotPool::forSize<1000>();
    const int count = int(pool.slotsPerSlab()) + 10; // over two slabs
    std::vector<char*> slots;
    for (int i = 0; i < count; ++i) {
        auto* slot = static_cast<char*>(pool.allocate());
        QCOMPARE(reinterpret_cast<std::uintptr_t>(slot) % 64, std::uintptr_t(0));
        std::memset(slot, i & 0xff, 1000);
        slots.push_back(slot);
    }
    QCOMPARE(pool.slabCount(), std::size_t(2));
    // Writing a whole slot reached no other.
    for (int i = 0; i < count; ++i) {
        QCOMPARE(int(static_cast<unsigned char>(slots[size_t(i)][0])), i & 0xff);
        QCOMPARE(int(static_cast<unsigned char>(slots[size_t(i)][999])), i & 0xff);
    }
    for (char* slot : slots)
        pool.release(slot);
}

void TestSlotPool::freedSlotsAreTakenAgain()
{
    SlotPool& pool = SlotPool::forSize<200>();
    const int count = int(pool.slotsPerSlab()) * 3;
    std::vector<void*> slots;
    for (int round = 0; round < 3; ++round) {
        std::set<void*> distinct;
        for (int i = 0; i < count; ++i) {
            slots.push_back(pool.allocate());
            distinct.insert(slots.back());
        }
        QCOMPARE(int(distinct.size()), count);
        QCOMPARE(pool.slabCount(), std::size_t(3));
        for (void* slot : slots)
            pool.release(slot);
        slots.clear();
    }
}

void TestSlotPool::trimHandsBackOnlyEmptySlabs()
{
    SlotPool& pool = SlotPool::forSize<500>();
    const int perSlab = int(pool.slotsPerSlab());
    std::vector<void*> slots;
    for (int i = 0; i < perSlab * 3; ++i)
        slots.push_back(pool.allocate());
    QCOMPARE(pool.slabCount(), std::size_t(3));
    // The first slab keeps one slot in use, the other two none.
    for (size_t i = 1; i < slots.size(); ++i)
        pool.release(slots[i]);
    QCOMPARE(pool.trim(), std::size_t(2));
    QCOMPARE(pool.slabCount(), std::size_t(1));
    // The slab still in use hands out its freed slots again.
    void* again = pool.allocate();
    QCOMPARE(pool.slabCount(), std::size_t(1));
    std::memset(again, 7, 500);
    std::memset(slots[0], 9, 500);
    QCOMPARE(int(static_cast<char*>(again)[0]), 7);
    pool.release(again);
    pool.release(slots[0]);
    QCOMPARE(SlotPool::trimAll() >= 1, true);
    QCOMPARE(pool.slabCount(), std::size_t(0));
}

void TestSlotPool::slotsFreedOnOtherThreads()
{
    SlotPool& pool = SlotPool::forSize<300>();
    const int count = int(pool.slotsPerSlab()) * 2;
    for (int round = 0; round < 4; ++round) {
        std::vector<void*> slots;
        for (int i = 0; i < count; ++i)
            slots.push_back(pool.allocate());
        // Half are freed on the pool's threads while this thread takes more.
        QFuture<void> freeing = QtConcurrent::map(slots.begin(), slots.begin() + count / 2,
                                                  [&pool](void* slot) { pool.release(slot); });
        std::vector<void*> more;
        for (int i = 0; i < count / 4; ++i)
            more.push_back(pool.allocate());
        freeing.waitForFinished();
        std::set<void*> live(slots.begin() + count / 2, slots.end());
        for (void* slot : more)
            QVERIFY(live.insert(slot).second);
        for (void* slot : live)
            pool.release(slot);
    }
    QVERIFY(pool.slabCount() <= 3);
    pool.trim();
    QCOMPARE(pool.slabCount(), std::size_t(0));
}

void TestSlotPool::sharedObjectsLiveInThePool()
{
    struct Big {
        char bytes[700];
        int value;
    };
    std::vector<std::shared_ptr<Big>> held;
    for (int i = 0; i < 5000; ++i) {
        held.push_back(std::allocate_shared<Big>(PooledAllocator<Big>()));
        held.back()->value = i;
    }
    for (int i = 0; i < 5000; ++i)
        QCOMPARE(held[size_t(i)]->value, i);
    held.clear();
    // Every slot came back, so every slab is empty.
    QVERIFY(SlotPool::trimAll() >= 1);
}

void TestSlotPool::spareSlabsAreKeptAheadAndTaken()
{
    SlotPool::keepSpare(3 * SlotPool::kSlabBytes);
    QTRY_COMPARE(SlotPool::spareSlabs(), std::size_t(3));
    // A pool out of room takes a spare rather than mapping one; the spares are made up
    // again behind it. Every slot of the slab taken holds what is written to it.
    SlotPool& pool = SlotPool::forSize<4000>();
    const std::size_t mappedBefore = SlotPool::slabsMappedHere();
    std::vector<char*> slots;
    for (std::size_t i = 0; i < pool.slotsPerSlab() * 2; ++i) {
        slots.push_back(static_cast<char*>(pool.allocate()));
        std::memset(slots.back(), int(i & 0x7f), 4000);
    }
    QCOMPARE(pool.slabCount(), std::size_t(2));
    QCOMPARE(SlotPool::slabsMappedHere(), mappedBefore);
    for (std::size_t i = 0; i < slots.size(); ++i)
        QCOMPARE(int(slots[i][3999]), int(i & 0x7f));
    QTRY_COMPARE(SlotPool::spareSlabs(), std::size_t(3));
    // Trimming hands back empty slabs in use, never the spares.
    for (char* slot : slots)
        pool.release(slot);
    QCOMPARE(pool.trim(), std::size_t(2));
    QCOMPARE(SlotPool::spareSlabs(), std::size_t(3));
    // A lower aim hands the spares beyond it back.
    SlotPool::keepSpare(SlotPool::kSlabBytes / 2);
    QTRY_COMPARE(SlotPool::spareSlabs(), std::size_t(1));
    SlotPool::keepSpare(0);
    QTRY_COMPARE(SlotPool::spareSlabs(), std::size_t(0));
}

TQ_TEST_CORE_MAIN(TestSlotPool)
#include "tst_slotpool.moc"

// Threads that take slots a batch at a time hand out distinct slots, and when the last
// Batching on a thread goes, the slots it took but never handed out go back to the pool:
// its slabs are then empty once every slot handed out is freed.
void TestSlotPool::batchingThreadsGiveBackWhatTheyDidNotUse()
{
    SlotPool& pool = SlotPool::forSize<300>();
    constexpr int threads = 4;
    constexpr int each = 1000; // not a whole number of batches
    std::vector<std::vector<void*>> taken(threads);
    QtConcurrent::blockingMap(taken, [](std::vector<void*>& slots) {
        const SlotPool::Batching batching;
        {
            const SlotPool::Batching inner; // nested: the outer one still holds the batch
        }
        for (int i = 0; i < each; ++i)
            slots.push_back(SlotPool::forSize<300>().allocate());
    });
    std::set<void*> distinct;
    for (const std::vector<void*>& slots : taken)
        distinct.insert(slots.cbegin(), slots.cend());
    QCOMPARE(int(distinct.size()), threads * each);
    const std::size_t slabs = pool.slabCount();
    for (void* slot : distinct)
        pool.release(slot);
    QCOMPARE(pool.trim(), slabs);
    QCOMPARE(pool.slabCount(), std::size_t(0));
}
