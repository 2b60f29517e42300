// Python class Term: an integer coefficient times up to MAXDEG literals.
// Products, scalings and negations are computed on the value itself; sums,
// powers and transforms go through a core expression of the term.
#include "module/registration.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <string>
#include <vector>

#include "core_access/handles.hpp"
#include "expr/scalar_ops.hpp"
#include "core_access/handle_checks.hpp"
#include "core_access/not_equal.hpp"

namespace zolvo::reg {

namespace {

using scalar::constant;
using scalar::lift;
using scalar::minus;
using scalar::plus;
using scalar::widen;

// Works on a copy: only the coefficient changes, through coeff_mul, and the literal list is kept
// as it is.
Term scaled(const Term &t, const coeff_t &k) {
    Term r = t;
    r.coeff = coeff_mul(t.coeff, k);
    return r;
}

// The literal word, negation bit included, is appended after the term's existing literals.
Term with_var(const Term &t, Var v) {
    Term r = t;
    r.vars.push(v.index);
    return r;
}

// Coefficients multiply and b's literals follow a's. For example, (2*x)*(3*y) gives coefficient 6
// with literals x then y.
Term product(const Term &a, const Term &b) {
    Term r = a;
    r.coeff = coeff_mul(a.coeff, b.coeff);
    r.vars.append(b.vars);
    return r;
}

// Only the sign of the coefficient changes; the literals are untouched.
Term negated(const Term &t) {
    Term r = t;
    r.coeff = coeff_neg(t.coeff);
    return r;
}

// a + b in one core call.
Expr sum_of_terms(const Term &a, const Term &b) {
    // An empty literal list is passed as a null pointer with length 0, so a constant term never
    // hands the core the data() of an empty vector.
    const std::vector<uint32_t> x = a.vars_flat(), y = b.vars_flat();
    return Expr(zolvo_expr_create_add_raw_terms(CoreIntIn(a.coeff).get(), x.empty() ? nullptr : x.data(),
                                                static_cast<uint32_t>(x.size()), CoreIntIn(b.coeff).get(),
                                                y.empty() ? nullptr : y.data(), static_cast<uint32_t>(y.size())));
}

std::string term_text(const Term &t) {
    const std::vector<uint32_t> ids = t.vars_flat();
    // A term without literals prints as its coefficient alone, for example 5.
    if (ids.empty())
        return int_to_string(t.coeff);
    std::string out;
    // A coefficient of -1 prints as a bare minus and 1 prints as nothing. With literals printing
    // as x and y, -1 gives -x*y and 3 gives 3*x*y.
    if (t.coeff == coeff_t(-1))
        out = "-";
    else if (t.coeff != coeff_t(1))
        out = int_to_string(t.coeff) + "*";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            out += '*';
        out += scalar::core_text(zolvo_var_str(ids[i]));
    }
    return out;
}

unsigned term_count_of(const Term &t) {
    // A term counts as one only when it has a nonzero coefficient and at least one literal, so a
    // constant term or a zero coefficient counts 0.
    return (t.coeff != coeff_t(0) && t.degree() >= 1) ? 1 : 0;
}

} // namespace

