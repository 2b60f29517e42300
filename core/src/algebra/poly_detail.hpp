// Pieces shared by the polynomial sources (poly.cpp, poly_simplify.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace zolvo::core {

// Literal offsets are 32-bit: refuses a polynomial that would outgrow them.
inline void check_room(size_t have, unsigned n) {
    if (have + n > 0xFFFFFFFFull)
        throw std::length_error("zolvo: expression too large");
}

// Binary reduction of a literal list in place: sorted by lit_key, repeated
// binary literals merged; returns false when x and ~x meet (the term is 0).
// Native integer variables are never merged (n*n is not n).
bool binary_reduce(uint32_t *w, unsigned &n);

} // namespace zolvo::core
