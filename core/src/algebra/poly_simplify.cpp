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
// several terms for BinaryPure); a term that loses all its literals (s*s = 1,
// the empty subset of a BinaryPure expansion) is added to `konst` instead,
// so the constants, like the terms, are refused only by their total.  `buf`
// is scratch.
void canon_term(Poly &out, ExactSum &konst, const coeff_t &c, const uint32_t *w, unsigned n, Rules rules,
                std::vector<uint32_t> &buf) {
    auto put_one = [&](const coeff_t &v, const uint32_t *lits, unsigned m) {
        if (m == 0)
            konst.add(energy_t(v));
        else
            out.push(v, lits, m);
    };
    // c, or -c when `negate`.  The negation of the least coefficient is one
    // past the largest: it goes in as two terms, the largest and 1, which the
    // merge sums exactly, so only a merged total that does not fit is refused.
    auto put = [&](const coeff_t &v0, bool negate, const uint32_t *lits, unsigned m) {
        coeff_t v = v0;
        if (negate && !try_sub(coeff_t(0), v0, v)) {
            put_one(coeff_t(1), lits, m);
            v = -(v0 + 1);
        }
        put_one(v, lits, m);
    };
    buf.assign(w, w + n);
    unsigned m = n;
    bool flip = false; // the spin rule's ~s = -s, an odd number of times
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
        break;
    }
    }
    if (rules != Rules::BinaryPure) {
        put(c, flip, buf.data(), m);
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
        put(c, false, buf.data(), m);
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
        put(c, odd, t.data(), static_cast<unsigned>(t.size()));
    }
}

// A degree-1 or degree-2 term as one sortable record: the literal keys packed
// in `key` (degree 1: the key alone; degree 2: first << 32 | second) and the
// coefficient itself in the fixed-width builds (so merging reads memory in
// order), or its index in a side list in the base build.
template <bool ByValue> struct Rec {
    uint64_t key;
    coeff_t coeff;
};
template <> struct Rec<false> {
    uint64_t key;
    uint32_t idx;
};

inline uint32_t unkey(uint32_t k) { return (k >> 1) | (k << 31); }

