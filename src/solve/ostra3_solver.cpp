// The callback solver's native members: construction, the search, and the
// trampoline through which the core reports events.
#include "solve/ostra3_solver.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "core_access/handle_checks.hpp"

namespace zolvo::ostra3_solver {

Ostra3Solver::Ostra3Solver(Model &&model, int32_t gpu) : model_(std::move(model)) {
    nb_model_handle(model_, "Ostra3Solver");
    attach(gpu);
}

Ostra3Solver::Ostra3Solver(const Expr &expr, int32_t gpu) : Ostra3Solver(Model(zolvo_model_create(expr.handle)), gpu) {}

void Ostra3Solver::attach(int32_t gpu) {
    if (zolvo_model_var_count(model_.handle) == 0 && zolvo_model_int_var_count(model_.handle) == 0)
        throw std::runtime_error("Ostra3Solver: expression has no variables");
    wrapper_ = zolvo_ostra3_wrapper_create(model_.handle, gpu);
    zolvo_ostra3_wrapper_set_callback(wrapper_, &Ostra3Solver::callback_trampoline_, this);
}

Ostra3Solver::~Ostra3Solver() {
    if (wrapper_)
        zolvo_ostra3_wrapper_destroy(wrapper_);
}

Sol Ostra3Solver::best_sol() const {
    std::lock_guard<std::mutex> lock(best_mtx_);
    if (!best_ || best_->handle == nullptr)
        return Sol();
    return Sol(zolvo_sol_clone(best_->handle));
}

void Ostra3Solver::timer(double t) const {
    // The request is stored before the flag, so a trampoline that sees the
    // flag also sees the request.
    timer_request_.store(t > 0 ? t : 0.0, std::memory_order_relaxed);
    timer_set_.store(true, std::memory_order_release);
}

void Ostra3Solver::hint(const Sol &sol) const { zolvo_ostra3_wrapper_hint(wrapper_, sol.handle); }

void Ostra3Solver::terminate() const { zolvo_ostra3_wrapper_terminate(wrapper_); }

// One search at a time: the core refuses a second one (from another thread
// or from inside a callback) before it touches anything.
SolverSol Ostra3Solver::search(Params &params) {
    static constexpr detail::HintedSearch kEntry{"Ostra3Solver", zolvo_ostra3_wrapper_search,
                                                 zolvo_ostra3_wrapper_search_int};
    return detail::copy_solver_result(detail::run_hinted_search(kEntry, wrapper_, model_, params), model_.handle);
}

double Ostra3Solver::callback_trampoline_(void *user, void *sol, int32_t event) {
    auto *self = static_cast<Ostra3Solver *>(user);
    Sol incoming(sol); // ours from here on, also when locking fails
    std::lock_guard<std::mutex> lock(self->mtx_);
    std::optional<Sol> previous;
    {
        std::lock_guard<std::mutex> best_lock(self->best_mtx_);
        previous.swap(self->best_);
        self->best_.emplace(std::move(incoming));
    }
    previous.reset();
    self->event_.store(event, std::memory_order_release);
    self->timer_set_.store(false, std::memory_order_relaxed);
    // An exception leaves here towards the core, which stops the search and
    // rethrows it from search(); best_ keeps this event's solution until the
    // next callback or the destructor.
    self->callback();
    {
        std::lock_guard<std::mutex> best_lock(self->best_mtx_);
        previous.swap(self->best_);
    }
    previous.reset();
    return self->timer_set_.load(std::memory_order_acquire) ? self->timer_request_.load(std::memory_order_relaxed)
                                                            : kTimerNoRequest;
}

} // namespace zolvo::ostra3_solver
