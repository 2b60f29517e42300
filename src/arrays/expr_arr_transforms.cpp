// Reductions and transforms of expression arrays: the member transforms
// (in place, returning the array itself), `_sum`, and the module functions
// sum, vector_sum, sqr and simplify* (new results, argument unchanged).
//
// A member transform keeps the array's core array: the core computes the
// transformed elements into a fresh array, and they are written back into
// the same core array.  Views and element references taken earlier name
// that array, so they stay valid and see the new elements.
#include "arrays/expr_arr_parts.hpp"

namespace zolvo::reg {

namespace {

using Transform = void *(*)(const void *);

NbExprArr &transform_in_place(NbExprArr &a, Transform fn, const char *view_message) {
    void *h = nb_exprarr_owned(a, view_message);
    nb_exprarr_write_back(a, fn(h));
    return a;
}

// Sum of an array's own elements (views included) into a new expression.
Expr sum_of(const NbExprArr &a) {
    Expr acc(zolvo_expr_create());
    NbElementReader element(a);
    for (uint64_t k = 0; k < a.total; ++k)
        zolvo_expr_iadd_expr(acc.handle, element(a.offset + k));
    return acc;
}

NbExprArr vector_sum(const NbExprArr &a, int32_t axis) {
    void *h = nb_exprarr_owned(
        a, "vector_sum() on a sub-view is not supported (materialize the sub-view first)");
    if (axis < 0)
        axis += static_cast<int32_t>(a.shape.size());
    return nb_wrap_owned_exprarr(zolvo_array_expr_vector_sum(h, axis));
}

// Element by element: each square is stored into a zero array of a's shape.
NbExprArr squares(const NbExprArr &a) {
    nb_exprarr_owned(a, "sqr(arr): sub-view not supported");
    NbElementReader element(a);
    NbExprArr r = nb_exprarr_like(zolvo_array_expr_create_zero(a.shape.data(), a.shape.size()), a);
    for (uint64_t k = 0; k < a.total; ++k) {
        Expr square(zolvo_expr_sqr(element(k)));
        zolvo_array_expr_set(r.owned, k, square.handle);
    }
    return r;
}

NbExprArr transformed(const NbExprArr &a, Transform fn, const char *view_message) {
    return nb_wrap_owned_exprarr(fn(nb_exprarr_owned(a, view_message)));
}

constexpr auto in_place = nb::rv_policy::reference;

} // namespace

void bind_expr_arr_transforms(ExprArrClass &cls) {
    cls.def("simplify",
            [](NbExprArr &a) -> NbExprArr & {
                return transform_in_place(a, zolvo_array_expr_simplify,
                                          "simplify(): view not supported — materialize first");
            },
            in_place);
    cls.def("simplify_as_binary",
            [](NbExprArr &a) -> NbExprArr & {
                return transform_in_place(a, zolvo_array_expr_simplify_as_binary,
                                          "simplify_as_binary(): view not supported — materialize first");
            },
            in_place);
    cls.def("simplify_as_spin",
            [](NbExprArr &a) -> NbExprArr & {
                return transform_in_place(a, zolvo_array_expr_simplify_as_spin,
                                          "simplify_as_spin(): view not supported — materialize first");
            },
            in_place);
    cls.def("reduce",
            [](NbExprArr &a) -> NbExprArr & {
                return transform_in_place(a, zolvo_array_expr_reduce,
                                          "reduce(): view not supported — materialize first");
            },
            in_place);
    cls.def("sqr",
            [](NbExprArr &a) -> NbExprArr & {
                return transform_in_place(a, zolvo_array_expr_sqr, "sqr(): view not supported — materialize first");
            },
            in_place);
}

void bind_expr_arr_sum(ExprArrClass &cls) { cls.def("_sum", &sum_of); }

void fn_sqr_expr_arr(nb::module_ &m) { m.def("sqr", &squares); }

void fn_sum_expr_arr(nb::module_ &m) { m.def("sum", &sum_of); }

void fn_vector_sum_expr_arr(nb::module_ &m) {
    m.def("vector_sum", &vector_sum, nb::arg("arr"), nb::arg("axis") = -1);
}

void fn_simplify_expr_arr(nb::module_ &m) {
    m.def("simplify_as_binary", [](const NbExprArr &a) {
        return transformed(a, zolvo_array_expr_simplify_as_binary,
                           "simplify_as_binary(arr): sub-view not yet supported");
    });
    m.def("simplify", [](const NbExprArr &a) {
        return transformed(a, zolvo_array_expr_simplify, "simplify(arr): sub-view not yet supported");
    });
    m.def("simplify_as_spin", [](const NbExprArr &a) {
        return transformed(a, zolvo_array_expr_simplify_as_spin,
                           "simplify_as_spin(arr): sub-view not yet supported");
    });
}

} // namespace zolvo::reg
