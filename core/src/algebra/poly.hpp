// Polynomials over binary literals and native integer variables.
//
// Representation (struct Poly): a constant (energy_t) and a list of terms in
// three parallel flat vectors, with no per-term heap allocation:
//   coef[i]                    coefficient of term i (coeff_t, never 0)
//   vars[off[i] .. off[i+1])   its variable words (see registry.hpp), >= 1 of them
//   off                        size() + 1 offsets, off[0] = 0
// A degree-2 term costs 8 + 8 + 4 = 20 bytes in the 64-bit builds.
//
// Terms are kept in the order they were added and are not merged: x + x has
// two terms until a simplification merges them.  Simplified form (simplify()):
// literals of every term sorted by lit_key, terms sorted by degree and then
// lexicographically by lit_key, equal terms merged, zero coefficients dropped.
//
// Iteration:
//   for (size_t i = 0; i < p.size(); ++i) { p.coef[i]; p.lits(i); p.degree(i); }
// Building:
//   Poly p; p.push(c, words, n); p.add_constant(k);
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "algebra/numeric.hpp"
#include "algebra/registry.hpp"

namespace zolvo::core {

// Sort key of a literal: variable index first, then the negation, so x and ~x
// are neighbours; native integer variables sort after every binary variable.
inline uint32_t lit_key(uint32_t w) { return (w << 1) | (w >> 31); }

[[noreturn]] void degree_error();

struct Poly {
    std::vector<coeff_t> coef;
    std::vector<uint32_t> vars;
    std::vector<uint32_t> off{0};
    energy_t constant = 0;

    size_t size() const { return coef.size(); }
    bool no_terms() const { return coef.empty(); }
    unsigned degree(size_t i) const { return off[i + 1] - off[i]; }
    const uint32_t *lits(size_t i) const { return vars.data() + off[i]; }
    void clear();
    void reserve(size_t terms, size_t lits);

