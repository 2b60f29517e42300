// Simplification of polynomials: every term brought to its canonical form
// under the rules, then like terms merged by sorting term records.
#include "algebra/poly.hpp"
#include "algebra/poly_detail.hpp"
#include "algebra/record_sort.hpp"

#include <algorithm>
#include <cstring>

namespace zolvo::core {

namespace {

// Canonical form of one term under the rules, appended to `out` (possibly as
// several terms for BinaryPure).  `buf` is scratch.
void canon_term(Poly &out, const coeff_t &c0, const uint32_t *w, unsigned n, Rules rules,
                std::vector<uint32_t> &buf) {
    buf.assign(w, w + n);
    unsigned m = n;
    coeff_t c = c0;
    switch (rules) {
    case Rules::Merge:
        std::sort(buf.begin(), buf.end(), [](uint32_t a, uint32_t b) { return lit_key(a) < lit_key(b); });
        break;
    case Rules::Binary:
    case Rules::BinaryPure:
        if (!binary_reduce(buf.data(), m))
            return;
        break;
    case Rules::Spin: {
        bool flip = false;
        for (unsigned i = 0; i < m; ++i) {
            if (is_int_atom(buf[i]))
                throw std::invalid_argument(
                    "zolvo: spin variables cannot be mixed with native integer variables");
            if (is_negated(buf[i])) {
                flip = !flip;
                buf[i] &= ~kNegBit;
            }
        }
        std::sort(buf.begin(), buf.begin() + m);
        unsigned o = 0;
        for (unsigned i = 0; i < m; ++i) {
            if (o > 0 && buf[o - 1] == buf[i]) {
                --o; // s*s = 1
                continue;
            }
            buf[o++] = buf[i];
        }
        m = o;
        if (flip)
            c = neg<coeff_t>(c, "a coefficient");
        break;
    }
    }
    if (rules != Rules::BinaryPure) {
        out.push(c, buf.data(), m);
        return;
    }
    // ~x = 1 - x: expand the negated literals over all their subsets.
    std::vector<uint32_t> pos, negs;
    for (unsigned i = 0; i < m; ++i) {
        if (is_negated(buf[i]))
            negs.push_back(buf[i] & ~kNegBit);
        else
            pos.push_back(buf[i]);
    }
    if (negs.empty()) {
        out.push(c, buf.data(), m);
        return;
    }
    if (negs.size() > 30)
        throw std::length_error("zolvo: too many negated literals in one term to expand");
    const uint64_t subsets = uint64_t(1) << negs.size();
    std::vector<uint32_t> t;
    for (uint64_t s = 0; s < subsets; ++s) {
        t = pos;
        bool odd = false;
        for (size_t j = 0; j < negs.size(); ++j)
            if (s >> j & 1) {
                t.push_back(negs[j]);
                odd = !odd;
            }
        std::sort(t.begin(), t.end(), [](uint32_t a, uint32_t b) { return lit_key(a) < lit_key(b); });
        out.push(odd ? neg<coeff_t>(c, "a coefficient") : c, t.data(), static_cast<unsigned>(t.size()));
    }
}

bool lits_less(const Poly &p, uint32_t a, uint32_t b) {
    const uint32_t *wa = p.lits(a), *wb = p.lits(b);
    const unsigned d = p.degree(a);
    for (unsigned k = 0; k < d; ++k)
        if (wa[k] != wb[k])
            return lit_key(wa[k]) < lit_key(wb[k]);
    return false;
}

bool lits_equal(const Poly &p, uint32_t a, uint32_t b) {
    const unsigned d = p.degree(a);
    return d == p.degree(b) && std::memcmp(p.lits(a), p.lits(b), d * sizeof(uint32_t)) == 0;
}

// A degree-1 or degree-2 term as one sortable record: the literal keys packed
// in `key` (degree 1: the key alone; degree 2: first << 32 | second) and the
// coefficient itself in the fixed-width builds (so merging reads memory in
// order), or its index in a side vector in the base build.
struct Rec {
    uint64_t key;
#if ZOLVO_COEFF_BITS == 0
    uint32_t idx;
#else
    coeff_t c;
#endif
};

inline uint32_t unkey(uint32_t k) { return (k >> 1) | (k << 31); }

// Appends the sorted records of degree d to `out` as terms, equal keys summed
// (in the energy type, so an intermediate sum may pass the coefficient range
// as long as the total fits) and zero sums dropped; coef(r, d) reads a
// record's coefficient.  The terms go straight into the arrays: their
// coefficients are nonzero and their degrees were accepted on the way in.
// The records' pages go back to the system as the merge passes them.
template <class Coef> void merge_records(PageArray<Rec> &recs, unsigned d, Poly &out, Coef &&coef) {
    auto emit = [&](const coeff_t &c, uint64_t key) {
        out.coef.push_back(c);
        if (d == 2)
            out.vars.push_back(unkey(static_cast<uint32_t>(key >> 32)));
        out.vars.push_back(unkey(static_cast<uint32_t>(key)));
        out.off.push_back(static_cast<uint32_t>(out.vars.size()));
    };
    const Rec *r = recs.data();
    const size_t n = recs.size();
    size_t i = 0, released = 0;
    while (i < n) {
        const uint64_t key = r[i].key;
        size_t j = i + 1;
        if (j < n && r[j].key == key) {
            energy_t sum = coef(r[i], d);
            while (j < n && r[j].key == key)
                sum = add<energy_t>(sum, energy_t(coef(r[j++], d)), "a coefficient");
            if (sum != 0)
                emit(narrow<coeff_t>(sum, "a coefficient"), key);
        } else {
            emit(coef(r[i], d), key);
        }
        i = j;
        if (i - released >= (size_t(1) << 16)) {
            recs.release_below(i);
            released = i;
        }
    }
}

} // namespace

Poly simplify(const Poly &p, Rules rules) {
    // 1. canonical literal order and the rules, term by term: degree-1 and
    //    degree-2 terms that need no rewriting are keyed where they stand,
    //    the others are rewritten into `t` first; both become records.
    const bool fast = rules != Rules::Spin;
    // Degree (1 or 2) and key of term i of p when it needs no rewriting, else 0.
    auto fast_key = [&](size_t i, uint64_t &key) -> unsigned {
        const unsigned d = p.degree(i);
        const uint32_t *w = p.lits(i);
        if (fast && d == 1 && !is_negated(w[0])) {
            key = lit_key(w[0]);
            return 1;
        }
        if (fast && d == 2 && !is_negated(w[0]) && !is_negated(w[1]) &&
            (rules == Rules::Merge || w[0] != w[1] || is_int_atom(w[0]))) {
            uint64_t k0 = lit_key(w[0]), k1 = lit_key(w[1]);
            if (k1 < k0)
                std::swap(k0, k1);
            key = (k0 << 32) | k1;
            return 2;
        }
        return 0;
    };
    Poly t;
    t.constant = p.constant;
    std::vector<uint32_t> buf;
#if ZOLVO_COEFF_BITS == 0
    // Records carry the index of their coefficient in a side list.
    std::vector<const coeff_t *> side1, side2;
    auto counted = [&](unsigned d, const coeff_t &c) { (d == 1 ? side1 : side2).push_back(&c); };
    size_t n1 = 0, n2 = 0;
#else
    size_t n1 = 0, n2 = 0;
    auto counted = [&](unsigned d, const coeff_t &) { ++(d == 1 ? n1 : n2); };
#endif
    for (size_t i = 0; i < p.size(); ++i) {
        uint64_t key = 0;
        if (const unsigned d = fast_key(i, key); d != 0)
            counted(d, p.coef[i]);
        else
            canon_term(t, p.coef[i], p.lits(i), p.degree(i), rules, buf);
    }
    std::vector<uint32_t> high;
    for (size_t i = 0; i < t.size(); ++i) {
        const unsigned d = t.degree(i);
        if (d <= 2)
            counted(d, t.coef[i]);
        else
            high.push_back(static_cast<uint32_t>(i));
    }
#if ZOLVO_COEFF_BITS == 0
    n1 = side1.size();
    n2 = side2.size();
#endif
    check_room(n1 + 2 * n2, 0);
    // The terms of degree d as (key, coefficient), p's before t's.
    auto each_term = [&](unsigned d, auto &&put) {
        for (size_t i = 0; i < p.size(); ++i) {
            uint64_t key = 0;
            if (fast_key(i, key) == d)
                put(key, p.coef[i]);
        }
        for (size_t i = 0; i < t.size(); ++i) {
            if (t.degree(i) != d)
                continue;
            const uint32_t *w = t.lits(i);
            put(d == 1 ? uint64_t(lit_key(w[0])) : (uint64_t(lit_key(w[0])) << 32) | lit_key(w[1]), t.coef[i]);
        }
    };
#if ZOLVO_COEFF_BITS == 0
    auto records = [&](unsigned d) {
        return [&, d](auto &&put) {
            uint32_t seq = 0;
            each_term(d, [&](uint64_t key, const coeff_t &) { put(Rec{key, seq++}); });
        };
    };
    auto rc = [&](const Rec &r, unsigned d) -> const coeff_t & { return *(d == 1 ? side1 : side2)[r.idx]; };
#else
    auto records = [&](unsigned d) {
        return [&, d](auto &&put) { each_term(d, [&](uint64_t key, const coeff_t &c) { put(Rec{key, c}); }); };
    };
    auto rc = [](const Rec &r, unsigned) -> const coeff_t & { return r.c; };
#endif
    PageArray<Rec> s1(n1), s2(n2);
    sort_records(n1, records(1), s1);
    sort_records(n2, records(2), s2);
    // 2. merge equal neighbours.
    Poly out;
    out.constant = t.constant;
    out.reserve(n1 + n2 + high.size(), n1 + 2 * n2 + t.vars.size());
    merge_records(s1, 1, out, rc);
    merge_records(s2, 2, out, rc);
    // Degrees above 2: order by degree, then lexicographically.
    std::sort(high.begin(), high.end(), [&](uint32_t a, uint32_t b) {
        const unsigned da = t.degree(a), db = t.degree(b);
        return da != db ? da < db : lits_less(t, a, b);
    });
    size_t i = 0;
    while (i < high.size()) {
        const uint32_t a = high[i];
        size_t j = i + 1;
        if (j < high.size() && lits_equal(t, a, high[j])) {
            energy_t sum = t.coef[a];
            while (j < high.size() && lits_equal(t, a, high[j]))
                sum = add<energy_t>(sum, energy_t(t.coef[high[j++]]), "a coefficient");
            if (sum != 0)
                out.push(narrow<coeff_t>(sum, "a coefficient"), t.lits(a), t.degree(a));
        } else {
            out.push(t.coef[a], t.lits(a), t.degree(a));
        }
        i = j;
    }
    return out;
}

} // namespace zolvo::core
