#include "platform/heap.h"

#include <malloc.h>

namespace platform {

void keepFreedMemoryForReuse()
{
    // Fixing either value also stops the C library's own adjustment of both.
    mallopt(M_MMAP_THRESHOLD, heapBlockBytes);
    mallopt(M_TRIM_THRESHOLD, heapKeptBytes);
}

} // namespace platform