void bind_term(nb::module_ &m) {
    nb::class_<Term> cls(m, "Term");
    cls.def("__eq__",
             [](const Term &self, const coeff_t &k) {
                 // The term is lifted into an expression and given the same equality build as Expr
                 // == k: a penalty (t - k)^2 with bounds k..k.
                 Expr body(self);
                 return scalar::equal_to(body, scalar::widen(k));
             })
        .def("__init__", [](Term *self) { new (self) Term(); })
        .def("__init__",
             [](Term *self, const coeff_t &k) {
                 // The default term is built in place first and then its coefficient is set, which
                 // gives a degree-0 term of value k.
                 new (self) Term();
                 self->coeff = k;
             })
        .def_prop_ro("coeff", [](const Term &self) { return self.coeff; })
        .def_prop_ro("degree", [](const Term &self) { return self.degree(); })
        .def("__mul__", [](const Term &self, Var v) { return with_var(self, v); })
        .def("__mul__", [](const Term &self, const Term &other) { return product(self, other); })
        .def("__mul__", [](const Term &self, const coeff_t &k) { return scaled(self, k); })
        .def("__rmul__", [](const Term &self, const coeff_t &k) { return scaled(self, k); })
        .def("__rmul__", [](const Term &self, Var v) { return with_var(self, v); })
        .def("__neg__", [](const Term &self) { return negated(self); })
        .def("__pos__", [](const Term &self) { return Term(self); })
        .def("__add__", [](const Term &self, Var v) { return plus(Expr(self), lift(v)); })
        .def("__add__", [](const Term &self, const Term &other) { return sum_of_terms(self, other); })
        .def("__add__", [](const Term &self, const Expr &e) { return plus(Expr(e), self); })
        .def("__add__", [](const Term &self, const coeff_t &k) { return scalar::term_plus(self, widen(k)); })
        .def("__radd__", [](const Term &self, const coeff_t &k) { return scalar::term_plus(self, widen(k)); })
        .def("__sub__", [](const Term &self, Var v) { return minus(Expr(self), v); })
        .def("__sub__", [](const Term &self, const Term &other) { return minus(Expr(self), other); })
        .def("__sub__", [](const Term &self, const Expr &other) { return minus(Expr(self), other); })
        .def("__sub__", [](const Term &self, const coeff_t &k) { return scalar::term_plus(self, widen(coeff_neg(k))); })
        .def("__rsub__", [](const Term &self, const coeff_t &k) { return minus(constant(k), self); })
        .def("__pow__",
             [](const Term &self, int64_t k) {
                 // Negative exponents are refused. A ** 0 is answered here with the constant 1, so
                 // power's comparison check never runs for a Term.
                 if (k < 0)
                     throw std::runtime_error("Term ** k: negative k not supported");
                 if (k == 0)
                     return Expr(energy_t(1));
                 return scalar::power(Expr(self), k);
             })
        .def("__call__",
             [](const Term &self, const Sol &s) {
                 Expr e(self);
                 // The term is lifted into a core expression and evaluated against the solution
                 // handle that nb_sol_handle returns for this method name.
                 return core_int(zolvo_sol_eval_expr, nb_sol_handle(s, "Term.__call__"), e.handle);
             })
        .def("var",
             [](const Term &self, uint32_t i) {
                 const std::vector<uint32_t> ids = self.vars_flat();
                 // i counts from 0 over the flattened literals, so var(0) is the first literal and
                 // var(degree) is out of range.
                 if (i >= ids.size())
                     throw std::out_of_range("Term.var: index " + std::to_string(i) +
                                             " is beyond the degree " + std::to_string(ids.size()));
                 return Var{ids[i]};
             })
        .def("has",
             [](const Term &self, Var v) {
                 // The negation bit is masked off both words, so a term holding ~x reports has(x)
                 // as true, and the reverse also holds.
                 for (uint32_t id : self.vars_flat())
                     if ((id & ~kNegBit) == (v.index & ~kNegBit))
                         return true;
                 return false;
             })
        .def("term_count", [](const Term &self) { return term_count_of(self); })
        .def("term_count",
             [](const Term &self, uint32_t d) {
                 // This form counts only an exact degree. A nonzero constant term gives 1 for d =
                 // 0, while the one-argument form gives 0 for it.
                 return (self.coeff != coeff_t(0) && self.degree() == d) ? 1u : 0u;
             })
        .def("simplify",
             [](const Term &self) {
                 // simplify, its binary and spin variants, and sqr each lift the term into a
                 // temporary expression and return the core's result as a new Expr.
                 Expr e(self);
                 return Expr(zolvo_expr_simplify(e.handle));
             })
        .def("simplify_as_binary",
             [](const Term &self) {
                 Expr e(self);
                 return Expr(zolvo_expr_simplify_as_binary(e.handle));
             })
        .def("simplify_as_spin",
             [](const Term &self) {
                 Expr e(self);
                 return Expr(zolvo_expr_simplify_as_spin(e.handle));
             })
        .def("sqr",
             [](const Term &self) {
                 Expr e(self);
                 return Expr(zolvo_expr_sqr(e.handle));
             })
        .def("__str__", [](const Term &self) { return term_text(self); })
        .def("__repr__", [](const Term &self) { return term_text(self); });
    nb_refuse_not_equal(cls, "Term");
}

} // namespace zolvo::reg
