// EasySolver and ExhaustiveSolver, and the result copy that the built-in
// solvers share.
#include "solve/solver_types.hpp"

#include <stdexcept>
#include <string>

#include "core_access/handle_checks.hpp"
#include "solve/interrupt.hpp"

namespace zolvo {

namespace detail {

namespace {

// Owns a core search result until the end of the copy.
class ResultHolder {
public:
    explicit ResultHolder(void *result) noexcept : result_(result) {}
    ResultHolder(const ResultHolder &) = delete;
    ResultHolder &operator=(const ResultHolder &) = delete;
    ~ResultHolder() {
        if (result_)
            zolvo_easy_solver_result_destroy(result_);
    }
    const void *get() const noexcept { return result_; }

private:
    void *result_;
};

} // namespace

SolverSol copy_solver_result(void *result, const void *model) {
    ResultHolder held(result);
    const void *r = held.get();
    SolverSol out;
    out.handle = zolvo_easy_solver_result_to_sol(r, model);
    const uint64_t further = zolvo_easy_solver_result_topk_count(r);
    for (uint64_t i = 0; i < further; ++i) {
        Sol sol(zolvo_easy_solver_result_topk_to_sol(r, i, model));
        out.sols.push_back(std::move(sol));
    }
    const uint64_t pairs = zolvo_easy_solver_result_info_count(r);
    for (uint64_t i = 0; i < pairs; ++i) {
        // Borrowed texts, copied at once; a null text is refused by the
        // string copy instead of reaching strdup.
        const std::string key(zolvo_easy_solver_result_info_key(r, i));
        const std::string value(zolvo_easy_solver_result_info_value(r, i));
        out.info.set(key.c_str(), value.c_str());
    }
    return out;
}

void *run_hinted_search(const HintedSearch &entry, void *solver, const Model &model, const Params &params) {
    if (params.hint_bits != nullptr && params.hint_var_count != zolvo_model_var_count(model.handle))
        throw std::runtime_error(std::string(entry.who) + "::search: hint var_count mismatch");
    KeyValueVector merged;
    const zolvo_kv_pair_t *kv =
        _merge_swap_families(params, model.handle, entry.who, merged) ? merged.data() : params.items.data();
    if (zolvo_model_int_var_count(model.handle) != 0)
        return entry.integer(solver, kv, params.hint_bits, params.hint_int_values, params.hint_int_count);
    return entry.binary(solver, kv, params.hint_bits);
}

} // namespace detail

namespace {

// A solver needs at least one binary or native integer variable.
void require_variables(const Model &model, const char *who) {
    if (zolvo_model_var_count(model.handle) == 0 && zolvo_model_int_var_count(model.handle) == 0)
        throw std::runtime_error(std::string(who) + ": expression has no variables");
}

} // namespace

namespace easy_solver {

EasySolver::EasySolver(const Expr &expr) : model_(zolvo_model_create(expr.handle)) { attach(); }

EasySolver::EasySolver(Model &&model) : model_(std::move(model)) {
    nb_model_handle(model_, "EasySolver");
    attach();
}

void EasySolver::attach() {
    require_variables(model_, "EasySolver");
    wrapper_ = zolvo_easy_solver_wrapper_create(model_.handle);
}

SolverSol EasySolver::search(Params &params) {
    static constexpr detail::HintedSearch kEntry{"EasySolver", zolvo_easy_solver_wrapper_search,
                                                 zolvo_easy_solver_wrapper_search_int};
    void *result;
    {
        InterruptScope interruptible;
        result = detail::run_hinted_search(kEntry, wrapper_, model_, params);
    }
    return detail::copy_solver_result(nb_result_or_interrupt(result), model_.handle);
}

} // namespace easy_solver

namespace exhaustive_solver {

ExhaustiveSolver::ExhaustiveSolver(const Expr &expr) : model_(zolvo_model_create(expr.handle)) {
    attach();
}

ExhaustiveSolver::ExhaustiveSolver(Model &&model) : model_(std::move(model)) {
    nb_model_handle(model_, "ExhaustiveSolver");
    attach();
}

void ExhaustiveSolver::attach() {
    require_variables(model_, "ExhaustiveSolver");
    wrapper_ = zolvo_exhaustive_wrapper_create(model_.handle);
}

SolverSol ExhaustiveSolver::search(Params &params) {
    if (params.hint_bits != nullptr)
        throw std::runtime_error("ExhaustiveSolver does not support hint");
    void *result;
    {
        InterruptScope interruptible;
        result = zolvo_exhaustive_wrapper_search(wrapper_, params.items.data());
    }
    return detail::copy_solver_result(nb_result_or_interrupt(result), model_.handle);
}

} // namespace exhaustive_solver

} // namespace zolvo
