// Hints to the host about how the program uses its memory.
#pragma once

#include <cstddef>

namespace runtime {

// The buffer is large and will be written through once: where the host can,
// it backs the buffer with large pages, which saves a page fault for every
// few kilobytes written. Nothing changes for the program either way.
void AdviseLargeBuffer(const void* data, std::size_t bytes);

}  // namespace runtime