    void add_constant(const energy_t &k, bool negate = false);
    // Appends c * w[0] * ... * w[n-1]: n == 0 adds c to the constant, a zero
    // coefficient adds nothing, n above MAXDEG throws (degree_error).
    void push(const coeff_t &c, const uint32_t *w, unsigned n);
    // Appends every term and the constant of `o` (negated when asked).
    void append(const Poly &o, bool negate = false);
    void swap(Poly &o) noexcept;
    // Drops the terms from index n on and sets the constant (undoes appends).
    void truncate(size_t n, const energy_t &c);
    size_t bytes() const; // heap bytes held (capacities)
};

// The zero polynomial, for readers of a polynomial that is not there.
inline const Poly &empty_poly() {
    static const Poly zero;
    return zero;
}

// ---- arithmetic (fixed-width builds throw std::overflow_error) ----------
void scale(Poly &p, const energy_t &k);             // p *= k
void div_exact(Poly &p, const energy_t &k);         // p /= k, exact or std::invalid_argument

// What a product does with a term above MAXDEG (bounded builds).  The
// algebra refuses it (degree_error), as a product of Term values is refused:
// x*x*x means the same in every build or nothing.  A penalty or an encoding
// reads its variables as binary by definition and may first reduce the
// term with the binary rules (x*x = x, x*~x = 0), refusing only what is
// still too long.
enum class AboveDegree { Refuse, BinaryFold };

Poly product(const Poly &a, const Poly &b, AboveDegree above = AboveDegree::Refuse); // a * b, not merged
// a * a, not merged: each pair i < j once with its coefficient doubled, so
// half the terms of product(a, a) for the same value.  A doubled coefficient
// outside the coefficient range throws, unless `as_product`: then the pair is
// stored as the two mirrored products, and the square fails exactly when
// product(a, a) would (the operand multiplied by itself).
Poly square(const Poly &a, bool as_product = false, AboveDegree above = AboveDegree::Refuse);
// The square of a penalty's difference: its variables are binary, so a term
// above MAXDEG is reduced with the binary rules first.
inline Poly penalty_square(const Poly &d) { return square(d, false, AboveDegree::BinaryFold); }
// Appends c * (w1 ++ w2); above MAXDEG as `above` says.
void push_product(Poly &out, const coeff_t &c, const uint32_t *w1, unsigned n1,
                  const uint32_t *w2, unsigned n2, AboveDegree above = AboveDegree::Refuse);

// ---- simplification -------------------------------------------------------
enum class Rules {
    Binary,     // x*x = x, x*~x = 0 for binary literals; ~x kept as a literal
    BinaryPure, // the binary rules and ~x = 1 - x: no negated literal left
    Spin,       // s*s = 1, ~s = -s; refuses native integer variables
    Merge,      // only sorts and merges (literals are opaque symbols)
};
Poly simplify(const Poly &p, Rules rules);

// ---- inspection --------------------------------------------------------------
unsigned max_degree(const Poly &p);
uint64_t count_degree(const Poly &p, unsigned d);
bool has_var(const Poly &p, uint32_t word);  // same variable, either polarity
bool has_int_atom(const Poly &p);
// Smallest and largest value over every assignment, each term of the merged
// polynomial on its own (equal terms summed and x*x = x first, so the steps
// the terms came by never widen it; exact for binary terms, integer
// variables range over their bounds).  Worked out exactly: refused only when
// lo or hi itself does not fit energy_t.  The one value range of a body.
// Cost: a binary-reduced copy of the terms, sorted to find equal ones, so
// O(t log t) time and O(t) memory for t terms (neg_sum and pos_sum below
// are one linear pass).
void value_range(const Poly &p, energy_t &lo, energy_t &hi);
// The same range, never refused (ends past energy_t included).
void exact_value_range(const Poly &p, big_t &lo, big_t &hi);
// Smallest (largest) value with every term as it stands, the constant
// included: zolvo_expr_neg_sum (zolvo_expr_pos_sum), and the default bound
// of a comparison written without one.  Refused only when it does not fit.
energy_t neg_sum(const Poly &p);
energy_t pos_sum(const Poly &p);
energy_t gcd(const Poly &p); // of the coefficients (0 without terms)

// Adds the value of `p` to `sum`, every variable read through `val(word)`:
// binary variables (word without the negation bit; a negated literal counts
// as 1 - val) and native integer variables alike.  Values need not be 0/1.
// A term is worked out in energy_t while its steps fit and exactly in big_t
// otherwise, so nothing is refused before the final value.
template <class Val> void add_value(ExactSum &sum, const Poly &p, Val &&val) {
    sum.add(p.constant);
    for (size_t i = 0; i < p.size(); ++i) {
        const uint32_t *w = p.lits(i);
        const unsigned d = p.degree(i);
        energy_t v = p.coef[i];
        bool fits = true;
        for (unsigned k = 0; k < d && v != 0 && fits; ++k) {
            energy_t a = val(w[k] & ~kNegBit);
            if (is_negated(w[k]))
                fits = try_sub(energy_t(1), a, a);
            fits = fits && try_mul(v, a, v);
        }
        if constexpr (kFixedWidth) {
            if (!fits) {
                big_t b = to_big(energy_t(p.coef[i]));
                for (unsigned k = 0; k < d && b != 0; ++k) {
                    big_t a = to_big(val(w[k] & ~kNegBit));
                    if (is_negated(w[k]))
                        a = 1 - a;
                    b *= a;
                }
                sum.add(b);
                continue;
            }
        }
        sum.add(v);
    }
}

// The value of `p` as add_value() reads it: the one evaluation of a
// polynomial (expression values, constraint bodies, assignment maps).
// std::overflow_error only when the value itself does not fit energy_t.
template <class Val> energy_t evaluate(const Poly &p, Val &&val) {
    ExactSum sum;
    add_value(sum, p, val);
    return sum.value("an evaluation");
}

// The same with binary variables read through `bit(word)` (0/1, word without
// the negation bit) and native integer variables through `ival(id)`.
template <class Bit, class IVal> energy_t evaluate(const Poly &p, Bit &&bit, IVal &&ival) {
    return evaluate(p, [&](uint32_t w) -> energy_t {
        if (is_int_atom(w))
            return energy_t(ival(w));
        return bit(w) ? energy_t(1) : energy_t(0);
    });
}

// The text form: terms in stored order joined by " + " / " - ", each as
// [coefficient*]name*name..., the constant last; "0" for the empty polynomial.
std::string render(const Poly &p);

} // namespace zolvo::core
