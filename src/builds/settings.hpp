// C++ view of the build settings: the coefficient and energy types.
#pragma once

#include <cstdint>

#include "zolvo/build_settings.h"

#if ZOLVO_INT_ABI_BIGINT
#include <boost/multiprecision/cpp_int.hpp>
#endif

namespace zolvo {

#if ZOLVO_INT_ABI_BIGINT
// Expression templates off: an `auto` result of big-integer arithmetic is
// then a value, never a reference to temporaries that have died.
using cpp_int = boost::multiprecision::number<boost::multiprecision::cpp_int_backend<>,
                                              boost::multiprecision::et_off>;
using coeff_t = cpp_int;
using energy_t = cpp_int;
#elif ZOLVO_COEFF_BITS == 64
using coeff_t = std::int64_t;
using energy_t = __int128;
#elif ZOLVO_COEFF_BITS == 128
using coeff_t = __int128;
using energy_t = __int128;
#else
using coeff_t = std::int32_t;
using energy_t = std::int32_t;
#endif

// Capacity of a term's variable list; 0 means unbounded.
inline constexpr unsigned MAXDEG = ZOLVO_MAXDEG;
inline constexpr bool kUnboundedDegree = ZOLVO_MAXDEG == 0;
inline constexpr const char *kBuildTag = ZOLVO_BUILD_TAG;

} // namespace zolvo
