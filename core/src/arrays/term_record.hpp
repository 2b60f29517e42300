// The term value that expression-array functions receive by address: the
// caller's zolvo::TermRecord (zolvo/term_layout.hpp states its layout per
// build), read in place as an expression of one term.
#pragma once

#include <vector>

#include "algebra/expr.hpp"
#include "zolvo/term_layout.hpp"

namespace zolvo::core {

// The term as an expression of one term (a zero coefficient gives 0).
// Linear in the term's degree.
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
    r.p.push(t.coeff, w.data(), static_cast<unsigned>(w.size()));
    return r;
}

} // namespace zolvo::core
