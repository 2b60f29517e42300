/*
 * Implements the flat-array polynomial: building terms, exact or overflow-checked arithmetic,
 * range and gcd inspection, and the text form. Every appended term puts its literals in vars, its
 * coefficient in coef and its end offset in off, so off always holds one more entry than coef and
 * off[i]..off[i+1] delimits term i. product and square emit unmerged terms through push_product,
 * which copies literals directly or, above the degree cap, binary-reduces them first. div_exact
 * and range_ends merge like terms, through simplify or for_each_equal_run, before they judge
 * coefficients.
 */
#include "algebra/poly.hpp"

#include "algebra/poly_detail.hpp"

#include <algorithm>

namespace zolvo::core {

// Bounded builds only: push and push_product call this when a term has more literals than kMaxDeg.
void degree_error() {
    throw std::runtime_error("zolvo: term degree exceeds MAXDEG capacity (" +
                             std::to_string(kMaxDeg) + ")");
}

namespace {

// The degree arrives as uint64_t so a sum of two term degrees is reported without wrapping.
[[noreturn]] void degree_limit_error(uint64_t degree) {
    throw std::runtime_error("zolvo: a term of degree " + std::to_string(degree) +
                             " exceeds the limit of " + std::to_string(kDegreeLimit) + " variables per term");
}

} // namespace

void check_product_degree(const Poly &a, const Poly &b) {
    if constexpr (kMaxDeg == 0) {
        // Widened before adding so two large unsigned degrees cannot wrap; e.g. max degrees 40 and
        // 30 give 70, refused whenever kDegreeLimit is below 70.
        const uint64_t d = uint64_t(max_degree(a)) + max_degree(b);
        if (d > kDegreeLimit)
            degree_limit_error(d);
    }
}

// ---- Poly ----------------------------------------------------------------

void Poly::clear() {
    coef.clear();
    vars.clear();
    // A single leading 0 restores the rule off.size() == size() + 1 that degree() and lits() rely
    // on.
    off.assign(1, 0);
    constant = 0;
}

void Poly::reserve(size_t terms, size_t nlits) {
    coef.reserve(terms);
    // One more offset than terms, for the leading 0.
    off.reserve(terms + 1);
    vars.reserve(nlits);
}

void Poly::add_constant(const energy_t &k, bool negate) {
    // Negation subtracts k rather than adding -k, so a k with no negation in energy_t is still
    // handled; both helpers throw when the result leaves energy_t.
    constant = negate ? sub<energy_t>(constant, k, "the constant") : add<energy_t>(constant, k, "the constant");
}

// Element by element: a call to memmove costs more than the copy for the
// one to four literals of a typical term.
static inline void append_lits(std::vector<uint32_t> &v, const uint32_t *w, unsigned n) {
    for (unsigned k = 0; k < n; ++k)
        v.push_back(w[k]);
}

void Poly::push(const coeff_t &c, const uint32_t *w, unsigned n) {
    // A degree-0 term is folded into the constant before the zero test, so a zero constant term is
    // simply added as 0.
    if (n == 0) {
        add_constant(energy_t(c));
        return;
    }
    // A zero coefficient is dropped before any degree check, so an over-long zero term never
    // throws.
    if (c == 0)
        return;
    if (kMaxDeg != 0 && n > kMaxDeg)
        degree_error();
    if (kMaxDeg == 0 && n > kDegreeLimit)
        degree_limit_error(n);
    // Checked before anything is appended, so a refused term leaves all three vectors as they
    // were; offsets are 32-bit, hence the cap.
    check_room(vars.size(), n);
    append_lits(vars, w, n);
    coef.push_back(c);
    // The offset is pushed last and records the new end of vars.
    off.push_back(static_cast<uint32_t>(vars.size()));
}

void Poly::append(const Poly &o, bool negate) {
    // Appending to itself would read o.vars while vars grows and may reallocate, so a copy is
    // appended instead.
    if (&o == this) {
        Poly copy = o;
        append(copy, negate);
        return;
    }
    const energy_t k = o.constant;
    // Clamping to the unsigned range still makes check_room throw for a huge source rather than
    // silently truncating the count.
    check_room(vars.size(), static_cast<unsigned>(std::min<size_t>(o.vars.size(), 0xFFFFFFFFu)));
    const size_t base_terms = coef.size();
    // Each of o's offsets is shifted by the current literal count; e.g. with 5 literals here and
    // o.off = {0,2,3}, offsets 7 and 8 are pushed.
    const uint32_t base = static_cast<uint32_t>(vars.size());
    // Negate into place first so a failure leaves *this unchanged.
    std::vector<coeff_t> c2;
    if (negate) {
        c2.reserve(o.coef.size());
        for (const auto &c : o.coef)
            c2.push_back(neg<coeff_t>(c, "a coefficient"));
    }
    // The new constant is also computed before any insert, so an overflow here throws with *this
    // unchanged.
    const energy_t newc = negate ? sub<energy_t>(constant, k, "the constant") : add<energy_t>(constant, k, "the constant");
    vars.insert(vars.end(), o.vars.begin(), o.vars.end());
    if (negate)
        coef.insert(coef.end(), std::make_move_iterator(c2.begin()), std::make_move_iterator(c2.end()));
    else
        coef.insert(coef.end(), o.coef.begin(), o.coef.end());
    if (off.capacity() < off.size() + o.size()) // keep growth geometric
        off.reserve(std::max(off.capacity() * 2, off.size() + o.size()));
    // o.off[0] is 0 and coincides with this polynomial's current last offset, so copying starts at
    // 1.
    for (size_t i = 1; i < o.off.size(); ++i)
        off.push_back(base + o.off[i]);
    constant = newc;
    (void)base_terms;
}

// n must not exceed size(); off[n] is where term n's literals begin, so vars keeps exactly the
// first n terms' literals.
void Poly::truncate(size_t n, const energy_t &c) {
    coef.resize(n);
    vars.resize(off[n]);
    off.resize(n + 1);
    constant = c;
}

void Poly::swap(Poly &o) noexcept {
    coef.swap(o.coef);
    vars.swap(o.vars);
    off.swap(o.off);
    std::swap(constant, o.constant);
}

size_t Poly::bytes() const {
    // Capacities, not sizes, are counted; the Poly object itself is not included.
    size_t b = coef.capacity() * sizeof(coeff_t) + vars.capacity() * sizeof(uint32_t) +
               off.capacity() * sizeof(uint32_t);
    return b;
}

// ---- arithmetic -----------------------------------------------------------

static inline coeff_t scale_coeff(const coeff_t &c, const energy_t &k) {
    // The product is taken in energy_t, then narrowed back to coeff_t; either step throws when the
    // value leaves its type.
    return narrow<coeff_t>(mul<energy_t>(energy_t(c), k, "a coefficient"), "a coefficient");
}

void scale(Poly &p, const energy_t &k) {
    if (k == 1)
        return;
    // Multiplying by zero clears every term, since push never stores a zero coefficient.
    if (k == 0) {
        p.clear();
        return;
    }
    // New coefficients and constant are built aside and swapped in only at the end, so an overflow
    // midway leaves p unchanged.
    std::vector<coeff_t> c2;
    c2.reserve(p.coef.size());
    for (const auto &c : p.coef)
        c2.push_back(scale_coeff(c, k));
    energy_t k2 = mul<energy_t>(p.constant, k, "the constant");
    p.coef.swap(c2);
    p.constant = k2;
}

void div_exact(Poly &p, const energy_t &k) {
    if (k == 0)
        throw std::domain_error("zolvo: division of an expression by zero");
    if (k == 1)
        return;
    auto fail = [&] {
        throw std::invalid_argument("zolvo: the expression is not divisible by " + to_string(k) +
                                    " (integer division must be exact)");
    };
    // The constant never merges with terms, so it is tested on its own first.
    if (!divides(k, p.constant))
        fail();
    for (const auto &c : p.coef) {
        if (!divides(k, energy_t(c))) {
            // Terms that are not divisible apart may be so once like terms
            // are merged (3*x + x is 4*x): the merged form decides.
            Poly merged = simplify(p, Rules::Merge);
            // Only the merged coefficients decide; p then takes the merged form and the order
            // simplify gives it.
            for (const auto &m : merged.coef)
                if (!divides(k, energy_t(m)))
                    fail();
            p.swap(merged);
            break;
        }
    }
    std::vector<coeff_t> c2;
    c2.reserve(p.coef.size());
    for (const auto &c : p.coef) {
        // In fixed-width builds the least value divided by -1 leaves the type, so -1 goes through
        // neg, which reports that as an overflow.
        if constexpr (kFixedWidth) {
            if (k == -1) {
                c2.push_back(neg<coeff_t>(c, "a coefficient"));
                continue;
            }
        }
        c2.push_back(narrow<coeff_t>(energy_t(c) / k, "a coefficient"));
    }
    // The same -1 case for the constant; every other k divides exactly after the checks above.
    energy_t k2 = (kFixedWidth && k == -1) ? neg<energy_t>(p.constant, "the constant") : energy_t(p.constant / k);
    p.coef.swap(c2);
    p.constant = k2;
}

bool binary_reduce(uint32_t *w, unsigned &n) {
    // Sorting by lit_key makes x and ~x neighbours; e.g. {5,2,5} sorts to {2,5,5} and compacts to
    // {2,5} with n = 2.
    std::sort(w, w + n, [](uint32_t a, uint32_t b) { return lit_key(a) < lit_key(b); });
    unsigned o = 0;
    for (unsigned i = 0; i < n; ++i) {
        // Native integer atoms are always kept, so n*n stays two literals.
        if (o > 0 && !is_int_atom(w[i])) {
            const uint32_t prev = w[o - 1];
            if (prev == w[i])
                continue;
            // Two words that differ only in the negation bit are x and ~x: the whole term is zero.
            if ((prev ^ w[i]) == kNegBit)
                return false;
        }
        w[o++] = w[i];
    }
    n = o;
    return true;
}

void push_product(Poly &out, const coeff_t &c, const uint32_t *w1, unsigned n1, const uint32_t *w2,
                  unsigned n2, AboveDegree above) {
    if (c == 0)
        return;
    const unsigned n = n1 + n2;
    if (n == 0) {
        out.add_constant(energy_t(c));
        return;
    }
    // Within the cap, or in unbounded builds, literals are concatenated unreduced, so x*x stays
    // two literals here.
    if (kMaxDeg == 0 || n <= kMaxDeg) {
        check_room(out.vars.size(), n);
        append_lits(out.vars, w1, n1);
        append_lits(out.vars, w2, n2);
        out.coef.push_back(c);
        out.off.push_back(static_cast<uint32_t>(out.vars.size()));
        return;
    }
    if (above == AboveDegree::Refuse)
        degree_error();
    // BinaryFold reduces a scratch copy; a term that is zero is dropped, and push still throws if
    // the reduced term is over the cap.
    std::vector<uint32_t> buf(w1, w1 + n1);
    buf.insert(buf.end(), w2, w2 + n2);
    unsigned m = n;
    if (!binary_reduce(buf.data(), m))
        return;
    out.push(c, buf.data(), m);
}

Poly product(const Poly &a, const Poly &b, AboveDegree above) {
    check_product_degree(a, b);
    Poly out;
    const size_t na = a.size(), nb = b.size();
    // na*nb cross terms plus one scaled copy of each side's terms for the other side's constant,
    // with literal space sized the same way.
    out.reserve(na * nb + na + nb, a.vars.size() * nb + b.vars.size() * na + a.vars.size() + b.vars.size());
    for (size_t i = 0; i < na; ++i) {
        const uint32_t *wi = a.lits(i);
        const unsigned di = a.degree(i);
        for (size_t j = 0; j < nb; ++j)
            push_product(out, mul<coeff_t>(a.coef[i], b.coef[j], "a coefficient"), wi, di, b.lits(j),
                         b.degree(j), above);
    }
    // A zero constant contributes no terms, so those passes are skipped.
    if (b.constant != 0)
        for (size_t i = 0; i < na; ++i)
            out.push(scale_coeff(a.coef[i], b.constant), a.lits(i), a.degree(i));
    if (a.constant != 0)
        for (size_t j = 0; j < nb; ++j)
            out.push(scale_coeff(b.coef[j], a.constant), b.lits(j), b.degree(j));
    out.constant = mul<energy_t>(a.constant, b.constant, "the constant");
    return out;
}

Poly square(const Poly &a, bool as_product, AboveDegree above) {
    check_product_degree(a, a);
    Poly out;
    const size_t n = a.size();
    // Diagonal terms plus pairs i < j; e.g. n = 3 gives 3 + 3 = 6 term slots.
    const size_t pairs = n * (n + 1) / 2;
    size_t nl = 0;
    for (size_t i = 0; i < n; ++i)
        nl += a.degree(i);
    out.reserve(pairs + n, nl * (n + 1) + nl);
    coeff_t c2;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t *wi = a.lits(i);
        const unsigned di = a.degree(i);
        const coeff_t &ci = a.coef[i];
        // The diagonal term repeats wi, so x*x keeps both literals unless BinaryFold reduces them.
        push_product(out, mul<coeff_t>(ci, ci, "a coefficient"), wi, di, wi, di, above);
        for (size_t j = i + 1; j < n; ++j) {
            const coeff_t cij = mul<coeff_t>(ci, a.coef[j], "a coefficient");
            if (try_add(cij, cij, c2)) { // 2 * cij unless that leaves coeff_t
                push_product(out, c2, wi, di, a.lits(j), a.degree(j), above);
            } else {
                if (!as_product)
                    overflow("a coefficient");
                // Both mirrored orders are pushed so the literal lists match what product(a, a)
                // would emit for this pair.
                push_product(out, cij, wi, di, a.lits(j), a.degree(j), above);
                push_product(out, cij, a.lits(j), a.degree(j), wi, di, above);
            }
        }
    }
    if (a.constant != 0) {
        if (as_product) {
            for (size_t i = 0; i < n; ++i) {
                const coeff_t ck = scale_coeff(a.coef[i], a.constant);
                // With as_product the doubled constant product is tried per term and split into
                // two equal terms when 2*ck leaves coeff_t.
                if (try_add(ck, ck, c2)) {
                    out.push(c2, a.lits(i), a.degree(i));
                } else {
                    out.push(ck, a.lits(i), a.degree(i));
                    out.push(ck, a.lits(i), a.degree(i));
                }
            }
        } else {
            // Otherwise the constant is doubled once in energy_t, so a doubled coefficient outside
            // coeff_t throws in scale_coeff.
            const energy_t twice = mul<energy_t>(a.constant, energy_t(2), "the constant");
            for (size_t i = 0; i < n; ++i)
                out.push(scale_coeff(a.coef[i], twice), a.lits(i), a.degree(i));
        }
    }
    out.constant = mul<energy_t>(a.constant, a.constant, "the constant");
    return out;
}

