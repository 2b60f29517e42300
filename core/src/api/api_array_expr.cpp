// The extern "C" functions of the expression-array family (zolvo_array_expr_*)
// and the integer-valued array creator (zolvo_array_varint_create_uniform).
// Thin forwards into arrays/.  A term operand is the address of the
// caller's zolvo::TermRecord (zolvo/term_layout.hpp), read by arrays/term_record.hpp.
#include "arrays/expr_transforms.hpp"
#include "arrays/term_record.hpp"

using namespace zolvo::core;

namespace {

ExprArray &A(void *h) { return as_expr_array(h); }
const ExprArray &A(const void *h) { return as_expr_array(h); }

void *op_new(const void *h, const Operand &b, BinOp op, const char *what) {
    return binary(Operand::of(A(h)), b, op, what);
}

} // namespace

// ---- creation, elements, shape ------------------------------------------------------------------

extern "C" void *zolvo_array_expr_create_zero(const uint64_t *shape, uint64_t ndim) {
    return new ExprArray(Shape::from(shape, ndim));
}
extern "C" void *zolvo_array_expr_create_data(const void *const *elems, const uint64_t *shape, uint64_t ndim) {
    return exprs_from(elems, Shape::from(shape, ndim));
}
extern "C" void *zolvo_array_expr_clone(const void *h) { return new ExprArray(A(h)); }
extern "C" void zolvo_array_expr_destroy(void *h) { release_checked<ExprArray>(h); }
extern "C" uint64_t zolvo_array_expr_ndim(const void *h) { return A(h).shape.ndim(); }
extern "C" uint64_t zolvo_array_expr_shape_at(const void *h, int32_t axis) { return A(h).shape.at(axis); }

extern "C" void *zolvo_array_expr_get(const void *h, uint64_t index) {
    const ExprArray &a = A(h);
    check_index(index, a.size(), "zolvo_array_expr_get");
    return new_handle(a.element(index));
}
extern "C" void *zolvo_array_expr_ref(void *h, uint64_t index) {
    ExprArray &a = A(h);
    check_index(index, a.size(), "zolvo_array_expr_ref");
    return &a.ref(index);
}
// A flat comparison's kind is the one element() gives its object.
extern "C" int32_t zolvo_array_expr_attr(const void *h, uint64_t index) {
    const ExprArray &a = A(h);
    check_index(index, a.size(), "zolvo_array_expr_attr");
    if (a.boxed(index))
        return a.box[index]->attr();
    return a.flat_cmp(index) ? kAttrCmp : kAttrPlain;
}
extern "C" void zolvo_array_expr_set(void *h, uint64_t index, const void *expr) {
    ExprArray &a = A(h);
    check_index(index, a.size(), "zolvo_array_expr_set");
    a.set(index, as_expr(expr));
}

extern "C" void *zolvo_array_varint_create_uniform(const char *name, const uint64_t *shape, uint64_t ndim,
                                                   zolvo_int_in_t lo, zolvo_int_in_t hi) {
    if (name == nullptr)
        throw std::invalid_argument("zolvo_array_varint_create_uniform: null name");
    return varint_uniform(name, Shape::from(shape, ndim), in_energy(lo), in_energy(hi));
}

// ---- new arrays: element-wise with an array -----------------------------------------------------

extern "C" void *zolvo_array_expr_add_array_expr(const void *h, const void *other) {
    return op_new(h, Operand::of(A(other)), BinOp::Add, "expr array + expr array");
}
extern "C" void *zolvo_array_expr_sub_array_expr(const void *h, const void *other) {
    return op_new(h, Operand::of(A(other)), BinOp::Sub, "expr array - expr array");
}
extern "C" void *zolvo_array_expr_mul_array_expr(const void *h, const void *other) {
    return op_new(h, Operand::of(A(other)), BinOp::Mul, "expr array * expr array");
}
extern "C" void *zolvo_array_expr_add_array_int(const void *h, const void *ints) {
    return op_new(h, Operand::of(as_int_array(ints)), BinOp::Add, "expr array + int array");
}
extern "C" void *zolvo_array_expr_sub_array_int(const void *h, const void *ints) {
    return op_new(h, Operand::of(as_int_array(ints)), BinOp::Sub, "expr array - int array");
}
extern "C" void *zolvo_array_expr_mul_array_int(const void *h, const void *ints) {
    return op_new(h, Operand::of(as_int_array(ints)), BinOp::Mul, "expr array * int array");
}
extern "C" void *zolvo_array_expr_add_array_var(const void *h, const void *vars) {
    return op_new(h, Operand::of(as_var_array(vars)), BinOp::Add, "expr array + var array");
}
extern "C" void *zolvo_array_expr_sub_array_var(const void *h, const void *vars) {
    return op_new(h, Operand::of(as_var_array(vars)), BinOp::Sub, "expr array - var array");
}
extern "C" void *zolvo_array_expr_mul_array_var(const void *h, const void *vars) {
    return op_new(h, Operand::of(as_var_array(vars)), BinOp::Mul, "expr array * var array");
}

