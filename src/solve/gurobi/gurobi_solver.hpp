// The Gurobi backend: a solver that formulates a model as a mixed-integer
// program for Gurobi's C library, loaded at run time, and searches it with
// callbacks and hints.
//
// Column layout of the native formulation (searches, callbacks and hints
// read it back): binary variables in model order, then native integer
// variables, then one continuous distance column per abs/relu penalty.  The
// integer-linear formulation uses the core's own column order instead.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core_access/handles.hpp"
#include "grb/grb_api.h"

namespace zolvo {

namespace detail {

// One row of the integer-linear image: lo <= sum coeffs[k] * x[cols[k]] <= hi,
// an infinite side meaning no bound.
struct LinearRow {
    std::vector<int32_t> cols;
    std::vector<double> coeffs;
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
};

// The core's integer-linear conversion of a model, read into plain vectors
// (one entry per column in the core's order); the core's handle is shared
// and released with zolvo_ilp_destroy when its last holder goes.
struct LinearModel {
    std::vector<double> obj;
    double obj_constant = 0.0;
    std::vector<LinearRow> rows;
    std::vector<int32_t> col_kind;
    std::vector<double> col_lo, col_hi;
    std::vector<uint32_t> col_model_var;
    std::shared_ptr<void> ilp_handle;
};

// Reads the core's conversion of `model`; `who` prefixes the error text.
LinearModel ilp_model(const Model &model, const char *who);

// Sets `sol` from one value per column of `lin`.
template <class ValueOf>
void ilp_fill_sol(const LinearModel &lin, ValueOf value_of, const Model &model, Sol &sol);

// Refuses terms of degree three or more that are not free-form penalty
// terms (which the formulation enforces as rows instead).
void mip_check_degree(const Model &model, const char *who);

// Refuses an integer variable with a bound beyond 2**53 in magnitude:
// Gurobi holds every value as a double, which past 2**53 skips integers, so
// the value it reports could not be read back as the one it optimised.
void mip_check_int_bounds(const energy_t &lo, const energy_t &hi, const char *who);

} // namespace detail

namespace gurobi {

namespace detail {

// The Gurobi functions the backend uses, in the order they are resolved.
struct Fns {
    decltype(&::GRBemptyenvinternal) GRBemptyenvinternal;
    decltype(&::GRBstartenv) GRBstartenv;
    decltype(&::GRBfreeenv) GRBfreeenv;
    decltype(&::GRBgetenv) GRBgetenv;
    decltype(&::GRBgeterrormsg) GRBgeterrormsg;
    decltype(&::GRBversion) GRBversion;
    decltype(&::GRBnewmodel) GRBnewmodel;
    decltype(&::GRBfreemodel) GRBfreemodel;
    decltype(&::GRBupdatemodel) GRBupdatemodel;
    decltype(&::GRBwrite) GRBwrite;
    decltype(&::GRBaddvars) GRBaddvars;
    decltype(&::GRBaddqpterms) GRBaddqpterms;
    decltype(&::GRBaddconstr) GRBaddconstr;
    decltype(&::GRBgetintattr) GRBgetintattr;
    decltype(&::GRBsetintattr) GRBsetintattr;
    decltype(&::GRBgetdblattr) GRBgetdblattr;
    decltype(&::GRBsetdblattr) GRBsetdblattr;
    decltype(&::GRBgetdblattrelement) GRBgetdblattrelement;
    decltype(&::GRBgetdblattrarray) GRBgetdblattrarray;
    decltype(&::GRBsetdblattrarray) GRBsetdblattrarray;
    decltype(&::GRBsetparam) GRBsetparam;
    decltype(&::GRBsetintparam) GRBsetintparam;
    decltype(&::GRBsetdblparam) GRBsetdblparam;
    decltype(&::GRBgetdblparam) GRBgetdblparam;
    decltype(&::GRBresetparams) GRBresetparams;
    decltype(&::GRBoptimize) GRBoptimize;
    decltype(&::GRBsetcallbackfunc) GRBsetcallbackfunc;
    decltype(&::GRBcbget) GRBcbget;
    decltype(&::GRBcbsolution) GRBcbsolution;
    decltype(&::GRBterminate) GRBterminate;
};

// The loaded functions; opens libgurobi130.so on the first successful call
// (a failed attempt is retried by the next call) and keeps it open.
const Fns *fns();

// Gurobi's error text of an environment, never null ("" for none).
std::string error_text(GRBenv *env);

// One abs/relu penalty of the native formulation: its constraint, weight,
// exponent (1 linear, 2 quadratic) and the bound of its distance column.
struct PenRow {
    int64_t cons_index;
    double weight;
    int32_t kind;
    double aux_ub;
};

} // namespace detail

// Threads.  One search at a time per solver (searching_; a second one is
// refused before it touches anything).  Gurobi calls the trampoline from
// its own threads; mtx_ serialises those calls, so one callback() runs at a
// time.  Lock order: mtx_, then the interpreter lock (taken by a Python
// override).  The members callable while a search runs (event, best_sol,
// bound, timer, hint, from callback() or another thread) never take mtx_:
// best_ and pending_hint_ sit behind locks held only for a swap or a copy,
// never while Python runs or another lock is awaited; the rest are atomics.
// grb_mtx_ keeps write() and the start of a search apart.
class GurobiSolver {
public:
    using Clock = std::chrono::steady_clock;

