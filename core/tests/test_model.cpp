// Models and solutions: the compiled image, its published views, the one
// energy every path agrees on, and the solution values.
#include <gtest/gtest.h>

#include <limits>

#include "support_model.hpp"

using namespace zm;

namespace {

// ---- compiled shape -------------------------------------------------------------------

struct ShapeCase {
    // Each case builds an expression from the four variables passed in and states what the
    // compiled model must report: kept variables, highest degree, term count per degree, constant,
    // and whether a negated literal survives.
    const char *name;
    std::function<H(const std::vector<uint32_t> &)> build; // over four fresh variables
    uint32_t var_count;
    uint32_t max_degree;
    // Entry d-1 holds the count for degree d; it is empty when max_degree is 0, so the per-degree
    // loop below never reads it.
    std::vector<uint64_t> per_degree; // term counts for degree 1 .. max_degree
    int constant;
    bool negated;
};

// Builds each case, compiles it, and checks every published count and view against the table.
TEST(Model, CompiledShape) {
    const std::vector<ShapeCase> cases = {
        {"linear and quadratic with a constant",
         [](const auto &v) {
             // 3*x0 - 5, then 2*x1*x2: three variables, one term of each degree, constant -5.
             H e = term(3, {v[0]}, -5);
             zolvo_expr_iadd_raw_term(e, In(2), std::vector<uint32_t>{v[1], v[2]}.data(), 2);
             return e;
         },
         3, 2, {1, 1}, -5, false},
        {"x*x is x and merges with x",
         [](const auto &v) {
             // x0*x0 compiles to x0, and the later 4*x0 merges with it into one linear term, so
             // only one variable and one term remain.
             H e = term(1, {v[0], v[0]});
             zolvo_expr_iadd_raw_term(e, In(4), &v[0], 1);
             return e;
         },
         1, 1, {1}, 0, false},
        {"x*~x vanishes", [](const auto &v) { return term(7, {v[0], v[0] | kNegBit}, 2); }, 0, 0, {}, 2, false},
        {"negated literals are kept",
         [](const auto &v) {
             // ~x3 alone, then -2*x1*~x3: x1 and x3 are kept, and the literal keeps its negation
             // instead of being rewritten.
             H e = term(1, {v[3] | kNegBit});
             zolvo_expr_iadd_raw_term(e, In(-2), std::vector<uint32_t>{v[1], v[3] | kNegBit}.data(), 2);
             return e;
         },
         2, 2, {1, 1}, 0, true},
        {"cancelling terms leave no variable",
         [](const auto &v) {
             // 2*x0 - 2*x0 cancels, so x0 drops out and the model is empty with constant 0.
             H e = term(2, {v[0]});
             zolvo_expr_iadd_raw_term(e, In(-2), &v[0], 1);
             return e;
         },
         0, 0, {}, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto v = vars("shape", 4);
        H e = c.build(v);
        // Plain creation, so no integer variables, native constraints or remainder are expected,
        // and the scale is 1.0.
        ModelH m(zolvo_model_create(e));
        EXPECT_EQ(zolvo_model_var_count(m), c.var_count);
        EXPECT_EQ(zolvo_model_max_degree(m), c.max_degree);
        for (uint32_t d = 1; d <= c.max_degree; ++d)
            EXPECT_EQ(zolvo_model_term_count(m, d), c.per_degree[d - 1]) << "degree " << d;
        // Degrees below 1 and above the maximum report zero terms rather than throwing.
        EXPECT_EQ(zolvo_model_term_count(m, 0), 0u);
        EXPECT_EQ(zolvo_model_term_count(m, c.max_degree + 1), 0u);
        EXPECT_EQ(read([&](zolvo_int_out_t o) { zolvo_model_constant(m, o); }), energy_t(c.constant));
        EXPECT_EQ(zolvo_model_has_negated_literals(m) != 0, c.negated);
        EXPECT_EQ(zolvo_model_int_var_count(m), 0u);
        EXPECT_EQ(zolvo_model_native_cons_count(m), 0u);
        EXPECT_EQ(zolvo_model_has_remainder(m), 0);
        EXPECT_EQ(zolvo_model_scale(m), 1.0);
        // Model indices follow the variable order; has/var_index agree.
        for (uint32_t i = 0; i < zolvo_model_var_count(m); ++i) {
            const uint32_t w = zolvo_model_var(m, i);
            EXPECT_EQ(zolvo_model_var_index(m, w), i);
            EXPECT_TRUE(zolvo_model_has(m, w));
            // A variable id counts as present both plain and with kNegBit set.
            EXPECT_TRUE(zolvo_model_has(m, w | kNegBit));
            // Model variable ids are strictly ascending by index.
            if (i > 0)
                EXPECT_LT(zolvo_model_var(m, i - 1), w);
        }
        // The index equal to the variable count is one past the end.
        EXPECT_THROW(zolvo_model_var(m, zolvo_model_var_count(m)), std::out_of_range);
    }
}

// 2*i + 5*x1*j + x0 over two binaries and two integer variables, compiled with an explicit scale.
TEST(Model, IntegerVariablesAndScale) {
    const auto v = vars("iv", 2);
    const uint32_t i = int_var("iv_i", -3, 4), j = int_var("iv_j", 0, 2);
    H e = term(2, {i});
    zolvo_expr_iadd_raw_term(e, In(5), std::vector<uint32_t>{v[1], j}.data(), 2);
    zolvo_expr_iadd_raw_term(e, In(1), &v[0], 1);
    // Only x0 and x1 are binary model variables; i and j go to the integer list in the order
    // recorded by zolvo_model_int_var_orig.
    ModelH m(zolvo_model_create_scaled(e, 2.5));
    EXPECT_EQ(zolvo_model_scale(m), 2.5);
    EXPECT_EQ(zolvo_model_var_count(m), 2u);
    ASSERT_EQ(zolvo_model_int_var_count(m), 2u);
    EXPECT_EQ(zolvo_model_int_var_orig(m, 0), i);
    EXPECT_EQ(zolvo_model_int_var_orig(m, 1), j);
    Out lo, hi;
    // Bounds of integer index 0 are those declared for i, -3..4.
    zolvo_model_int_var_bounds(m, 0, lo.ptr(), hi.ptr());
    EXPECT_EQ(lo.value(), energy_t(-3));
    EXPECT_EQ(hi.value(), energy_t(4));
    EXPECT_TRUE(zolvo_model_has(m, j));
    EXPECT_THROW(zolvo_model_int_var_orig(m, 2), std::out_of_range);
    // Published terms: integer variables as kIntBit | model int index.
    ASSERT_EQ(zolvo_model_term_count(m, 2), 1u);
    // The degree-2 term 5*x1*j: x1 is model index 1 (x0 is index 0), and j is integer index 1
    // marked with kIntBit.
    const uint32_t *ids = zolvo_model_term_vars(m, 2);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[1], kIntBit | 1u);
    // The scale must be positive and finite; zero, negative, infinite and NaN are each refused
    // with invalid_argument.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_THROW(ModelH(zolvo_model_create_scaled(e, bad)), std::invalid_argument);
}

// The published per-degree terms reproduce every solution's energy.
TEST(Model, PublishedTermsReproduceEnergy) {
    // Fixed seed so every run checks the same twenty random expressions.
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        const auto v = vars("pub", 6);
        H e = random_expr(rng, v, 12, random_deg(), 9);
        ModelH m(zolvo_model_create(e));
        const uint32_t n = zolvo_model_var_count(m);
        SolH s(zolvo_sol_create(m));
        // Enumerates all 2^n assignments; bit k of code is the value of model variable k.
        for (uint64_t code = 0; code < (uint64_t(1) << n); ++code) {
            for (uint32_t k = 0; k < n; ++k)
                zolvo_sol_set(s, zolvo_model_var(m, k), (code >> k) & 1);
            // The hand-computed total starts from the published constant and adds every published
            // term.
            energy_t total = read([&](zolvo_int_out_t o) { zolvo_model_constant(m, o); });
            for (uint32_t d = 1; d <= zolvo_model_max_degree(m); ++d) {
                // Each degree's ids are a flat array with d ids per term; term t occupies ids[t*d
                // .. t*d+d-1].
                const uint32_t *ids = zolvo_model_term_vars(m, d);
                const zolvo_coeff_item_t *cs = zolvo_model_coeff_array(m, d);
                for (uint64_t t = 0; t < zolvo_model_term_count(m, d); ++t) {
                    energy_t val = zolvo::core::item_coeff(cs[t]);
                    for (uint32_t k = 0; k < d; ++k) {
                        const uint32_t id = ids[t * d + k];
                        // With kNegBit cleared an id is a model index, which is also the bit
                        // position in code.
                        const int b = static_cast<int>((code >> (id & ~kNegBit)) & 1);
                        // A negated literal reads 1-b; any literal reading 0 zeroes the product.
                        // E.g. 3*x0*~x1 with x0=1, x1=0 keeps 3.
                        if (((id & kNegBit) ? 1 - b : b) == 0)
                            val = 0;
                    }
                    total += val;
                }
            }
            // The solution's own energy must equal the sum rebuilt from the views.
            EXPECT_EQ(comp_energy(s), total);
        }
    }
}