// ---- inspection ---------------------------------------------------------------

unsigned max_degree(const Poly &p) {
    unsigned m = 0;
    for (size_t i = 0; i < p.size(); ++i)
        m = std::max(m, p.degree(i));
    return m;
}

uint64_t count_degree(const Poly &p, unsigned d) {
    // Terms have degree at least 1, so degree 0 counts nothing; the constant is not a term.
    if (d == 0)
        return 0;
    uint64_t c = 0;
    for (size_t i = 0; i < p.size(); ++i)
        c += p.degree(i) == d;
    return c;
}

bool has_var(const Poly &p, uint32_t word) {
    // The negation bit is stripped on both sides, so x and ~x match alike.
    const uint32_t v = word & ~kNegBit;
    for (uint32_t w : p.vars)
        if ((w & ~kNegBit) == v)
            return true;
    return false;
}

bool has_int_atom(const Poly &p) {
    for (uint32_t w : p.vars)
        if (is_int_atom(w))
            return true;
    return false;
}

namespace {

// The range [tl, th] of the term c * w[0] * ... * w[d-1] (binary variables
// 0..1, integer variables over their bounds) in T; false when a step
// leaves T (never for big_t).
template <class T> bool term_range(const T &c, const uint32_t *w, unsigned d, T &tl, T &th) {
    tl = c;
    th = c;
    for (unsigned k = 0; k < d; ++k) {
        // A binary literal, negated or not, ranges over 0..1.
        energy_t al = 0, ah = 1;
        if (is_int_atom(w[k]))
            registry::int_bounds(w[k], al, ah);
        T a_lo, a_hi;
        if constexpr (std::is_same_v<T, energy_t>) {
            a_lo = al;
            a_hi = ah;
        } else {
            a_lo = to_big(al);
            a_hi = to_big(ah);
        }
        T c1, c2, c3, c4;
        // Interval product: the four corner products bound the result; e.g. c = -3 times an
        // integer in [-2,5] gives corners 6 and -15, so [-15,6].
        if (!try_mul(tl, a_lo, c1) || !try_mul(tl, a_hi, c2) || !try_mul(th, a_lo, c3) ||
            !try_mul(th, a_hi, c4))
            return false;
        tl = std::min(std::min(c1, c2), std::min(c3, c4));
        th = std::max(std::max(c1, c2), std::max(c3, c4));
    }
    return true;
}

// Adds the lowest and the highest value of the term c * w (c an exact sum)
// to `lo` and `hi` (either may be null), exactly.
void add_term_range(const ExactSum &c, const uint32_t *w, unsigned d, ExactSum *lo, ExactSum *hi) {
    // energy_t is tried first; when a step leaves it, fixed-width builds redo the term in big_t.
    if (c.fits()) {
        energy_t tl, th;
        if (term_range<energy_t>(c.value("a value range"), w, d, tl, th)) {
            if (lo)
                lo->add(tl);
            if (hi)
                hi->add(th);
            return;
        }
    }
    if constexpr (kFixedWidth) {
        big_t tl, th;
        term_range<big_t>(c.exact(), w, d, tl, th);
        if (lo)
            lo->add(tl);
        if (hi)
            hi->add(th);
    }
}

energy_t term_sum(const Poly &p, bool high) {
    ExactSum sum(p.constant);
    for (size_t i = 0; i < p.size(); ++i)
        add_term_range(ExactSum(p.coef[i]), p.lits(i), p.degree(i), high ? nullptr : &sum, high ? &sum : nullptr);
    return sum.value("a value range");
}

} // namespace