// ---- new arrays: element-wise with a scalar ------------------------------------------------------

extern "C" void *zolvo_array_expr_add_int(const void *h, zolvo_int_in_t k) {
    return op_new(h, Operand::of(make_int(in_energy(k))), BinOp::Add, "expr array + int");
}
extern "C" void *zolvo_array_expr_sub_int(const void *h, zolvo_int_in_t k) {
    return op_new(h, Operand::of(make_int(in_energy(k))), BinOp::Sub, "expr array - int");
}
extern "C" void *zolvo_array_expr_mul_int(const void *h, zolvo_int_in_t k) {
    return scaled(A(h), energy_t(in_coeff(k)));
}
extern "C" void *zolvo_array_expr_div_int(const void *h, zolvo_int_in_t k) {
    return divided(A(h), in_energy(k));
}
extern "C" void *zolvo_array_expr_add_var(const void *h, uint32_t var) {
    return op_new(h, Operand::of(make_var(var)), BinOp::Add, "expr array + var");
}
extern "C" void *zolvo_array_expr_sub_var(const void *h, uint32_t var) {
    return op_new(h, Operand::of(make_var(var)), BinOp::Sub, "expr array - var");
}
extern "C" void *zolvo_array_expr_mul_var(const void *h, uint32_t var) {
    return op_new(h, Operand::of(make_var(var)), BinOp::Mul, "expr array * var");
}
extern "C" void *zolvo_array_expr_add_term(const void *h, const void *term) {
    return op_new(h, Operand::of(term_object(term)), BinOp::Add, "expr array + term");
}
extern "C" void *zolvo_array_expr_sub_term(const void *h, const void *term) {
    return op_new(h, Operand::of(term_object(term)), BinOp::Sub, "expr array - term");
}
extern "C" void *zolvo_array_expr_mul_term(const void *h, const void *term) {
    return op_new(h, Operand::of(term_object(term)), BinOp::Mul, "expr array * term");
}
extern "C" void *zolvo_array_expr_add_expr(const void *h, const void *expr) {
    return op_new(h, Operand::of(as_expr(expr)), BinOp::Add, "expr array + expr");
}
extern "C" void *zolvo_array_expr_sub_expr(const void *h, const void *expr) {
    return op_new(h, Operand::of(as_expr(expr)), BinOp::Sub, "expr array - expr");
}
extern "C" void *zolvo_array_expr_mul_expr(const void *h, const void *expr) {
    return op_new(h, Operand::of(as_expr(expr)), BinOp::Mul, "expr array * expr");
}

// ---- in place ------------------------------------------------------------------------------------------

extern "C" void zolvo_array_expr_add_eq_array_expr(void *h, const void *other) {
    binary_inplace(A(h), Operand::of(A(other)), BinOp::Add, "expr array += expr array");
}
extern "C" void zolvo_array_expr_sub_eq_array_expr(void *h, const void *other) {
    binary_inplace(A(h), Operand::of(A(other)), BinOp::Sub, "expr array -= expr array");
}
extern "C" void zolvo_array_expr_mul_eq_array_expr(void *h, const void *other) {
    binary_inplace(A(h), Operand::of(A(other)), BinOp::Mul, "expr array *= expr array");
}
extern "C" void zolvo_array_expr_add_eq_array_term(void *h, const void *terms) {
    binary_inplace(A(h), Operand::of(A(terms)), BinOp::Add, "expr array += term array");
}
extern "C" void zolvo_array_expr_add_eq_array_int(void *h, const void *ints) {
    binary_inplace(A(h), Operand::of(as_int_array(ints)), BinOp::Add, "expr array += int array");
}
extern "C" void zolvo_array_expr_add_eq_array_var(void *h, const void *vars) {
    binary_inplace(A(h), Operand::of(as_var_array(vars)), BinOp::Add, "expr array += var array");
}
extern "C" void zolvo_array_expr_sub_eq_array_var(void *h, const void *vars) {
    binary_inplace(A(h), Operand::of(as_var_array(vars)), BinOp::Sub, "expr array -= var array");
}
extern "C" void zolvo_array_expr_add_eq_int(void *h, zolvo_int_in_t k) {
    binary_inplace(A(h), Operand::of(make_int(in_energy(k))), BinOp::Add, "expr array += int");
}
extern "C" void zolvo_array_expr_sub_eq_int(void *h, zolvo_int_in_t k) {
    binary_inplace(A(h), Operand::of(make_int(in_energy(k))), BinOp::Sub, "expr array -= int");
}
extern "C" void zolvo_array_expr_mul_eq_int(void *h, zolvo_int_in_t k) {
    scale_inplace(A(h), energy_t(in_coeff(k)));
}
extern "C" void zolvo_array_expr_div_eq_int(void *h, zolvo_int_in_t k) { divide_inplace(A(h), in_energy(k)); }
extern "C" void zolvo_array_expr_add_eq_var(void *h, uint32_t var) {
    binary_inplace(A(h), Operand::of(make_var(var)), BinOp::Add, "expr array += var");
}
extern "C" void zolvo_array_expr_sub_eq_var(void *h, uint32_t var) {
    binary_inplace(A(h), Operand::of(make_var(var)), BinOp::Sub, "expr array -= var");
}
extern "C" void zolvo_array_expr_mul_eq_var(void *h, uint32_t var) {
    binary_inplace(A(h), Operand::of(make_var(var)), BinOp::Mul, "expr array *= var");
}
extern "C" void zolvo_array_expr_add_eq_term(void *h, const void *term) {
    binary_inplace(A(h), Operand::of(term_object(term)), BinOp::Add, "expr array += term");
}
extern "C" void zolvo_array_expr_sub_eq_term(void *h, const void *term) {
    binary_inplace(A(h), Operand::of(term_object(term)), BinOp::Sub, "expr array -= term");
}
extern "C" void zolvo_array_expr_mul_eq_term(void *h, const void *term) {
    binary_inplace(A(h), Operand::of(term_object(term)), BinOp::Mul, "expr array *= term");
}
extern "C" void zolvo_array_expr_add_eq_expr(void *h, const void *expr) {
    const ExprObj e = ExprObj(as_expr(expr)); // may be an element of h itself
    binary_inplace(A(h), Operand::of(e), BinOp::Add, "expr array += expr");
}
extern "C" void zolvo_array_expr_sub_eq_expr(void *h, const void *expr) {
    const ExprObj e = ExprObj(as_expr(expr));
    binary_inplace(A(h), Operand::of(e), BinOp::Sub, "expr array -= expr");
}
extern "C" void zolvo_array_expr_mul_eq_expr(void *h, const void *expr) {
    const ExprObj e = ExprObj(as_expr(expr));
    binary_inplace(A(h), Operand::of(e), BinOp::Mul, "expr array *= expr");
}

