// Integer arrays (_IntArr): how an integer array, view or not, reaches the
// core library, and how a new core integer array becomes an _IntArr.
//
// An owning _IntArr holds a core integer array of exactly its elements; a view
// (borrowed) names a contiguous block [offset, offset + size) of another
// array's handle, so it never reaches the core as it is: it is first copied
// into a fresh array of its own elements and shape (IntArrHold lends an
// owning array's handle and copies a view).  Copies read one element per core
// call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_access/array_records.hpp"
#include "core_access/ints.hpp"

namespace zolvo {

// Element k (0 <= k < size) of the array's own elements.
energy_t nb_intarr_get(const NbIntArr &a, uint64_t k);

// New core integer array, caller-owned, of a's own elements [first, first +
// count) in the given extents (whose product is count).
void *nb_intarr_copy_impl(const NbIntArr &a, uint64_t first, uint64_t count,
                          const std::vector<uint64_t> &extents);

// New core integer array, caller-owned, holding exactly a's elements in a's
// shape; a 0-D array gives shape [1].
void *nb_intarr_own_impl(const NbIntArr &a);

// New core expression array, caller-owned, of the same shape (0-D gives [1])
// whose elements are a's integers as constant expressions.
void *nb_intarr_to_expr_impl(const NbIntArr &a);

// Text form: the core's text with brackets for braces and ", " for ",".
std::string nb_intarr_str(const NbIntArr &a);

// An owning _IntArr around a new core integer array, its shape read back from
// the core; the handle is released when reading the shape fails.
NbIntArr nb_wrap_owned_intarr(void *h);

} // namespace zolvo
