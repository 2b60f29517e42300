// C++ integer types of one build, shared by the core library and the module:
//   bigint_deg2        coeff_t = energy_t = cpp_int (no overflow possible)
//   int64 builds       coeff_t = int64_t, energy_t = __int128
//   int128_wide_any    coeff_t = energy_t = __int128
//   int32_narrow_deg2  coeff_t = energy_t = int32_t
// cpp_int is the one arbitrary-precision type of the project (also the exact
// search arithmetic of the fixed-width builds), with expression templates
// off: an `auto` result of big-integer arithmetic is then a value, never a
// reference to temporaries that have died.
#pragma once

#include <cstdint>

#include <boost/multiprecision/cpp_int.hpp>

#include "zolvo/build_settings.h"

namespace zolvo {

using cpp_int = boost::multiprecision::number<boost::multiprecision::cpp_int_backend<>,
                                              boost::multiprecision::et_off>;

#if ZOLVO_INT_ABI_BIGINT
using coeff_t = cpp_int;
using energy_t = cpp_int;
#elif ZOLVO_COEFF_BITS == 64
using coeff_t = std::int64_t;
using energy_t = __int128;
#elif ZOLVO_COEFF_BITS == 128
using coeff_t = __int128;
using energy_t = __int128;
#elif ZOLVO_COEFF_BITS == 32
using coeff_t = std::int32_t;
using energy_t = std::int32_t;
#else
#error "unsupported ZOLVO_COEFF_BITS"
#endif

} // namespace zolvo
