// GurobiSolver set-up, error checks, model files and destruction.
#include "solve/gurobi/gurobi_solver.hpp"

#include <stdexcept>
#include <string>

namespace zolvo {

namespace gurobi {

// The member initialiser compiles model_ from the expression before init_ touches Gurobi. A
// constructor that throws never runs ~GurobiSolver, so init_ frees env_ and grb_ itself on every
// failure path.
GurobiSolver::GurobiSolver(const Expr &expr, bool ilp) : model_(zolvo_model_create(expr.handle)), ilp_(ilp) {
    try {
        init_();
    } catch (...) {
        // Nothing of Gurobi is left at this point (init_ frees it); the
        // members go with the half-built object.
        target_energy_.reset();
        pending_hint_.reset();
        best_.reset();
        throw;
    }
}

void GurobiSolver::init_() {
    // This check comes before any Gurobi call, so nothing needs freeing yet. A model with only
    // native integer variables passes it.
    if (zolvo_model_var_count(model_.handle) == 0 && zolvo_model_int_var_count(model_.handle) == 0)
        throw std::runtime_error("GurobiSolver: expression has no variables");
    const detail::Fns *f = detail::fns();
    // Frees env_ and sets it to null before throwing, so a failed step leaves no Gurobi handle
    // behind on the half-built object.
    auto refuse = [&](const std::string &text) {
        if (env_ != nullptr)
            f->GRBfreeenv(env_);
        env_ = nullptr;
        throw std::runtime_error(text);
    };
    // The message is built from env_ before refuse runs, because the argument is evaluated before
    // the lambda frees the environment.
    if (f->GRBemptyenvinternal(&env_, 13, 0, 1) != 0)
        refuse("GurobiSolver: emptyenv failed: " + detail::error_text(env_));
    // Output is switched off before the environment starts; the return code of this call is not
    // checked.
    f->GRBsetintparam(env_, "OutputFlag", 0);
    if (f->GRBstartenv(env_) != 0)
        refuse("GurobiSolver: startenv failed: " + detail::error_text(env_));
    if (f->GRBnewmodel(env_, &grb_, "zolvo", 0, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) {
        // The text is read from env_ first; refuse frees the environment only after grb_ has been
        // released.
        std::string text = "GurobiSolver: newmodel: " + detail::error_text(env_);
        if (grb_ != nullptr)
            f->GRBfreemodel(grb_);
        grb_ = nullptr;
        refuse(text);
    }
    // If building fails, the model is freed before the environment it was created in, and both
    // handles are set to null before the rethrow.
    try {
        build_gurobi_model_();
    } catch (...) {
        if (grb_ != nullptr)
            f->GRBfreemodel(grb_);
        if (env_ != nullptr)
            f->GRBfreeenv(env_);
        grb_ = nullptr;
        env_ = nullptr;
        throw;
    }
}

// Turns any nonzero Gurobi return code into a runtime_error that carries the operation's name and
// env_'s current message.
void GurobiSolver::grb_check_(int code, const char *what) const {
    if (code != 0)
        throw std::runtime_error(std::string("GurobiSolver: ") + what + ": " + detail::error_text(env_));
}

void GurobiSolver::write(const char *path) {
    // Held across the write: no search starts meanwhile.
    std::lock_guard<std::mutex> lock(grb_mtx_);
    if (searching_)
        throw std::runtime_error("GurobiSolver.write: this solver is searching (write once the search has ended)");
    grb_check_(detail::fns()->GRBwrite(grb_, path), "write");
}

Sol GurobiSolver::best_sol() const {
    std::lock_guard<std::mutex> lock(best_mtx_);
    // Under best_mtx_ the caller gets its own clone of the handle, so the stored best can be
    // replaced meanwhile; with no best, an empty Sol is returned.
    if (best_ && best_->handle != nullptr)
        return Sol(zolvo_sol_clone(best_->handle));
    return Sol();
}

GurobiSolver::~GurobiSolver() {
    // The model is freed before its environment; a null handle is skipped.
    if (grb_ != nullptr || env_ != nullptr) {
        const detail::Fns *f = detail::fns();
        if (grb_ != nullptr)
            f->GRBfreemodel(grb_);
        if (env_ != nullptr)
            f->GRBfreeenv(env_);
    }
}

} // namespace gurobi

} // namespace zolvo
