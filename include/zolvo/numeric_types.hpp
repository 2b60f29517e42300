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
#include <type_traits>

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

// The build as constants.  Algorithms choose with `if constexpr` on these;
// the preprocessor settings of build_settings.h serve only the types above,
// the interface and the integer conversions (core/README.md, "Build
// choices", names every reader).
// Whether coeff_t and energy_t are machine integers (refusing what leaves
// them) rather than cpp_int.
inline constexpr bool kFixedWidth = ZOLVO_FIXED_WIDTH;
// Bits of coeff_t and of energy_t; 0 for cpp_int.
inline constexpr unsigned kCoeffBits = ZOLVO_COEFF_BITS;
inline constexpr unsigned kEnergyBits = ZOLVO_ENERGY_BITS;
// Highest number of variables in one term; 0 = unbounded.
inline constexpr unsigned kMaxDeg = ZOLVO_MAXDEG;

static_assert(kFixedWidth == !std::is_same_v<coeff_t, cpp_int>);
static_assert(!kFixedWidth || (sizeof(coeff_t) * 8 == kCoeffBits && sizeof(energy_t) * 8 == kEnergyBits));

} // namespace zolvo
