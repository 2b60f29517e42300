// Whole-array transforms, reductions, joins and constraint arrays of the
// expression family (and the variable-array forms that yield expressions).
#pragma once

#include "arrays/expr_ops.hpp"

namespace zolvo::core {

enum class ElemTransform { Sqr, Simplify, SimplifyBinary, SimplifySpin, Reduce };
ExprArray *transformed(const ExprArray &a, ElemTransform t);

// Sums along one axis (removed from the shape), in axis order.
ExprArray *vector_sum(const Operand &a, int32_t axis);
// Sum of every element of a variable array.
ExprObj var_sum(const VarArray &a);
ExprArray *concat_exprs(const ExprArray &a, const ExprArray &b, int32_t axis);
// An array of copies of the expression handles `elems` (borrowed), row-major.
ExprArray *exprs_from(const void *const *elems, Shape shape);
// Integer-valued expressions lo..hi over fresh bits name[i]..#k.
ExprArray *varint_uniform(const std::string &name, Shape shape, const energy_t &lo, const energy_t &hi);

// One bound of a constraint array: none (the element's own extreme value),
// one integer for every element, or element e of an integer array.
struct Bound {
    const energy_t *value = nullptr;
    const IntArray *arr = nullptr;
    static Bound none() { return {}; }
    static Bound of(const energy_t &v) { return {&v, nullptr}; }
    static Bound of(const IntArray &a) { return {nullptr, &a}; }
    bool missing() const { return value == nullptr && arr == nullptr; }
};
// Element e becomes the comparison lo(e) <= element e <= hi(e): the scalar
// engine's comparison with its classic penalty (zero exactly on the feasible
// set, given the best slack values).
ExprArray *compare(const Operand &a, const Bound &lo, const Bound &hi, const char *what);

} // namespace zolvo::core