    Model model_;
    bool ilp_ = false;
    uint64_t pen_aux_count_ = 0;
    zolvo::detail::LinearModel lin_;
    GRBenv *env_ = nullptr;
    GRBmodel *grb_ = nullptr;
    std::optional<Sol> best_; // written by the searching threads under best_mtx_
    std::atomic<int32_t> event_{kEventStart};
    mutable std::atomic<double> timer_request_{-1.0};
    mutable std::atomic<bool> timer_set_{false};
    mutable std::mutex mtx_;
    mutable std::mutex best_mtx_;
    mutable std::mutex hint_mtx_;
    std::mutex grb_mtx_;
    std::atomic<bool> searching_{false}; // set under grb_mtx_ (zolvo/search_claim.hpp)
    mutable std::optional<std::vector<double>> pending_hint_;
    std::atomic<double> timer_interval_{0.0};
    Clock::time_point start_{};
    Clock::time_point last_timer_{};
    std::optional<energy_t> target_energy_;
    bool enable_default_callback_ = false;
    std::atomic<double> bound_{-std::numeric_limits<double>::infinity()};
    // The first exception that left callback() during an optimisation; it
    // is thrown again once GRBoptimize has returned.
    std::exception_ptr callback_error_;
    // Whether the optimisation was asked to stop (a met target, Ctrl-C, an
    // exception of callback()), and the moment its time limit ends it (none:
    // no limit): from either on, no callback() starts, so a stop waits for
    // the call that runs at most while Gurobi winds down.
    std::atomic<bool> stopping_{false};
    std::optional<Clock::time_point> deadline_;

    explicit GurobiSolver(const Expr &expr, bool ilp = false);
    GurobiSolver(const GurobiSolver &) = delete;
    GurobiSolver &operator=(const GurobiSolver &) = delete;
    virtual ~GurobiSolver();
    virtual void callback() const {}

    uint32_t var_count() const { return zolvo_model_var_count(model_.handle); }
    int32_t event() const { return event_.load(std::memory_order_acquire); }
    Sol best_sol() const;
    double bound() const { return bound_.load(std::memory_order_relaxed); }
    void timer(double t) const;
    void hint(const Sol &sol) const;
    void write(const char *path);
    SolverSol search(Params &params);

    static int callback_trampoline_(GRBmodel *model, void *cbdata, int where, void *usrdata);

private:
    void init_();
    void reset_search_state_();
    int optimize_();
    void grb_check_(int code, const char *what) const;
    void build_gurobi_model_();
    void build_gurobi_ilp_();
    void add_native_rows_(std::vector<detail::PenRow> &pens);
    void add_penalty_columns_(const std::vector<detail::PenRow> &pens);
    void add_remainder_rows_();
    void apply_params_(const Params &params);
    void fill_sol_from_cols_(Sol &sol, const double *x) const;
    void on_incumbent_(GRBmodel *model, void *cbdata);
    void on_node_(void *cbdata);
    void on_poll_(void *cbdata, int where);
    void run_callback_(int32_t event);
    void stop_(GRBmodel *model);
    bool stopping_at_(Clock::time_point now) const { return stopping_.load() || (deadline_ && now >= *deadline_); }
    void set_deadline_();
    uint64_t column_count_() const;
    void info_(SolverSol &out, int status, int count, double elapsed) const;
};

} // namespace gurobi

} // namespace zolvo

namespace zolvo::detail {

template <class ValueOf>
void ilp_fill_sol(const LinearModel &lin, ValueOf value_of, const Model &model, Sol &sol) {
    const void *h = lin.ilp_handle.get();
    for (size_t i = 0; i < lin.col_kind.size(); ++i) {
        const double v = value_of(i);
        if (lin.col_kind[i] == kIlpColBinary) {
            zolvo_sol_set(sol.handle, zolvo_model_var(model.handle, lin.col_model_var[i]), v > 0.5 ? 1 : 0);
            continue;
        }
        const uint64_t bits = zolvo_ilp_col_nbits(h, i);
        const energy_t value(static_cast<long long>(std::llround(v)));
        if (bits == 0) {
            zolvo_sol_set_int(sol.handle, zolvo_model_int_var_orig(model.handle, lin.col_model_var[i]),
                              CoreIntIn(value).get());
            continue;
        }
        std::vector<uint8_t> decoded(bits, 0);
        zolvo_ilp_col_decode(h, i, CoreIntIn(value).get(), decoded.data());
        for (uint64_t k = 0; k < bits; ++k)
            zolvo_sol_set(sol.handle, zolvo_model_var(model.handle, zolvo_ilp_col_bit_var(h, i, k)),
                          decoded[k] != 0 ? 1 : 0);
    }
}

} // namespace zolvo::detail
