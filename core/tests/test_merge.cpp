// Merging equal terms decides on the merged value: terms kept apart may pass
// the coefficient type on the way to a total that fits, in any order, and
// every path that merges (simplification under each rule, replacement, spin
// conversion, reduction, model compilation) gives that total; only a total
// that does not fit is refused (std::overflow_error), never wrapped.
#include <gtest/gtest.h>

#include <limits>

#include "support_model.hpp"

using namespace zm;

namespace {

#if ZOLVO_COEFF_BITS == 0
// The base build has no edge: coefficients this size merge like any other.
const energy_t kC = energy_t(1) << 70;
#else
const energy_t kC = std::numeric_limits<coeff_t>::max();
#endif

// The coefficients of the equal terms, in the order they are added, and
// whether their total (a multiple of kC) fits the coefficient type.
struct Order {
    const char *name;
    std::vector<int> times_c;
    int total;
};

const Order kOrders[] = {
    {"past the top and back", {1, 1, -1}, 1},
    {"down and up", {1, -1, 1}, 1},
    {"from below", {-1, 1, 1}, 1},
    {"past the bottom and back", {-1, -1, 1}, -1},
    {"cancelling", {1, 1, -1, -1}, 0},
    {"a total past the top", {1, 1}, 2},
};

// Whether k * kC fits where it lands: a coefficient, or the constant (the
// energy type, wider than the coefficients in the 64-bit builds).
bool fits(int total, bool constant = false) {
    if (!zolvo::core::kFixedWidth || (total >= -1 && total <= 1))
        return true;
    return constant && zolvo::core::kEnergyBits > zolvo::core::kCoeffBits;
}

// sum over the order of (k * kC) * lits.
H sum_of(const Order &o, const std::vector<uint32_t> &lits) {
    H e = num(0);
    for (int k : o.times_c)
        zolvo_expr_iadd_raw_term(e, In(energy_t(k) * kC), lits.data(), static_cast<uint32_t>(lits.size()));
    return e;
}

// One merge path: the expression of an order, what it gives, and the
// expected result for a total of k * kC (built without passing the type).
struct Path {
    const char *name;
    unsigned degree; // of the merged terms; a path past the build's degree is skipped
    bool constant;   // the terms merge into the constant
    std::function<H(const Order &, const std::vector<uint32_t> &)> run;
    std::function<H(energy_t, const std::vector<uint32_t> &)> want;
};

H term_of(const energy_t &c, const std::vector<uint32_t> &lits) {
    return c == 0 ? num(0) : term(c, lits);
}

std::vector<Path> paths() {
    using L = const std::vector<uint32_t> &;
    auto first = [](L v, unsigned n) { return std::vector<uint32_t>(v.begin(), v.begin() + n); };
    auto simplify_deg = [first](unsigned d) {
        return Path{"simplify", d, false, [first, d](const Order &o, L v) { return H(zolvo_expr_simplify(sum_of(o, first(v, d)))); },
                    [first, d](energy_t c, L v) { return term_of(c, first(v, d)); }};
    };
    return {
        simplify_deg(1),
        simplify_deg(2),
        simplify_deg(3),
        {"simplify_as_binary on ~x (constant and coefficient)", 1, false,
         [](const Order &o, L v) { return H(zolvo_expr_simplify_as_binary(sum_of(o, {v[0] | kNegBit}))); },
         [](energy_t c, L v) {
             H e = num(c); // c * ~x = c - c * x
             zolvo_expr_iadd_expr(e, term_of(-c, {v[0]}));
             return e;
         }},
        {"simplify_as_spin on s*s (constant)", 2, true,
         [](const Order &o, L v) { return H(zolvo_expr_simplify_as_spin(sum_of(o, {v[0], v[0]}))); },
         [](energy_t c, L) { return num(c); }},
        {"spin_to_binary (constant)", 2, true,
         [](const Order &o, L v) { return H(zolvo_expr_spin_to_binary(sum_of(o, {v[0], v[0]}))); },
         [](energy_t c, L) { return num(c); }},
        {"replace x by 1 (constant)", 1, true,
         [](const Order &o, L v) {
             H one = num(1);
             const void *repl[1] = {one.get()};
             return H(zolvo_expr_replace(sum_of(o, {v[0]}), &v[0], repl, 1));
         },
         [](energy_t c, L) { return num(c); }},
        {"reduce", 2, false, [](const Order &o, L v) { return H(zolvo_expr_reduce(sum_of(o, {v[0], v[1]}))); },
         [](energy_t c, L v) { return term_of(c, {v[0], v[1]}); }},
    };
}

TEST(Merge, DecidesOnTheMergedValueInEveryOrder) {
    const auto v = vars("mg", 3);
    for (const Path &p : paths()) {
        if (zolvo::core::kMaxDeg != 0 && p.degree > zolvo::core::kMaxDeg)
            continue;
        for (const Order &o : kOrders) {
            const int64_t before = live();
            if (fits(o.total, p.constant)) {
                const H got = p.run(o, v);
                const H want(zolvo_expr_simplify(p.want(energy_t(o.total) * kC, v)));
                EXPECT_EQ(got.str(), want.str()) << p.name << " (degree " << p.degree << "), " << o.name;
            } else {
                EXPECT_THROW(p.run(o, v), std::overflow_error) << p.name << ", " << o.name;
            }
            EXPECT_EQ(live(), before) << p.name << ", " << o.name;
        }
    }
}

// ~x = 1 - x and the spin rule's ~s = -s negate a coefficient on the way:
// the least one, whose negation alone does not fit, merges with a term that
// brings the total back.
TEST(Merge, NegatedLeastCoefficientDecidesOnTheTotal) {
    const auto v = vars("mn", 1);
    const uint32_t x = v[0], nx = v[0] | kNegBit;
    const energy_t least = -kC - 1;
    struct Case {
        const char *name;
        void *(*run)(const void *);
        std::vector<std::pair<energy_t, uint32_t>> terms;
        std::function<H()> want; // null: refused
    };
    const Case cases[] = {
        {"binary, merged back", zolvo_expr_simplify_as_binary, {{least, nx}, {-1, x}},
         [&] {
             H e = num(least); // least - least * x - x
             zolvo_expr_iadd_expr(e, term(kC, {x}));
             return e;
         }},
        {"spin, merged back", zolvo_expr_simplify_as_spin, {{least, nx}, {-1, x}}, [&] { return term(kC, {x}); }},
        {"binary, alone", zolvo_expr_simplify_as_binary, {{least, nx}}, nullptr},
        {"spin, alone", zolvo_expr_simplify_as_spin, {{least, nx}}, nullptr},
    };
    for (const Case &c : cases) {
        H e = num(0);
        for (const auto &[coef, lit] : c.terms)
            zolvo_expr_iadd_raw_term(e, In(coef), &lit, 1);
        if (c.want == nullptr && zolvo::core::kFixedWidth) {
            EXPECT_THROW(H(c.run(e)), std::overflow_error) << c.name;
        } else if (c.want != nullptr) {
            const H got(c.run(e)), want(zolvo_expr_simplify(c.want()));
            EXPECT_EQ(got.str(), want.str()) << c.name;
        }
    }
}

// Compilation merges the objective's terms and gathers a constraint body's
// ~x coefficients into its constant: both decide on the total.
TEST(Merge, ModelCompilationDecidesOnTheMergedValue) {
    const auto v = vars("mm", 3);
    for (const Order &o : kOrders) {
        const H objective = sum_of(o, {v[0]});
        if (!fits(o.total)) {
            EXPECT_THROW(ModelH(zolvo_model_create(objective)), std::overflow_error) << o.name;
            continue;
        }
        ModelH m(zolvo_model_create(objective));
        ASSERT_EQ(zolvo_model_term_count(m, 1), o.total != 0 ? 1u : 0u) << o.name;
        if (o.total != 0)
            EXPECT_EQ(zolvo::core::item_coeff(zolvo_model_coeff_array(m, 1)[0]), energy_t(o.total) * kC) << o.name;
    }
    // A linear constraint body over ~x1, ~x2, ... (1 - x1, 1 - x2, ...) puts
    // one coefficient per ~x into its constant.  Weight 0, so that no energy
    // bound stands in the way of the constant's own refusal.
    const auto w = vars("mc", 4);
    for (const Order &o : kOrders) {
        zolvo::core::ModelSource src;
        zolvo::core::NativeConsSource c;
        for (size_t i = 0; i < o.times_c.size(); ++i) {
            const uint32_t lit = w[i] | kNegBit;
            c.body.push(coeff_t(energy_t(o.times_c[i]) * kC), &lit, 1);
        }
        c.weight = 0;
        src.cons.push_back(std::move(c));
        if (!fits(o.total, true)) {
            EXPECT_THROW(zolvo::core::compile_model(src), std::overflow_error) << o.name;
            continue;
        }
        const auto image = zolvo::core::compile_model(src);
        EXPECT_EQ(image->cons.at(0)->constant, energy_t(o.total) * kC) << o.name;
    }
}

} // namespace

