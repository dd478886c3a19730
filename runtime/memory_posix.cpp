// Hints to the host about how the program uses its memory, on POSIX systems.
#include "runtime/memory.h"

#include <cstdint>
#include <sys/mman.h>

namespace runtime {

void AdviseLargeBuffer(const void* data, std::size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    // Only whole large pages inside the buffer; the advice is per page.
    constexpr std::uintptr_t Large = std::uintptr_t{2} << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + Large - 1) & ~(Large - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(Large - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace runtime
