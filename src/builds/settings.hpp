// C++ view of the build settings: the coefficient and energy types.
#pragma once

#include "zolvo/numeric_types.hpp"

namespace zolvo {

// Capacity of a term's variable list; 0 means unbounded.
inline constexpr unsigned MAXDEG = ZOLVO_MAXDEG;
inline constexpr bool kUnboundedDegree = ZOLVO_MAXDEG == 0;
inline constexpr const char *kBuildTag = ZOLVO_BUILD_TAG;

} // namespace zolvo