// One energy: a solution's computed energy equals the expression evaluated
// directly, for random models with every feature.
TEST(Model, EnergyAgreesWithExpression) {
    const std::vector<Shape> shapes = {
        {4, 0, 8, 4, 7, 0, 0, 0}, {3, 1, 5, 2, 5, 1, 0, 4}, {4, 0, 6, 2, 5, 2, 1, 0}, {2, 2, 4, 3, 4, 1, 1, 3},
    };
    std::mt19937 rng(5);
    for (size_t k = 0; k < shapes.size(); ++k) {
        for (int rep = 0; rep < 3; ++rep) {
            SCOPED_TRACE("shape " + std::to_string(k) + " rep " + std::to_string(rep));
            H e = random_model_expr(rng, shapes[k], "agree" + std::to_string(k) + "_" + std::to_string(rep));
            ModelH m(zolvo_model_create(e));
            SolH s(zolvo_sol_create(m));
            // Splits the expression's variables into binaries and integers so each kind gets a
            // valid value.
            const VarsOf vs = vars_of(e.obj());
            // Seeded by rep so each repetition draws a different but repeatable series of
            // assignments.
            std::mt19937 pick(rep);
            for (int trial = 0; trial < 40; ++trial) {
                std::map<uint32_t, energy_t> a;
                for (uint32_t w : vs.bins) {
                    a[w] = pick() % 2;
                    zolvo_sol_set(s, w, static_cast<int32_t>(a[w]));
                }
                for (uint32_t w : vs.ints) {
                    Out lo, hi;
                    zolvo_int_var_bounds(w, lo.ptr(), hi.ptr());
                    // Number of allowed values; bounds -3..4 give span 8, so lo + r%8 stays within
                    // -3..4.
                    const energy_t span = hi.value() - lo.value() + 1;
                    a[w] = lo.value() + energy_t(static_cast<int>(pick() % static_cast<unsigned>(span)));
                    zolvo_sol_set_int(s, w, In(a[w]));
                }
                // Evaluates the expression straight from the assignment, bypassing the model;
                // variables missing from the map read 0.
                const energy_t want = zolvo::core::expr_energy(e.obj(), [&](uint32_t w) {
                    auto it = a.find(w);
                    return it == a.end() ? energy_t(0) : it->second;
                });
                // Both the model energy and the solution's evaluation of the source expression
                // must match the direct value.
                EXPECT_EQ(comp_energy(s), want);
                EXPECT_EQ(read([&](zolvo_int_out_t o) { zolvo_sol_eval_expr(s, e, o); }), want);
            }
        }
    }
}

