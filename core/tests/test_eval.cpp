// Evaluation decides on the value: terms kept apart (not merged) may pass the
// build's energy type on the way to a value that fits, and every path that
// evaluates gives that value; only a value that does not fit itself is
// refused (std::overflow_error), never wrapped.
#include <gtest/gtest.h>

#include <limits>

#include "support_model.hpp"

using namespace zm;
using zolvo::core::big_t;
using zolvo::core::fits_energy;
using zolvo::core::to_big;

namespace {

#if ZOLVO_COEFF_BITS == 0
// The base build has no edge: values this size are exact like any other.
const energy_t kTop = energy_t(1) << 140;
const energy_t kCoef = energy_t(1) << 70;
#else
const energy_t kTop = std::numeric_limits<energy_t>::max();
const energy_t kCoef = std::numeric_limits<coeff_t>::max();
#endif
const energy_t kBottom = -kTop - 1;

struct EvalCase {
    const char *name;
    energy_t constant;
    std::vector<std::pair<energy_t, int>> terms; // coefficient, literal: 0 x, 1 ~y
    big_t value;                                 // at x = 1, y = 0
};

std::vector<EvalCase> eval_cases() {
    const big_t top = to_big(kTop), bottom = to_big(kBottom);
    return {
        {"past the top and back", kTop, {{kCoef, 0}, {-kCoef, 0}}, top},
        {"past the bottom and back", kBottom, {{-kCoef, 0}, {kCoef, 0}}, bottom},
        {"a negated literal past the top", kTop, {{kCoef, 1}, {-kCoef, 0}}, top},
        {"unmerged terms of one variable", 5, {{2147483647, 0}, {-362807183, 0}}, big_t(1784676469)},
        {"a value past the top", kTop, {{kCoef, 0}, {-kCoef, 0}, {1, 0}}, top + 1},
        {"a value past the bottom", kBottom, {{-1, 1}}, bottom - 1},
    };
}

// The target nearest to v that the energy type holds.
energy_t clamp_to_type(const big_t &v) {
    if (fits_energy(v))
        return zolvo::core::from_big(v, "a test value");
    return v > 0 ? kTop : kBottom;
}

TEST(Evaluation, DecidesOnTheValueOnEveryPath) {
    const auto v = vars("ev", 2);
    const uint32_t lits[2] = {v[0], v[1] | kNegBit};
    H plain = var(v[0]);
    zolvo_expr_iadd_var(plain, v[1]);
    ModelH m(zolvo_model_create(plain));
    SolH s(zolvo_sol_create(m));
    zolvo_sol_set(s, v[0], 1);
    zolvo_sol_set(s, v[1], 0);
    for (const auto &c : eval_cases()) {
        H body = num(c.constant);
        for (const auto &[coef, lit] : c.terms)
            zolvo_expr_iadd_raw_term(body, In(coef), &lits[lit], 1);
        const bool fits = fits_energy(c.value);
        // A constraint on the body reports the body's value; a body past the
        // type is outside every bound: violated, counted, and weighed by its
        // distance to the nearest bound t, which fits.
        H range(zolvo_cons_between(body, In(kBottom), In(kTop)));
        const energy_t t = clamp_to_type(c.value);
        H at(zolvo_cons_between(body, In(t), In(t)));
        const int64_t before = live(); // no path leaves an object behind
        auto value_of = [&](const std::function<void(zolvo_int_out_t)> &f) -> big_t { return to_big(read(f)); };
        auto check = [&](const char *path, const std::function<void(zolvo_int_out_t)> &f) {
            if (fits)
                EXPECT_EQ(value_of(f), c.value) << c.name << ", " << path;
            else
                EXPECT_THROW(value_of(f), std::overflow_error) << c.name << ", " << path;
        };
        check("solution", [&](zolvo_int_out_t o) { zolvo_sol_eval_expr(s, body, o); });
#if ZOLVO_FIXED_WIDTH
        const In one(1), zero(0);
        const zolvo_int_in_t values[2] = {one.get(), zero.get()};
        check("assignment map", [&](zolvo_int_out_t o) { zolvo_expr_eval_map(body, v.data(), values, 2, o); });
#endif
        check("constraint item", [&](zolvo_int_out_t o) {
            Out lo, hi, vio, w;
            zolvo_cons_item_eval(range, 0, s, o, lo.ptr(), hi.ptr(), vio.ptr(), w.ptr());
        });
        EXPECT_EQ(zolvo_cons_violation_count(at, s), fits ? 0u : 1u) << c.name;
        const big_t d = c.value - to_big(t);
        EXPECT_EQ(to_big(read([&](zolvo_int_out_t o) { zolvo_sol_eval_expr(s, at, o); })), d * d) << c.name;
        EXPECT_EQ(live(), before) << c.name;
    }
}

// The energy of a declared set adds objective and penalties exactly: a
// partial sum past the type on the way to an energy that fits is no refusal.
TEST(Evaluation, DeclaredEnergyAddsExactly) {
    const auto v = vars("evd", 1);
    H x = var(v[0]);
    ModelH m(zolvo_model_create(x));
    SolH s(zolvo_sol_create(m));
    zolvo_sol_set(s, v[0], 1);
    H off(zolvo_cons_between(x, In(0), In(0))); // violated by 1: penalty 1
    H e = num(kTop);
    zolvo_expr_iadd_expr(e, off);               // kTop + 1 on the way ...
    zolvo_expr_isub_expr(e, off);               // ... and back (weight -1)
    ASSERT_EQ(zolvo_expr_is_declared(e), 1);
    EXPECT_EQ(read([&](zolvo_int_out_t o) { zolvo_sol_eval_expr(s, e, o); }), kTop);
    zolvo_expr_iadd_expr(e, off);
#if ZOLVO_FIXED_WIDTH
    EXPECT_THROW(read([&](zolvo_int_out_t o) { zolvo_sol_eval_expr(s, e, o); }), std::overflow_error);
#else
    EXPECT_EQ(read([&](zolvo_int_out_t o) { zolvo_sol_eval_expr(s, e, o); }), kTop + 1);
#endif
}

} // namespace
