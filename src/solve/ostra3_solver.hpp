// The callback solver: owns a model and the core solver built on it, and
// turns the core's calls during a search into calls of the virtual
// callback(), which Python subclasses override.
//
// Threads.  The core calls callback_trampoline_ from its worker threads
// while search() runs; mtx_ serialises those calls, so at most one
// callback() of a solver runs at a time.  Lock order: mtx_, then the
// interpreter lock (taken only by the trampoline of a Python override).
// The members meant for use inside callback() (event, best_sol, timer,
// hint, terminate) never take mtx_; they are also safe from other threads:
// best_ sits behind best_mtx_, which is held only for a swap or a copy and
// never while Python code runs or while waiting for another lock, and the
// other fields are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core_access/handles.hpp"
#include "solve/solver_types.hpp"

namespace zolvo::ostra3_solver {

class Ostra3Solver {
public:
    void *wrapper_ = nullptr;
    Model model_;
    std::optional<Sol> best_; // the solution of the running callback
    std::atomic<int32_t> event_{kEventStart};
    mutable std::atomic<double> timer_request_{-1.0};
    mutable std::atomic<bool> timer_set_{false};
    std::mutex mtx_;
    mutable std::mutex best_mtx_;

    // Takes the model's handle over; the source is left empty, also when the
    // construction then fails.
    Ostra3Solver(Model &&model, int32_t gpu);
    Ostra3Solver(const Expr &expr, int32_t gpu);
    Ostra3Solver(const Ostra3Solver &) = delete;
    Ostra3Solver &operator=(const Ostra3Solver &) = delete;
    // The core solver goes first: no callback can reach a half-destroyed object.
    virtual ~Ostra3Solver();

    // Called for every event of a search; does nothing unless overridden.
    virtual void callback() const {}

    uint32_t var_count() const { return zolvo_model_var_count(model_.handle); }
    uint64_t int_var_count() const { return zolvo_model_int_var_count(model_.handle); }
    int32_t event() const { return event_.load(std::memory_order_acquire); }
    // A copy of the running callback's solution; an empty Sol outside a callback.
    Sol best_sol() const;
    // Asks for Timer events every t seconds (t <= 0 or NaN: none) once the
    // running callback returns.
    void timer(double t) const;
    // A start point for the next round of the running (or the next) search;
    // the solution is copied at once.
    void hint(const Sol &sol) const;
    // Stops a running search; callable from the callback and from any thread.
    void terminate() const;

    // One search; refused while another search of this solver runs.
    SolverSol search(Params &params);

    static double callback_trampoline_(void *user, void *sol, int32_t event);

private:
    void attach(int32_t gpu);
};

} // namespace zolvo::ostra3_solver
