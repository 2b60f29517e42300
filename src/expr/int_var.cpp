// Python class IntVar: a native integer variable of the core.  Arithmetic
// lifts the variable to an expression first; ==, <= and >= with anything but
// another IntVar are answered by the Expr methods of the same names.
#include "module/registration.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "core_access/handles.hpp"
#include "core_access/not_equal.hpp"
#include "expr/scalar_ops.hpp"

namespace zolvo::reg {

namespace {

using scalar::constant;
using scalar::lift;
using scalar::minus;
using scalar::plus;
using scalar::scaled;
using scalar::times;

// Calls the Expr method `name` on a new Expr object of the variable.
nb::object delegate(IntVar self, const char *name, nb::handle operand) {
    nb::object e = nb::cast(lift(self));
    return e.attr(name)(operand);
}

energy_t bound(IntVar self, bool upper) {
    CoreIntOut lo, hi;
    zolvo_int_var_bounds(self.id, lo.ptr(), hi.ptr());
    return upper ? hi.value() : lo.value();
}

} // namespace

void bind_int_var(nb::module_ &m) {
    nb::class_<IntVar> cls(m, "IntVar");
    cls.def("__str__", [](IntVar self) { return scalar::core_text(zolvo_var_str(self.id)); })
        .def("__repr__", [](IntVar self) { return scalar::core_text(zolvo_var_str(self.id)); })
        .def_prop_ro("lo", [](IntVar self) { return bound(self, false); })
        .def_prop_ro("hi", [](IntVar self) { return bound(self, true); })
        .def("index", [](IntVar self) { return self.id; })
        .def("__hash__", [](IntVar self) { return self.id; })
        .def("__eq__", [](IntVar self, IntVar other) { return self.id == other.id; })
        .def("__eq__", [](IntVar self, nb::object other) { return delegate(self, "__eq__", other); })
        .def("__ne__", [](IntVar self, IntVar other) { return self.id != other.id; })
        // Sums and differences: the variable's expression first, the operand
        // added or subtracted in place; reflected forms keep the operand first.
        .def("__add__", [](IntVar self, const Expr &other) { return plus(lift(self), other); })
        .def("__add__", [](IntVar self, Var v) { return plus(lift(self), v); })
        .def("__add__", [](IntVar self, const Term &t) { return plus(lift(self), t); })
        .def("__add__", [](IntVar self, IntVar other) { return plus(lift(self), lift(other)); })
        .def("__add__", [](IntVar self, const coeff_t &k) { return plus(lift(self), k); })
        .def("__radd__", [](IntVar self, const Expr &other) { return plus(Expr(other), lift(self)); })
        .def("__radd__", [](IntVar self, Var v) { return plus(lift(self), v); })
        .def("__radd__", [](IntVar self, const Term &t) { return plus(lift(self), t); })
        .def("__radd__", [](IntVar self, const coeff_t &k) { return plus(lift(self), k); })
        .def("__sub__", [](IntVar self, const Expr &other) { return minus(lift(self), other); })
        .def("__sub__", [](IntVar self, Var v) { return minus(lift(self), v); })
        .def("__sub__", [](IntVar self, const Term &t) { return minus(lift(self), t); })
        .def("__sub__", [](IntVar self, IntVar other) { return minus(lift(self), lift(other)); })
        .def("__sub__", [](IntVar self, const coeff_t &k) { return minus(lift(self), k); })
        .def("__rsub__", [](IntVar self, const Expr &other) { return minus(Expr(other), lift(self)); })
        .def("__rsub__", [](IntVar self, Var v) { return minus(lift(v), lift(self)); })
        .def("__rsub__", [](IntVar self, const Term &t) { return minus(Expr(t), lift(self)); })
        .def("__rsub__", [](IntVar self, const coeff_t &k) { return minus(constant(k), lift(self)); })
        // Products: the integer variable is the left factor except with an Expr
        // on the left of a reflected call.
        .def("__mul__", [](IntVar self, const Expr &other) { return times(lift(self), other); })
        .def("__mul__", [](IntVar self, Var v) { return times(lift(self), lift(v)); })
        .def("__mul__", [](IntVar self, const Term &t) { return times(lift(self), Expr(t)); })
        .def("__mul__", [](IntVar self, IntVar other) { return times(lift(self), lift(other)); })
        .def("__mul__", [](IntVar self, const coeff_t &k) { return scaled(lift(self), k); })
        .def("__rmul__", [](IntVar self, const Expr &other) { return times(other, lift(self)); })
        .def("__rmul__", [](IntVar self, Var v) { return times(lift(self), lift(v)); })
        .def("__rmul__", [](IntVar self, const Term &t) { return times(lift(self), Expr(t)); })
        .def("__rmul__", [](IntVar self, const coeff_t &k) { return scaled(lift(self), k); })
        .def("__neg__", [](IntVar self) { return scaled(lift(self), coeff_t(-1)); })
        .def("__le__", [](IntVar self, nb::object other) { return delegate(self, "__le__", other); })
        .def("__ge__", [](IntVar self, nb::object other) { return delegate(self, "__ge__", other); });
    // After the identity test with another IntVar above.
    nb_refuse_not_equal(cls, "IntVar");
}

} // namespace zolvo::reg