// For positive weights and satisfiable constraints the model of a declared
// constraint set has the same optimum as its classic penalty form (whose
// slack variables the model does not need).
TEST(Model, NativeConstraintsMatchPenaltyFormOptimum) {
    std::mt19937 rng(8);
    for (int rep = 0; rep < 8; ++rep) {
        const auto v = vars("pen" + std::to_string(rep) + "_", 5);
        H e = random_expr(rng, v, 6, 2, 5);
        for (int c = 0; c < 2; ++c) {
            // Three literals with coefficient 1: every value 0..3 is reachable.
            H body = term(0, {});
            for (int k = 0; k < 3; ++k) {
                // A random variable, negated about one time in three.
                const uint32_t w = v[rng() % 5] | (rng() % 3 == 0 ? kNegBit : 0);
                zolvo_expr_iadd_raw_term(body, In(1), &w, 1);
            }
            // The simplified polynomial gives the range of values the body can take.
            H simple(zolvo_expr_simplify_as_binary(body));
            energy_t lo_v, hi_v;
            zolvo::core::value_range(simple.poly(), lo_v, hi_v);
            // lo is 0 or 1, and hi equals lo or lo+1.
            const int lo = static_cast<int>(rng() % 2), hi = lo + static_cast<int>(rng() % 2);
            // Bounds the body can never meet are skipped, keeping every added constraint
            // satisfiable as the premise requires.
            if (energy_t(hi) < lo_v || energy_t(lo) > hi_v)
                continue;
            // Every third constraint an allowed-value set of two or three values.
            H con = rep % 3 == 2 ? allowed_values(body, {lo, hi + 1, 3})
                                 : H(zolvo_cons_between(body, In(lo), In(hi)));
            // A positive weight from 1 to 4.
            zolvo_expr_imul_int(con, In(static_cast<int>(1 + rng() % 4)));
            zolvo_expr_iadd_expr(e, con);
        }
        // The penalty form of the same expression, with its constraints expanded.
        H expanded(zolvo_expr_expand_cons(e));
        // The first brute-force energy of each is compared as its optimum; the expression is
        // printed on failure.
        EXPECT_EQ(brute_energies(e).front(), brute_energies(expanded).front()) << e.str();
    }
}

