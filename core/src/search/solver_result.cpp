// What the built-in solvers share for their results: the run information
// and the solutions handed out from a result.
#include <stdexcept>
#include <string>

#include "model/sol.hpp"
#include "search/solver_common.hpp"
#include "zolvo/zolvo_core.h"

namespace zolvo::core {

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

// The result carries its own model image; a model handle, when given,
// must be of the same shape.
void *result_to_sol(const SearchResult &r, const Found &f, const void *model, const char *fn) {
    if (model != nullptr) {
        const ModelImage &m = model_of(model, fn);
        if (m.var_count() != r.model->var_count() || m.int_count() != r.model->int_count())
            throw std::invalid_argument(std::string(fn) + ": the model does not match the result");
    }
    return new_solution(r.model, f.bits, f.ints, f.energy, f.tts);
}

} // namespace zolvo::core
