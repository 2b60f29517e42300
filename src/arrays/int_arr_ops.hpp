// Operators of _IntArr (the left operand) and the module functions that take
// an integer array: sqr and onehot_to_int.
#pragma once

#include <nanobind/nanobind.h>

#include "core_access/array_records.hpp"

namespace zolvo::reg {

namespace nb = nanobind;

// Registered between item assignment and the member transforms.
void bind_int_arr_operators(nb::class_<NbIntArr> &cls);

// The last overload of the module function sqr.
void fn_sqr_int_arr(nb::module_ &m);

// onehot_to_int(arr, axis=-1), after the concat overloads.
void fn_onehot_to_int(nb::module_ &m);

} // namespace zolvo::reg