TEST(Model, AllowedSetWithoutGapsIsOneRange) {
    const auto v = vars("ag", 3);
    // Body x0 + x1 + x2, so its values run 0..3.
    H body = term(1, {v[0]});
    zolvo_expr_iadd_raw_term(body, In(1), &v[1], 1);
    zolvo_expr_iadd_raw_term(body, In(1), &v[2], 1);
    struct Case {
        std::vector<int> values;
        int lo, hi; // lo > hi: the set keeps its gap
    };
    // Duplicates and order do not matter: {2,0,1,1} is 0..2 and {3,1,2} is 1..3, while {0,2}
    // misses 1 and stays a set.
    for (const Case &c : std::vector<Case>{{{2, 0, 1, 1}, 0, 2}, {{1, 2}, 1, 2}, {{3, 1, 2}, 1, 3}, {{0, 2}, 1, 0}}) {
        SCOPED_TRACE(c.values.size());
        H e = term(1, {v[0]});
        zolvo_expr_iadd_expr(e, allowed_values(body, c.values));
        ModelH m(zolvo_model_create(e));
        // With or without a gap the model keeps exactly one native constraint.
        ASSERT_EQ(zolvo_model_native_cons_count(m), 1u);
        if (c.lo > c.hi) {
            // A set with a gap has no single-range view, so the linear view refuses it.
            EXPECT_THROW(zolvo_model_native_cons_nterms(m, 0), std::invalid_argument);
            continue;
        }
        EXPECT_EQ(zolvo_model_native_cons_nterms(m, 0), 3u);
        Out lo, hi, constant, weight;
        zolvo_model_native_cons_bounds(m, 0, lo.ptr(), hi.ptr(), constant.ptr(), weight.ptr());
        EXPECT_EQ(lo.value(), energy_t(c.lo));
        EXPECT_EQ(hi.value(), energy_t(c.hi));
    }
}

TEST(Model, NativeConstraintViews) {
    const auto v = vars("nc", 3);
    // 2 * (1 <= x0 + ~x1 + 3*x2 <= 2) plus the objective x0.
    H body = term(1, {v[0]});
    // ~x1 with coefficient 1; the view publishes it as -1*x1 plus a constant 1.
    zolvo_expr_iadd_raw_term(body, In(1), std::vector<uint32_t>{v[1] | kNegBit}.data(), 1);
    zolvo_expr_iadd_raw_term(body, In(3), &v[2], 1);
    H con(zolvo_cons_between(body, In(1), In(2)));
    // The multiplier becomes the constraint's weight, 2.
    zolvo_expr_imul_int(con, In(2));
    H e = term(1, {v[0]});
    zolvo_expr_iadd_expr(e, con);
    ModelH m(zolvo_model_create(e));
    ASSERT_EQ(zolvo_model_native_cons_count(m), 1u);
    Out lo, hi, constant, weight;
    zolvo_model_native_cons_bounds(m, 0, lo.ptr(), hi.ptr(), constant.ptr(), weight.ptr());
    EXPECT_EQ(lo.value(), energy_t(1));
    EXPECT_EQ(hi.value(), energy_t(2));
    EXPECT_EQ(constant.value(), energy_t(1)); // ~x1 = 1 - x1
    EXPECT_EQ(weight.value(), energy_t(2));
    // Both outputs are preset so the checks show the call overwrote them.
    int32_t shape = 2, is_pen = 0;
    zolvo_model_native_cons_shape(m, 0, &shape, &is_pen);
    EXPECT_EQ(is_pen, 0);
    ASSERT_EQ(zolvo_model_native_cons_nterms(m, 0), 3u);
    const uint32_t *ids = zolvo_model_native_cons_vars(m, 0);
    const zolvo_coeff_item_t *cs = zolvo_model_native_cons_coeffs(m, 0);
    // Coefficients per model index: x0 1, x1 -1 from the negated literal, x2 3.
    const int want[3] = {1, -1, 3};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(ids[k], static_cast<uint32_t>(k));
        EXPECT_EQ(energy_t(zolvo::core::item_coeff(cs[k])), energy_t(want[k]));
    }
    // Only index 0 exists.
    EXPECT_THROW(zolvo_model_native_cons_nterms(m, 1), std::out_of_range);
    // Energy: x0 + 2 * dist^2; all zero: body = 1 (inside); x2 = 1: body 4, dist 2.
    SolH s(zolvo_sol_create(m));
    EXPECT_EQ(comp_energy(s), energy_t(0));
    zolvo_sol_set(s, v[2], 1);
    EXPECT_EQ(comp_energy(s), energy_t(8));

    // abs/relu items are penalty constraints with their exponent.
    H f = term(1, {v[0]}, -1);
    // An abs term of x0 - 1 with exponent 1; it becomes a native penalty constraint whose shape
    // reports that exponent.
    H ab(zolvo_abs_term(f, 1));
    ModelH ma(zolvo_model_create(ab));
    zolvo_model_native_cons_shape(ma, 0, &shape, &is_pen);
    EXPECT_EQ(is_pen, 1);
    EXPECT_EQ(shape, 1);

    // A body the linear view cannot express is refused by the view only.
    H q = term(1, {v[0], v[1]});
    H cq(zolvo_cons_between(q, In(0), In(0)));
    ModelH mq(zolvo_model_create(cq));
    EXPECT_EQ(zolvo_model_native_cons_count(mq), 1u);
    // The linear view refuses it, but the model still prices it: x0=x1=1 gives body 1, distance 1,
    // energy 1.
    EXPECT_THROW(zolvo_model_native_cons_nterms(mq, 0), std::invalid_argument);
    SolH sq(zolvo_sol_create(mq));
    zolvo_sol_set(sq, v[0], 1);
    zolvo_sol_set(sq, v[1], 1);
    EXPECT_EQ(comp_energy(sq), energy_t(1));
}

