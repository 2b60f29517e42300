// Loading Gurobi's library on first use.
#include "solve/gurobi/gurobi_solver.hpp"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace zolvo::gurobi::detail {

namespace {

// The address is cast to the slot's type, which is decltype of the declaration in grb_api.h, so
// each call uses that header's signature.
template <class Fn> void resolve(void *lib, const char *name, Fn &slot) {
    void *address = dlsym(lib, name);
    if (address == nullptr)
        throw std::runtime_error(std::string("GurobiSolver: missing symbol ") + name + " in libgurobi130.so");
    slot = reinterpret_cast<Fn>(address);
}

void load(Fns &f) {
    // The library is found through the dynamic loader's search path; RTLD_LAZY binds its functions
    // on their first call.
    void *lib = dlopen("libgurobi130.so", RTLD_LAZY);
    if (lib == nullptr)
        throw std::runtime_error("GurobiSolver: cannot load libgurobi130.so. Follow Gurobi's official setup: "
                                 "set GUROBI_HOME and LD_LIBRARY_PATH=$GUROBI_HOME/lib.");
    // load fills the record that fns() passes in, so a missing symbol throws with fns()'s static
    // record untouched.
    f = Fns{};
// The name is used both as the stringised symbol for dlsym and as the member, so each line keeps
// symbol and slot in step.
#define ZOLVO_GRB_RESOLVE(name) resolve(lib, #name, f.name)
    ZOLVO_GRB_RESOLVE(GRBemptyenvinternal);
    ZOLVO_GRB_RESOLVE(GRBstartenv);
    ZOLVO_GRB_RESOLVE(GRBfreeenv);
    ZOLVO_GRB_RESOLVE(GRBgetenv);
    ZOLVO_GRB_RESOLVE(GRBgeterrormsg);
    ZOLVO_GRB_RESOLVE(GRBversion);
    ZOLVO_GRB_RESOLVE(GRBnewmodel);
    ZOLVO_GRB_RESOLVE(GRBfreemodel);
    ZOLVO_GRB_RESOLVE(GRBupdatemodel);
    ZOLVO_GRB_RESOLVE(GRBwrite);
    ZOLVO_GRB_RESOLVE(GRBaddvars);
    ZOLVO_GRB_RESOLVE(GRBaddqpterms);
    ZOLVO_GRB_RESOLVE(GRBaddconstr);
    ZOLVO_GRB_RESOLVE(GRBgetintattr);
    ZOLVO_GRB_RESOLVE(GRBsetintattr);
    ZOLVO_GRB_RESOLVE(GRBgetdblattr);
    ZOLVO_GRB_RESOLVE(GRBsetdblattr);
    ZOLVO_GRB_RESOLVE(GRBgetdblattrelement);
    ZOLVO_GRB_RESOLVE(GRBgetdblattrarray);
    ZOLVO_GRB_RESOLVE(GRBsetdblattrarray);
    ZOLVO_GRB_RESOLVE(GRBsetparam);
    ZOLVO_GRB_RESOLVE(GRBsetintparam);
    ZOLVO_GRB_RESOLVE(GRBsetdblparam);
    ZOLVO_GRB_RESOLVE(GRBgetdblparam);
    ZOLVO_GRB_RESOLVE(GRBresetparams);
    ZOLVO_GRB_RESOLVE(GRBoptimize);
    ZOLVO_GRB_RESOLVE(GRBsetcallbackfunc);
    ZOLVO_GRB_RESOLVE(GRBcbget);
    ZOLVO_GRB_RESOLVE(GRBcbsolution);
    ZOLVO_GRB_RESOLVE(GRBterminate);
#undef ZOLVO_GRB_RESOLVE
}

} // namespace

const Fns *fns() {
    // A failed attempt leaves the record unfilled, so the next call tries
    // again (the library it may have opened stays open).  A mutex rather
    // than std::call_once: the retry after an exception must never hang.
    static Fns f{};
    static bool loaded = false;
    static std::mutex mtx;
    std::lock_guard<std::mutex> lock(mtx);
    // The record is copied and loaded is set only after load returns, so a throw leaves both as
    // they were and the next call retries.
    if (!loaded) {
        Fns fresh{};
        load(fresh);
        f = fresh;
        loaded = true;
    }
    // The address is of a static record that is written once and never changed after loaded is
    // set.
    return &f;
}

std::string error_text(GRBenv *env) {
    // fns() may throw here if the library cannot be loaded; a null message becomes the empty
    // string.
    const char *text = fns()->GRBgeterrormsg(env);
    return text != nullptr ? text : "";
}

} // namespace zolvo::gurobi::detail
