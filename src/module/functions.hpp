// Module functions, grouped in the rows where the registration places them.
// Each group is defined with the subsystem that owns its bodies; the blocks
// themselves are sequenced in module_functions.cpp.
#pragma once

#include <nanobind/nanobind.h>

namespace zolvo::reg {

namespace nb = nanobind;

// Block A.
void fn_var_scalar(nb::module_ &m);  // var(str)
void fn_var_arrays(nb::module_ &m);  // var(str, extents...), var_array
void fn_expr_scalar(nb::module_ &m); // expr()
void fn_expr_arrays(nb::module_ &m); // expr(*extents)

// Blocks B, C and D, in row order.
void fn_block_b(nb::module_ &m);
void fn_block_c(nb::module_ &m);
void fn_block_d(nb::module_ &m);

} // namespace zolvo::reg
