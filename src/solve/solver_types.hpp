// Native solver classes behind the Python solver classes.
#pragma once

#include <cstdint>
#include <mutex>

#include "core_access/handles.hpp"

namespace zolvo {

namespace detail {
// Copies the result of a built-in solver's search into a SolverSol (best
// solution, further solutions in order, run information in order) and then
// releases the result.  The result is held from the start, so it is
// released also when the copy fails half-way.
SolverSol copy_solver_result(void *result, const void *model);

// The core's two entry points of one search with hints: for models of
// binary variables only, and for models with native integer variables.
struct HintedSearch {
    const char *who; // the solver's name in messages
    void *(*binary)(void *solver, const zolvo_kv_pair_t *params, const uint64_t *hint_bits);
    void *(*integer)(void *solver, const zolvo_kv_pair_t *params, const uint64_t *hint_bits,
                     const zolvo_energy_item_t *hint_int_values, uint64_t hint_int_count);
};

// One search of a core solver that takes hints and swap families: refuses
// a hint over another number of binary variables, adds the swap families to
// the parameters and calls the entry point the model needs.  Returns the
// core's new result.
void *run_hinted_search(const HintedSearch &entry, void *solver, const Model &model, const Params &params);
} // namespace detail

namespace easy_solver {
// Owns a model and the core solver built on it; the solver borrows the model
// and is released first.
class EasySolver {
public:
    void *wrapper_ = nullptr;
    Model model_;

    explicit EasySolver(const Expr &expr);
    // Takes the model's handle over; the source is left empty, also when the
    // construction then fails.
    explicit EasySolver(Model &&model);
    EasySolver(const EasySolver &) = delete;
    EasySolver &operator=(const EasySolver &) = delete;
    ~EasySolver() {
        if (wrapper_)
            zolvo_easy_solver_wrapper_destroy(wrapper_);
    }

    uint32_t var_count() const { return zolvo_model_var_count(model_.handle); }
    uint64_t int_var_count() const { return zolvo_model_int_var_count(model_.handle); }
    SolverSol search(Params &params);

private:
    void attach();
};
} // namespace easy_solver

namespace exhaustive_solver {
// Enumerates every assignment of the model; same ownership as EasySolver.
class ExhaustiveSolver {
public:
    void *wrapper_ = nullptr;
    Model model_;

    explicit ExhaustiveSolver(const Expr &expr);
    explicit ExhaustiveSolver(Model &&model);
    ExhaustiveSolver(const ExhaustiveSolver &) = delete;
    ExhaustiveSolver &operator=(const ExhaustiveSolver &) = delete;
    ~ExhaustiveSolver() {
        if (wrapper_)
            zolvo_exhaustive_wrapper_destroy(wrapper_);
    }

    uint32_t var_count() const { return zolvo_model_var_count(model_.handle); }
    uint64_t int_var_count() const { return zolvo_model_int_var_count(model_.handle); }
    SolverSol search(Params &params);

private:
    void attach();
};
} // namespace exhaustive_solver

namespace ostra3_solver {
// The events a callback solver reports (the class itself is in ostra3_solver.hpp).
enum class CallbackEvent : int32_t { Start = kEventStart, BestUpdated = kEventBestUpdated, Timer = kEventTimer };
} // namespace ostra3_solver

} // namespace zolvo
