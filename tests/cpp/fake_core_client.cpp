#include "fake_core_client.hpp"

#include <cstdlib>
#include <dlfcn.h>
#include <stdexcept>

#include "core_access/loader.hpp"

namespace fake {
namespace {

// Points the loader at the stand-in unless the environment already names a
// directory, so the test program also runs outside CTest.
const bool directory_chosen = [] {
    setenv("ZOLVO_LIB_DIR", ZOLVO_TEST_FAKE_CORE_DIR, 0);
    return true;
}();

template <class Fn> Fn control(const char *name) {
    (void)directory_chosen;
    void *address = dlsym(zolvo::detail::zolvo_so_handle(), name);
    if (address == nullptr)
        throw std::logic_error(std::string("the core in use is not the stand-in: no ") + name);
    return reinterpret_cast<Fn>(address);
}

} // namespace

std::string take_log() {
    static auto log = control<const char *(*)()>("fake_log");
    static auto clear = control<void (*)()>("fake_clear_log");
    std::string text = log();
    clear();
    return text;
}

int64_t live() {
    static auto fn = control<int64_t (*)()>("fake_live");
    return fn();
}

void fail_next(const char *name) {
    static auto fn = control<void (*)(const char *)>("fake_fail_next");
    fn(name);
}

void *make(char kind) {
    static auto fn = control<void *(*)(char)>("fake_make");
    return fn(kind);
}

std::string name(const void *handle) {
    static auto fn = control<const char *(*)(const void *)>("fake_name");
    return fn(handle);
}

} // namespace fake
