// One optimisation: parameters, the Start event, GRBoptimize, and the
// best solution, the pool and the run information read back.
#include "solve/gurobi/gurobi_solver.hpp"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include "solve/interrupt.hpp"
#include "zolvo/param_text.hpp"
#include "zolvo/search_claim.hpp"
#include "zolvo/watch_poll.hpp"

namespace zolvo::gurobi {

namespace {

double seconds_since(GurobiSolver::Clock::time_point t) {
    return static_cast<double>(
               std::chrono::duration_cast<std::chrono::nanoseconds>(GurobiSolver::Clock::now() - t).count()) /
           1e9;
}

std::string fixed_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

std::string status_name(int code) {
    static const char *const kNames[] = {"LOADED",          "OPTIMAL",    "INFEASIBLE",     "INF_OR_UNBD",
                                         "UNBOUNDED",       "CUTOFF",     "ITERATION_LIMIT", "NODE_LIMIT",
                                         "TIME_LIMIT",      "SOLUTION_LIMIT", "INTERRUPTED", "NUMERIC",
                                         "SUBOPTIMAL",      "INPROGRESS", "USER_OBJ_LIMIT"};
    if (code >= 1 && code <= 15)
        return kNames[code - 1];
    return "STATUS_" + std::to_string(code);
}

std::string core_text(const char *key) {
    const char *text = zolvo_const_str(key);
    if (text == nullptr)
        throw std::runtime_error(std::string("GurobiSolver: no run information for '") + key + "'");
    return text;
}

// The exact energy of a filled solution, computed by the core from its
// values (a double objective loses digits past 2^53) and stored in it.
void store_exact_energy(Sol &sol) {
    CoreIntOut energy;
    zolvo_sol_compute_energy(sol.handle, energy.ptr());
}

// The module's own parameters are read as the built-in solvers read theirs
// (zolvo/param_text.hpp); text that spells no number is a ValueError naming
// the key and the text.  What a number means (a negative time limit, a pool
// of 0) is the table's or Gurobi's to say.
constexpr const char *kWho = "GurobiSolver";

// A time limit past this many seconds (a century) is no deadline.
constexpr double kFarSeconds = 100 * 365.25 * 86400;

// Seconds of either sign: a negative time limit is Gurobi's to refuse, and
// a Timer interval of 0 or less asks for no Timer events (the built-in
// solvers refuse negative seconds instead).
double signed_seconds_param(const char *key, const char *text) {
    return param_text::read_seconds(kWho, key, text, false);
}

int int_param(const char *key, const char *text) {
    const auto v = param_text::read_integer<int>(text);
    if (!v)
        param_text::refuse_param(kWho, key, text, "an integer");
    return *v;
}

} // namespace

uint64_t GurobiSolver::column_count_() const {
    if (ilp_)
        return lin_.obj.size();
    return zolvo_model_var_count(model_.handle) + zolvo_model_int_var_count(model_.handle) + pen_aux_count_;
}

void GurobiSolver::fill_sol_from_cols_(Sol &sol, const double *x) const {
    if (ilp_) {
        zolvo::detail::ilp_fill_sol(lin_, [x](uint64_t i) { return x[i]; }, model_, sol);
    } else {
        const void *h = model_.handle;
        const uint32_t binaries = zolvo_model_var_count(h);
        const uint64_t integers = zolvo_model_int_var_count(h);
        for (uint32_t i = 0; i < binaries; ++i)
            zolvo_sol_set(sol.handle, zolvo_model_var(h, i), x[i] > 0.5 ? 1 : 0);
        for (uint64_t j = 0; j < integers; ++j)
            zolvo_sol_set_int(sol.handle, zolvo_model_int_var_orig(h, j),
                              CoreIntIn(energy_t(std::llround(x[binaries + j]))).get());
    }
    store_exact_energy(sol);
}

void GurobiSolver::apply_params_(const Params &params) {
    const detail::Fns *f = detail::fns();
    GRBenv *env = f->GRBgetenv(grb_);
    for (uint64_t i = 0; i < params.items.count; ++i) {
        const char *key = params.items.items[i].key;
        const char *value = params.items.items[i].value;
        int code = 0;
        if (std::strcmp(key, "time_limit") == 0) {
            code = f->GRBsetdblparam(env, "TimeLimit", signed_seconds_param(key, value));
        } else if (std::strcmp(key, "target_energy") == 0) {
            target_energy_ = param_text::read_target_param<energy_t>(kWho, key, value);
        } else if (std::strcmp(key, "thread_count") == 0) {
            code = f->GRBsetintparam(env, "Threads", int_param(key, value));
        } else if (std::strcmp(key, "topk_sols") == 0) {
            const int n = int_param(key, value);
            if (n > 0) { // a pool of n <= 0 asks for nothing
                code = f->GRBsetintparam(env, "PoolSearchMode", 2);
                if (code == 0)
                    code = f->GRBsetintparam(env, "PoolSolutions", n);
            }
        } else if (std::strcmp(key, "callback_timer_interval") == 0) {
            const double interval = signed_seconds_param(key, value);
            timer_interval_ = interval > 0 ? interval : 0.0;
        } else if (std::strcmp(key, "enable_default_callback") == 0) {
            // On for "1" and "true" only: "True", the text of Python's True,
            // and every other text leave it off, where the built-in solvers
            // also take "True" (zolvo/param_text.hpp names the difference).
            enable_default_callback_ = std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0;
        } else if (*key == '\0') {
            // No Gurobi parameter has an empty name; refused here as Gurobi
            // refuses other unknown names, whatever its own lookup makes of it.
            throw std::runtime_error(std::string("GurobiSolver: parameter ''=") + value +
                                     " rejected: Unknown parameter ''");
        } else {
            code = f->GRBsetparam(env, key, value);
        }
        if (code != 0)
            throw std::runtime_error(std::string("GurobiSolver: parameter '") + key + "'=" + value +
                                     " rejected: " + detail::error_text(env));
    }
}

void GurobiSolver::reset_search_state_() {
    std::optional<Sol> previous;
    {
        std::lock_guard<std::mutex> lock(best_mtx_);
        previous.swap(best_);
    }
    {
        std::lock_guard<std::mutex> lock(hint_mtx_);
        pending_hint_.reset();
    }
    event_ = kEventStart;
    timer_set_ = false;
    timer_request_ = -1.0;
    timer_interval_ = 0.0;
    target_energy_.reset();
    enable_default_callback_ = false;
    bound_ = -std::numeric_limits<double>::infinity();
    callback_error_ = nullptr;
    stopping_ = false;
    deadline_.reset();
    start_ = last_timer_ = Clock::now();
}

// The moment Gurobi's time limit ends the optimisation about to start, as
// Gurobi holds the limit (whichever key set it); a limit beyond a century,
// Gurobi's infinity among them, or one that cannot be read is none.
void GurobiSolver::set_deadline_() {
    double limit = 0.0;
    const detail::Fns *f = detail::fns();
    if (f->GRBgetdblparam(f->GRBgetenv(grb_), "TimeLimit", &limit) != 0 || !(limit < kFarSeconds))
        return;
    deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
}

// GRBoptimize; under an InterruptScope it runs on a thread of its own while
// this thread asks the interrupt check every period (zolvo/watch_poll.hpp;
// Gurobi never calls back on this thread); a raised handler stops the
// optimisation with GRBterminate.
int GurobiSolver::optimize_() {
    const detail::Fns *f = detail::fns();
    if (!interrupt_check_active())
        return f->GRBoptimize(grb_);
    std::mutex done_mtx;
    std::condition_variable done_cv;
    bool done = false;
    int code = 0;
    std::thread worker([&] {
        const int c = f->GRBoptimize(grb_);
        std::lock_guard<std::mutex> lock(done_mtx);
        code = c;
        done = true;
        done_cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(done_mtx);
    wait_polling(lock, done_cv, [&] { return done; }, [&] {
        if (!interrupt_raised())
            return false;
        stop_(grb_);
        return true;
    });
    lock.unlock();
    worker.join();
    return code;
}

SolverSol GurobiSolver::search(Params &params) {
    const detail::Fns *f = detail::fns();
    // A write() holds grb_mtx_ for its length: none overlaps the claim.
    const SearchClaim claim(searching_, "GurobiSolver.search", &grb_mtx_);
    {
        std::lock_guard<std::mutex> lock(mtx_);
        reset_search_state_();
    }
    GRBenv *env = f->GRBgetenv(grb_);
    f->GRBresetparams(env);
    f->GRBsetintparam(env, "OutputFlag", 0);
    apply_params_(params);
    {
        std::lock_guard<std::mutex> lock(mtx_);
        run_callback_(kEventStart);
    }
    grb_check_(f->GRBsetcallbackfunc(grb_, &GurobiSolver::callback_trampoline_, this), "setcallbackfunc");
    set_deadline_();
    const int code = optimize_();
    const double elapsed = seconds_since(start_);
    // An exception from callback() stopped the optimisation; it leaves
    // here, outside Gurobi's frames.
    if (callback_error_) {
        std::exception_ptr error = callback_error_;
        callback_error_ = nullptr;
        std::rethrow_exception(error);
    }
    if (code != 0)
        throw std::runtime_error("GurobiSolver: optimize failed: " + detail::error_text(env_));
    int status = 0, count = 0;
    f->GRBgetintattr(grb_, "Status", &status);
    f->GRBgetintattr(grb_, "SolCount", &count);

    SolverSol out;
    out.handle = zolvo_sol_create(model_.handle);
    if (count < 1) {
        zolvo_sol_set_tts(out.handle, elapsed);
    } else {
        const uint64_t columns = column_count_();
        std::vector<double> values(columns, 0.0);
        grb_check_(f->GRBgetdblattrarray(grb_, "X", 0, static_cast<int>(columns), values.data()),
                   "getdblattrarray(X)");
        fill_sol_from_cols_(out, values.data());
        // Only the searching threads write best_: reading it here needs no lock.
        const double best_tts = best_ && best_->handle ? zolvo_sol_tts(best_->handle) : 0.0;
        zolvo_sol_set_tts(out.handle, best_tts > 0 ? best_tts : elapsed);
        for (int i = 1; i < count; ++i) {
            f->GRBsetintparam(f->GRBgetenv(grb_), "SolutionNumber", i);
            if (f->GRBgetdblattrarray(grb_, "Xn", 0, static_cast<int>(columns), values.data()) != 0)
                continue;
            Sol sol(zolvo_sol_create(model_.handle));
            fill_sol_from_cols_(sol, values.data());
            zolvo_sol_set_tts(sol.handle, elapsed);
            out.sols.push_back(std::move(sol));
        }
    }
    info_(out, status, count, elapsed);
    return out;
}

void GurobiSolver::info_(SolverSol &out, int status, int count, double elapsed) const {
    const detail::Fns *f = detail::fns();
    KeyValueVector &info = out.info;
    info.set("os", core_text("os").c_str());
    info.set("cpu", core_text("cpu_info").c_str());
    info.set("gpu", core_text("gpu").c_str());
    info.set("ram", core_text("total_ram").c_str());
    info.set("hostname", core_text("hostname").c_str());
    info.set("version", core_text("version").c_str());
    info.set("run_time", fixed_text(elapsed).c_str());
    info.set("solver", "GurobiSolver");
    int major = 0, minor = 0, technical = 0;
    f->GRBversion(&major, &minor, &technical);
    info.set("gurobi_version",
             (std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(technical)).c_str());
    info.set("status", status_name(status).c_str());
    info.set("var_count", std::to_string(zolvo_model_var_count(model_.handle)).c_str());
    uint64_t terms = 0;
    const uint32_t degree = zolvo_model_max_degree(model_.handle);
    for (uint32_t d = 1; d <= degree; ++d)
        terms += zolvo_model_term_count(model_.handle, d);
    info.set("term_count", std::to_string(terms).c_str());
    info.set("solution_count", std::to_string(count).c_str());
    double v = 0.0;
    if (f->GRBgetdblattr(grb_, "ObjBound", &v) == 0)
        info.set("bound", fixed_text(v).c_str());
    if (f->GRBgetdblattr(grb_, "MIPGap", &v) == 0)
        info.set("mip_gap", fixed_text(v).c_str());
    if (f->GRBgetdblattr(grb_, "NodeCount", &v) == 0)
        info.set("node_count", std::to_string(static_cast<long long>(v)).c_str());
    if (f->GRBgetdblattr(grb_, "IterCount", &v) == 0)
        info.set("iter_count", std::to_string(static_cast<long long>(v)).c_str());
}

} // namespace zolvo::gurobi
