// The extern "C" functions of the variable-array family (zolvo_array_var_*).
// Thin forwards into arrays/: every result is built completely before its
// handle is returned, so a failing call creates no handle.
#include "arrays/expr_transforms.hpp"

using namespace zolvo::core;

namespace {

const VarArray &V(const void *h) { return as_var_array(h); }

void *with_scalar(const void *h, ExprObj &&s, BinOp op, const char *what) {
    return binary(Operand::of(V(h)), Operand::of(s), op, what);
}

void *with_array(const void *h, const Operand &other, BinOp op, const char *what) {
    return binary(Operand::of(V(h)), other, op, what);
}

} // namespace

extern "C" void *zolvo_array_var_create_named(const char *name, const uint64_t *shape, uint64_t ndim) {
    if (name == nullptr)
        throw std::invalid_argument("zolvo_array_var_create_named: null name");
    return create_named_vars(name, Shape::from(shape, ndim));
}

extern "C" void *zolvo_array_var_create_data(const uint32_t *ids, const uint64_t *shape, uint64_t ndim) {
    auto r = std::make_unique<VarArray>(Shape::from(shape, ndim));
    const uint64_t n = r->shape.total;
    if (n > 0 && ids == nullptr)
        throw std::invalid_argument("zolvo_array_var_create_data: null literals for a nonempty array");
    for (uint64_t k = 0; k < n; ++k)
        check_binary_literal(ids[k]);
    r->ids.assign(ids, ids + n);
    return r.release();
}

extern "C" const uint32_t *zolvo_array_var_data(const void *h) { return V(h).ids.data(); }
extern "C" void zolvo_array_var_destroy(void *h) { release_checked<VarArray>(h); }
extern "C" uint64_t zolvo_array_var_ndim(const void *h) { return V(h).shape.ndim(); }
extern "C" uint64_t zolvo_array_var_shape_at(const void *h, int32_t axis) { return V(h).shape.at(axis); }

extern "C" void *zolvo_array_var_invert(const void *h) {
    const VarArray &a = V(h);
    auto r = std::make_unique<VarArray>(a.shape);
    r->ids.reserve(a.ids.size());
    for (uint32_t w : a.ids)
        r->ids.push_back(w ^ kNegBit);
    return r.release();
}

extern "C" void *zolvo_array_var_concat(const void *a, const void *b, int32_t axis) {
    return concat_vars(V(a), V(b), axis);
}

extern "C" void *zolvo_array_var_sum(const void *h) { return new_handle(var_sum(V(h))); }
extern "C" void *zolvo_array_var_vector_sum(const void *h, int32_t axis) {
    return vector_sum(Operand::of(V(h)), axis);
}

// ---- with a scalar ---------------------------------------------------------------------------

extern "C" void *zolvo_array_var_add_int(const void *h, zolvo_int_in_t k) {
    return with_scalar(h, make_int(in_energy(k)), BinOp::Add, "var array + int");
}
extern "C" void *zolvo_array_var_sub_int(const void *h, zolvo_int_in_t k) {
    return with_scalar(h, make_int(in_energy(k)), BinOp::Sub, "var array - int");
}
extern "C" void *zolvo_array_var_mul_int(const void *h, zolvo_int_in_t k) {
    return with_scalar(h, make_int(energy_t(in_coeff(k))), BinOp::Mul, "var array * int");
}
extern "C" void *zolvo_array_var_add_var(const void *h, uint32_t var) {
    return with_scalar(h, make_var(var), BinOp::Add, "var array + var");
}
extern "C" void *zolvo_array_var_sub_var(const void *h, uint32_t var) {
    return with_scalar(h, make_var(var), BinOp::Sub, "var array - var");
}
extern "C" void *zolvo_array_var_mul_var(const void *h, uint32_t var) {
    return with_scalar(h, make_var(var), BinOp::Mul, "var array * var");
}
extern "C" void *zolvo_array_var_add_term(const void *h, const void *term) {
    return binary(Operand::of(V(h)), Operand::of(as_expr(term)), BinOp::Add, "var array + term");
}
extern "C" void *zolvo_array_var_sub_term(const void *h, const void *term) {
    return binary(Operand::of(V(h)), Operand::of(as_expr(term)), BinOp::Sub, "var array - term");
}
extern "C" void *zolvo_array_var_mul_term(const void *h, const void *term) {
    return binary(Operand::of(V(h)), Operand::of(as_expr(term)), BinOp::Mul, "var array * term");
}
extern "C" void *zolvo_array_var_add_expr(const void *h, const void *expr) {
    return binary(Operand::of(V(h)), Operand::of(as_expr(expr)), BinOp::Add, "var array + expr");
}
extern "C" void *zolvo_array_var_sub_expr(const void *h, const void *expr) {
    return binary(Operand::of(V(h)), Operand::of(as_expr(expr)), BinOp::Sub, "var array - expr");
}
extern "C" void *zolvo_array_var_mul_expr(const void *h, const void *expr) {
    return binary(Operand::of(V(h)), Operand::of(as_expr(expr)), BinOp::Mul, "var array * expr");
}

