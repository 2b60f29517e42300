// Search results of the built-in solvers (zolvo_easy_solver_result_*), shared
// by every solver: released with zolvo_easy_solver_result_destroy.
#include <stdexcept>
#include <string>

#include "model/sol.hpp"
#include "search/solver_common.hpp"
#include "zolvo/zolvo_core.h"

namespace zolvo::core {

SolverHandle &solver_of(void *h, uint32_t kind, const char *fn) {
    auto *s = static_cast<SolverHandle *>(h);
    if (s == nullptr)
        throw std::invalid_argument(std::string(fn) + ": null solver");
    if (s->magic != kind)
        throw std::invalid_argument(std::string(fn) + ": not a solver handle of this kind");
    return *s;
}

void destroy_solver(void *h, uint32_t kind) {
    auto *s = static_cast<SolverHandle *>(h);
    if (s != nullptr && s->magic == kind)
        delete s;
}

const char *kernel_name(Kernel k) {
    switch (k) {
    case Kernel::I64:
        return "int64";
    case Kernel::I128:
        return "int128";
    default:
        return "exact";
    }
}

void fill_info(SearchResult &r, const char *solver, const char *method, double run_time, uint64_t evaluated,
               unsigned threads, const std::vector<std::pair<std::string, std::string>> &own, const SearchParams &p) {
    r.info.emplace_back("solver", solver);
    r.info.emplace_back("run_time", seconds_text(run_time));
    r.info.emplace_back("evaluated", std::to_string(evaluated));
    r.info.emplace_back("thread_count", std::to_string(threads));
    for (const auto &kv : own)
        r.info.push_back(kv);
    r.info.emplace_back("energy", to_string(r.best.energy));
    r.info.emplace_back("method", method);
    r.info.emplace_back("arithmetic", kernel_name(r.model->kernel));
    r.info.emplace_back("params", join_received(p));
    if (!p.unknown.empty())
        r.info.emplace_back("unknown_params", join_unknown(p));
}

} // namespace zolvo::core

using namespace zolvo::core;

namespace {

const SearchResult &result_of(const void *r, const char *fn) {
    auto *s = static_cast<const SearchResult *>(r);
    if (s == nullptr)
        throw std::invalid_argument(std::string(fn) + ": null result");
    if (s->magic != SearchResult::kMagic)
        throw std::invalid_argument(std::string(fn) + ": not a search result");
    return *s;
}

void *to_sol(const SearchResult &r, const Found &f, const void *model, const char *fn) {
    // The result carries its own model image; a model handle, when given,
    // must be of the same shape.
    if (model != nullptr) {
        const ModelImage &m = model_of(model, fn);
        if (m.var_count() != r.model->var_count() || m.int_count() != r.model->int_count())
            throw std::invalid_argument(std::string(fn) + ": the model does not match the result");
    }
    return new_solution(r.model, f.bits, f.ints, f.energy, f.tts);
}

} // namespace

extern "C" {

void zolvo_easy_solver_result_destroy(void *result) {
    auto *r = static_cast<SearchResult *>(result);
    if (r != nullptr && r->magic == SearchResult::kMagic)
        delete r;
}

uint64_t zolvo_easy_solver_result_info_count(const void *result) {
    return result_of(result, "zolvo_easy_solver_result_info_count").info.size();
}

const char *zolvo_easy_solver_result_info_key(const void *result, uint64_t index) {
    const auto &r = result_of(result, "zolvo_easy_solver_result_info_key");
    if (index >= r.info.size())
        throw std::out_of_range("zolvo_easy_solver_result_info_key: index out of range");
    return r.info[index].first.c_str();
}

const char *zolvo_easy_solver_result_info_value(const void *result, uint64_t index) {
    const auto &r = result_of(result, "zolvo_easy_solver_result_info_value");
    if (index >= r.info.size())
        throw std::out_of_range("zolvo_easy_solver_result_info_value: index out of range");
    return r.info[index].second.c_str();
}

void *zolvo_easy_solver_result_to_sol(const void *result, const void *model) {
    const auto &r = result_of(result, "zolvo_easy_solver_result_to_sol");
    return to_sol(r, r.best, model, "zolvo_easy_solver_result_to_sol");
}

uint64_t zolvo_easy_solver_result_topk_count(const void *result) {
    return result_of(result, "zolvo_easy_solver_result_topk_count").sols.size();
}

void *zolvo_easy_solver_result_topk_to_sol(const void *result, uint64_t index, const void *model) {
    const auto &r = result_of(result, "zolvo_easy_solver_result_topk_to_sol");
    if (index >= r.sols.size())
        throw std::out_of_range("zolvo_easy_solver_result_topk_to_sol: index out of range");
    return to_sol(r, r.sols[index], model, "zolvo_easy_solver_result_topk_to_sol");
}

} // extern "C"