// ---- solutions ---------------------------------------------------------------------

TEST(Sol, ValuesLiteralsAndValidity) {
    const auto v = vars("sv", 3);
    const auto outside = vars("svout", 1);
    // 3*x0*~x1 + 1 - 2*x2.
    H e = term(3, {v[0], v[1] | kNegBit}, 1);
    zolvo_expr_iadd_raw_term(e, In(-2), &v[2], 1);
    ModelH m(zolvo_model_create(e));
    SolH s(zolvo_sol_create(m));
    // A new solution: all zero, energy computed and valid.
    EXPECT_EQ(zolvo_sol_var_count(s), 3u);
    EXPECT_TRUE(zolvo_sol_energy_valid(s));
    // All zero: x0 = 0 zeroes the product and x2 = 0, leaving the constant 1.
    EXPECT_EQ(sol_energy(s), energy_t(1));

    struct Step {
        const char *what;
        std::function<void()> act;
        int x0, x1, x2;
        bool valid_after;
    };
    // Each step acts on the same solution and states its values afterward and whether the stored
    // energy is still valid.
    const std::vector<Step> steps = {
        {"set x0", [&] { zolvo_sol_set(s, v[0], 1); }, 1, 0, 0, false},
        {"set ~x1 to 0 sets x1", [&] { zolvo_sol_set(s, v[1] | kNegBit, 0); }, 1, 1, 0, false},
        {"flip ~x2 flips x2", [&] { zolvo_sol_flip(s, v[2] | kNegBit); }, 1, 1, 1, false},
        {"set nonzero is 1", [&] { zolvo_sol_set(s, v[2], 5); }, 1, 1, 1, true},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.what);
        // Energy is made valid just before the last step; setting x2, already 1, to 5 stores 1,
        // changes nothing and keeps it valid.
        if (std::string(st.what) == "set nonzero is 1")
            comp_energy(s);
        st.act();
        EXPECT_EQ(zolvo_sol_get(s, v[0]), st.x0);
        EXPECT_EQ(zolvo_sol_get(s, v[1]), st.x1);
        EXPECT_EQ(zolvo_sol_get(s, v[2]), st.x2);
        EXPECT_EQ(zolvo_sol_get(s, v[1] | kNegBit), 1 - st.x1);
        EXPECT_EQ(zolvo_sol_energy_valid(s) != 0, st.valid_after);
    }
    EXPECT_EQ(comp_energy(s), energy_t(1 + 0 - 2)); // 3*x0*~x1 = 0, -2*x2
    EXPECT_TRUE(zolvo_sol_energy_valid(s));
    // Packed bits by model index.
    EXPECT_EQ(zolvo_sol_bits(s)[0], uint64_t(0b111));
    // A variable outside the model: not covered, reads 0 (~ reads 1); a set
    // value is kept for evaluation but is not part of the energy.
    EXPECT_FALSE(zolvo_sol_has(s, outside[0]));
    EXPECT_EQ(zolvo_sol_get(s, outside[0]), 0);
    EXPECT_EQ(zolvo_sol_get(s, outside[0] | kNegBit), 1);
    zolvo_sol_set(s, outside[0], 1);
    EXPECT_TRUE(zolvo_sol_has(s, outside[0]));
    // 10*outside*x0 evaluates to 10 from the kept outside value and x0 = 1.
    H ext = term(10, {outside[0], v[0]});
    EXPECT_EQ(read([&](zolvo_int_out_t o) { zolvo_sol_eval_expr(s, ext, o); }), energy_t(10));
    // The outside value does not enter the model energy, which stays -1.
    EXPECT_EQ(comp_energy(s), energy_t(-1));
    // tts and energy storage.
    zolvo_sol_set_tts(s, 1.5);
    EXPECT_EQ(zolvo_sol_tts(s), 1.5);
    // The stored energy is replaced without recomputation.
    zolvo_sol_set_energy(s, In(42));
    EXPECT_EQ(sol_energy(s), energy_t(42));
    // The clone is independent.
    SolH c(zolvo_sol_clone(s));
    zolvo_sol_flip(c, v[0]);
    EXPECT_EQ(zolvo_sol_get(s, v[0]), 1);
    EXPECT_EQ(zolvo_sol_get(c, v[0]), 0);
    // Solution index 2 maps to the third model variable.
    EXPECT_EQ(zolvo_sol_model_var(s, 2), v[2]);
    EXPECT_THROW(zolvo_sol_model_var(s, 3), std::out_of_range);
}

