/*
 * Asks glibc's allocator to trim its free heap memory; on other C libraries the call does nothing.
 */
#include "support/FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tessarin {

void returnFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace tessarin
