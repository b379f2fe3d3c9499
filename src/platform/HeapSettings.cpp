/*
 * Tunes glibc's malloc through mallopt; both thresholds are in bytes.
 */
#include "platform/HeapSettings.h"

#include <malloc.h>

namespace platform {

void KeepFreedHeapMemory()
{
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
}

} // namespace platform
