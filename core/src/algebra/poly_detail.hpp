// Pieces shared by the polynomial sources (poly.cpp, poly_simplify.cpp,
// penalty.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "algebra/poly.hpp"

namespace zolvo::core {

// Literal offsets are 32-bit: refuses a polynomial that would outgrow them.
inline void check_room(size_t have, unsigned n) {
    if (have + n > 0xFFFFFFFFull)
        throw std::length_error("zolvo: expression too large");
}

// In the unbounded builds: refuses a product of a and b whose highest term
// degree would pass kDegreeLimit, before the product allocates (the bounded
// builds refuse, or reduce, each term as it is made).
void check_product_degree(const Poly &a, const Poly &b);

// Binary reduction of a literal list in place: sorted by lit_key, repeated
// binary literals merged; returns false when x and ~x meet (the term is 0).
// Native integer variables are never merged (n*n is not n).
bool binary_reduce(uint32_t *w, unsigned &n);

// Literal lists of two terms of p of one degree, each in canonical order.
inline bool lits_less(const Poly &p, uint32_t a, uint32_t b) {
    const uint32_t *wa = p.lits(a), *wb = p.lits(b);
    const unsigned d = p.degree(a);
    for (unsigned k = 0; k < d; ++k)
        if (wa[k] != wb[k])
            return lit_key(wa[k]) < lit_key(wb[k]);
    return false;
}
inline bool lits_equal(const Poly &p, uint32_t a, uint32_t b) {
    const unsigned d = p.degree(a);
    return d == p.degree(b) && std::memcmp(p.lits(a), p.lits(b), d * sizeof(uint32_t)) == 0;
}

// The terms of t at `positions` (literal lists in canonical order) ordered
// by degree, then literal list, and handed to run(sum, first) one run of
// equal literal lists at a time: `sum` the exact sum of the run's
// coefficients, `first` the position of its first term.
template <class Run> void for_each_equal_run(const Poly &t, std::vector<uint32_t> &positions, Run &&run) {
    std::sort(positions.begin(), positions.end(), [&](uint32_t a, uint32_t b) {
        const unsigned da = t.degree(a), db = t.degree(b);
        return da != db ? da < db : lits_less(t, a, b);
    });
    for (size_t i = 0; i < positions.size();) {
        const uint32_t first = positions[i];
        ExactSum sum(t.coef[first]);
        size_t j = i + 1;
        for (; j < positions.size() && lits_equal(t, first, positions[j]); ++j)
            sum.add(energy_t(t.coef[positions[j]]));
        run(sum, first);
        i = j;
    }
}

} // namespace zolvo::core
