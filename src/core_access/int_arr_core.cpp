// Integer arrays as the core sees them: element reads, owning copies of a
// view's elements, the text, and the wrapping of a new core integer array.
#include "core_access/int_arr_core.hpp"

#include <string>
#include <vector>

#include "core_access/array_core.hpp"
#include "core_access/handles.hpp"

namespace zolvo {

energy_t nb_intarr_get(const NbIntArr &a, uint64_t k) {
    CoreIntOut out;
    zolvo_array_int_get(a.handle, a.offset + k, out.ptr());
    return out.value();
}

void *nb_intarr_copy_impl(const NbIntArr &a, uint64_t first, uint64_t count,
                          const std::vector<uint64_t> &extents) {
    CoeffItems values;
    values.reserve(count);
    for (uint64_t k = 0; k < count; ++k)
        values.push(static_cast<coeff_t>(nb_intarr_get(a, first + k)));
    return zolvo_array_int_create_data(values.data(), extents.data(), extents.size());
}

namespace {

std::vector<uint64_t> extents_or_one(const NbIntArr &a) {
    return a.shape.empty() ? std::vector<uint64_t>{1} : a.shape;
}

} // namespace

void *nb_intarr_own_impl(const NbIntArr &a) {
    return nb_intarr_copy_impl(a, 0, nb_shape_total(a.shape), extents_or_one(a));
}

void *nb_intarr_to_expr_impl(const NbIntArr &a) {
    const IntArrHold ints(a, ZeroD::OneAxis);
    const std::vector<uint64_t> extents = extents_or_one(a);
    ExprArrHandle exprs(zolvo_array_expr_create_zero(extents.data(), extents.size()));
    zolvo_array_expr_add_eq_array_int(exprs.get(), ints.get());
    return exprs.release();
}

std::string nb_intarr_str(const NbIntArr &a) {
    const IntArrHold ints(a, ZeroD::OneAxis);
    const std::string core(zolvo_array_int_str(ints.get()));
    std::string text;
    text.reserve(core.size() + core.size() / 2);
    for (char c : core) {
        if (c == '{')
            text += '[';
        else if (c == '}')
            text += ']';
        else if (c == ',')
            text += ", ";
        else
            text += c;
    }
    return text;
}

NbIntArr nb_wrap_owned_intarr(void *h) {
    NbIntArr a;
    a.handle = h; // from here on the record releases h, also when a read fails
    a.shape = nb_core_shape(h, zolvo_array_int_ndim, zolvo_array_int_shape_at);
    return a;
}

} // namespace zolvo
