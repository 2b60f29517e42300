// Python class IntVar: a native integer variable of the core.  Arithmetic
// lifts the variable to an expression first; ==, <= and >= with anything but
// another IntVar are answered by the Expr methods of the same names.
#include "module/registration.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "core_access/handles.hpp"
#include "expr/scalar_ops.hpp"

namespace zolvo::reg {

namespace {

using scalar::lift;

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
    nb::class_<IntVar>(m, "IntVar")
        .def("__str__", [](IntVar self) { return scalar::core_text(zolvo_var_str(self.id)); })
        .def("__repr__", [](IntVar self) { return scalar::core_text(zolvo_var_str(self.id)); })
        .def_prop_ro("lo", [](IntVar self) { return bound(self, false); })
        .def_prop_ro("hi", [](IntVar self) { return bound(self, true); })
        .def("index", [](IntVar self) { return self.id; })
        .def("__hash__", [](IntVar self) { return self.id; })
        .def("__eq__", [](IntVar self, IntVar other) { return self.id == other.id; })
        .def("__eq__", [](IntVar self, nb::object other) { return delegate(self, "__eq__", other); })
        .def("__ne__", [](IntVar self, IntVar other) { return self.id != other.id; })
        // Sums: the variable's expression first, then the operand added in place.
        .def("__add__",
             [](IntVar self, const Expr &other) {
                 Expr e = lift(self);
                 zolvo_expr_iadd_expr(e.handle, other.handle);
                 return e;
             })
        .def("__add__",
             [](IntVar self, Var v) {
                 Expr e = lift(self);
                 zolvo_expr_iadd_var(e.handle, v.index);
                 return e;
             })
        .def("__add__",
             [](IntVar self, const Term &t) {
                 Expr e = lift(self);
                 e += t;
                 return e;
             })
        .def("__add__",
             [](IntVar self, IntVar other) {
                 Expr e = lift(self);
                 Expr o = lift(other);
                 zolvo_expr_iadd_expr(e.handle, o.handle);
                 return e;
             })
        .def("__add__",
             [](IntVar self, const coeff_t &k) {
                 Expr e = lift(self);
                 e += scalar::widen(k);
                 return e;
             })
        .def("__radd__",
             [](IntVar self, const Expr &other) {
                 Expr e = lift(self);
                 return Expr(zolvo_expr_clone_add_expr(other.handle, e.handle));
             })
        .def("__radd__",
             [](IntVar self, Var v) {
                 Expr e = lift(self);
                 return Expr(zolvo_expr_clone_add_var(e.handle, v.index));
             })
        .def("__radd__",
             [](IntVar self, const Term &t) {
                 Expr e = lift(self);
                 e += t;
                 return e;
             })
        .def("__radd__",
             [](IntVar self, const coeff_t &k) {
                 Expr e = lift(self);
                 e += scalar::widen(k);
                 return e;
             })
        .def("__sub__",
             [](IntVar self, const Expr &other) {
                 Expr e = lift(self);
                 zolvo_expr_isub_expr(e.handle, other.handle);
                 return e;
             })
        .def("__sub__",
             [](IntVar self, Var v) {
                 Expr e = lift(self);
                 zolvo_expr_isub_var(e.handle, v.index);
                 return e;
             })
        .def("__sub__",
             [](IntVar self, const Term &t) {
                 Expr e = lift(self);
                 e -= t;
                 return e;
             })
        .def("__sub__",
             [](IntVar self, IntVar other) {
                 Expr e = lift(self);
                 Expr o = lift(other);
                 zolvo_expr_isub_expr(e.handle, o.handle);
                 return e;
             })
        .def("__sub__",
             [](IntVar self, const coeff_t &k) {
                 Expr e = lift(self);
                 zolvo_expr_isub_int(e.handle, CoreIntIn(scalar::widen(k)).get());
                 return e;
             })
        .def("__rsub__",
             [](IntVar self, const Expr &other) {
                 Expr e = lift(self);
                 return Expr(zolvo_expr_clone_sub_expr(other.handle, e.handle));
             })
        .def("__rsub__",
             [](IntVar self, Var v) {
                 Expr e = lift(v);
                 Expr mine = lift(self);
                 zolvo_expr_isub_expr(e.handle, mine.handle);
                 return e;
             })
        .def("__rsub__",
             [](IntVar self, const Term &t) {
                 Expr e(t);
                 Expr mine = lift(self);
                 zolvo_expr_isub_expr(e.handle, mine.handle);
                 return e;
             })
        .def("__rsub__",
             [](IntVar self, const coeff_t &k) {
                 Expr e(scalar::widen(k));
                 Expr mine = lift(self);
                 zolvo_expr_isub_expr(e.handle, mine.handle);
                 return e;
             })
        // Products: the integer variable is the left factor except with an Expr
        // on the left of a reflected call.
        .def("__mul__",
             [](IntVar self, const Expr &other) {
                 Expr e = lift(self);
                 return Expr(zolvo_expr_mul_expr(e.handle, other.handle));
             })
        .def("__mul__",
             [](IntVar self, Var v) {
                 Expr e = lift(self), x = lift(v);
                 return Expr(zolvo_expr_mul_expr(e.handle, x.handle));
             })
        .def("__mul__",
             [](IntVar self, const Term &t) {
                 Expr e = lift(self), x(t);
                 return Expr(zolvo_expr_mul_expr(e.handle, x.handle));
             })
        .def("__mul__",
             [](IntVar self, IntVar other) {
                 Expr e = lift(self), o = lift(other);
                 return Expr(zolvo_expr_mul_expr(e.handle, o.handle));
             })
        .def("__mul__",
             [](IntVar self, const coeff_t &k) {
                 Expr e = lift(self);
                 zolvo_expr_imul_int(e.handle, CoreIntIn(scalar::widen(k)).get());
                 return e;
             })
        .def("__rmul__",
             [](IntVar self, const Expr &other) {
                 Expr e = lift(self);
                 return Expr(zolvo_expr_mul_expr(other.handle, e.handle));
             })
        .def("__rmul__",
             [](IntVar self, Var v) {
                 Expr e = lift(self), x = lift(v);
                 return Expr(zolvo_expr_mul_expr(e.handle, x.handle));
             })
        .def("__rmul__",
             [](IntVar self, const Term &t) {
                 Expr e = lift(self), x(t);
                 return Expr(zolvo_expr_mul_expr(e.handle, x.handle));
             })
        .def("__rmul__",
             [](IntVar self, const coeff_t &k) {
                 Expr e = lift(self);
                 zolvo_expr_imul_int(e.handle, CoreIntIn(scalar::widen(k)).get());
                 return e;
             })
        .def("__neg__",
             [](IntVar self) {
                 Expr e = lift(self);
                 zolvo_expr_imul_int(e.handle, CoreIntIn(energy_t(-1)).get());
                 return e;
             })
        .def("__le__", [](IntVar self, nb::object other) { return delegate(self, "__le__", other); })
        .def("__ge__", [](IntVar self, nb::object other) { return delegate(self, "__ge__", other); });
}

} // namespace zolvo::reg
