// Interface functions of the built-in solvers (zolvo_easy_solver_wrapper_*,
// zolvo_exhaustive_wrapper_*) and of their search results
// (zolvo_easy_solver_result_*, shared by both solvers).
#include <stdexcept>
#include <string>

#include "search/easy_search.hpp"
#include "search/exhaustive_search.hpp"
#include "search/progress.hpp"
#include "zolvo/zolvo_core.h"

using namespace zolvo::core;

namespace {

SolverHandle &solver_of(void *h, uint32_t kind, const char *fn) { return checked_handle<SolverHandle>(h, fn, kind); }

const SearchResult &result_of(const void *r, const char *fn) { return checked_handle<SearchResult>(r, fn); }

const std::vector<std::pair<std::string, std::string>> &info_of(const void *result, uint64_t index,
                                                                const char *fn) {
    const auto &info = result_of(result, fn).info;
    if (index >= info.size())
        throw std::out_of_range(std::string(fn) + ": index out of range");
    return info;
}

void *easy_run(void *solver, const zolvo_kv_pair_t *params, const uint64_t *hint_bits,
               const zolvo_energy_item_t *hint_ints, uint64_t hint_int_count) {
    const char *who = "EasySolver::search";
    SolverHandle &s = solver_of(solver, SolverHandle::kEasy, who);
    const SearchParams p = parse_params(params, "EasySolver");
    const easy::Start start = read_hint(*s.model, hint_bits, hint_ints, hint_int_count, who);
    ProgressPrinter printer;
    easy::RoundHooks hooks;
    if (p.enable_default_callback)
        hooks.sink = &printer.sink;
    return easy_search(s.model, p, start, hooks, nullptr, "EasySolver");
}

} // namespace

extern "C" {

// ---- EasySolver ---------------------------------------------------------------------------

void *zolvo_easy_solver_wrapper_create(const void *model) {
    return new SolverHandle(SolverHandle::kEasy, model_ptr_of(model, "EasySolver"));
}

void zolvo_easy_solver_wrapper_destroy(void *solver) { release_checked<SolverHandle>(solver, SolverHandle::kEasy); }

void *zolvo_easy_solver_wrapper_search(void *solver, const zolvo_kv_pair_t *params, const uint64_t *hint_bits) {
    return easy_run(solver, params, hint_bits, nullptr, 0);
}

void *zolvo_easy_solver_wrapper_search_int(void *solver, const zolvo_kv_pair_t *params, const uint64_t *hint_bits,
                                           const zolvo_energy_item_t *hint_int_values, uint64_t hint_int_count) {
    return easy_run(solver, params, hint_bits, hint_int_values, hint_int_count);
}

// ---- ExhaustiveSolver ---------------------------------------------------------------------

void *zolvo_exhaustive_wrapper_create(const void *model) {
    return new SolverHandle(SolverHandle::kExhaustive, model_ptr_of(model, "ExhaustiveSolver"));
}

void zolvo_exhaustive_wrapper_destroy(void *solver) {
    release_checked<SolverHandle>(solver, SolverHandle::kExhaustive);
}

void *zolvo_exhaustive_wrapper_search(void *solver, const zolvo_kv_pair_t *params) {
    SolverHandle &s = solver_of(solver, SolverHandle::kExhaustive, "ExhaustiveSolver::search");
    return exhaustive_search(s.model, parse_params(params, "ExhaustiveSolver"));
}

// ---- search results -----------------------------------------------------------------------

void zolvo_easy_solver_result_destroy(void *result) { release_checked<SearchResult>(result); }

uint64_t zolvo_easy_solver_result_info_count(const void *result) {
    return result_of(result, "zolvo_easy_solver_result_info_count").info.size();
}

const char *zolvo_easy_solver_result_info_key(const void *result, uint64_t index) {
    return info_of(result, index, "zolvo_easy_solver_result_info_key")[index].first.c_str();
}

const char *zolvo_easy_solver_result_info_value(const void *result, uint64_t index) {
    return info_of(result, index, "zolvo_easy_solver_result_info_value")[index].second.c_str();
}

void *zolvo_easy_solver_result_to_sol(const void *result, const void *model) {
    const auto &r = result_of(result, "zolvo_easy_solver_result_to_sol");
    return result_to_sol(r, r.best, model, "zolvo_easy_solver_result_to_sol");
}

uint64_t zolvo_easy_solver_result_topk_count(const void *result) {
    return result_of(result, "zolvo_easy_solver_result_topk_count").sols.size();
}

void *zolvo_easy_solver_result_topk_to_sol(const void *result, uint64_t index, const void *model) {
    const auto &r = result_of(result, "zolvo_easy_solver_result_topk_to_sol");
    if (index >= r.sols.size())
        throw std::out_of_range("zolvo_easy_solver_result_topk_to_sol: index out of range");
    return result_to_sol(r, r.sols[index], model, "zolvo_easy_solver_result_topk_to_sol");
}

} // extern "C"
