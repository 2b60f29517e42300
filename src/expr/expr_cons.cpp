// Expressions turned into constraints: the comparisons of Expr with an
// integer, the chained range `(lo <= e) & (zolvo.same <= hi)`, and the
// private builders the Python package calls for ranges, declared range and
// allowed-value constraints and marked constraint sets.
//
// Every core handle made on the way (constants, differences, penalties,
// lifted operands) is held by an Expr, so it is released on every path.
#include "expr/expr_parts.hpp"
#include "expr/guards.hpp"
#include "expr/scalar_ops.hpp"
#include "core_access/not_equal.hpp"
#include "module/functions.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/vector.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace zolvo::reg {

namespace {

energy_t pos_sum(const Expr &e) { return core_int(zolvo_expr_pos_sum, e.handle); }
energy_t neg_sum(const Expr &e) { return core_int(zolvo_expr_neg_sum, e.handle); }

using scalar::widen;

Expr lift(Var v) { return scalar::lift(v); }
Expr lift(const Term &t) { return Expr(t); }

const char *const kTwoExprMessage =
    "& on two Expr constraints is not supported. Use (lo <= expr) & (zolvo.same <= hi), or "
    "zolvo.constrain(expr, between=(lo, hi)).";
const char *const kNoOneSidedMessage =
    "& with zolvo.same needs a one-sided constraint (expr <= n or expr >= n) on the opposite side.";
const char *const kRangeDeclaredMessage =
    "a range constraint (a declared constraint cannot be a constraint body)";
const char *const kNeedBothBoundsMessage =
    "& with zolvo.same needs one lower bound (>=) and one upper bound (<=).";

// The attribute's value when it exists and is not None; otherwise null.
nb::object bound_attr(nb::handle obj, const char *name) {
    if (!nb::hasattr(obj, name))
        return nb::object();
    nb::object value = obj.attr(name);
    return value.is_none() ? nb::object() : value;
}

// One-sided comparison: the range lo..hi of self, with the chain attributes
// the Python package reads to join it with a pending chain.
nb::object one_sided(nb::object self, const coeff_t &n, bool lower) {
    nb::object r = nb::cast(scalar::bound_comparison(nb::cast<const Expr &>(self), n, lower), nb::rv_policy::move);
    nb::object bound = nb::cast(n);
    nb::setattr(r, "_chain_body", self);
    nb::setattr(r, lower ? "_chain_lo" : "_chain_hi", bound);
    nb::setattr(r, "_pending", lower ? nb::make_tuple(self, bound, nb::none())
                                     : nb::make_tuple(self, nb::none(), bound));
    return r;
}

nb::object chain_and(nb::object self, nb::object other) {
    if (!nb::hasattr(other, "_is_pending_chain")) {
        if (nb::isinstance<Expr>(other))
            throw std::runtime_error(kTwoExprMessage);
        return nb::borrow(Py_NotImplemented);
    }
    if (!nb::hasattr(self, "_chain_body"))
        throw std::runtime_error(kNoOneSidedMessage);
    nb::object body_obj = self.attr("_chain_body");
    const Expr &body = nb::cast<const Expr &>(body_obj);

    nb::object lo = bound_attr(other, "_chain_lo");
    if (!lo.is_valid())
        lo = nb::hasattr(self, "_chain_lo") ? nb::object(self.attr("_chain_lo")) : nb::none();
    nb::object hi = bound_attr(other, "_chain_hi");
    if (!hi.is_valid())
        hi = bound_attr(self, "_chain_hi");
    if (!hi.is_valid() || lo.is_none())
        throw std::runtime_error(kNeedBothBoundsMessage);

    // Both bounds are read before the body is checked: reading one can run
    // its own code (__index__), which could give the body declared
    // constraints in place.  The body is refused as _between refuses it.
    const coeff_t lo_value = nb::cast<coeff_t>(lo);
    const coeff_t hi_value = nb::cast<coeff_t>(hi);
    nb_no_declared(body, kRangeDeclaredMessage);
    return nb::cast(_between(body, widen(lo_value), widen(hi_value)), nb::rv_policy::move);
}

} // namespace

void bind_expr_comparisons(ExprClass &cls) {
    cls.def("__eq__", &scalar::equal_comparison);
    cls.def("__le__", [](nb::object self, const coeff_t &n) { return one_sided(std::move(self), n, false); });
    cls.def("__ge__", [](nb::object self, const coeff_t &n) { return one_sided(std::move(self), n, true); });
    // The right operand is any object, None included; only this operator
    // answers NotImplemented itself.
    cls.def("__and__", &chain_and, nb::arg().none());
    nb_refuse_not_equal(cls, "Expr");
    nb_def_truth(cls, [](const Expr &e) { return zolvo_expr_attr(e.handle); });
}

void fn_constraint_builders(nb::module_ &m) {
    m.def("_make_exprexpr", [](const Expr &penalty, const Expr &body) {
        return Expr(zolvo_exprexprelem_create(penalty.handle, body.handle));
    });
    m.def("_between", [](const Expr &f, const coeff_t &lo, const coeff_t &hi) {
        nb_no_declared(f, kRangeDeclaredMessage);
        return _between(f, widen(lo), widen(hi));
    });
    m.def("_cons_mark", [](const Expr &e) { return Expr(zolvo_cons_mark(e.handle)); });
    m.def("_cons_mark", [](const Term &t) { return Expr(zolvo_cons_mark(lift(t).handle)); });
    m.def("_cons_mark", [](Var v) { return Expr(zolvo_cons_mark(lift(v).handle)); });
    m.def(
        "_cons_between",
        [](const Expr &body, std::optional<coeff_t> lo, std::optional<coeff_t> hi) {
            nb_no_declared(body, "a constraint body (the expression already carries declared constraints)");
            // A bound left out is a side left open: it follows the body.
            const energy_t lower = lo ? widen(*lo) : neg_sum(body);
            const energy_t upper = hi ? widen(*hi) : pos_sum(body);
            Expr cons(zolvo_cons_between(body.handle, CoreIntIn(lower).get(), CoreIntIn(upper).get()));
            const int32_t open = (lo ? 0 : kOpenLow) | (hi ? 0 : kOpenHigh);
            if (open != 0)
                zolvo_cons_leave_open(cons.handle, open);
            return cons;
        },
        nb::arg("body"), nb::arg("lo").none(), nb::arg("hi").none());
    m.def("_cons_equal", [](const Expr &body, const std::vector<coeff_t> &values) {
        if (values.empty())
            throw std::invalid_argument("cons(): equal=[...] must be non-empty");
        CoeffItems lower, upper;
        for (const coeff_t &v : values) {
            lower.push(v);
            upper.push(v);
        }
        Expr allowed(zolvo_cons_equal(body.handle, lower.data(), upper.data(), values.size()));
        return Expr(zolvo_cons_mark(allowed.handle));
    });
}

} // namespace zolvo::reg
