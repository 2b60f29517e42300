// _IntArr as the left operand of +, - and *.  An integer-array view enters
// the core as a copy of its own elements (IntArrHold), so that it counts
// with exactly its block; results are new arrays and operands never change.
#include "arrays/int_arr_ops.hpp"

#include <stdexcept>
#include <vector>

#include "core_access/int_arr_core.hpp"
#include "core_access/array_core.hpp"
#include "core_access/handles.hpp"

namespace zolvo::reg {

namespace {

using IntArrClass = nb::class_<NbIntArr>;

// A product array taken as terms: added into a zero expression array of its
// shape; the term array is released on every path.
void *exprs_of_terms(void *terms) {
    // Wrapping the term array before any other core call means a throw from the shape query, the
    // zero creation or the addition still releases it.
    const TermArrHandle held(terms);
    const std::vector<uint64_t> shape =
        nb_core_shape(terms, zolvo_array_term_ndim, zolvo_array_term_shape_at);
    // Adding the terms into zeros of the same shape gives each element the sum of its own terms;
    // release() then passes the expression array to the caller, which must wrap it.
    ExprArrHandle exprs(zolvo_array_expr_create_zero(shape.data(), shape.size()));
    zolvo_array_expr_add_eq_array_term(exprs.get(), terms);
    return exprs.release();
}

// The integers as constant expressions plus one scalar, element-wise.
template <class Scalar, class AddEq> NbExprArr plus_scalar(const NbIntArr &a, AddEq add_eq, Scalar s) {
    // The integers become a new expression array held by ExprArrHandle, so it is not left behind
    // if add_eq throws; for a = [1, 2] and a variable x the result is [1 + x, 2 + x].
    ExprArrHandle e(nb_intarr_to_expr_impl(a));
    add_eq(e.get(), s);
    return nb_wrap_owned_exprarr(e.release());
}

// An expression-array right operand: only an owning array reaches the core.
const void *owned_exprs(const NbExprArr &b) {
    // The std::runtime_error thrown here reaches Python as RuntimeError.
    if (b.owned == nullptr)
        throw std::runtime_error("sub-view");
    return b.owned;
}

using WithExprs = void *(*)(const void *, const void *);
using WithInts = void *(*)(const void *, const void *);
using WithVars = void *(*)(const void *, const void *);

NbExprArr with_exprs(const NbIntArr &a, const NbExprArr &b, WithExprs fn) {
    // The right operand is checked before the left is copied into the core, so a refused sub-view
    // costs no copy.
    const void *exprs = owned_exprs(b);
    const IntArrHold left(a, ZeroD::OneAxis);
    return nb_wrap_owned_exprarr(fn(left.get(), exprs));
}

NbIntArr with_ints(const NbIntArr &a, const NbIntArr &b, WithInts fn) {
    const IntArrHold left(a, ZeroD::OneAxis);
    const IntArrHold right(b, ZeroD::OneAxis);
    NbIntArr r;
    r.handle = fn(left.get(), right.get());
    // A 0-D left operand gives a result of shape (1,); any other keeps a's shape, e.g. two 2x3
    // arrays give a 2x3 result.
    r.shape = a.shape.empty() ? std::vector<uint64_t>{1} : a.shape;
    return r;
}

template <class VarRecord> NbExprArr with_vars(const NbIntArr &a, const VarRecord &v, WithVars fn) {
    const IntArrHold left(a, ZeroD::OneAxis);
    const NbVarHold vars(v);
    return nb_wrap_owned_exprarr(fn(left.get(), vars.var_handle));
}

template <class VarRecord> NbExprArr times_vars(const NbIntArr &a, const VarRecord &v) {
    void *terms = nullptr;
    {
        const IntArrHold left(a, ZeroD::OneAxis);
        const NbVarHold vars(v);
        terms = zolvo_array_int_mul_array_var(left.get(), vars.var_handle);
    }
    return nb_wrap_owned_exprarr(exprs_of_terms(terms));
}

template <class VarRecord> void bind_with_vars(IntArrClass &cls) {
    cls.def("__add__", [](const NbIntArr &a, const VarRecord &v) {
        return with_vars(a, v, zolvo_array_int_add_array_var);
    });
    cls.def("__sub__", [](const NbIntArr &a, const VarRecord &v) {
        return with_vars(a, v, zolvo_array_int_sub_array_var);
    });
    cls.def("__mul__", [](const NbIntArr &a, const VarRecord &v) { return times_vars(a, v); });
}

} // namespace

void bind_int_arr_operators(IntArrClass &cls) {
    const auto add_expr = [](const NbIntArr &a, const Expr &e) {
        return plus_scalar(a, zolvo_array_expr_add_eq_expr, static_cast<const void *>(e.handle));
    };
    const auto add_var = [](const NbIntArr &a, Var v) {
        return plus_scalar(a, zolvo_array_expr_add_eq_var, v.index);
    };
    const auto add_term = [](const NbIntArr &a, const Term &t) {
        return plus_scalar(a, zolvo_array_expr_add_eq_term, static_cast<const void *>(&t));
    };
    // Each scalar kind gets __add__ and __radd__ with one body, since the sum does not depend on
    // side: a + e and e + a both give each integer plus e.
    cls.def("__add__", add_expr);
    cls.def("__radd__", add_expr);
    cls.def("__add__", add_var);
    cls.def("__radd__", add_var);
    cls.def("__add__", add_term);
    cls.def("__radd__", add_term);

    // Expression-array operands go through with_exprs, which refuses a right operand that is a
    // sub-view.
    cls.def("__add__", [](const NbIntArr &a, const NbExprArr &b) {
        return with_exprs(a, b, zolvo_array_int_add_array_expr);
    });
    cls.def("__sub__", [](const NbIntArr &a, const NbExprArr &b) {
        return with_exprs(a, b, zolvo_array_int_sub_array_expr);
    });
    cls.def("__mul__", [](const NbIntArr &a, const NbExprArr &b) {
        return with_exprs(a, b, zolvo_array_int_mul_array_expr);
    });

    cls.def("__add__", [](const NbIntArr &a, const NbIntArr &b) {
        return with_ints(a, b, zolvo_array_int_add_array_int);
    });
    cls.def("__sub__", [](const NbIntArr &a, const NbIntArr &b) {
        return with_ints(a, b, zolvo_array_int_sub_array_int);
    });
    cls.def("__mul__", [](const NbIntArr &a, const NbIntArr &b) {
        return with_ints(a, b, zolvo_array_int_mul_array_int);
    });

    // One row of +, - and * per variable-array class, each instantiated from the same template.
    bind_with_vars<NbVarArr1D>(cls);
    bind_with_vars<NbVarArr2D>(cls);
    bind_with_vars<NbVarArr3D>(cls);
    bind_with_vars<NbVarArr4D>(cls);
    bind_with_vars<NbVarArrND>(cls);
}

void fn_sqr_int_arr(nb::module_ &m) {
    m.def("sqr", [](const NbIntArr &a) {
        ExprArrHandle e(nb_intarr_to_expr_impl(a));
        // The integers are turned into an expression array first, since the squaring call takes
        // one; e frees that intermediate when the lambda returns.
        return nb_wrap_owned_exprarr(zolvo_array_expr_sqr(e.get()));
    });
}

void fn_onehot_to_int(nb::module_ &m) {
    m.def(
        "onehot_to_int",
        [](const NbIntArr &arr, int32_t axis) {
            // A negative axis counts from the end: on a 3-axis array the default -1 becomes 2.
            if (axis < 0)
                axis += static_cast<int32_t>(arr.shape.size());
            const IntArrHold ints(arr);
            return nb_wrap_owned_intarr(zolvo_array_int_onehot_to_int(ints.get(), axis));
        },
        nb::arg("arr"), nb::arg("axis") = -1);
}

} // namespace zolvo::reg
