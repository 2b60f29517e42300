// Weak definitions of every interface function.  Each one that the core does
// not (yet) implement throws instead of being absent, so that a caller gets
// a Python exception rather than a process abort; a real definition anywhere
// in the library replaces the weak one at link time.
#include <stdexcept>
#include <string>

#include "zolvo/zolvo_core.h"

namespace {
[[noreturn]] void unavailable(const char *name) {
    throw std::logic_error(std::string(name) + ": not available in this core library");
}
} // namespace

#define ZOLVO_FN(ret, name, params)                                                                \
    extern "C" __attribute__((weak)) ret name params { unavailable(#name); }
#include "zolvo/core_api.def"
#undef ZOLVO_FN
