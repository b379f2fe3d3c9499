// Freed heap memory stays with the program, so that a frame's buffers (and the images
// loading reads) taken again do not fault in page by page.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <vector>

#include "platform/HeapSettings.h"

namespace {

TEST(HeapSettingsTest, FreedMemoryAtTheHeapTopIsKept)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring their own allocator";
#else
    platform::KeepFreedHeapMemory();
    // 16 MiB in small blocks (below the size that is mapped on its own), then all freed.
    std::vector<void*> blocks(16 * 1024);
    for (void*& block : blocks) {
        block = std::malloc(1024);
        ASSERT_NE(block, nullptr);
        static_cast<char*>(block)[0] = 1;
    }
    const std::size_t grown = mallinfo2().arena;
    for (void* block : blocks)
        std::free(block);
    // Given back to the system, the arena would have shrunk by the 16 MiB again.
    EXPECT_GE(mallinfo2().arena + 1024 * 1024, grown);
#endif
}

TEST(HeapSettingsTest, LargeBlocksComeFromTheHeapNotFreshMappings)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring their own allocator";
#else
    platform::KeepFreedHeapMemory();
    // A block larger than the heap has free (images are a few MiB each): mapped on its
    // own, every taking would fault in each page again.
    const std::size_t mappedBefore = mallinfo2().hblkhd;
    void* block = std::malloc(24 * 1024 * 1024);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().hblkhd, mappedBefore);
    std::free(block);
#endif
}

} // namespace
