// The parameters of search(dict) and search(**kwargs) as the text pairs of a
// Params, and the check of the keys a model with native integer variables
// allows.
#pragma once

#include <cstdint>
#include <string>

#include <nanobind/nanobind.h>

namespace zolvo {

namespace nb = nanobind;

// A parameter key: must be a Python str (no str() conversion); anything else
// fails with the binding library's cast error.  A key holding a NUL
// character is refused with ValueError.
std::string nb_param_key(nb::handle key);

// The value of parameter `key` of solver `who` as text: a str as it is, an
// int or int subclass but bool as the decimal digits of its value at any
// length (never through its own __str__, nor through str(), whose digit
// limit would refuse a long one: int_decimal_text), anything else as
// str(value) (so True becomes "True"), except a float target_energy of
// 2**53 or more in magnitude, which is the digits of the integer it holds;
// an error raised by str() propagates unchanged.  A text holding a NUL
// character is refused with ValueError "<who>: parameter '<key>' must not
// contain a NUL character".
std::string nb_param_value(nb::handle value, const char *who, const std::string &key);

// For a model with native integer variables only the keys the integer search
// understands pass; `who` names the solver in the message.
void nb_int_param_guard(uint64_t int_var_count, const char *who, const char *key);

} // namespace zolvo