TEST(Sol, IntegerValues) {
    const auto v = vars("si", 1);
    // Ranges 2..9, -5..-1 and -3..3 start at 2, -1 and 0.
    const uint32_t i = int_var("si_i", 2, 9), j = int_var("si_j", -5, -1), k = int_var("si_k", -3, 3);
    H e = term(1, {i});
    zolvo_expr_iadd_raw_term(e, In(2), &j, 1);
    zolvo_expr_iadd_raw_term(e, In(1), std::vector<uint32_t>{v[0], k}.data(), 2);
    ModelH m(zolvo_model_create(e));
    SolH s(zolvo_sol_create(m));
    // Start values: the value of the range closest to 0.
    EXPECT_EQ(int_value(s, i), energy_t(2));
    EXPECT_EQ(int_value(s, j), energy_t(-1));
    EXPECT_EQ(int_value(s, k), energy_t(0));
    // 2 + 2*(-1) + x0*k with x0 = 0 gives 0.
    EXPECT_EQ(sol_energy(s), energy_t(0));
    zolvo_sol_set_int(s, k, In(3));
    zolvo_sol_set(s, v[0], 1);
    EXPECT_FALSE(zolvo_sol_energy_valid(s));
    // 2 - 2 + 1*3 = 3.
    EXPECT_EQ(comp_energy(s), energy_t(3));
    // 4 is outside -3..3, so the set is refused and k keeps 3.
    EXPECT_THROW(zolvo_sol_set_int(s, k, In(4)), std::invalid_argument);
    EXPECT_EQ(int_value(s, k), energy_t(3));
    ASSERT_EQ(zolvo_sol_int_count(s), 3u);
    // Integer values in model order i, j, k.
    const zolvo_energy_item_t *vals = zolvo_sol_int_vals(s);
    EXPECT_EQ(zolvo::core::item_energy(vals[0]), energy_t(2));
    EXPECT_EQ(zolvo::core::item_energy(vals[2]), energy_t(3));
    // An integer variable cannot be read as a binary value.
    EXPECT_THROW(zolvo_sol_get(s, i), std::invalid_argument);
    const uint32_t other = int_var("si_other", 0, 1);
    EXPECT_FALSE(zolvo_sol_has(s, other));
    // Not in the model: has reports false and the integer read throws out_of_range.
    EXPECT_THROW(int_value(s, other), std::out_of_range);
}

TEST(Sol, SetFromSolAndOwnership) {
    const auto v = vars("sf", 3);
    // x0*x1 + x2; small is 5*x1 over a different model.
    H e = term(1, {v[0], v[1]});
    zolvo_expr_iadd_raw_term(e, In(1), &v[2], 1);
    H small = term(5, {v[1]});
    // Taken before any handle below exists, so the final check covers all of them.
    const int64_t before = live();
    {
        ModelH m(zolvo_model_create(e));
        SolH a(zolvo_sol_create(m));
        zolvo_sol_set(a, v[0], 1);
        zolvo_sol_set(a, v[1], 1);
        // x0 = x1 = 1, x2 = 0 gives energy 1.
        comp_energy(a);
        // Same model: values and energy come along.
        SolH b(zolvo_sol_create(m));
        zolvo_sol_set_from_sol(b, a);
        EXPECT_TRUE(zolvo_sol_energy_valid(b));
        EXPECT_EQ(sol_energy(b), energy_t(1));
        // Another model: values by variable.
        SolH c(zolvo_sol_create_from_expr(small));
        zolvo_sol_set_from_sol(c, a);
        EXPECT_EQ(zolvo_sol_get(c, v[1]), 1);
        EXPECT_EQ(zolvo_sol_get(c, v[0]), 1); // kept as a value outside c's model
        // Only x1 is in c's model: 5*1 = 5.
        EXPECT_EQ(comp_energy(c), energy_t(5));
        // Solutions outlive their model.
        m.reset();
        EXPECT_EQ(comp_energy(a), energy_t(1));
    }
    // Every handle made in the block is released.
    EXPECT_EQ(live(), before);
}

