// Lazy access to the core library.
//
// The module never links against the core: the library of this build is
// opened on the first call that needs it, and each interface function is
// looked up by name on its own first call and kept for the life of the
// process.  Importing the module therefore works without any core library.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

namespace zolvo::detail {

// Handle of the opened core library; opens it first when still null.  Never
// returns null: a library that cannot be opened ends the process.
void *&zolvo_so_handle();

[[noreturn]] void fatal_symbol_not_found(const char *name);

// Looks `name` up in the core library; never returns null.
template <class FnPtr> FnPtr _resolve(const char *name) {
    void *address = dlsym(zolvo_so_handle(), name);
    if (address == nullptr)
        fatal_symbol_not_found(name);
    return reinterpret_cast<FnPtr>(address);
}

// One forwarding function per interface function.  `Name` is the function's
// own name; `Sig` its exact C signature, taken from the interface list, so
// the forwarder has exactly the parameters and the result of the function.
// Its `fp` is resolved once, with thread-safe static initialisation.
template <const char *Name, class Sig> struct forwarder;

template <const char *Name, class R, class... A> struct forwarder<Name, R(A...)> {
    static inline R call(A... args) {
        static R (*const fp)(A...) = _resolve<R (*)(A...)>(Name);
        return fp(args...);
    }
};

} // namespace zolvo::detail
