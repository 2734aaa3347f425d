#pragma once
// How the program's heap treats large blocks.
//
// Every list and chapter command fetches a page of up to a few megabytes, decodes it and frees it
// again. By default the C library gives such blocks back to the system as soon as they are freed,
// and the next command's blocks are fresh pages again, each of which costs a page fault the first
// time it is written: on some virtual machines several microseconds per 4 KB, so that a 1 MB
// catalogue took longer to fault in its text than to decode it. Kept in the heap, the freed
// blocks serve the next command without faults.

namespace platform {

// Blocks below heapBlockBytes come from the heap, and up to heapKeptBytes of freed memory at the
// heap's end stay there for reuse. Call it once, early in main(). Without the C library's allocator (a
// sanitizer's, for instance) it does nothing.
void keepFreedMemoryForReuse();

constexpr int heapBlockBytes = 32 << 20; // the largest the C library allows
constexpr int heapKeptBytes = 64 << 20;

} // namespace platform
