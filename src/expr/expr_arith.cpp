// Constructors, hash, arithmetic and powers of the Python class Expr, and the
// module function expr().
//
// + and - with an Expr on the left reuse that object when nothing but the
// running expression holds it, so that a + b + c clones once; an object that
// is still reachable by a name is never changed by + or -.
#include "expr/expr_parts.hpp"
#include "module/functions.hpp"

#include <dlfcn.h>

#include <nanobind/nanobind.h>

#include "core_access/array_records.hpp"
#include "expr/guards.hpp"
#include "expr/scalar_ops.hpp"

namespace zolvo::reg {

namespace {

using scalar::add_to;
using scalar::subtract_from;

// Whether `self` is a temporary that only the running expression holds.
//
// Up to 3.13 an operand on the interpreter's stack always carries a
// reference of its own, so a count of one means nobody else holds it.  From
// 3.14 on the interpreter may lend a named object to an operator without a
// reference, and the count no longer tells the two apart: there we ask the
// interpreter itself, and clone when it cannot answer.
bool is_unique_temporary(nb::handle self) {
    if (Py_Version < 0x030E0000)
        return Py_REFCNT(self.ptr()) <= 1;
    using Probe = int (*)(PyObject *);
    static const Probe probe = reinterpret_cast<Probe>(
        dlsym(RTLD_DEFAULT, "PyUnstable_Object_IsUniqueReferencedTemporary"));
    return probe != nullptr && probe(self.ptr()) == 1;
}

// Runs `op` on the handle of the left operand itself when it is a temporary
// (and returns that object), else on a clone wrapped in a new object.
template <class Op> nb::object add_or_sub(nb::handle self, Op &&op) {
    if (is_unique_temporary(self)) {
        Expr &target = nb::cast<Expr &>(self);
        op(target);
        return nb::borrow(self);
    }
    Expr clone(nb::cast<const Expr &>(self));
    op(clone);
    return nb::cast(std::move(clone));
}

template <class Operand> nb::object sum_reusing(nb::handle self, const Operand &x) {
    return add_or_sub(self, [&](Expr &t) { add_to(t, x); });
}

template <class Operand> nb::object difference_reusing(nb::handle self, const Operand &x) {
    return add_or_sub(self, [&](Expr &t) { subtract_from(t, x); });
}

void check_zero_factor(const Expr &self, const coeff_t &k) {
    if (k == coeff_t(0))
        nb_no_cons_semantic(self, "* by zero");
}

// Products, each with the guard of its operand kind.
Expr product(const Expr &self, const Expr &other) {
    nb_no_declared(self, "* by an expression");
    nb_no_declared(other, "* by an expression");
    return scalar::times(self, other);
}

Expr product(const Expr &self, Var v) {
    nb_no_declared(self, "* by a variable");
    return self * v;
}

Expr product(const Expr &self, const Term &t) {
    nb_no_declared(self, "* by a term");
    return scalar::times(self, Expr(t));
}

Expr product(const Expr &self, const coeff_t &k) {
    check_zero_factor(self, k);
    return Expr(zolvo_expr_clone_mul_int(self.handle, CoreIntIn(scalar::widen(k)).get()));
}

Expr &multiply_in_place(Expr &self, const coeff_t &k) {
    check_zero_factor(self, k);
    zolvo_expr_imul_int(self.handle, CoreIntIn(scalar::widen(k)).get());
    return self;
}

Expr &multiply_in_place(Expr &self, Var v) {
    nb_no_declared(self, "* by a variable");
    zolvo_expr_imul_var(self.handle, v.index);
    return self;
}

Expr &multiply_in_place(Expr &self, const Term &t) {
    nb_no_declared(self, "* by a term");
    zolvo_var_base2_t base{t.vars.slots[0], t.vars.slots[1]};
    zolvo_expr_imul_term_direct(self.handle, CoreIntIn(t.coeff).get(), base, t.vars.further());
    return self;
}

Expr &multiply_in_place(Expr &self, const Expr &other) {
    nb_no_declared(self, "* by an expression");
    nb_no_declared(other, "* by an expression");
    zolvo_expr_imul_expr(self.handle, other.handle);
    return self;
}

Expr divided(const Expr &self, const coeff_t &k) {
    nb_no_declared(self, "/");
    Expr r(self);
    zolvo_expr_idiv_int(r.handle, CoreIntIn(scalar::widen(k)).get());
    return r;
}

Expr &divide_in_place(Expr &self, const coeff_t &k) {
    nb_no_declared(self, "/");
    zolvo_expr_idiv_int(self.handle, CoreIntIn(scalar::widen(k)).get());
    return self;
}

constexpr auto in_place = nb::rv_policy::reference;

} // namespace

void bind_expr_arithmetic(ExprClass &cls) {
    cls.def("__init__", [](Expr *self) { new (self) Expr(zolvo_expr_create()); })
        .def("__init__", [](Expr *self, const coeff_t &k) { new (self) Expr(scalar::widen(k)); })
        .def("__init__", [](Expr *self, Var v) { new (self) Expr(v); })
        .def("__init__", [](Expr *self, IntVar v) { new (self) Expr(zolvo_expr_create_var(v.id)); })
        .def("__init__", [](Expr *self, const Term &t) { new (self) Expr(t); })
        .def("__init__", [](Expr *self, const Expr &e) { new (self) Expr(e); })
        .def("__init__",
             [](Expr *self, const NbExprRef &ref) {
                 new (self) Expr(zolvo_array_expr_get(ref.handle, ref.index));
             })
        .def("__hash__", [](const Expr &self) { return reinterpret_cast<intptr_t>(self.handle); })
        // In place: the object itself is changed and returned.
        .def("__iadd__", [](Expr &self, const coeff_t &k) -> Expr & { return add_to(self, k); }, in_place)
        .def("__iadd__", [](Expr &self, Var v) -> Expr & { return add_to(self, v); }, in_place)
        .def("__iadd__", [](Expr &self, const Term &t) -> Expr & { return add_to(self, t); }, in_place)
        .def("__iadd__", [](Expr &self, const Expr &other) -> Expr & { return add_to(self, other); }, in_place)
        .def("__isub__", [](Expr &self, const coeff_t &k) -> Expr & { return subtract_from(self, k); }, in_place)
        .def("__isub__", [](Expr &self, Var v) -> Expr & { return subtract_from(self, v); }, in_place)
        .def("__isub__", [](Expr &self, const Term &t) -> Expr & { return subtract_from(self, t); }, in_place)
        .def("__isub__", [](Expr &self, const Expr &other) -> Expr & { return subtract_from(self, other); }, in_place)
        .def("__imul__", [](Expr &self, const coeff_t &k) -> Expr & { return multiply_in_place(self, k); }, in_place)
        .def("__imul__", [](Expr &self, Var v) -> Expr & { return multiply_in_place(self, v); }, in_place)
        .def("__imul__", [](Expr &self, const Term &t) -> Expr & { return multiply_in_place(self, t); }, in_place)
        .def("__imul__", [](Expr &self, const Expr &other) -> Expr & { return multiply_in_place(self, other); }, in_place)
        .def("__ifloordiv__", &divide_in_place, in_place)
        .def("__itruediv__", &divide_in_place, in_place)
        .def("__floordiv__", &divided)
        .def("__truediv__", &divided)
        // Products: always a new object.
        .def("__mul__", [](const Expr &self, const Expr &other) { return product(self, other); })
        .def("__mul__", [](const Expr &self, Var v) { return product(self, v); })
        .def("__mul__", [](const Expr &self, const Term &t) { return product(self, t); })
        .def("__mul__", [](const Expr &self, const coeff_t &k) { return product(self, k); })
        .def("__rmul__", [](const Expr &self, const coeff_t &k) { return product(self, k); })
        .def("__rmul__", [](const Expr &self, Var v) { return product(self, v); })
        // Sums and differences: the left operand comes unconverted so that a
        // temporary can be reused.
        .def("__add__", [](nb::handle self, const Expr &other) { return sum_reusing(self, other); })
        .def("__add__", [](nb::handle self, Var v) { return sum_reusing(self, v); })
        .def("__add__", [](nb::handle self, const Term &term) { return sum_reusing(self, term); })
        .def("__add__", [](nb::handle self, const coeff_t &k) { return sum_reusing(self, k); })
        .def("__radd__", [](nb::handle self, const coeff_t &k) { return sum_reusing(self, k); })
        .def("__sub__", [](nb::handle self, const Expr &other) { return difference_reusing(self, other); })
        .def("__sub__", [](nb::handle self, Var v) { return difference_reusing(self, v); })
        .def("__sub__", [](nb::handle self, const Term &term) { return difference_reusing(self, term); })
        .def("__sub__", [](nb::handle self, const coeff_t &k) { return difference_reusing(self, k); })
        .def("__rsub__", [](const Expr &self, const coeff_t &k) { return scalar::minus(scalar::constant(k), self); })
        .def("__neg__",
             [](const Expr &self) {
                 Expr r(self);
                 zolvo_expr_negate(r.handle);
                 return r;
             })
        .def("__pos__", [](const Expr &self) { return Expr(self); })
        .def("__pow__", [](const Expr &self, int64_t k) {
            if (k < 0)
                throw std::runtime_error("Expr ** k: negative k not supported");
            if (k == 1)
                return Expr(self);
            nb_no_declared(self, "** (power)");
            if (k == 2)
                return Expr(zolvo_expr_sqr(self.handle));
            return scalar::power(Expr(self), k);
        });
}

void fn_expr_scalar(nb::module_ &m) {
    m.def("expr", []() { return Expr(zolvo_expr_create()); });
}

} // namespace zolvo::reg
