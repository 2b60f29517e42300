// The extern "C" functions of the term-array family (zolvo_array_term_*).
// Product handles of the variable and integer families are expression
// arrays of one-term elements, so they serve both as term arrays (these
// functions, zolvo_array_expr_add_eq_array_term) and as expression arrays.
#include "arrays/expr_array.hpp"

using namespace zolvo::core;

extern "C" void zolvo_array_term_destroy(void *h) { release_checked<ExprArray>(h); }
extern "C" uint64_t zolvo_array_term_ndim(const void *h) { return as_expr_array(h).shape.ndim(); }
extern "C" uint64_t zolvo_array_term_shape_at(const void *h, int32_t axis) {
    return as_expr_array(h).shape.at(axis);
}
