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

namespace zolvo::reg {

namespace {

using scalar::lift;

constexpr uint32_t kIndexMask = 0x7FFFFFFFu;

Term scaled(const Term &t, const coeff_t &k) {
    Term r = t;
    r.coeff = coeff_mul(t.coeff, k);
    return r;
}

Term with_var(const Term &t, Var v) {
    Term r = t;
    r.vars.push(v.index);
    return r;
}

std::string term_text(const Term &t) {
    const std::vector<uint32_t> ids = t.vars_flat();
    if (ids.empty())
        return int_to_string(t.coeff);
    std::string out;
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
    return (t.coeff != coeff_t(0) && t.degree() >= 1) ? 1 : 0;
}

} // namespace

void bind_term(nb::module_ &m) {
    nb::class_<Term>(m, "Term")
        .def("__eq__",
             [](const Term &self, const coeff_t &k) {
                 Expr body(self);
                 return scalar::equal_to(body, scalar::widen(k));
             })
        .def("__init__", [](Term *self) { new (self) Term(); })
        .def("__init__",
             [](Term *self, const coeff_t &k) {
                 new (self) Term();
                 self->coeff = k;
             })
        .def_prop_ro("coeff", [](const Term &self) { return self.coeff; })
        .def_prop_ro("degree", [](const Term &self) { return self.degree(); })
        .def("__mul__", [](const Term &self, Var v) { return with_var(self, v); })
        .def("__mul__",
             [](const Term &self, const Term &other) {
                 Term r = self;
                 r.coeff = coeff_mul(self.coeff, other.coeff);
                 r.vars.append(other.vars);
                 return r;
             })
        .def("__mul__", [](const Term &self, const coeff_t &k) { return scaled(self, k); })
        .def("__rmul__", [](const Term &self, const coeff_t &k) { return scaled(self, k); })
        .def("__rmul__", [](const Term &self, Var v) { return with_var(self, v); })
        .def("__neg__",
             [](const Term &self) {
                 Term r = self;
                 r.coeff = coeff_neg(self.coeff);
                 return r;
             })
        .def("__pos__", [](const Term &self) { return Term(self); })
        .def("__add__",
             [](const Term &self, Var v) {
                 Expr e(self);
                 Expr variable = lift(v);
                 zolvo_expr_iadd_expr(e.handle, variable.handle);
                 return e;
             })
        .def("__add__",
             [](const Term &self, const Term &other) {
                 const std::vector<uint32_t> a = self.vars_flat(), b = other.vars_flat();
                 return Expr(zolvo_expr_create_add_raw_terms(
                     CoreIntIn(self.coeff).get(), a.empty() ? nullptr : a.data(),
                     static_cast<uint32_t>(a.size()), CoreIntIn(other.coeff).get(),
                     b.empty() ? nullptr : b.data(), static_cast<uint32_t>(b.size())));
             })
        .def("__add__",
             [](const Term &self, const Expr &e) {
                 Expr r(zolvo_expr_clone(e.handle));
                 r += self;
                 return r;
             })
        .def("__add__",
             [](const Term &self, const coeff_t &k) { return scalar::term_plus(self, scalar::widen(k)); })
        .def("__radd__",
             [](const Term &self, const coeff_t &k) { return scalar::term_plus(self, scalar::widen(k)); })
        .def("__sub__",
             [](const Term &self, Var v) {
                 Expr e(self);
                 zolvo_expr_isub_var(e.handle, v.index);
                 return e;
             })
        .def("__sub__",
             [](const Term &self, const Term &other) {
                 Expr e(self);
                 e -= other;
                 return e;
             })
        .def("__sub__",
             [](const Term &self, const Expr &other) {
                 Expr e(self);
                 zolvo_expr_isub_expr(e.handle, other.handle);
                 return e;
             })
        .def("__sub__",
             [](const Term &self, const coeff_t &k) {
                 return scalar::term_plus(self, scalar::widen(coeff_neg(k)));
             })
        .def("__rsub__",
             [](const Term &self, const coeff_t &k) {
                 Expr e(scalar::widen(k));
                 e -= self;
                 return e;
             })
        .def("__pow__",
             [](const Term &self, int64_t k) {
                 if (k < 0)
                     throw std::runtime_error("Term ** k: negative k not supported");
                 if (k == 0)
                     return Expr(energy_t(1));
                 return scalar::power(Expr(self), k);
             })
        .def("__call__",
             [](const Term &self, const Sol &s) {
                 Expr e(self);
                 CoreIntOut out;
                 zolvo_sol_eval_expr(s.handle, e.handle, out.ptr());
                 return out.value();
             })
        .def("var",
             [](const Term &self, uint32_t i) {
                 const std::vector<uint32_t> ids = self.vars_flat();
                 if (i >= ids.size())
                     throw std::out_of_range("Term.var: index " + std::to_string(i) +
                                             " is beyond the degree " + std::to_string(ids.size()));
                 return Var{ids[i]};
             })
        .def("has",
             [](const Term &self, Var v) {
                 for (uint32_t id : self.vars_flat())
                     if ((id & kIndexMask) == (v.index & kIndexMask))
                         return true;
                 return false;
             })
        .def("term_count", [](const Term &self) { return term_count_of(self); })
        .def("term_count",
             [](const Term &self, uint32_t d) {
                 return (self.coeff != coeff_t(0) && self.degree() == d) ? 1u : 0u;
             })
        .def("simplify",
             [](const Term &self) {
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
}

} // namespace zolvo::reg
