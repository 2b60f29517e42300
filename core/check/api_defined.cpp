// Takes the address of every function of the interface lists and is linked
// against one build's core library, so a listed function that the library
// does not define (or does not export) fails this program's link: the gap
// shows when the core is built, not as a failed lookup the first time
// Python calls the function.
#include "zolvo/zolvo_core.h"

namespace {
struct Listed {
    const char *name;
    void (*address)();
};

#define ZOLVO_FN(ret, name, params) {#name, reinterpret_cast<void (*)()>(&name)},
const Listed listed[] = {
#include "zolvo/core_api.def"
};
#undef ZOLVO_FN
} // namespace

int main() {
    // Run as a test, it also proves that the loader resolves each address.
    for (const Listed &fn : listed)
        if (fn.address == nullptr)
            return 1;
    return 0;
}