TEST(Sol, EmptyAndWrongHandlesAreRefused) {
    const auto v = vars("nul", 1);
    H e = term(1, {v[0]});
    ModelH m(zolvo_model_create(e));
    const int64_t before = live();
    EXPECT_THROW(zolvo_sol_create(nullptr), std::invalid_argument);
    EXPECT_THROW(zolvo_sol_var_count(nullptr), std::invalid_argument);
    EXPECT_THROW(zolvo_sol_set(nullptr, v[0], 1), std::invalid_argument);
    EXPECT_THROW(zolvo_model_var_count(nullptr), std::invalid_argument);
    // A model handle passed where a solution is expected is refused.
    EXPECT_THROW(zolvo_sol_var_count(m), std::invalid_argument); // a model is not a solution
    EXPECT_THROW(zolvo_model_create(nullptr), std::invalid_argument);
    // Refused calls leave the live count unchanged.
    EXPECT_EQ(live(), before);
}

TEST(Cons, ItemEvalAndViolationCount) {
    const auto v = vars("ce", 3);
    H body = term(1, {v[0]});
    zolvo_expr_iadd_raw_term(body, In(1), &v[1], 1);
    zolvo_expr_iadd_raw_term(body, In(1), &v[2], 1);
    // c1 requires the sum to be exactly 1; c2 allows 0..2 with weight 3; ab is abs(x0 - 1) with
    // exponent 2.
    H c1(zolvo_cons_between(body, In(1), In(1)));
    H c2(zolvo_cons_between(body, In(0), In(2)));
    zolvo_expr_imul_int(c2, In(3));
    H f = term(1, {v[0]}, -1);
    H ab(zolvo_abs_term(f, 2));
    H e = term(4, {v[2]});
    zolvo_expr_iadd_expr(e, c1);
    zolvo_expr_iadd_expr(e, c2);
    zolvo_expr_iadd_expr(e, ab);
    ModelH m(zolvo_model_create(e));
    SolH s(zolvo_sol_create(m));
    // All ones: the sum is 3, x2 = 1, x0 - 1 = 0.
    for (uint32_t w : v)
        zolvo_sol_set(s, w, 1);
    // Items: objective part, two bounds, one abs item.
    ASSERT_EQ(zolvo_cons_item_count(e), 4u);
    struct Want {
        int value, lower, upper, violation, weight;
    };
    // Item 0 is 4*x2 = 4; c1 is 3 over 1..1 by 2; c2 is 3 over 0..2 by 1 with weight 3; the abs
    // item is 0.
    const std::vector<Want> want = {{4, 4, 4, 0, 1}, {3, 1, 1, 2, 1}, {3, 0, 2, 1, 3}, {0, 0, 0, 0, 1}};
    for (uint64_t i = 0; i < 4; ++i) {
        Out val, lo, hi, vio, w;
        zolvo_cons_item_eval(e, i, s, val.ptr(), lo.ptr(), hi.ptr(), vio.ptr(), w.ptr());
        EXPECT_EQ(val.value(), energy_t(want[i].value)) << i;
        EXPECT_EQ(lo.value(), energy_t(want[i].lower)) << i;
        EXPECT_EQ(hi.value(), energy_t(want[i].upper)) << i;
        EXPECT_EQ(vio.value(), energy_t(want[i].violation)) << i;
        EXPECT_EQ(w.value(), energy_t(want[i].weight)) << i;
    }
    // Only the two bound items are violated.
    EXPECT_EQ(zolvo_cons_violation_count(e, s), 2u);
    // Model energy: 4 + 1*2^2 + 3*1^2 + 0.
    EXPECT_EQ(comp_energy(s), energy_t(11));
    // Now the sum is 1, inside both bounds, and x0 - 1 is still 0.
    zolvo_sol_set(s, v[1], 0);
    zolvo_sol_set(s, v[2], 0);
    EXPECT_EQ(zolvo_cons_violation_count(e, s), 0u);
    Out val, lo, hi, vio, w;
    // Index 4 is one past the four items.
    EXPECT_THROW(zolvo_cons_item_eval(e, 4, s, val.ptr(), lo.ptr(), hi.ptr(), vio.ptr(), w.ptr()),
                 std::out_of_range);
}

} // namespace

