// Interface functions of the callback solver (zolvo_ostra3_wrapper_*); its
// results are the built-in solvers' (zolvo_easy_solver_result_*).
#include "search/ostra3_search.hpp"
#include "zolvo/zolvo_core.h"

using namespace zolvo::core;

namespace {

Ostra3Handle &ostra3_of(void *h, const char *fn) { return checked_handle<Ostra3Handle>(h, fn); }

} // namespace

extern "C" {

void *zolvo_ostra3_wrapper_create(const void *model, int32_t gpu) {
    return new Ostra3Handle(model_ptr_of(model, "Ostra3Solver"), gpu);
}

void zolvo_ostra3_wrapper_destroy(void *solver) { release_checked<Ostra3Handle>(solver); }

void zolvo_ostra3_wrapper_hint(void *solver, const void *sol) {
    Ostra3Handle &s = ostra3_of(solver, "Ostra3Solver.hint");
    if (sol != nullptr)
        ostra3_hint(s, sol);
}

void *zolvo_ostra3_wrapper_search(void *solver, const zolvo_kv_pair_t *params, const uint64_t *hint_bits) {
    return ostra3_search(ostra3_of(solver, "Ostra3Solver::search"), params, hint_bits, nullptr, 0);
}

void *zolvo_ostra3_wrapper_search_int(void *solver, const zolvo_kv_pair_t *params, const uint64_t *hint_bits,
                                      const zolvo_energy_item_t *hint_int_values, uint64_t hint_int_count) {
    return ostra3_search(ostra3_of(solver, "Ostra3Solver::search"), params, hint_bits, hint_int_values,
                         hint_int_count);
}

void zolvo_ostra3_wrapper_set_callback(void *solver, zolvo_callback_fn fn, void *user) {
    Ostra3Handle &s = ostra3_of(solver, "Ostra3Solver.set_callback");
    s.callback = fn;
    s.user = user;
}

void zolvo_ostra3_wrapper_terminate(void *solver) { ostra3_terminate(ostra3_of(solver, "Ostra3Solver.terminate")); }

} // extern "C"
