// Gurobi's callbacks turned into the module's callback protocol: new
// incumbents (BestUpdated), timer events, bounds, hints offered at nodes,
// the progress line and the target-energy stop.  No callback() starts once
// the optimisation is stopping (stopping_at_), but for the incumbent that
// meets the target, which is what stops it.
#include "solve/gurobi/gurobi_solver.hpp"

#include <cmath>
#include <iostream>

namespace zolvo::gurobi {

namespace {

double seconds_between(GurobiSolver::Clock::time_point a, GurobiSolver::Clock::time_point b) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count()) / 1e9;
}

energy_t sol_int_value(const void *sol, uint32_t id) {
    CoreIntOut out;
    zolvo_sol_get_int(sol, id, out.ptr());
    return out.value();
}

} // namespace

// With mtx_ held: delivers one event to callback() and takes up a timer
// request made during it.
void GurobiSolver::run_callback_(int32_t event) {
    timer_set_.store(false, std::memory_order_relaxed);
    event_.store(event, std::memory_order_release);
    callback();
    if (timer_set_.load(std::memory_order_acquire))
        timer_interval_ = timer_request_.load(std::memory_order_relaxed);
}

int GurobiSolver::callback_trampoline_(GRBmodel *model, void *cbdata, int where, void *usrdata) {
    auto *self = static_cast<GurobiSolver *>(usrdata);
    // Nothing may unwind through Gurobi's frames: the first exception is
    // kept, the optimisation is asked to stop, and search() throws it.
    try {
        switch (where) {
        case GRB_CB_MIPSOL:
            self->on_incumbent_(model, cbdata);
            break;
        case GRB_CB_MIPNODE:
            self->on_node_(cbdata);
            break;
        case GRB_CB_POLLING:
        case GRB_CB_MIP:
            if (self->timer_interval_ > 0)
                self->on_poll_(cbdata, where);
            break;
        default:
            break;
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(self->mtx_);
        if (!self->callback_error_)
            self->callback_error_ = std::current_exception();
        self->stop_(model);
    }
    return 0;
}

void GurobiSolver::stop_(GRBmodel *model) {
    stopping_.store(true);
    detail::fns()->GRBterminate(model);
}

void GurobiSolver::on_incumbent_(GRBmodel *model, void *cbdata) {
    const detail::Fns *f = detail::fns();
    std::lock_guard<std::mutex> lock(mtx_);
    if (callback_error_)
        return;
    double b = 0.0;
    if (f->GRBcbget(cbdata, GRB_CB_MIPSOL, GRB_CB_MIPSOL_OBJBND, &b) == 0)
        bound_ = b;
    const Clock::time_point now = Clock::now();
    const double tts = seconds_between(start_, now);
    std::vector<double> values(column_count_(), 0.0);
    f->GRBcbget(cbdata, GRB_CB_MIPSOL, GRB_CB_MIPSOL_SOL, values.data());
    std::optional<Sol> s(Sol(zolvo_sol_create(model_.handle)));
    fill_sol_from_cols_(*s, values.data());
    zolvo_sol_set_tts(s->handle, tts);
    {
        std::lock_guard<std::mutex> best_lock(best_mtx_);
        s.swap(best_);
    }
    s.reset();
    // A met target stops the optimisation before the call, so Gurobi winds
    // down while it runs.
    const bool stopping = stopping_at_(now);
    if (target_energy_ && best_->energy() <= *target_energy_)
        stop_(model);
    if (!stopping)
        run_callback_(kEventBestUpdated);
    if (enable_default_callback_) {
        std::cout << "energy = " << int_to_string(best_->energy()) << ", TTS = " << zolvo_sol_tts(best_->handle)
                  << " sec" << std::endl;
    }
}

void GurobiSolver::on_node_(void *cbdata) {
    const detail::Fns *f = detail::fns();
    std::lock_guard<std::mutex> lock(mtx_);
    double b = 0.0;
    if (f->GRBcbget(cbdata, GRB_CB_MIPNODE, GRB_CB_MIPNODE_OBJBND, &b) == 0)
        bound_ = b;
    std::optional<std::vector<double>> pending;
    {
        std::lock_guard<std::mutex> hint_lock(hint_mtx_);
        pending.swap(pending_hint_);
    }
    if (pending) {
        // Gurobi reads one value per column: columns the hint does not
        // cover (the distance columns) are left for Gurobi to fill.
        std::vector<double> start = std::move(*pending);
        start.resize(column_count_(), GRB_UNDEFINED);
        f->GRBcbsolution(cbdata, start.data(), nullptr);
    }
}

void GurobiSolver::on_poll_(void *cbdata, int where) {
    std::lock_guard<std::mutex> lock(mtx_);
    if (callback_error_)
        return;
    double b = 0.0;
    if (where == GRB_CB_MIP && detail::fns()->GRBcbget(cbdata, GRB_CB_MIP, GRB_CB_MIP_OBJBND, &b) == 0)
        bound_ = b;
    const Clock::time_point now = Clock::now();
    if (stopping_at_(now))
        return;
    // The next call comes a whole interval after this one returned: a
    // callback slower than its interval never runs back to back.
    if (seconds_between(last_timer_, now) >= timer_interval_.load()) {
        run_callback_(kEventTimer);
        last_timer_ = Clock::now();
    }
}

void GurobiSolver::timer(double t) const {
    // The request is stored before the flag, so a callback that sees the
    // flag also sees the request.
    timer_request_.store(t > 0 ? t : 0.0, std::memory_order_relaxed);
    timer_set_.store(true, std::memory_order_release);
}

void GurobiSolver::hint(const Sol &sol) const {
    const void *h = model_.handle;
    std::vector<double> start;
    if (!ilp_) {
        const uint32_t binaries = zolvo_model_var_count(h);
        const uint64_t integers = zolvo_model_int_var_count(h);
        for (uint32_t i = 0; i < binaries; ++i)
            start.push_back(zolvo_sol_get(sol.handle, zolvo_model_var(h, i)) != 0 ? 1.0 : 0.0);
        for (uint64_t j = 0; j < integers; ++j)
            start.push_back(int_to_double(sol_int_value(sol.handle, zolvo_model_int_var_orig(h, j))));
    } else {
        const void *ilp = lin_.ilp_handle.get();
        for (size_t c = 0; c < lin_.col_kind.size(); ++c) {
            if (lin_.col_kind[c] == kIlpColBinary) {
                start.push_back(zolvo_sol_get(sol.handle, zolvo_model_var(h, lin_.col_model_var[c])) != 0 ? 1.0 : 0.0);
                continue;
            }
            const uint64_t bits = zolvo_ilp_col_nbits(ilp, c);
            if (bits == 0) {
                start.push_back(int_to_double(
                    sol_int_value(sol.handle, zolvo_model_int_var_orig(h, lin_.col_model_var[c]))));
                continue;
            }
            double value = lin_.col_lo[c];
            for (uint64_t k = 0; k < bits; ++k) {
                if (zolvo_sol_get(sol.handle, zolvo_model_var(h, zolvo_ilp_col_bit_var(ilp, c, k))) == 0)
                    continue;
                CoreIntOut coeff;
                zolvo_ilp_col_bit_coeff(ilp, c, k, coeff.ptr());
                value += int_to_double(coeff.value());
            }
            start.push_back(value);
        }
    }
    std::lock_guard<std::mutex> hint_lock(hint_mtx_);
    pending_hint_ = std::move(start);
}

} // namespace zolvo::gurobi
