// The extern "C" functions of the integer-array family (zolvo_array_int_*).
#include "arrays/expr_transforms.hpp"

using namespace zolvo::core;

namespace {

IntArray &I(void *h) { return as_int_array(h); }
const IntArray &I(const void *h) { return as_int_array(h); }

void *with_array(const void *h, const Operand &other, BinOp op, const char *what) {
    return binary(Operand::of(I(h)), other, op, what);
}

} // namespace

extern "C" void *zolvo_array_int_create_data(const zolvo_coeff_item_t *values, const uint64_t *shape,
                                             uint64_t ndim) {
    auto r = std::make_unique<IntArray>(Shape::from(shape, ndim));
    const uint64_t n = r->shape.total;
    if (n > 0 && values == nullptr)
        throw std::invalid_argument("zolvo_array_int_create_data: null values for a nonempty array");
    r->vals.reserve(n);
    for (uint64_t k = 0; k < n; ++k)
        r->vals.push_back(item_coeff(values[k]));
    return r.release();
}

extern "C" void zolvo_array_int_destroy(void *h) { release_checked<IntArray>(h); }
extern "C" uint64_t zolvo_array_int_ndim(const void *h) { return I(h).shape.ndim(); }
extern "C" uint64_t zolvo_array_int_shape_at(const void *h, int32_t axis) { return I(h).shape.at(axis); }

extern "C" void zolvo_array_int_get(const void *h, uint64_t index, zolvo_int_out_t out) {
    const IntArray &a = I(h);
    check_index(index, a.vals.size(), "zolvo_array_int_get");
    out_energy(out, energy_t(a.vals[index]));
}

extern "C" void zolvo_array_int_set(void *h, uint64_t index, zolvo_int_in_t value) {
    IntArray &a = I(h);
    check_index(index, a.vals.size(), "zolvo_array_int_set");
    a.vals[index] = in_coeff(value);
}

extern "C" const char *zolvo_array_int_str(const void *h) {
    const IntArray &a = I(h);
    a.text = int_text(a);
    return a.text.c_str();
}

extern "C" void *zolvo_array_int_onehot_to_int(const void *h, int32_t axis) { return onehot_to_int(I(h), axis); }

extern "C" void *zolvo_array_int_add_array_int(const void *h, const void *other) {
    return int_elementwise(I(h), I(other), '+');
}
extern "C" void *zolvo_array_int_sub_array_int(const void *h, const void *other) {
    return int_elementwise(I(h), I(other), '-');
}
extern "C" void *zolvo_array_int_mul_array_int(const void *h, const void *other) {
    return int_elementwise(I(h), I(other), '*');
}

extern "C" void *zolvo_array_int_add_array_expr(const void *h, const void *exprs) {
    return with_array(h, Operand::of(as_expr_array(exprs)), BinOp::Add, "int array + expr array");
}
extern "C" void *zolvo_array_int_sub_array_expr(const void *h, const void *exprs) {
    return with_array(h, Operand::of(as_expr_array(exprs)), BinOp::Sub, "int array - expr array");
}
extern "C" void *zolvo_array_int_mul_array_expr(const void *h, const void *exprs) {
    return with_array(h, Operand::of(as_expr_array(exprs)), BinOp::Mul, "int array * expr array");
}
extern "C" void *zolvo_array_int_add_array_var(const void *h, const void *vars) {
    return with_array(h, Operand::of(as_var_array(vars)), BinOp::Add, "int array + var array");
}
extern "C" void *zolvo_array_int_sub_array_var(const void *h, const void *vars) {
    return with_array(h, Operand::of(as_var_array(vars)), BinOp::Sub, "int array - var array");
}
extern "C" void *zolvo_array_int_mul_array_var(const void *h, const void *vars) {
    return with_array(h, Operand::of(as_var_array(vars)), BinOp::Mul, "int array * var array");
}
