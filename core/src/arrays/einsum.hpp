// Einstein summation over variable, integer and expression arrays.
//
// Subscripts: ASCII letters a-z and A-Z name the axes (so at most 52
// distinct indices), ',' separates the operands, one optional "->" gives the
// output; whitespace is ignored.  Without "->" the output is every letter
// that occurs exactly once, in ASCII order.  A letter may repeat within an
// operand (a diagonal) and across operands (a contraction) when its extents
// agree.  Everything is checked before any work starts.
//
// Work: a planner chooses the steps from estimates of the operands alone (a
// plan, computed before anything is contracted), an executor carries them
// out.  The steps: an integer operand is folded into a symbolic one (summing
// away the letters no other operand and not the output needs, walking the
// integer operand's nonzeros only) while that lowers the estimated work of
// the step plus the final expansion, cheapest first; so a mostly-zero
// operand (a shift, a permutation) costs its nonzeros, not its extents.  The
// remaining integer operands are contracted among themselves, pairwise in
// the order that keeps each intermediate smallest, summing out the letters
// no other operand and not the output needs (dense integer tensors).  The
// symbolic operands are then never multiplied into an intermediate: every
// assignment of the remaining letters, the output's outermost, contributes
// its product term straight to the output element's run in the result's
// flat store, so the store is built in element order and each term is
// written once.  Zero integer coefficients contribute nothing.
//
// Items: an expression operand holding comparisons, declared constraints or
// abs/relu terms is summed and multiplied element by element by the scalar
// engine instead (ein::execute_items), so a sum of elements scaled by
// integers keeps every item, as zolvo.sum does, and a product of such an
// element with a symbolic factor does what the scalar product does.
//
// Integers: see einsum_parts.hpp; only the result is checked, so a result
// that fits never depends on the order of the operands or their elements.
#pragma once

#include "arrays/expr_array.hpp"
#include "arrays/var_int_arrays.hpp"
#include "zolvo/interface_constants.h"

namespace zolvo::core {

// kinds[i]: kEinsumVars, kEinsumInts or kEinsumExprs (the operand kinds of
// zolvo/interface_constants.h).  Returns a new ExprArray when `symbolic` is
// 1, else a new IntArray, of rank `rank`.
void *einsum(const char *subscripts, uint64_t count, const int32_t *kinds, const void *const *handles,
             int32_t symbolic, uint64_t rank);

} // namespace zolvo::core
