// The term value that expression-array functions receive by address: the
// caller's zolvo::TermRecord (zolvo/term_layout.hpp states its layout per
// build), read in place as an expression of one term.
#pragma once

#include <type_traits>
#include <vector>

#include "algebra/expr.hpp"
#include "zolvo/term_layout.hpp"

namespace zolvo::core {

// The literal words of a record: its inline slots up to the first empty one,
// then, where the layout has the heap block (the unbounded builds), the
// block's words.  A template on the record, so that the branch reading
// `more` is only instantiated where the record has it.
template <class Record> std::vector<uint32_t> record_words(const Record &t) {
    constexpr unsigned inline_slots = std::extent_v<decltype(Record::slots)>;
    std::vector<uint32_t> w;
    for (unsigned k = 0; k < inline_slots && t.slots[k] != kEmptySlot; ++k)
        w.push_back(t.slots[k]);
    if constexpr (kMaxDeg == 0) {
        if (w.size() == inline_slots && t.more)
            for (const uint32_t *m = t.more; *m != kEmptySlot; ++m)
                w.push_back(*m);
    }
    return w;
}

// The term as an expression of one term (a zero coefficient gives 0).
// Linear in the term's degree.
inline ExprObj term_object(const void *term) {
    if (term == nullptr)
        throw std::invalid_argument("zolvo: null term");
    const TermRecord &t = *static_cast<const TermRecord *>(term);
    const std::vector<uint32_t> w = record_words(t);
    for (uint32_t x : w)
        check_word(x);
    ExprObj r(false);
    r.poly.push(t.coeff, w.data(), static_cast<unsigned>(w.size()));
    return r;
}

} // namespace zolvo::core
