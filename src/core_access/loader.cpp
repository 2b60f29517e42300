#include "core_access/loader.hpp"

#include <string>

#include "zolvo/build_settings.h"

namespace zolvo::detail {
namespace {

// dlerror() may return null (for example when nothing failed in between);
// the fatal message must never dereference it.
const char *loader_error_text() {
    const char *text = dlerror();
    return text != nullptr ? text : "unknown error";
}

[[noreturn]] void fatal(const std::string &message) {
    std::fputs(message.c_str(), stderr);
    std::fflush(stderr);
    std::abort();
}

void *open_core_library() {
    constexpr int flags = RTLD_NOW | RTLD_GLOBAL;
    const char *dir = std::getenv("ZOLVO_LIB_DIR");
    if (dir != nullptr && dir[0] != '\0') {
        std::string path(dir);
        if (path.back() != '/')
            path += '/';
        path += ZOLVO_LIB_FILE;
        void *handle = dlopen(path.c_str(), flags);
        if (handle == nullptr)
            fatal("Zolvo: ZOLVO_LIB_DIR is set but failed to load " + path + ": " +
                  loader_error_text() + "\n");
        return handle;
    }
    // Bare file name: the dynamic loader's own search (including this
    // module's run path) comes before the system-wide fallback.
    if (void *handle = dlopen(ZOLVO_LIB_FILE, flags))
        return handle;
    if (void *handle = dlopen("/usr/lib/zolvo/" ZOLVO_LIB_FILE, flags))
        return handle;
    fatal(std::string("Zolvo: failed to load ") + ZOLVO_LIB_FILE + ": " + loader_error_text() + "\n");
}

} // namespace

void *&zolvo_so_handle() {
    static void *handle = nullptr;
    if (handle == nullptr)
        handle = open_core_library();
    return handle;
}

void fatal_symbol_not_found(const char *name) {
    fatal(std::string("Zolvo: symbol not found: ") + name + "\n");
}

} // namespace zolvo::detail
