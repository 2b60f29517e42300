#include "common/heap_trim.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zolvo::core {

void trim_heap() noexcept {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace zolvo::core
