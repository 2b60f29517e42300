// Module functions of the array builders, called from the rows of
// array_functions.cpp that place them in the registration.
#pragma once

#include <nanobind/nanobind.h>

namespace zolvo::reg {

namespace nb = nanobind;

void fn_array(nb::module_ &m);         // array(values, shape=None)
void fn_concat_sequence(nb::module_ &m); // concat(seq, axis=0)
void fn_array_between(nb::module_ &m); // _array_between(arr, lo, hi)
void fn_einsum(nb::module_ &m);        // einsum(subscripts, *arrays)

} // namespace zolvo::reg
