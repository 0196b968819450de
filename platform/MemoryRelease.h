#pragma once

// Heap memory freed after large transient work (a canvas backdrop drawn on the
// pool's threads, drawn images pushed out of the picture cache, a closed
// document) stays with the C library's allocator, scattered over the threads'
// arenas, and keeps counting as resident. Once the application has been idle
// for a moment after such work, the picture cache lets go of the drawn images
// the latest view did not use, and free memory is handed back to the system.
namespace MemoryRelease {

// Lets the threads share two allocator arenas (unless MALLOC_ARENA_MAX says
// otherwise). A thread's own arena keeps the free space at its end resident
// whatever is trimmed, and the pool's threads each made one. Call first thing
// in main, before any thread starts.
void limitArenas();

// How long no further large work may come before the release: a rest, not the pause
// between two actions. Each edit of a large page ends in a backdrop drawn, and memory
// handed back a second later was taken in again, page by page, by the next action (some
// 1,500 faults, 40 ms and more of the main thread, for an action on 60,000 layers).
constexpr int idleDelayMs = 5000;

// Starts (or restarts) the countdown to a release. Main thread; calls from
// other threads are passed to it.
void afterLargeWork();

// True while a release is counted down to or under way.
bool pending();

// True while a release is under way (started, not finished).
bool running();

// Drops what the latest view did not use and hands free heap memory back to
// the system, both on a thread of its own (pending() until it is done).
void now();

// Starts at once a release that is counted down to (none else), so that what comes
// next does not run beside it; pending() until it is done.
void hurry();

// How many hand-backs have finished in this process.
int releases();

} // namespace MemoryRelease
