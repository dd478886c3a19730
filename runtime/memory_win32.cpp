// Hints to the host about how the program uses its memory, on Windows.
#include "runtime/memory.h"

namespace runtime {

// Large pages on Windows need a privilege that programs are not given; the
// buffer stays as the heap gives it.
void AdviseLargeBuffer(const void*, std::size_t) { }

}  // namespace runtime
