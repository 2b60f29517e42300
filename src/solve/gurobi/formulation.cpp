// The native formulation: binary and integer columns, a linear-plus-
// quadratic objective, native constraints as hard rows, abs/relu penalties
// as distance columns, free-form penalty terms as rows that forbid them.
#include "solve/gurobi/gurobi_solver.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "solve/model_views.hpp"

namespace zolvo {

namespace {

[[noreturn]] void degree_error(const char *who, uint32_t degree) {
    throw std::runtime_error(std::string(who) + ": max_degree=" + std::to_string(degree) +
                             " is not supported. MIP wrappers handle QUBO (degree<=2); reduce the HUBO to QUBO first.");
}

std::string var_name(uint32_t identifier) {
    const char *text = zolvo_var_str(identifier);
    if (text == nullptr)
        throw std::runtime_error("GurobiSolver: a model variable has no name");
    return text;
}

// The linear and quadratic objective, with negated literals (~x = 1 - x)
// multiplied out so that every entry names a column.
struct Objective {
    std::vector<double> linear;
    double constant = 0.0;
    std::vector<int> qrow, qcol;
    std::vector<double> qval;

    void add_quadratic(int a, int b, double v) {
        qrow.push_back(a);
        qcol.push_back(b);
        qval.push_back(v);
    }
};

// Calls visit(ids, coeff) for every term of degree d of the model: ids
// points at the term's d identifiers, coeff is its coefficient item.
template <class Visit> void for_each_term(const void *h, uint32_t d, Visit &&visit) {
    const uint64_t n = zolvo_model_term_count(h, d);
    const uint32_t *ids = zolvo_model_term_vars(h, d);
    const zolvo_coeff_item_t *coeffs = zolvo_model_coeff_array(h, d);
    for (uint64_t k = 0; k < n; ++k)
        visit(ids + k * d, coeffs[k]);
}

} // namespace

namespace detail {

void mip_check_degree(const Model &model, const char *who) {
    const void *h = model.handle;
    const uint32_t degree = zolvo_model_max_degree(h);
    if (degree <= 2)
        return;
    if (zolvo_model_has_remainder(h) == 0)
        degree_error(who, degree);
    const Model::PenaltyRemainderView rem = model.penalty_remainder();
    std::set<std::vector<uint32_t>> terms;
    for (uint64_t t = 0; t < rem.term_count; ++t)
        terms.insert(std::vector<uint32_t>(rem.vars + rem.head[t], rem.vars + rem.head[t + 1]));
    for (uint32_t d = 3; d <= degree; ++d)
        for_each_term(h, d, [&](const uint32_t *ids, const zolvo_coeff_item_t &) {
            if (terms.count(std::vector<uint32_t>(ids, ids + d)) == 0)
                degree_error(who, degree);
        });
}

namespace {

// Whether |v| > 2**53.  (A template on the energy type, so the comparison is
// never compiled for an energy type that cannot get there.)
template <class E> bool beyond_double_integers(const E &v) {
    if constexpr (kFixedWidth && kEnergyBits <= 53) {
        return false;
    } else {
        const E exact = E(int64_t(1) << 53);
        return v < -exact || v > exact;
    }
}

} // namespace

void mip_check_int_bounds(const energy_t &lo, const energy_t &hi, const char *who) {
    if (beyond_double_integers(lo) || beyond_double_integers(hi))
        throw std::runtime_error(std::string(who) +
                                 ": an integer variable's bounds pass 2**53, which Gurobi's doubles cannot hold exactly");
}

} // namespace detail

namespace gurobi {

namespace {

// Column of an identifier of an objective term or constraint body.
int column_of(uint32_t id, uint32_t binaries) {
    if (id & kIntVarBit)
        return static_cast<int>(binaries + (id & kIndexMask));
    return static_cast<int>(id);
}

// A literal as slope * column + offset: x is 1 * x + 0, ~x is -1 * x + 1.
struct Literal {
    size_t column;
    double slope, offset;
};

Literal literal_of(uint32_t id, uint32_t binaries) {
    const bool negated = (id & kNegBit) != 0;
    return {static_cast<size_t>(column_of(id & ~kNegBit, binaries)), negated ? -1.0 : 1.0, negated ? 1.0 : 0.0};
}

// Each term c * a or c * a * b with its literals multiplied out:
// c (sa x + oa)(sb y + ob) = c sa sb xy + c oa sb y + c sa ob x + c oa ob.
void add_objective_terms(const Model &model, uint32_t binaries, Objective &obj) {
    const void *h = model.handle;
    const uint32_t degree = std::min<uint32_t>(zolvo_model_max_degree(h), 2);
    for (uint32_t d = 1; d <= degree; ++d) {
        for_each_term(h, d, [&](const uint32_t *ids, const zolvo_coeff_item_t &coeff) {
            const double c = int_to_double(coeff_item_value(coeff), [&] {
                std::string term;
                for (uint32_t k = 0; k < d; ++k) {
                    const uint32_t id = ids[k];
                    term += k > 0 ? "*" : "";
                    term += (id & kNegBit) ? "~" : "";
                    term += (id & kIntVarBit) ? var_name(zolvo_model_int_var_orig(h, id & kIndexMask))
                                              : var_name(zolvo_model_var(h, id & ~kNegBit));
                }
                return "GurobiSolver: the coefficient of " + term;
            });
            const Literal a = literal_of(ids[0], binaries);
            if (d == 1) {
                obj.linear[a.column] += c * a.slope;
                obj.constant += c * a.offset;
                return;
            }
            const Literal b = literal_of(ids[1], binaries);
            obj.add_quadratic(static_cast<int>(a.column), static_cast<int>(b.column), c * a.slope * b.slope);
            obj.linear[b.column] += c * a.offset * b.slope;
            obj.linear[a.column] += c * a.slope * b.offset;
            obj.constant += c * a.offset * b.offset;
        });
    }
}

} // namespace

void GurobiSolver::build_gurobi_model_() {
    if (ilp_) {
        build_gurobi_ilp_();
        return;
    }
    zolvo::detail::mip_check_degree(model_, "GurobiSolver");
    const detail::Fns *f = detail::fns();
    const void *h = model_.handle;
    const uint32_t binaries = zolvo_model_var_count(h);
    const uint64_t integers = zolvo_model_int_var_count(h);
    const size_t columns = binaries + integers;

    std::vector<std::string> names;
    std::vector<double> lower(columns, 0.0), upper(columns, 1.0);
    std::vector<char> types(columns, 'B');
    for (uint32_t i = 0; i < binaries; ++i)
        names.push_back(var_name(zolvo_model_var(h, i)));
    for (uint64_t j = 0; j < integers; ++j) {
        names.push_back(var_name(zolvo_model_int_var_orig(h, j)));
        CoreIntOut lo, hi;
        zolvo_model_int_var_bounds(h, j, lo.ptr(), hi.ptr());
        zolvo::detail::mip_check_int_bounds(lo.value(), hi.value(), "GurobiSolver");
        lower[binaries + j] = int_to_double(lo.value());
        upper[binaries + j] = int_to_double(hi.value());
        types[binaries + j] = 'I';
    }
    std::vector<char *> name_ptrs;
    for (auto &n : names)
        name_ptrs.push_back(n.data());
    grb_check_(f->GRBaddvars(grb_, static_cast<int>(columns), 0, nullptr, nullptr, nullptr, nullptr, lower.data(),
                             upper.data(), types.data(), name_ptrs.data()),
               "addvars");
    grb_check_(f->GRBupdatemodel(grb_), "updatemodel(addvars)");

    Objective obj;
    obj.linear.assign(columns, 0.0);
    CoreIntOut constant;
    zolvo_model_constant(h, constant.ptr());
    obj.constant = int_to_double(constant.value(), [] { return std::string("GurobiSolver: the constant"); });
    add_objective_terms(model_, binaries, obj);
    grb_check_(f->GRBsetdblattrarray(grb_, "Obj", 0, static_cast<int>(columns), obj.linear.data()),
               "setdblattrarray(Obj)");
    grb_check_(f->GRBsetdblattr(grb_, "ObjCon", obj.constant), "setdblattr(ObjCon)");
    if (!obj.qval.empty())
        grb_check_(f->GRBaddqpterms(grb_, static_cast<int>(obj.qval.size()), obj.qrow.data(), obj.qcol.data(),
                                    obj.qval.data()),
                   "addqpterms");
    grb_check_(f->GRBsetintattr(grb_, "ModelSense", 1), "setintattr(ModelSense)");

    std::vector<detail::PenRow> pens;
    add_native_rows_(pens);
    if (!pens.empty())
        add_penalty_columns_(pens);
    if (zolvo_model_has_remainder(h) != 0)
        add_remainder_rows_();
    grb_check_(f->GRBupdatemodel(grb_), "updatemodel(obj)");
    grb_check_(f->GRBsetintparam(f->GRBgetenv(grb_), "OutputFlag", 0), "setintparam(OutputFlag)");
}

namespace {

// What works instead of a native integer variable where rows cannot hold
// one.  (binarize() is no way out: it refuses constraint forms, and
// expand_cons() refuses abs/relu.)
const char *const kInstead =
    "write the integer as an integer-valued expression over binaries, _make_varint(name, lo, hi), in place of the "
    "native integer variable, or use a bundled solver (EasySolver, ExhaustiveSolver, Ostra3Solver)";

Model::NativeConstraintView read_constraint(const Model &model, uint64_t j) {
    try {
        return model.native_constraint(j);
    } catch (const std::invalid_argument &e) {
        // An allowed-value set with gaps (or a body that is not linear) has
        // no exact form as one range row; widening it would admit values the
        // model forbids.
        throw std::runtime_error("GurobiSolver: native constraint " + std::to_string(j) +
                                 " cannot be written as linear rows (" + e.what() + ")");
    }
}

// a - b as a double: exact before rounding where the build's integer holds
// the difference, otherwise the difference of the two doubles (never a
// wrapped value).  (A template on the energy type, so the fixed-width step
// is never compiled for cpp_int.)
template <class E, class What> double difference(const E &a, const E &b, const What &what) {
    if constexpr (!kFixedWidth) {
        return int_to_double(a - b, what);
    } else {
        E d;
        if (__builtin_sub_overflow(a, b, &d))
            return int_to_double(a, what) - int_to_double(b, what);
        return int_to_double(d, what);
    }
}

struct Nonzeros {
    std::vector<int> cols;
    std::vector<double> vals;
};

template <class What>
Nonzeros body_nonzeros(const Model::NativeConstraintView &c, uint32_t binaries, const What &what) {
    Nonzeros nz;
    for (uint64_t k = 0; k < c.nterms; ++k) {
        if (c.vars[k] & kNegBit)
            throw std::runtime_error("GurobiSolver: a native constraint body holds a negated literal");
        nz.cols.push_back(column_of(c.vars[k], binaries));
        nz.vals.push_back(int_to_double(coeff_item_value(c.coeffs[k]), what));
    }
    return nz;
}

} // namespace

void GurobiSolver::add_native_rows_(std::vector<detail::PenRow> &pens) {
    const detail::Fns *f = detail::fns();
    const void *h = model_.handle;
    const uint32_t binaries = zolvo_model_var_count(h);
    const uint64_t count = zolvo_model_native_cons_count(h);
    for (uint64_t j = 0; j < count; ++j) {
        const Model::NativeConstraintView c = read_constraint(model_, j);
        const auto what = [j] { return "GurobiSolver: a number of native constraint " + std::to_string(j); };
        if (c.is_penalty) {
            const double weight = int_to_double(c.weight, what);
            if (weight <= 0)
                throw std::runtime_error(
                    "GurobiSolver: zolvo::abs/relu terms need a POSITIVE weight on MIP solvers (a negative weight "
                    "maximizes |f|, which has no convex MIP formulation). Use a bundled heuristic solver.");
            if (c.penalty_shape != 0) {
                double top = int_to_double(c.constant, what), bottom = top;
                for (uint64_t k = 0; k < c.nterms; ++k) {
                    if (c.vars[k] & kIntVarBit)
                        throw std::runtime_error(
                            std::string("GurobiSolver: zolvo::abs/relu with native integer variables in the body is "
                                        "not supported yet; ") +
                            kInstead);
                    const double a = int_to_double(coeff_item_value(c.coeffs[k]), what);
                    (a > 0 ? top : bottom) += a;
                }
                const double below = std::max(int_to_double(c.lo, what) - bottom, 0.0);
                const double aux_ub = std::max(below, top - int_to_double(c.hi, what));
                pens.push_back({static_cast<int64_t>(j), weight, c.penalty_shape, aux_ub});
                continue;
            }
        } else if (c.weight < 0) {
            throw std::runtime_error(
                "GurobiSolver: a zolvo::cons() constraint carries a NEGATIVE weight. MIP solvers enforce "
                "constraints as hard rows and ignore weights, so a negative weight (rewarding violation) cannot be "
                "expressed. Use a bundled solver (EasySolver/ExhaustiveSolver/Ostra3Solver) instead.");
        }
        Nonzeros nz = body_nonzeros(c, binaries, what);
        const double lo = difference(c.lo, c.constant, what), hi = difference(c.hi, c.constant, what);
        const std::string base = "zolvo_cons_" + std::to_string(j);
        const int n = static_cast<int>(nz.cols.size());
        if (lo == hi) {
            grb_check_(f->GRBaddconstr(grb_, n, nz.cols.data(), nz.vals.data(), '=', lo, base.c_str()),
                       "addconstr(=)");
            continue;
        }
        grb_check_(f->GRBaddconstr(grb_, n, nz.cols.data(), nz.vals.data(), '<', hi, (base + "_ub").c_str()),
                   "addconstr(<=)");
        grb_check_(f->GRBaddconstr(grb_, n, nz.cols.data(), nz.vals.data(), '>', lo, (base + "_lb").c_str()),
                   "addconstr(>=)");
    }
}

void GurobiSolver::add_penalty_columns_(const std::vector<detail::PenRow> &pens) {
    const detail::Fns *f = detail::fns();
    const uint32_t binaries = zolvo_model_var_count(model_.handle);
    const uint64_t first = binaries + zolvo_model_int_var_count(model_.handle);
    const size_t p = pens.size();
    std::vector<double> objective(p), lower(p, 0.0), upper(p);
    std::vector<char> types(p, 'C');
    for (size_t k = 0; k < p; ++k) {
        objective[k] = pens[k].kind == 1 ? pens[k].weight : 0.0;
        upper[k] = pens[k].aux_ub;
    }
    grb_check_(f->GRBaddvars(grb_, static_cast<int>(p), 0, nullptr, nullptr, nullptr, objective.data(),
                             lower.data(), upper.data(), types.data(), nullptr),
               "addvars(pen)");
    grb_check_(f->GRBupdatemodel(grb_), "updatemodel(pen)");
    pen_aux_count_ = p;
    for (size_t k = 0; k < p; ++k) {
        int t = static_cast<int>(first + k);
        const Model::NativeConstraintView c = read_constraint(model_, static_cast<uint64_t>(pens[k].cons_index));
        const auto what = [&pens, k] {
            return "GurobiSolver: a number of native constraint " + std::to_string(pens[k].cons_index);
        };
        Nonzeros nz = body_nonzeros(c, binaries, what);
        nz.cols.insert(nz.cols.begin(), t);
        nz.vals.insert(nz.vals.begin(), 1.0);
        const std::string base = "zolvo_pen_aux_" + std::to_string(k);
        const int n = static_cast<int>(nz.cols.size());
        // t + f >= lo and t - f >= -hi: t is at least the distance of f from lo..hi.
        grb_check_(f->GRBaddconstr(grb_, n, nz.cols.data(), nz.vals.data(), '>', difference(c.lo, c.constant, what),
                                   (base + "_lo").c_str()),
                   "addconstr(pen_lo)");
        for (size_t i = 1; i < nz.vals.size(); ++i)
            nz.vals[i] = -nz.vals[i];
        grb_check_(f->GRBaddconstr(grb_, n, nz.cols.data(), nz.vals.data(), '>', difference(c.constant, c.hi, what),
                                   (base + "_hi").c_str()),
                   "addconstr(pen_hi)");
        if (pens[k].kind == 2) {
            double w = pens[k].weight;
            grb_check_(f->GRBaddqpterms(grb_, 1, &t, &t, &w), "addqpterms(pen)");
        }
    }
}

void GurobiSolver::add_remainder_rows_() {
    const detail::Fns *f = detail::fns();
    const Model::PenaltyRemainderView rem = model_.penalty_remainder();
    if (rem.constant != 0)
        throw std::runtime_error(
            "GurobiSolver: the free-form penalty carries a constant term, so 'penalty == 0' is impossible to enforce.");
    for (uint64_t t = 0; t < rem.term_count; ++t) {
        if (coeff_item_value(rem.coeffs[t]) <= 0)
            throw std::runtime_error(
                "GurobiSolver: free-form penalty terms must have positive coefficients to be enforced as hard "
                "constraints.");
        double rhs = -1.0;
        Nonzeros nz;
        for (uint64_t k = rem.head[t]; k < rem.head[t + 1]; ++k) {
            const uint32_t id = rem.vars[k];
            if (id & kIntVarBit)
                throw std::runtime_error(
                    std::string("GurobiSolver: a free-form penalty term contains a native integer variable; it "
                                "cannot be enforced as a hard linear row; ") +
                    kInstead);
            nz.cols.push_back(static_cast<int>(id & ~kNegBit));
            nz.vals.push_back((id & kNegBit) ? -1.0 : 1.0);
            if (!(id & kNegBit))
                rhs += 1.0;
        }
        const std::string name = "zolvo_pen_" + std::to_string(t);
        grb_check_(f->GRBaddconstr(grb_, static_cast<int>(nz.cols.size()), nz.cols.data(), nz.vals.data(), '<', rhs,
                                   name.c_str()),
                   "addconstr(pen)");
    }
}

} // namespace gurobi

} // namespace zolvo
