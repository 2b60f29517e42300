// The decimal text of a Python int of any length, without the limit Python
// puts on int-to-text conversion (4,300 digits unless
// sys.set_int_max_str_digits sets another, even a lower one).
#pragma once

#include <string>

#include <nanobind/nanobind.h>

namespace zolvo {

namespace nb = nanobind;

// The decimal digits of the exact int `exact` (an int, not a subclass),
// with a leading '-' below zero.  A value past a machine word is split in
// binary (a shift per half) and the halves joined in Python's decimal
// arithmetic, whose multiplication of long numbers is fast: a million
// digits take well under a second, as str() would take them without the
// limit.  Ctrl-C is seen between the steps of a long conversion (the
// interrupt propagates as nb::python_error).
std::string int_decimal_text(nb::handle exact);

} // namespace zolvo
