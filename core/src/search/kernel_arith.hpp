// The three arithmetic types T of the searches (int64_t, __int128, or the
// exact big_t), chosen from the model's energy bound (ModelImage::kernel) so
// that no sum or delta can wrap: every energy is within [-bound, bound] and
// every move delta within [-2 bound, 2 bound]; int64 is used only for
// bound <= 2^61, __int128 only for bound <= 2^125.  Conversions between them
// and the build's energy integer.
#pragma once

#include <type_traits>

#include "algebra/numeric.hpp"

namespace zolvo::core {

template <class T> inline T to_kernel(const energy_t &v) {
    if constexpr (std::is_same_v<T, big_t>) {
        return to_big(v);
    } else if constexpr (!kFixedWidth) {
        if constexpr (std::is_same_v<T, __int128>)
            return big_to_i128(v);
        else
            return static_cast<T>(v.template convert_to<long long>());
    } else {
        return static_cast<T>(v);
    }
}

template <class T> inline energy_t from_kernel(const T &v) {
    if constexpr (std::is_same_v<T, big_t>) {
        return from_big(v, "an energy");
    } else if constexpr (!kFixedWidth) {
        if constexpr (std::is_same_v<T, __int128>)
            return i128_to_big(v);
        else
            return energy_t(static_cast<long long>(v));
    } else {
        return narrow<energy_t>(v, "an energy");
    }
}

template <class T> inline double to_double(const T &v) {
    if constexpr (std::is_same_v<T, big_t>)
        return v.template convert_to<double>();
    else
        return static_cast<double>(v);
}

} // namespace zolvo::core
