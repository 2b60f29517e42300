// Expression arrays compared with integer bounds: every element becomes a
// constraint of a new array (the two-sided _array_between is with the array
// builders).  A bound is one integer, a nested list of
// integers (a temporary core integer array) or an _IntArr (a view is copied
// for the call).  >= and <= record the chain attributes the Python package
// reads to join a one-sided comparison with a pending chain.
#include "arrays/expr_arr_parts.hpp"
#include "expr/guards.hpp"
#include "expr/scalar_ops.hpp"

#include <memory>

namespace zolvo {

// Read through the element reader: a plain array's elements are looked at
// as copies, so the check leaves the array unboxed.
void nb_exprarr_no_declared(const NbExprArr &a, const char *op) {
    NbElementReader read(a);
    for (uint64_t k = 0; k < a.total; ++k)
        nb_no_declared(read(a.offset + k), op);
}

} // namespace zolvo

namespace zolvo::reg {

namespace {

using scalar::widen;

// The core integer array of a list or _IntArr bound for one call; `owned`
// holds what was made for the call.
struct Bound {
    IntArrHandle owned;
    std::unique_ptr<IntArrHold> view;
    const void *handle = nullptr;
};

// A list or an _IntArr bound; false for anything else.
bool array_bound(nb::handle obj, Bound &out) {
    if (PyList_Check(obj.ptr())) {
        out.owned.reset(nb_list_to_coeff_impl(obj));
        out.handle = out.owned.get();
        return true;
    }
    if (nb::isinstance<NbIntArr>(obj)) {
        out.view = std::make_unique<IntArrHold>(nb::cast<const NbIntArr &>(obj));
        out.handle = out.view->get();
        return true;
    }
    return false;
}

using WithInt = void *(*)(const void *, zolvo_int_in_t);
using WithInts = void *(*)(const void *, const void *);

struct OneSided {
    WithInt with_int;
    WithInts with_ints;
    const char *view_message;
    const char *type_message;
    const char *bound_attr;
    const char *declared_message;
};

const OneSided kLower{zolvo_array_expr_ge_int, zolvo_array_expr_ge_array_int,
                      "ExprArr >=: sub-view not supported",
                      "ExprArr >= bound must be int, list, or integer array", "_chain_lo",
                      ">= (a declared constraint cannot be a constraint body)"};
const OneSided kUpper{zolvo_array_expr_le_int, zolvo_array_expr_le_array_int,
                      "ExprArr <=: sub-view not supported",
                      "ExprArr <= bound must be int, list, or integer array", "_chain_hi",
                      "<= (a declared constraint cannot be a constraint body)"};

constexpr const char *kEqualDeclared = "== (a declared constraint cannot be a constraint body)";

nb::object one_sided(nb::object self, nb::object bound, const OneSided &op) {
    const NbExprArr &a = nb::cast<const NbExprArr &>(self);
    void *h = nb_exprarr_owned(a, op.view_message);
    // The bound is read before the elements are checked: reading it can run
    // its own code (__index__, a list's __iter__), which could change them.
    coeff_t k;
    Bound b;
    const bool scalar = nb_one_int(bound, k);
    if (!scalar && !array_bound(bound, b))
        throw nb::type_error(op.type_message);
    nb_exprarr_no_declared(a, op.declared_message);
    void *result = scalar ? op.with_int(h, CoreIntIn(widen(k)).get()) : op.with_ints(h, b.handle);
    nb::object r = nb::cast(nb_wrap_owned_exprarr(result), nb::rv_policy::move);
    nb::setattr(r, "_chain_body", self);
    nb::setattr(r, op.bound_attr, bound);
    return r;
}

} // namespace

void bind_expr_arr_comparisons(ExprArrClass &cls) {
    // As in one_sided, the whole bound is read before the elements are
    // checked (the dispatcher has read an integer bound already).
    cls.def("__eq__", [](const NbExprArr &a, const coeff_t &k) {
        void *h = nb_exprarr_owned(a, "ExprArr == int: sub-view not supported");
        nb_exprarr_no_declared(a, kEqualDeclared);
        return nb_wrap_owned_exprarr(zolvo_array_expr_eq_int(h, CoreIntIn(widen(k)).get()));
    });
    cls.def("__eq__", [](const NbExprArr &a, nb::list values) {
        void *h = nb_exprarr_owned(a, "ExprArr == list: sub-view not supported");
        IntArrHandle ints(nb_list_to_coeff_impl(values));
        nb_exprarr_no_declared(a, kEqualDeclared);
        return nb_wrap_owned_exprarr(zolvo_array_expr_eq_array_int(h, ints.get()));
    });
    cls.def("__eq__", [](const NbExprArr &a, const NbIntArr &n) {
        void *h = nb_exprarr_owned(a, "ExprArr == coeff_array: sub-view not supported");
        IntArrHold ints(n);
        nb_exprarr_no_declared(a, kEqualDeclared);
        return nb_wrap_owned_exprarr(zolvo_array_expr_eq_array_int(h, ints.get()));
    });
    // The bound is any object, None included; unknown kinds are refused with
    // the operator's own message.
    cls.def(
        "__le__", [](nb::object self, nb::object bound) { return one_sided(self, bound, kUpper); },
        nb::arg().none());
    cls.def(
        "__ge__", [](nb::object self, nb::object bound) { return one_sided(self, bound, kLower); },
        nb::arg().none());
    nb_refuse_not_equal(cls, "ExprArr");
    // A 0-D array has no length: false, as an empty one.
    nb_def_truth(cls, &nb_exprarr_first_kind,
                 [](const NbExprArr &a) { return a.shape.empty() ? uint64_t(0) : a.shape[0]; });
}

} // namespace zolvo::reg
