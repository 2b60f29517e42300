// Variable arrays: sums, joining, and values under a solution.
#include "arrays/var_arr_core.hpp"

#include <stdexcept>

#include "core_access/handle_checks.hpp"

namespace zolvo::vararr {

Expr sum(const VarParts &p) {
    // The core's whole-array sum serves arrays whose first literal is plain;
    // every other array is summed literal by literal, negations kept.
    if (p.handle != nullptr && (p.base_var & kNegBit) == 0)
        return Expr(zolvo_array_var_sum(p.handle));
    Expr e(zolvo_expr_create());
    const Literals lit(p);
    const uint64_t total = p.total();
    for (uint64_t k = 0; k < total; ++k)
        zolvo_expr_iadd_var(e.handle, lit[k]);
    return e;
}

NbExprArr vector_sum(const VarParts &p, int32_t axis) {
    if (axis < 0)
        axis += static_cast<int32_t>(p.shape.size());
    NbVarHold h;
    hold(h, p);
    return nb_wrap_owned_exprarr(zolvo_array_var_vector_sum(h.var_handle, axis));
}

VarParts concat(const VarParts &a, const VarParts &b, int32_t axis) {
    void *joined = nullptr;
    {
        NbVarHold ha, hb;
        hold(ha, a);
        hold(hb, b);
        joined = zolvo_array_var_concat(ha.var_handle, hb.var_handle, axis);
    }
    VarParts r;
    r.handle = joined;
    r.shape.resize(a.shape.size());
    for (size_t d = 0; d < r.shape.size(); ++d)
        r.shape[d] = zolvo_array_var_shape_at(joined, static_cast<int32_t>(d));
    r.base_var = r.total() != 0 ? zolvo_array_var_data(joined)[0] : 0;
    return r;
}

NbIntArr evaluate(const Sol &s, const VarParts &p) {
    const void *sol = nb_sol_handle(s, "Sol.__call__");
    const Literals lit(p);
    const uint64_t total = p.total();
    CoeffItems values;
    values.reserve(total);
    for (uint64_t k = 0; k < total; ++k) {
        const uint32_t v = lit[k];
        int32_t value;
        if (zolvo_sol_has(sol, v) != 0)
            value = zolvo_sol_get(sol, v);
        else
            value = (v & kNegBit) != 0 ? 1 : 0;
        values.push(coeff_t(value));
    }
    NbIntArr r;
    r.shape = p.shape;
    r.handle = zolvo_array_int_create_data(values.data(), p.shape.data(), p.shape.size());
    return r;
}

} // namespace zolvo::vararr