// ---- with an array -----------------------------------------------------------------------------

extern "C" void *zolvo_array_var_add_array_var(const void *h, const void *other) {
    return with_array(h, Operand::of(V(other)), BinOp::Add, "var array + var array");
}
extern "C" void *zolvo_array_var_sub_array_var(const void *h, const void *other) {
    return with_array(h, Operand::of(V(other)), BinOp::Sub, "var array - var array");
}
extern "C" void *zolvo_array_var_mul_array_var(const void *h, const void *other) {
    return with_array(h, Operand::of(V(other)), BinOp::Mul, "var array * var array");
}
extern "C" void *zolvo_array_var_add_array_int(const void *h, const void *ints) {
    return with_array(h, Operand::of(as_int_array(ints)), BinOp::Add, "var array + int array");
}
extern "C" void *zolvo_array_var_sub_array_int(const void *h, const void *ints) {
    return with_array(h, Operand::of(as_int_array(ints)), BinOp::Sub, "var array - int array");
}
extern "C" void *zolvo_array_var_mul_array_int(const void *h, const void *ints) {
    return with_array(h, Operand::of(as_int_array(ints)), BinOp::Mul, "var array * int array");
}
extern "C" void *zolvo_array_var_add_array_expr(const void *h, const void *exprs) {
    return with_array(h, Operand::of(as_expr_array(exprs)), BinOp::Add, "var array + expr array");
}
extern "C" void *zolvo_array_var_sub_array_expr(const void *h, const void *exprs) {
    return with_array(h, Operand::of(as_expr_array(exprs)), BinOp::Sub, "var array - expr array");
}
extern "C" void *zolvo_array_var_mul_array_expr(const void *h, const void *exprs) {
    return with_array(h, Operand::of(as_expr_array(exprs)), BinOp::Mul, "var array * expr array");
}

// ---- constraint arrays ---------------------------------------------------------------------------

extern "C" void *zolvo_array_var_eq_int(const void *h, zolvo_int_in_t k) {
    const energy_t v = energy_t(in_coeff(k));
    return compare(Operand::of(V(h)), Bound::of(v), Bound::of(v), "var array == int");
}
extern "C" void *zolvo_array_var_le_int(const void *h, zolvo_int_in_t k) {
    const energy_t v = energy_t(in_coeff(k));
    return compare(Operand::of(V(h)), Bound::none(), Bound::of(v), "var array <= int");
}
extern "C" void *zolvo_array_var_ge_int(const void *h, zolvo_int_in_t k) {
    const energy_t v = energy_t(in_coeff(k));
    return compare(Operand::of(V(h)), Bound::of(v), Bound::none(), "var array >= int");
}
extern "C" void *zolvo_array_var_eq_array_int(const void *h, const void *ints) {
    const IntArray &b = as_int_array(ints);
    return compare(Operand::of(V(h)), Bound::of(b), Bound::of(b), "var array == int array");
}
extern "C" void *zolvo_array_var_le_array_int(const void *h, const void *ints) {
    return compare(Operand::of(V(h)), Bound::none(), Bound::of(as_int_array(ints)), "var array <= int array");
}
extern "C" void *zolvo_array_var_ge_array_int(const void *h, const void *ints) {
    return compare(Operand::of(V(h)), Bound::of(as_int_array(ints)), Bound::none(), "var array >= int array");
}
