// Values of expression-array elements under a solution: one element through
// its reference, or a whole array (a view gives its own elements and shape)
// as a new integer array of the same shape.
#include "arrays/expr_arr_parts.hpp"
#include "expr/scalar_ops.hpp"
#include "core_access/handle_checks.hpp"

namespace zolvo::reg {

namespace {

energy_t element_value(const Sol &s, const NbExprRef &r) {
    const void *sol = nb_sol_handle(s, "Sol.__call__");
    return core_int(zolvo_sol_eval_expr, sol, zolvo_array_expr_ref(r.handle, r.index));
}

// Integer arrays hold coefficient integers: a value that does not fit is
// refused instead of being cut to its low bits.
NbIntArr array_values(const Sol &s, const NbExprArr &a) {
    const void *sol = nb_sol_handle(s, "Sol.__call__");
    NbElementReader element(a);
    CoeffItems values;
    values.reserve(a.total);
    for (uint64_t k = 0; k < a.total; ++k)
        values.push(scalar::narrow(core_int(zolvo_sol_eval_expr, sol, element(a.offset + k))));
    NbIntArr r;
    r.handle = zolvo_array_int_create_data(values.data(), a.shape.data(), a.shape.size());
    r.shape = a.shape;
    return r;
}

} // namespace

void bind_sol_call_expr_ref(SolClass &cls) { cls.def("__call__", &element_value); }

void bind_sol_call_expr_arr(SolClass &cls) { cls.def("__call__", &array_values); }

} // namespace zolvo::reg
