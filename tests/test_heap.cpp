// The heap keeps freed page-sized blocks for the next command instead of handing them back.
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_OWN_ALLOCATOR 1
#endif
#endif

namespace {

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// What a command does with a page: a block written through and freed again.
void writeAndFree(std::size_t bytes)
{
    auto *block = static_cast<char *>(std::malloc(bytes));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'x', bytes);
    // Keeps the compiler from leaving out the block and its writing.
    asm volatile("" : : "r"(block) : "memory");
    std::free(block);
}

TEST(Heap, APageWrittenAgainAfterItWasFreedFaultsNoNewMemoryIn)
{
#ifdef TOLVANE_OWN_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator keeps its own rules";
#endif
    platform::keepFreedMemoryForReuse();
    // Larger than any threshold the C library would reach by itself before a first free.
    constexpr std::size_t pageBytes = std::size_t(8) << 20;
    constexpr long pagesInIt = long(pageBytes / 4096);
    writeAndFree(pageBytes); // the first command: its memory is new
    for (int command = 0; command < 3; ++command) {
        const long before = minorFaults();
        writeAndFree(pageBytes);
        EXPECT_LT(minorFaults() - before, pagesInIt / 8) << "command " << command;
    }
}

} // namespace