energy_t neg_sum(const Poly &p) { return term_sum(p, false); }
energy_t pos_sum(const Poly &p) { return term_sum(p, true); }

// The two ends of a value range as exact sums.
static std::pair<ExactSum, ExactSum> range_ends(const Poly &p) {
    // Every term binary-reduced (x*~x drops out), then equal literal lists
    // grouped by an index sort and their coefficients summed exactly.
    Poly reduced;
    reduced.reserve(p.size(), p.vars.size());
    std::vector<uint32_t> buf;
    for (size_t i = 0; i < p.size(); ++i) {
        buf.assign(p.lits(i), p.lits(i) + p.degree(i));
        unsigned m = p.degree(i);
        // A term with both x and ~x is zero and is left out; kept terms still have at least one
        // literal.
        if (binary_reduce(buf.data(), m))
            reduced.push(p.coef[i], buf.data(), m);
    }
    std::vector<uint32_t> order(reduced.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<uint32_t>(i);
    ExactSum low(p.constant), high(p.constant);
    // Like terms are summed before their range is taken, so x - x contributes exactly [0,0].
    for_each_equal_run(reduced, order, [&](const ExactSum &c, uint32_t first) {
        add_term_range(c, reduced.lits(first), reduced.degree(first), &low, &high);
    });
    return {low, high};
}

void value_range(const Poly &p, energy_t &lo, energy_t &hi) {
    const auto [low, high] = range_ends(p);
    lo = low.value("a value range");
    hi = high.value("a value range");
}

void exact_value_range(const Poly &p, big_t &lo, big_t &hi) {
    const auto [low, high] = range_ends(p);
    lo = low.exact();
    hi = high.exact();
}

energy_t gcd(const Poly &p) {
    energy_t g = 0;
    // Only term coefficients count, the constant does not; e.g. 6 and -9 give 3, and no terms give
    // 0.
    for (const auto &c : p.coef) {
        energy_t a = abs_checked<energy_t>(energy_t(c), "gcd");
        g = gcd_nonneg(g, a);
        // No later coefficient can lower a gcd of 1.
        if (g == 1)
            break;
    }
    return g;
}

// ---- text ------------------------------------------------------------------------

static void append_name(std::string &s, uint32_t w) {
    const char *n = registry::name(w);
    // The message strips the negation bit to show the variable index.
    if (n == nullptr)
        throw std::out_of_range("zolvo: unknown variable " + std::to_string(w & ~kNegBit) +
                                " in an expression");
    s += n;
}

std::string render(const Poly &p) {
    std::string s;
    for (size_t i = 0; i < p.size(); ++i) {
        const coeff_t &c = p.coef[i];
        const bool negc = c < 0;
        if (i == 0) {
            if (negc)
                s += "-";
        } else {
            s += negc ? " - " : " + ";
        }
        // The sign is written as an operator, and the digits come from to_string with the leading
        // '-' removed, so the value is never negated.
        std::string cs = to_string(energy_t(c));
        if (negc)
            cs.erase(0, 1);
        // A unit coefficient is omitted, so -1*x renders as "-x".
        if (cs != "1") {
            s += cs;
            s += "*";
        }
        const uint32_t *w = p.lits(i);
        for (unsigned k = 0; k < p.degree(i); ++k) {
            if (k)
                s += "*";
            append_name(s, w[k]);
        }
    }
    // No terms: the constant alone, so the empty polynomial is "0".
    if (p.size() == 0)
        return to_string(p.constant);
    if (p.constant != 0) {
        // A negative constant is joined by " - " with its digits, as for coefficients.
        if (p.constant < 0) {
            std::string t = to_string(p.constant);
            s += " - ";
            s += t.substr(1);
        } else {
            s += " + ";
            s += to_string(p.constant);
        }
    }
    return s;
}

} // namespace zolvo::core