namespace {

TEST(Model, IntegerLinearConversion) {
    const auto v = vars("ilp", 3);
    const uint32_t i = int_var("ilp_i", -2, 5);
    // 4 x0 - 3 ~x1 + 2 i + 7, with 1 <= x0 + x2 + i <= 3 (weight 2).
    H e = term(4, {v[0]}, 7);
    zolvo_expr_iadd_raw_term(e, In(-3), std::vector<uint32_t>{v[1] | kNegBit}.data(), 1);
    zolvo_expr_iadd_raw_term(e, In(2), &i, 1);
    H body = term(1, {v[0]});
    zolvo_expr_iadd_raw_term(body, In(1), &v[2], 1);
    zolvo_expr_iadd_raw_term(body, In(1), &i, 1);
    H con(zolvo_cons_between(body, In(1), In(3)));
    zolvo_expr_imul_int(con, In(2));
    zolvo_expr_iadd_expr(e, con);
    ModelH m(zolvo_model_create(e));
    // Measured after the model exists, so only the ILP handle is counted.
    const int64_t before = live();
    // Returns null on failure, with a message in zolvo_ilp_last_error.
    void *h = zolvo_model_ilp_build(m);
    ASSERT_NE(h, nullptr) << zolvo_ilp_last_error();
    // Three binary columns, then the integer column.
    ASSERT_EQ(zolvo_ilp_ncols(h), 4u);
    // Objective per column: 4 for x0, 3 for x1 since -3*~x1 = -3 + 3*x1, 0 for x2, 2 for i.
    const int kinds[4] = {0, 0, 0, 1}, objs[4] = {4, 3, 0, 2};
    for (uint64_t c = 0; c < 4; ++c) {
        EXPECT_EQ(zolvo_ilp_col_kind(h, c), kinds[c]);
        // Binary columns give their model index; the integer column gives its integer index, 0.
        EXPECT_EQ(zolvo_ilp_col_model_var(h, c), c < 3 ? c : 0u);
        EXPECT_EQ(read([&](zolvo_int_out_t o) { zolvo_ilp_obj(h, c, o); }), energy_t(objs[c]));
        EXPECT_EQ(zolvo_ilp_col_nbits(h, c), 0u);
    }
    Out lo, hi;
    zolvo_ilp_col_bounds(h, 3, lo.ptr(), hi.ptr());
    EXPECT_EQ(lo.value(), energy_t(-2));
    EXPECT_EQ(hi.value(), energy_t(5));
    EXPECT_EQ(read([&](zolvo_int_out_t o) { zolvo_ilp_obj_constant(h, o); }), energy_t(4)); // 7 - 3
    ASSERT_EQ(zolvo_ilp_nrows(h), 1u);
    ASSERT_EQ(zolvo_ilp_row_nnz(h, 0), 3u);
    // The row's third entry is the integer column 3.
    EXPECT_EQ(zolvo_ilp_row_col(h, 0, 2), 3u);
    // Both flags are preset to 1; for this row they come back 0.
    int32_t lu = 1, hu = 1;
    zolvo_ilp_row_bounds(h, 0, lo.ptr(), hi.ptr(), &lu, &hu);
    EXPECT_EQ(lo.value(), energy_t(1));
    EXPECT_EQ(hi.value(), energy_t(3));
    EXPECT_EQ(lu, 0);
    EXPECT_EQ(hu, 0);
    // Column 3 has no bits, so bit 0 is out of range.
    EXPECT_THROW(zolvo_ilp_col_bit_var(h, 3, 0), std::out_of_range);
    // Destroying the handle returns the live count to its earlier value.
    zolvo_ilp_destroy(h);
    EXPECT_EQ(live(), before);

    // What has no integer-linear form is refused with a reason, not thrown.
    struct Refused {
        H expr;
        const char *reason;
    };
    H ab_body = term(1, {v[0]}, -1);
    std::vector<Refused> refused;
    // A quadratic term and an abs item, each paired with the text its refusal must contain.
    refused.push_back({term(2, {v[0], v[1]}), "degree 2"});
    refused.push_back({H(zolvo_abs_term(ab_body, 1)), "abs/relu"});
    for (auto &r : refused) {
        ModelH mr(zolvo_model_create(r.expr));
        // Refusal is a null handle plus an error message, not an exception.
        EXPECT_EQ(zolvo_model_ilp_build(mr), nullptr);
        EXPECT_NE(std::string(zolvo_ilp_last_error()).find(r.reason), std::string::npos) << zolvo_ilp_last_error();
    }
}

} // namespace
