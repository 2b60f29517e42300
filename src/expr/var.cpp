// Python class Var: a binary variable literal x or ~x.  Products with
// variables and integers stay Terms in the module; everything else becomes
// a core expression.
#include "module/registration.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "core_access/handles.hpp"
#include "expr/scalar_ops.hpp"
#include "core_access/handle_checks.hpp"
#include "core_access/not_equal.hpp"

namespace zolvo::reg {

namespace {

using scalar::lift;
using scalar::make_term;
using scalar::minus;
using scalar::plus;
using scalar::times;
using scalar::var_plus;
using scalar::widen;

// The variable's literal is appended after the term's literals. For example, x * (2*y) gives
// coefficient 2 with literals y then x.
Term var_times_term(const Term &t, Var v) {
    Term r = t;
    r.vars.push(v.index);
    return r;
}

// [a, b, ...] * x: one product per element, element first.
nb::list sequence_times_var(nb::handle seq, Var self) {
    nb::list out;
    // Each element picks its product by its type. Anything that is not a Var, Term or Expr must
    // cast to a coefficient, and a failed cast throws, which abandons the whole list.
    for (nb::handle w : seq) {
        if (nb::isinstance<Var>(w)) {
            // Two Vars give a degree-2 term with coefficient 1, the element's literal first and
            // then x.
            out.append(make_term(coeff_t(1), {nb::cast<Var>(w).index, self.index}));
        } else if (nb::isinstance<Term>(w)) {
            out.append(var_times_term(nb::cast<const Term &>(w), self));
        } else if (nb::isinstance<Expr>(w)) {
            // An Expr element uses Expr's own operator* with the Var, and the result is wrapped as
            // a Python object.
            out.append(nb::cast(nb::cast<const Expr &>(w) * self));
        } else {
            // An integer k gives the term k*x of degree 1.
            out.append(make_term(nb::cast<coeff_t>(w), {self.index}));
        }
    }
    // Python calls this __rmul__ only after the list's own * refuses a Var. The result is one
    // product per element instead of list repetition.
    return out;
}

} // namespace

// == and != between two Vars compare literal words, and __hash__ returns the same word, so x and
// ~x are distinct dictionary keys.
void bind_var(nb::module_ &m) {
    nb::class_<Var> cls(m, "Var");
    // Any 32-bit word is taken as the literal. kNegBit is part of that word, so Var(w) and Var(w ^
    // kNegBit) are a literal and its complement.
    cls.def("__init__", [](Var *self, uint32_t word) { new (self) Var{word}; })
        .def_prop_ro("index", [](Var self) { return self.index; })
        .def("__mul__", [](Var self, Var other) { return make_term(coeff_t(1), {self.index, other.index}); })
        .def("__mul__", [](Var self, const Term &t) { return var_times_term(t, self); })
        .def("__mul__", [](Var self, const Expr &e) { return times(e, lift(self)); })
        .def("__mul__", [](Var self, const coeff_t &k) { return make_term(k, {self.index}); })
        .def("__rmul__", [](Var self, const coeff_t &k) { return make_term(k, {self.index}); })
        .def("__rmul__", [](Var self, nb::sequence seq) { return sequence_times_var(seq, self); })
        .def("__neg__", [](Var self) { return make_term(coeff_t(-1), {self.index}); })
        .def("__pos__", [](Var self) { return self; })
        .def("__invert__", [](Var self) { return Var{self.index ^ kNegBit}; })
        .def("__eq__", [](Var self, Var other) { return self.index == other.index; })
        .def("__eq__", [](Var self, const coeff_t &k) { return scalar::equal_to(lift(self), widen(k)); })
        // Var != Var is the identity test that goes with Var == Var (it keeps
        // variables usable as dictionary keys); != anything else is refused.
        .def("__ne__", [](Var self, Var other) { return self.index != other.index; })
        .def("__hash__", [](Var self) { return self.index; })
        .def("__add__", [](Var self, Var other) { return Expr(zolvo_expr_create_add_var_var(self.index, other.index)); })
        .def("__add__", [](Var self, const Term &t) { return plus(Expr(t), lift(self)); })
        .def("__add__", [](Var self, const Expr &e) { return plus(Expr(e), self); })
        .def("__add__", [](Var self, const coeff_t &k) { return var_plus(self, widen(k)); })
        .def("__radd__", [](Var self, const coeff_t &k) { return var_plus(self, widen(k)); })
        .def("__sub__", [](Var self, Var other) { return minus(lift(self), other); })
        .def("__sub__", [](Var self, const Term &t) { return minus(lift(self), t); })
        .def("__sub__", [](Var self, const Expr &other) { return minus(lift(self), other); })
        .def("__sub__", [](Var self, const coeff_t &k) { return var_plus(self, widen(coeff_neg(k))); })
        .def("__rsub__",
             [](Var self, const coeff_t &k) {
                 // k - x is built in one core call from the widened integer and the literal word.
                 // The forward x - k instead goes through var_plus with -k.
                 return Expr(zolvo_expr_create_sub_int_var(CoreIntIn(widen(k)).get(), self.index));
             })
        .def("__pow__",
             [](Var self, int64_t k) {
                 // Negative exponents are refused.
                 if (k < 0)
                     throw std::runtime_error("Var ** k: negative k not supported");
                 // x ** 0 returns the constant 1 here without reaching power.
                 if (k == 0)
                     return Expr(energy_t(1));
                 // For k >= 1 the literal is lifted and raised by square and multiply, so x ** 2
                 // is the core's square of x.
                 return scalar::power(lift(self), k);
             })
        .def("__call__", [](Var self, const Sol &s) { return literal_value(nb_sol_handle(s, "Var.__call__"), self.index); })
        .def("has", [](Var self, Var other) { return (self.index & ~kNegBit) == (other.index & ~kNegBit); })
        .def("term_count", [](Var, uint32_t d) { return d == 1 ? 1 : 0; })
        .def("term_count", [](Var) { return 1; })
        .def("__str__", [](Var self) { return scalar::core_text(zolvo_var_str(self.index)); })
        .def("__repr__", [](Var self) { return scalar::core_text(zolvo_var_str(self.index)); });
    // Added after the Var-typed __ne__, which nanobind tries first among the overloads, so !=
    // between two literals stays an identity test.
    nb_refuse_not_equal(cls, "Var");
}

} // namespace zolvo::reg
