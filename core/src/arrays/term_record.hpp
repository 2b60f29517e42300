// The term value that expression-array functions receive by address: the
// caller's term record, laid out as the interface fixes it per build:
//   coefficient  the build's coefficient integer (the base build: Boost's
//                cpp_int, the same backend as the core's, without
//                expression templates)
//   slots        MAXDEG literals (bounded builds), 0xFFFFFFFF marking an
//                empty slot; or, in the unbounded builds, two slots and a
//                pointer to a heap block of the further literals ended by
//                0xFFFFFFFF.
#pragma once

#include <vector>

#include "algebra/expr.hpp"

namespace zolvo::core {

struct TermRecord {
#if ZOLVO_COEFF_BITS == 0
    boost::multiprecision::number<boost::multiprecision::cpp_int_backend<>, boost::multiprecision::et_off> coeff;
#else
    coeff_t coeff;
#endif
#if ZOLVO_MAXDEG != 0
    uint32_t slots[ZOLVO_MAXDEG];
#else
    uint32_t slots[2];
    const uint32_t *more;
#endif
};

// The term as an expression of one term (a zero coefficient gives 0).
inline ExprObj term_object(const void *term) {
    if (term == nullptr)
        throw std::invalid_argument("zolvo: null term");
    const TermRecord &t = *static_cast<const TermRecord *>(term);
    std::vector<uint32_t> w;
#if ZOLVO_MAXDEG != 0
    for (unsigned k = 0; k < ZOLVO_MAXDEG && t.slots[k] != kEmptySlot; ++k)
        w.push_back(t.slots[k]);
#else
    for (unsigned k = 0; k < 2 && t.slots[k] != kEmptySlot; ++k)
        w.push_back(t.slots[k]);
    if (w.size() == 2 && t.more)
        for (const uint32_t *m = t.more; *m != kEmptySlot; ++m)
            w.push_back(*m);
#endif
    for (uint32_t x : w)
        check_word(x);
    ExprObj r(false);
#if ZOLVO_COEFF_BITS == 0
    coeff_t c;
    c.backend() = t.coeff.backend();
    r.p.push(c, w.data(), static_cast<unsigned>(w.size()));
#else
    r.p.push(t.coeff, w.data(), static_cast<unsigned>(w.size()));
#endif
    return r;
}

} // namespace zolvo::core