// The value range of a body is that of its merged terms (equal terms summed,
// x*x = x, x*~x = 0), worked out exactly; the term sums (neg_sum, pos_sum,
// the default bounds) take every term as it stands and are each refused
// only when they themselves do not fit.
TEST(ValueRange, MergedTermsDecide) {
    const auto vs = vars("vr", 2);
    const uint32_t x = vs[0], y = vs[1], nx = x | 0x80000000u;
    const uint32_t n = zolvo_new_int_var("vrn", In(-2), In(5));
    auto poly_of = [](std::initializer_list<std::pair<energy_t, std::vector<uint32_t>>> terms) {
        Poly p;
        for (const auto &[c, w] : terms)
            p.push(coeff_t(c), w.data(), static_cast<unsigned>(w.size()));
        return p;
    };
    struct Case {
        const char *name;
        Poly poly;
        energy_t lo, hi, sum_lo, sum_hi;
    };
    const std::vector<Case> cases = {
        {"x + x - x", poly_of({{1, {x}}, {1, {x}}, {-1, {x}}}), 0, 1, -1, 2},
        {"x*~x", poly_of({{1, {x, nx}}}), 0, 0, 0, 1},
        {"3x*x - x", poly_of({{3, {x, x}}, {-1, {x}}}), 0, 2, -1, 3},
        {"x*y - y*x", poly_of({{1, {x, y}}, {-1, {y, x}}}), 0, 0, -1, 1},
        {"n + n - n", poly_of({{1, {n}}, {1, {n}}, {-1, {n}}}), -2, 5, -9, 12},
    };
    for (const Case &c : cases) {
        energy_t lo, hi;
        zolvo::core::value_range(c.poly, lo, hi);
        EXPECT_EQ(lo, c.lo) << c.name;
        EXPECT_EQ(hi, c.hi) << c.name;
        EXPECT_EQ(zolvo::core::neg_sum(c.poly), c.sum_lo) << c.name;
        EXPECT_EQ(zolvo::core::pos_sum(c.poly), c.sum_hi) << c.name;
    }
#if ZOLVO_COEFF_BITS != 0
    // At the coefficient's limit: C*x + C*x - C*x ranges over 0..C.
    const coeff_t cmax = std::numeric_limits<coeff_t>::max();
    const Poly at_limit = poly_of({{cmax, {x}}, {cmax, {x}}, {-energy_t(cmax), {x}}});
    energy_t lo, hi;
    zolvo::core::value_range(at_limit, lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, cmax);
    EXPECT_EQ(zolvo::core::neg_sum(at_limit), -energy_t(cmax));
    if constexpr (zolvo::kEnergyBits == zolvo::kCoeffBits)
        EXPECT_THROW(zolvo::core::pos_sum(at_limit), std::overflow_error);
    else
        EXPECT_EQ(zolvo::core::pos_sum(at_limit), 2 * energy_t(cmax));
#endif
}
