// The integer-linear formulation: the core's conversion of the model read
// into a LinearModel and handed to Gurobi as it is.
#include "solve/gurobi/gurobi_solver.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace zolvo {

namespace detail {

namespace {

// The lambda is passed rather than a finished string, so the text naming column c is only built if
// int_to_double calls it.
double objective_of(const void *h, uint64_t c) {
    CoreIntOut out;
    zolvo_ilp_obj(h, c, out.ptr());
    return int_to_double(out.value(), [c] {
        return "GurobiSolver: the objective coefficient of integer-linear column " + std::to_string(c);
    });
}

} // namespace

LinearModel ilp_model(const Model &model, const char *who) {
    void *raw = zolvo_model_ilp_build(model.handle);
    // A null handle means the core refused the conversion; its own reason is used when it gives
    // one, and a fixed text otherwise.
    if (raw == nullptr) {
        const char *reason = zolvo_ilp_last_error();
        throw std::runtime_error(std::string(who) + ": " + (reason != nullptr ? reason : "integer-linear conversion failed"));
    }
    LinearModel lin;
    // The handle is owned right after the null check, so any throw below (a bound past 2**53, a
    // value int_to_double rejects) still releases it; copies of the LinearModel share it with
    // ilp_fill_sol.
    lin.ilp_handle = std::shared_ptr<void>(raw, [](void *h) { zolvo_ilp_destroy(h); });
    const void *h = raw;
    const uint64_t n = zolvo_ilp_ncols(h);
    // Every column pushes one entry into each per-column vector in the same order, so index c
    // means column c in all of them.
    for (uint64_t c = 0; c < n; ++c) {
        lin.col_kind.push_back(zolvo_ilp_col_kind(h, c));
        CoreIntOut lo, hi;
        zolvo_ilp_col_bounds(h, c, lo.ptr(), hi.ptr());
        // Only non-binary columns go through the 2**53 bound check.
        if (lin.col_kind.back() != kIlpColBinary)
            mip_check_int_bounds(lo.value(), hi.value(), who);
        lin.col_lo.push_back(int_to_double(lo.value()));
        lin.col_hi.push_back(int_to_double(hi.value()));
        lin.col_model_var.push_back(zolvo_ilp_col_model_var(h, c));
        lin.obj.push_back(objective_of(h, c));
    }
    CoreIntOut constant;
    zolvo_ilp_obj_constant(h, constant.ptr());
    lin.obj_constant = int_to_double(constant.value(), [] { return std::string("GurobiSolver: the constant"); });
    const uint64_t m = zolvo_ilp_nrows(h);
    for (uint64_t r = 0; r < m; ++r) {
        LinearRow row;
        const uint64_t k = zolvo_ilp_row_nnz(h, r);
        for (uint64_t j = 0; j < k; ++j) {
            row.cols.push_back(static_cast<int32_t>(zolvo_ilp_row_col(h, r, j)));
            CoreIntOut v;
            zolvo_ilp_row_coeff(h, r, j, v.ptr());
            row.coeffs.push_back(int_to_double(v.value(), [r] {
                return "GurobiSolver: a coefficient of integer-linear row " + std::to_string(r);
            }));
        }
        CoreIntOut lo, hi;
        int32_t lo_open = 0, hi_open = 0;
        // A side flagged open is skipped below and keeps LinearRow's infinite default; for
        // example, a row with only hi open becomes lo <= sum.
        zolvo_ilp_row_bounds(h, r, lo.ptr(), hi.ptr(), &lo_open, &hi_open);
        const auto bound_what = [r] { return "GurobiSolver: a bound of integer-linear row " + std::to_string(r); };
        if (!lo_open)
            row.lo = int_to_double(lo.value(), bound_what);
        if (!hi_open)
            row.hi = int_to_double(hi.value(), bound_what);
        lin.rows.push_back(std::move(row));
    }
    return lin;
}

} // namespace detail