// ---- transforms and reductions --------------------------------------------------------------------------

extern "C" void *zolvo_array_expr_sqr(const void *h) { return transformed(A(h), ElemTransform::Sqr); }
extern "C" void *zolvo_array_expr_simplify(const void *h) { return transformed(A(h), ElemTransform::Simplify); }
extern "C" void *zolvo_array_expr_simplify_as_binary(const void *h) {
    return transformed(A(h), ElemTransform::SimplifyBinary);
}
extern "C" void *zolvo_array_expr_simplify_as_spin(const void *h) {
    return transformed(A(h), ElemTransform::SimplifySpin);
}
extern "C" void *zolvo_array_expr_reduce(const void *h) { return transformed(A(h), ElemTransform::Reduce); }
extern "C" void *zolvo_array_expr_vector_sum(const void *h, int32_t axis) {
    return vector_sum(Operand::of(A(h)), axis);
}
extern "C" void *zolvo_array_expr_concat(const void *a, const void *b, int32_t axis) {
    return concat_exprs(A(a), A(b), axis);
}

// ---- constraint arrays ------------------------------------------------------------------------------------

extern "C" void *zolvo_array_expr_eq_int(const void *h, zolvo_int_in_t k) {
    const energy_t v = energy_t(in_coeff(k));
    return compare(Operand::of(A(h)), Bound::of(v), Bound::of(v), "expr array == int");
}
extern "C" void *zolvo_array_expr_le_int(const void *h, zolvo_int_in_t k) {
    const energy_t v = energy_t(in_coeff(k));
    return compare(Operand::of(A(h)), Bound::none(), Bound::of(v), "expr array <= int");
}
extern "C" void *zolvo_array_expr_ge_int(const void *h, zolvo_int_in_t k) {
    const energy_t v = energy_t(in_coeff(k));
    return compare(Operand::of(A(h)), Bound::of(v), Bound::none(), "expr array >= int");
}
extern "C" void *zolvo_array_expr_eq_array_int(const void *h, const void *ints) {
    const IntArray &b = as_int_array(ints);
    return compare(Operand::of(A(h)), Bound::of(b), Bound::of(b), "expr array == int array");
}
extern "C" void *zolvo_array_expr_le_array_int(const void *h, const void *ints) {
    return compare(Operand::of(A(h)), Bound::none(), Bound::of(as_int_array(ints)), "expr array <= int array");
}
extern "C" void *zolvo_array_expr_ge_array_int(const void *h, const void *ints) {
    return compare(Operand::of(A(h)), Bound::of(as_int_array(ints)), Bound::none(), "expr array >= int array");
}
extern "C" void *zolvo_array_expr_between_array_int(const void *h, const void *lo, const void *hi) {
    const Bound l = lo ? Bound::of(as_int_array(lo)) : Bound::none();
    const Bound u = hi ? Bound::of(as_int_array(hi)) : Bound::none();
    return compare(Operand::of(A(h)), l, u, "expr array between int arrays");
}
