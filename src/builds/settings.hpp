// The module's view of the build: the build's integer types and constants
// (coeff_t, energy_t, kFixedWidth, kMaxDeg, ... in zolvo/numeric_types.hpp)
// and the term capacity under the name the module's messages use.
#pragma once

#include "zolvo/numeric_types.hpp"

namespace zolvo {

// Capacity of a term's variable list; 0 means unbounded.
inline constexpr unsigned MAXDEG = kMaxDeg;

} // namespace zolvo