namespace gurobi {

// Gurobi's column c is column c of lin_, which fill_sol_from_cols_ relies on when it decodes X
// through ilp_fill_sol.
void GurobiSolver::build_gurobi_ilp_() {
    const detail::Fns *f = detail::fns();
    lin_ = zolvo::detail::ilp_model(model_, "GurobiSolver");
    const size_t n = lin_.obj.size();
    std::vector<char> types(n);
    std::vector<std::string> names(n);
    for (size_t c = 0; c < n; ++c) {
        // Non-binary columns become integer columns with generated names; binary columns take the
        // text of their model variable, and a missing text is an error.
        if (lin_.col_kind[c] != kIlpColBinary) {
            types[c] = 'I';
            names[c] = "zolvo_int_" + std::to_string(c);
        } else {
            types[c] = 'B';
            const char *text = zolvo_var_str(zolvo_model_var(model_.handle, lin_.col_model_var[c]));
            if (text == nullptr)
                throw std::runtime_error("GurobiSolver: a model variable has no name");
            names[c] = text;
        }
    }
    // The pointers point into names, which must stay unchanged until GRBaddvars has returned; the
    // call takes char**, not const strings.
    std::vector<char *> name_ptrs;
    for (auto &s : names)
        name_ptrs.push_back(s.data());
    // No objective or coefficients are passed here; the objective is set below as the Obj array
    // once the columns are committed.
    grb_check_(f->GRBaddvars(grb_, static_cast<int>(n), 0, nullptr, nullptr, nullptr, nullptr, lin_.col_lo.data(),
                             lin_.col_hi.data(), types.data(), name_ptrs.data()),
               "addvars(ilp)");
    grb_check_(f->GRBupdatemodel(grb_), "updatemodel(addvars ilp)");
    grb_check_(f->GRBsetdblattrarray(grb_, "Obj", 0, static_cast<int>(n), lin_.obj.data()), "setdblattrarray(Obj ilp)");
    grb_check_(f->GRBsetdblattr(grb_, "ObjCon", lin_.obj_constant), "setdblattr(ObjCon ilp)");
    // ModelSense 1 asks Gurobi to minimise.
    grb_check_(f->GRBsetintattr(grb_, "ModelSense", 1), "setintattr(ModelSense ilp)");
    // This is false for both infinities and for NaN, so an open side is never sent as a bound.
    auto finite = [](double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); };
    for (size_t r = 0; r < lin_.rows.size(); ++r) {
        const zolvo::detail::LinearRow &row = lin_.rows[r];
        // The copies give GRBaddconstr the int and non-const double arrays it takes.
        std::vector<int> cols(row.cols.begin(), row.cols.end());
        std::vector<double> coeffs(row.coeffs);
        const int k = static_cast<int>(cols.size());
        const std::string base = "zolvo_row_" + std::to_string(r);
        // Equal finite sides make one equality row; for example, lo = hi = 3 gives zolvo_row_r =
        // 3.
        if (finite(row.lo) && finite(row.hi) && row.lo == row.hi) {
            grb_check_(f->GRBaddconstr(grb_, k, cols.data(), coeffs.data(), '=', row.lo, base.c_str()),
                       "addconstr(ilp ==)");
            continue;
        }
        // Otherwise each finite side is its own row: lo 1, hi 4 give zolvo_row_r_u (<= 4) and
        // zolvo_row_r_l (>= 1), and a row open on both sides adds nothing.
        if (finite(row.hi))
            grb_check_(f->GRBaddconstr(grb_, k, cols.data(), coeffs.data(), '<', row.hi, (base + "_u").c_str()),
                       "addconstr(ilp <=)");
        if (finite(row.lo))
            grb_check_(f->GRBaddconstr(grb_, k, cols.data(), coeffs.data(), '>', row.lo, (base + "_l").c_str()),
                       "addconstr(ilp >=)");
    }
    grb_check_(f->GRBupdatemodel(grb_), "updatemodel(ilp rows)");
}

} // namespace gurobi

} // namespace zolvo