// Appends the sorted records of degree d to `out` as terms, equal keys summed
// exactly (merged_coeff: only a total that leaves coeff_t is refused, in
// whatever order the terms came) and zero sums dropped; coef(r, d) reads a
// record's coefficient.  The terms go straight into the arrays: their
// coefficients are nonzero and their degrees were accepted on the way in.
// The records' pages go back to the system as the merge passes them.
template <class R, class Coef> void merge_records(PageArray<R> &recs, unsigned d, Poly &out, Coef &&coef) {
    auto emit = [&](const coeff_t &c, uint64_t key) {
        out.coef.push_back(c);
        if (d == 2)
            out.vars.push_back(unkey(static_cast<uint32_t>(key >> 32)));
        out.vars.push_back(unkey(static_cast<uint32_t>(key)));
        out.off.push_back(static_cast<uint32_t>(out.vars.size()));
    };
    const R *r = recs.data();
    const size_t n = recs.size();
    size_t i = 0, released = 0;
    while (i < n) {
        const uint64_t key = r[i].key;
        size_t j = i + 1;
        if (j < n && r[j].key == key) {
            ExactSum sum(coef(r[i], d));
            while (j < n && r[j].key == key)
                sum.add(energy_t(coef(r[j++], d)));
            if (const coeff_t c = merged_coeff(sum); c != 0)
                emit(c, key);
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

// Degree (1 or 2) and key of a term that needs no rewriting under the rules,
// so that it is keyed where it stands; 0 otherwise.
unsigned fast_key(const uint32_t *w, unsigned d, Rules rules, uint64_t &key) {
    if (rules == Rules::Spin)
        return 0;
    if (d == 1 && !is_negated(w[0])) {
        key = lit_key(w[0]);
        return 1;
    }
    if (d == 2 && !is_negated(w[0]) && !is_negated(w[1]) &&
        (rules == Rules::Merge || w[0] != w[1] || is_int_atom(w[0]))) {
        uint64_t k0 = lit_key(w[0]), k1 = lit_key(w[1]);
        if (k1 < k0)
            std::swap(k0, k1);
        key = (k0 << 32) | k1;
        return 2;
    }
    return 0;
}

// The degree-1 and degree-2 terms of the input p (those keyed where they
// stand) and of its rewritten terms t, p's before t's, as records sorted and
// merged by key.  ByValue (the fixed-width builds) keeps each coefficient in
// its record and only counts the terms; otherwise the records index a side
// list of pointers to the coefficients.
template <bool ByValue> class LowTerms {
public:
    using R = Rec<ByValue>;
    LowTerms(const Poly &p, const Poly &t, Rules rules) : input_(p), rewritten_(t), rules_(rules) {}
    // Takes note of a term of degree d (1 or 2); `c` stays where it is.
    void note(unsigned d, const coeff_t &c) {
        if constexpr (ByValue)
            ++count_[d - 1];
        else
            side_[d - 1].push_back(&c);
    }
    size_t count(unsigned d) const {
        if constexpr (ByValue)
            return count_[d - 1];
        else
            return side_[d - 1].size();
    }
    // The records of degree d into `out`, sorted by key.
    void sort(unsigned d, PageArray<R> &out) const {
        sort_records(
            count(d),
            [&, d](auto &&put) {
                uint32_t seq = 0;
                each_term(d, [&](uint64_t key, const coeff_t &c) {
                    if constexpr (ByValue)
                        put(R{key, c});
                    else
                        put(R{key, seq++});
                });
            },
            out);
    }
    // The sorted records of degree d merged into `out`.
    void merge(PageArray<R> &recs, unsigned d, Poly &out) const {
        merge_records(recs, d, out, [&](const R &r, unsigned dr) -> const coeff_t & {
            if constexpr (ByValue)
                return r.coeff;
            else
                return *side_[dr - 1][r.idx];
        });
    }

private:
    // The terms of degree d as (key, coefficient), p's before t's.
    template <class Put> void each_term(unsigned d, Put &&put) const {
        for (size_t i = 0; i < input_.size(); ++i) {
            uint64_t key = 0;
            if (fast_key(input_.lits(i), input_.degree(i), rules_, key) == d)
                put(key, input_.coef[i]);
        }
        for (size_t i = 0; i < rewritten_.size(); ++i) {
            if (rewritten_.degree(i) != d)
                continue;
            const uint32_t *w = rewritten_.lits(i);
            put(d == 1 ? uint64_t(lit_key(w[0])) : (uint64_t(lit_key(w[0])) << 32) | lit_key(w[1]), rewritten_.coef[i]);
        }
    }

    const Poly &input_, &rewritten_;
    Rules rules_;
    size_t count_[2] = {0, 0};
    std::vector<const coeff_t *> side_[2];
};

// Every term of p in its canonical form under the rules.  Degree-1 and
// degree-2 terms that need no rewriting are only noted in `low`; the others
// are rewritten into `t`, whose degree-1/2 terms `low` notes too and whose
// higher ones are listed in `high`.
template <class Low>
void canonical_terms(const Poly &p, Rules rules, Poly &t, ExactSum &konst, Low &low, std::vector<uint32_t> &high) {
    std::vector<uint32_t> buf;
    for (size_t i = 0; i < p.size(); ++i) {
        uint64_t key = 0;
        if (const unsigned d = fast_key(p.lits(i), p.degree(i), rules, key); d != 0)
            low.note(d, p.coef[i]);
        else
            canon_term(t, konst, p.coef[i], p.lits(i), p.degree(i), rules, buf);
    }
    for (size_t i = 0; i < t.size(); ++i) {
        const unsigned d = t.degree(i);
        if (d <= 2)
            low.note(d, t.coef[i]);
        else
            high.push_back(static_cast<uint32_t>(i));
    }
}

// The terms of t of degree above 2 (positions `high`) merged into `out`:
// ordered by degree, then lexicographically.
void merge_high(const Poly &t, std::vector<uint32_t> &high, Poly &out) {
    for_each_equal_run(t, high, [&](const ExactSum &sum, uint32_t first) {
        if (const coeff_t c = merged_coeff(sum); c != 0)
            out.push(c, t.lits(first), t.degree(first));
    });
}

} // namespace

Poly simplify(const Poly &p, Rules rules) {
    // 1. canonical literal order and the rules, term by term: degree-1 and
    //    degree-2 terms that need no rewriting are keyed where they stand,
    //    the others are rewritten into `t` first; both become records.
    Poly t;
    ExactSum konst(p.constant);
    using Low = LowTerms<kFixedWidth>;
    Low low(p, t, rules);
    std::vector<uint32_t> high;
    canonical_terms(p, rules, t, konst, low, high);
    const size_t n1 = low.count(1), n2 = low.count(2);
    check_room(n1 + 2 * n2, 0);
    PageArray<Low::R> s1(n1), s2(n2);
    low.sort(1, s1);
    low.sort(2, s2);
    // 2. merge equal neighbours.
    Poly out;
    out.constant = konst.value("the constant");
    out.reserve(n1 + n2 + high.size(), n1 + 2 * n2 + t.vars.size());
    low.merge(s1, 1, out);
    low.merge(s2, 2, out);
    merge_high(t, high, out);
    return out;
}

} // namespace zolvo::core
