// Comparisons, declared constraints, penalty forms, and refusals: overflow at
// the boundaries of the fixed-width builds and failing calls that must leave
// operands and the live-object count unchanged.
#include <algorithm>
#include <limits>

#include "support.hpp"
#include "model/model.hpp"

using namespace zt;
using zolvo::core::kNegBit;

namespace {

// Calls f(a, m) for each assignment a of the body variables, with m the
// minimum of the penalty over its extra (slack/selector) variables.
void for_all_minima(const Poly &pen, const std::vector<uint32_t> &body_vars, const std::string &what,
                    const std::function<void(const Assignment &, const energy_t &)> &f) {
    std::vector<uint32_t> extra;
    for (uint32_t v : var_set(pen))
        if (std::find(body_vars.begin(), body_vars.end(), v) == body_vars.end())
            extra.push_back(v);
    ASSERT_LE(extra.size(), 12u) << what;
    for_all(body_vars, [&](const Assignment &a) {
        bool first = true;
        energy_t best = 0;
        for_all(extra, [&](const Assignment &s) {
            Assignment all = a;
            all.insert(s.begin(), s.end());
            const energy_t v = eval(pen, all);
            ASSERT_GE(v, 0) << what;
            if (first || v < best)
                best = v;
            first = false;
        });
        f(a, best);
    });
}

// The penalty's minimum over its extra variables is zero exactly on the
// feasible set.
void check_penalty(const Poly &pen, const std::vector<uint32_t> &body_vars,
                   const std::function<bool(const Assignment &)> &feasible, const std::string &what) {
    for_all_minima(pen, body_vars, what, [&](const Assignment &a, const energy_t &best) {
        ASSERT_EQ(best == 0, feasible(a)) << what;
    });
}


TEST(Between, PenaltyIsZeroExactlyOnFeasibleSet) {
    std::mt19937 rng(21);
    const auto vs = vars("bt", 4);
    std::uniform_int_distribution<int> b(-6, 8);
    for (int round = 0; round < 40; ++round) {
        H body = random_expr(rng, vs, 4, 1, 3);
        int lo = b(rng), hi = b(rng);
        if (round % 5 == 0)
            hi = lo; // equalities
        if (round % 7 == 0)
            std::swap(lo, hi); // possibly empty ranges
        H pen(zolvo_between(body, In(lo), In(hi)));
        check_penalty(pen.poly(), vs, [&](const Assignment &a) {
            const energy_t v = eval(body.poly(), a);
            return lo <= v && v <= hi;
        }, body.str() + " in " + std::to_string(lo) + ".." + std::to_string(hi));
    }
}

// A range k..k weighs exactly (e - k)^2, the scalar `==` penalty, whether or
// not the body reaches k: no slack, and no double weight when it cannot.
TEST(Between, EqualityWeighsTheSquaredDistance) {
    const auto vs = vars("beq", 2);
    struct Case {
        int c0, c1, constant; // body = c0*v0 + c1*v1 + constant
        std::vector<int> targets;
    };
    const std::vector<Case> cases = {
        {1, 0, 0, {-2, 0, 1, 3}},       // x: 0..1
        {2, 3, -1, {-4, -1, 0, 2, 3, 4, 9}}, // values -1, 1, 2, 4: 0 and 3 inside but missed
        {-5, 1, 2, {-3, -2, 3, 4}},
        {0, 0, 7, {7, 8, -7}},          // a constant body
    };
    for (const auto &c : cases) {
        H body = term(c.c0, {vs[0]}, c.constant);
        zolvo_expr_iadd_raw_term(body, In(c.c1), &vs[1], 1);
        for (int k : c.targets) {
            H pen(zolvo_between(body, In(k), In(k)));
            EXPECT_TRUE(std::all_of(pen.poly().vars.begin(), pen.poly().vars.end(), [&](uint32_t w) {
                return w == vs[0] || w == vs[1];
            })) << "slack in " << pen.str();
            for_all(vs, [&](const Assignment &a) {
                const energy_t d = eval(body.poly(), a) - k;
                EXPECT_EQ(eval(pen.poly(), a), d * d) << body.str() << " == " << k;
            });
        }
    }
}

// The expansion of an allowed-value set keeps the native penalty exactly:
// at every assignment of the body's variables the minimum over the
// selectors is weight * (distance to the nearest allowed value)^2, so both
// forms have the same optimum whatever the objective beside them.
TEST(AllowedValues, ExpansionMinimumIsTheNativePenalty) {
    struct Case {
        std::vector<std::pair<int, int>> ranges;
        std::vector<int> coeffs; // body = sum coeffs[i] * v_i
        int weight;
    };
    const std::vector<Case> cases = {
        {{{-3, -3}, {3, 3}}, {3, -3}, 1},       // no selector set used to cost only body^2 + 1
        {{{-3, -3}, {3, 3}}, {3, -3}, 5},
        {{{0, 0}, {3, 3}}, {1, 1, 1}, 2},
        {{{-1, -1}, {2, 2}}, {1, -1, 2}, 1},
        {{{1, 2}, {5, 5}}, {2, 2, 1}, 3},       // a range and a value
        {{{7, 7}, {9, 9}}, {1, 1, 1}, 1},       // out of reach: the nearest value counts
        {{{-10, -10}, {10, 10}}, {4, -4, 3}, 1},
        {{{0, 0}, {2, 2}, {4, 4}}, {1, 1, 2, 1}, 2},
    };
    int n = 0;
    for (const auto &c : cases) {
        const auto vs = vars("av" + std::to_string(n++) + "_", static_cast<int>(c.coeffs.size()));
        H body = term(0, {});
        for (size_t i = 0; i < vs.size(); ++i)
            zolvo_expr_iadd_raw_term(body, In(c.coeffs[i]), &vs[i], 1);
        H cons = allowed_set(body, c.ranges);
        zolvo_expr_imul_int(cons, In(c.weight));
        H expanded(zolvo_expr_expand_cons(cons));
        for_all_minima(expanded.poly(), vs, body.str(), [&](const Assignment &a, const energy_t &best) {
            const energy_t v = eval(body.poly(), a);
            energy_t dist = -1;
            for (const auto &[lo, hi] : c.ranges) {
                const energy_t d = v < lo ? energy_t(lo - v) : v > hi ? energy_t(v - hi) : energy_t(0);
                if (dist < 0 || d < dist)
                    dist = d;
            }
            ASSERT_EQ(best, c.weight * dist * dist) << body.str() << " = " << zolvo::core::to_string(v);
        });
    }
}

TEST(Comparison, StructureAndItems) {
    const auto vs = vars("cm", 2);
    H body(zolvo_expr_create_add_var_var(vs[0], vs[1]));
    H pen(zolvo_between(body, In(1), In(1)));
    H c(zolvo_exprexprelem_create(pen, body));
    zolvo_exprexpr_set_bounds(c, In(1), In(1));
    EXPECT_EQ(static_cast<uint32_t>(zolvo_expr_attr(c)) >> 30, 2u);
    EXPECT_TRUE(zolvo_expr_has_body(c));
    EXPECT_EQ(zolvo_expr_str(zolvo_exprexprelem_get_body(c)), std::string("cm0 + cm1"));
    EXPECT_EQ(c.str(), pen.str()); // its value is the penalty
    ASSERT_EQ(zolvo_cons_item_count(c), 1u);
    void *b = nullptr;
    Out w, lo, hi;
    EXPECT_NE(zolvo_cons_item_info(c, 0, &b, w.ptr(), lo.ptr(), hi.ptr()), 0);
    H bh(b);
    EXPECT_EQ(bh.str(), "cm0 + cm1");
    EXPECT_EQ(w.value(), 1);
    EXPECT_EQ(lo.value(), 1);
    EXPECT_EQ(hi.value(), 1);
    // A sum with a plain expression: a constraint set whose first item is the objective.
    H s(c);
    zolvo_expr_iadd_var(s, vs[0]);
    EXPECT_EQ(static_cast<uint32_t>(zolvo_expr_attr(s)) >> 30, 3u);
    EXPECT_FALSE(zolvo_expr_has_body(s));
    ASSERT_EQ(zolvo_cons_item_count(s), 2u);
    void *ob = nullptr;
    EXPECT_EQ(zolvo_cons_item_info(s, 0, &ob, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(H(ob).str(), "cm0");
    // Scaling multiplies weights; the value stays objective + weight * penalty.
    H t(zolvo_expr_clone_mul_int(s, In(3)));
    EXPECT_EQ(read([&](auto o) { zolvo_cons_item_info(t, 1, nullptr, o, nullptr, nullptr); }), 3);
    for_all(vs, [&](const Assignment &a) {
        ASSERT_EQ(eval(t.poly(), a), 3 * (eval(pen.poly(), a) + a.at(vs[0])));
    });
    EXPECT_FALSE(zolvo_expr_is_declared(t));
    // Products turn it into a plain expression (the penalty has degree 2:
    // times a variable it passes a two-variable build's degree).
    if (ZOLVO_MAXDEG == 2) {
        EXPECT_THROW(zolvo_expr_mul_expr(s, body), std::runtime_error);
        return;
    }
    H m(zolvo_expr_mul_expr(s, body));
    EXPECT_EQ(zolvo_expr_attr(m), -1);
    EXPECT_EQ(zolvo_cons_item_count(m), 0u);
}

// A comparison keeps its penalty once, as its value.  Every way its item
// leaves it (sums either way round, scaling, negation, a transform, an array
// element changed in place) carries that same penalty, slack variables
// included: marking the result and expanding it gives the value back.
TEST(Comparison, ItemsCarryTheirOwnPenaltyOut) {
    const auto vs = vars("cp", 3);
    H body = var(vs[0]);
    zolvo_expr_iadd_var(body, vs[1]);
    zolvo_expr_iadd_var(body, vs[2]);
    H pen(zolvo_between(body, In(1), In(2))); // with a slack variable
    H c(zolvo_exprexprelem_create(pen, body));
    H d(zolvo_exprexprelem_create(H(zolvo_between(body, In(0), In(1))), body));
    const uint64_t shape = 2;
    const void *elems[2] = {body.get(), body.get()};
    void *arr = zolvo_array_expr_create_data(elems, &shape, 1);
    void *cmp = zolvo_array_expr_ge_int(arr, In(2));
    zolvo_expr_iadd_var(zolvo_array_expr_ref(cmp, 1), vs[0]);
    std::vector<std::pair<std::string, H>> cases;
    cases.emplace_back("comparison", H(c));
    cases.emplace_back("comparison + var", H(c));
    zolvo_expr_iadd_var(cases.back().second, vs[0]);
    cases.emplace_back("comparison + comparison", H(c));
    zolvo_expr_iadd_expr(cases.back().second, d);
    cases.emplace_back("var - comparison", var(vs[1]));
    zolvo_expr_isub_expr(cases.back().second, c);
    cases.emplace_back("3 * comparison", H(zolvo_expr_clone_mul_int(c, In(3))));
    cases.emplace_back("simplified comparison + var", H(zolvo_expr_simplify(c)));
    zolvo_expr_iadd_var(cases.back().second, vs[2]);
    cases.emplace_back("array element", H(zolvo_array_expr_get(cmp, 0)));
    cases.emplace_back("array element + var in place", H(zolvo_array_expr_get(cmp, 1)));
    zolvo_array_expr_destroy(cmp);
    zolvo_array_expr_destroy(arr);
    for (const auto &[what, x] : cases) {
        H expanded(zolvo_expr_expand_cons(H(zolvo_cons_mark(x))));
        std::set<uint32_t> all = var_set(x.poly());
        const std::set<uint32_t> more = var_set(expanded.poly());
        EXPECT_EQ(all, more) << what;
        all.insert(more.begin(), more.end());
        for_all(std::vector<uint32_t>(all.begin(), all.end()), [&](const Assignment &a) {
            ASSERT_EQ(eval(expanded.poly(), a), eval(x.poly(), a)) << what;
        });
    }
}

// A comparison with its classic penalty, made as the module makes one.
H classic_comparison(const H &body, int lo, int hi) {
    H c(zolvo_exprexprelem_create(H(zolvo_between(body, In(lo), In(hi))), body));
    zolvo_exprexpr_set_bounds(c, In(lo), In(hi));
    return c;
}

// Replacing x by sums over other variables, which take values other than 0
// and 1, keeps what a comparison weighs: at its best slack, d^2 of the new
// body against the bounds it keeps, alone and weighted in a sum beside a
// comparison the replacement leaves alone.
TEST(Comparison, ReplaceWeighsTheNewBody) {
    std::mt19937 rng(31);
    const auto vs = vars("rc", 4);
    const uint32_t x = vs[0];
    const std::vector<uint32_t> rest(vs.begin() + 1, vs.end());
    std::uniform_int_distribution<int> bound(-4, 6);
    auto distance = [](const energy_t &v, int lo, int hi) {
        return std::max({energy_t(0), energy_t(lo) - v, v - energy_t(hi)});
    };
    for (int round = 0; round < 30; ++round) {
        H body = random_expr(rng, vs, 3, 1, 3);
        zolvo_expr_iadd_var(body, x);
        const int lo = bound(rng), hi = round % 4 == 0 ? lo : bound(rng); // equalities, reversed ranges
        H other = random_expr(rng, rest, 2, 1, 2);
        const int other_lo = bound(rng), other_hi = bound(rng);
        H c = classic_comparison(body, lo, hi);
        H sum(zolvo_expr_clone_mul_int(c, In(2)));
        H weighed_other(zolvo_expr_clone_mul_int(classic_comparison(other, other_lo, other_hi), In(3)));
        zolvo_expr_iadd_expr(sum, weighed_other);
        H by = random_expr(rng, rest, 2, 1, 3);
        const void *repl[] = {by.get()};
        H alone(zolvo_expr_replace(c, &x, repl, 1)), summed(zolvo_expr_replace(sum, &x, repl, 1));
        const std::string what = body.str() + " in " + std::to_string(lo) + ".." + std::to_string(hi) +
                                 ", x := " + by.str();
        auto new_body = [&](const Assignment &a) {
            Assignment with_x = a;
            with_x[x] = eval(by.poly(), a);
            return eval(body.poly(), with_x);
        };
        for_all_minima(alone.poly(), rest, what, [&](const Assignment &a, const energy_t &best) {
            const energy_t d = distance(new_body(a), lo, hi);
            ASSERT_EQ(best, d * d) << what;
        });
        for_all_minima(summed.poly(), rest, what, [&](const Assignment &a, const energy_t &best) {
            const energy_t d = distance(new_body(a), lo, hi);
            const energy_t e = distance(eval(other.poly(), a), other_lo, other_hi);
            ASSERT_EQ(best, 2 * d * d + 3 * e * e) << what;
        });
    }
}

// A side no one wrote (e >= k, e <= k, a missing bound) follows the body:
// after x := a sum that takes values other than 0 and 1, the comparison and
// the declared range still weigh only the distance below (above) the
// written bound, and report the side open.
TEST(Comparison, OpenSideFollowsTheBody) {
    std::mt19937 rng(37);
    const auto vs = vars("os", 4);
    const uint32_t x = vs[0];
    const std::vector<uint32_t> rest(vs.begin() + 1, vs.end());
    std::uniform_int_distribution<int> bound(-3, 4);
    for (int round = 0; round < 24; ++round) {
        H body = random_expr(rng, vs, 3, 1, 3);
        zolvo_expr_iadd_var(body, x);
        const bool lower = round % 2 == 0; // e >= k, else e <= k
        const int k = bound(rng);
        const energy_t lo_fill = read([&](auto o) { zolvo_expr_neg_sum(body, o); });
        const energy_t hi_fill = read([&](auto o) { zolvo_expr_pos_sum(body, o); });
        const int32_t open = lower ? ZOLVO_OPEN_HIGH : ZOLVO_OPEN_LOW;
        const energy_t lo = lower ? energy_t(k) : lo_fill, hi = lower ? hi_fill : energy_t(k);
        H c(zolvo_exprexprelem_create(H(zolvo_between(body, In(lo), In(hi))), body));
        zolvo_exprexpr_set_bounds(c, In(lo), In(hi));
        zolvo_cons_leave_open(c, open);
        H declared(zolvo_cons_between(body, In(lo), In(hi)));
        zolvo_cons_leave_open(declared, open);
        H by = random_expr(rng, rest, 2, 1, 3);
        zolvo_expr_iadd_int(by, In(round % 3 - 1));
        const void *repl[] = {by.get()};
        H r(zolvo_expr_replace(c, &x, repl, 1));
        H rd(zolvo_expr_expand_cons(H(zolvo_expr_replace(declared, &x, repl, 1))));
        const std::string what = body.str() + (lower ? " >= " : " <= ") + std::to_string(k) + ", x := " + by.str();
        EXPECT_EQ(zolvo_cons_item_open(r, 0), open) << what;
        Out weight, new_lo, new_hi;
        ASSERT_NE(zolvo_cons_item_info(r, 0, nullptr, weight.ptr(), new_lo.ptr(), new_hi.ptr()), 0);
        const void *new_body = zolvo_exprexprelem_get_body(r);
        if (lower)
            EXPECT_EQ(new_hi.value(), read([&](auto o) { zolvo_expr_pos_sum(new_body, o); })) << what;
        else
            EXPECT_EQ(new_lo.value(), read([&](auto o) { zolvo_expr_neg_sum(new_body, o); })) << what;
        for (const H *h : {&r, &rd})
            for_all_minima(h->poly(), rest, what, [&](const Assignment &a, const energy_t &best) {
                Assignment with_x = a;
                with_x[x] = eval(by.poly(), a);
                const energy_t v = eval(body.poly(), with_x);
                const energy_t d = std::max(energy_t(0), lower ? energy_t(k) - v : v - energy_t(k));
                ASSERT_EQ(best, d * d) << what;
            });
    }
    // Only the sides of one range constraint can be left open.
    const int64_t before = live();
    H plain = var(vs[0]);
    EXPECT_THROW(zolvo_cons_leave_open(plain, ZOLVO_OPEN_LOW), std::invalid_argument);
    H given(zolvo_exprexprelem_create(plain, plain));
    EXPECT_THROW(zolvo_cons_leave_open(given, ZOLVO_OPEN_LOW), std::invalid_argument);
    H allowed = allowed_values(plain, {0, 1});
    EXPECT_THROW(zolvo_cons_leave_open(allowed, ZOLVO_OPEN_LOW), std::invalid_argument);
    H range(zolvo_cons_between(plain, In(0), In(1)));
    EXPECT_THROW(zolvo_cons_leave_open(range, 4), std::invalid_argument);
    EXPECT_EQ(zolvo_cons_item_open(range, 0), 0);
    plain = H(), given = H(), allowed = H(), range = H();
    EXPECT_EQ(live(), before);
}

// spin_to_binary builds a comparison over spins anew over its binary body:
// at its best slack, d^2 of the body read at the spins 2x - 1, never below
// 0, whatever rules simplified the penalty before.
TEST(Comparison, SpinToBinaryBuildsTheComparisonAnew) {
    std::mt19937 rng(41);
    const auto vs = vars("sb", 3);
    std::uniform_int_distribution<int> bound(-4, 4);
    for (int round = 0; round < 24; ++round) {
        H body = random_expr(rng, vs, 3, 1, 2);
        const int lo = bound(rng), hi = round % 3 == 0 ? lo : bound(rng);
        H c = classic_comparison(body, lo, hi);
        H simplified(zolvo_expr_simplify(c));
        H r(zolvo_expr_spin_to_binary(simplified));
        EXPECT_EQ(zolvo_expr_attr(r), zolvo_expr_attr(c));
        // The binary rules rewrote ~x as 1 - x, which a spin reads otherwise.
        const H spin_body(zolvo_expr_clone(zolvo_exprexprelem_get_body(simplified)));
        const std::string what = body.str() + " in " + std::to_string(lo) + ".." + std::to_string(hi);
        for_all_minima(r.poly(), vs, what, [&](const Assignment &a, const energy_t &best) {
            Assignment s;
            for (const auto &[v, b] : a)
                s[v] = 2 * b - 1;
            const energy_t v = eval_spin(spin_body.poly(), s);
            const energy_t d = std::max({energy_t(0), energy_t(lo) - v, v - energy_t(hi)});
            ASSERT_EQ(best, d * d) << what;
        });
    }
}

TEST(Declared, ItemsArithmeticAndExpansion) {
    const auto vs = vars("dc", 3);
    H body = var(vs[0]);
    zolvo_expr_iadd_var(body, vs[1]);
    zolvo_expr_iadd_var(body, vs[2]);
    H r(zolvo_cons_between(body, In(1), In(2)));
    EXPECT_TRUE(zolvo_expr_is_declared(r));
    EXPECT_FALSE(zolvo_expr_all_objective_only(r));
    H q = allowed_values(body, {0, 3});
    std::vector<zolvo_energy_item_t> al(64), ah(64);
    EXPECT_EQ(zolvo_cons_item_allowed(q, 0, al.data(), ah.data(), 64), 2u);
    EXPECT_EQ(zolvo::core::item_energy(al[1]), 3);
    free_items(al);
    free_items(ah);
    // objective + 2*range - allowed: items in order, weights scaled and negated.
    H obj = term(5, {vs[0]});
    H sum(obj);
    H r2(zolvo_expr_clone_mul_int(r, In(2)));
    zolvo_expr_iadd_expr(sum, r2);
    zolvo_expr_isub_expr(sum, q);
    EXPECT_TRUE(zolvo_expr_is_declared(sum));
    ASSERT_EQ(zolvo_cons_item_count(sum), 3u);
    EXPECT_EQ(zolvo_cons_item_info(sum, 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(read([&](auto o) { zolvo_cons_item_info(sum, 1, nullptr, o, nullptr, nullptr); }), 2);
    EXPECT_EQ(read([&](auto o) { zolvo_cons_item_info(sum, 2, nullptr, o, nullptr, nullptr); }), -1);
    EXPECT_EQ(sum.str(), "5*dc0"); // declared items are not part of the value
    // Penalty forms of each kind, zero exactly on the feasible set.
    H er(zolvo_expr_expand_cons(r)), eq(zolvo_expr_expand_cons(q));
    EXPECT_FALSE(zolvo_expr_is_declared(er));
    auto count = [&](const Assignment &a) { return a.at(vs[0]) + a.at(vs[1]) + a.at(vs[2]); };
    check_penalty(er.poly(), vs, [&](const Assignment &a) { return count(a) >= 1 && count(a) <= 2; }, "range");
    check_penalty(eq.poly(), vs, [&](const Assignment &a) { return count(a) == 0 || count(a) == 3; }, "allowed");
    // Declared sets refuse products with non-constants and squares.
    const int64_t before = live();
    const std::string text = sum.str();
    EXPECT_THROW(zolvo_expr_mul_expr(sum, body), std::runtime_error);
    EXPECT_THROW(zolvo_expr_imul_expr(sum, body), std::runtime_error);
    EXPECT_THROW(zolvo_expr_sqr(sum), std::runtime_error);
    EXPECT_THROW(zolvo_expr_reduce(sum), std::runtime_error);
    EXPECT_EQ(sum.str(), text);
    EXPECT_EQ(zolvo_cons_item_count(sum), 3u);
    EXPECT_EQ(live(), before);
    // Marking: a plain expression becomes an objective-only declared set.
    H mk(zolvo_cons_mark(obj));
    EXPECT_TRUE(zolvo_expr_is_declared(mk));
    EXPECT_TRUE(zolvo_expr_all_objective_only(mk));
    EXPECT_EQ(zolvo_cons_item_count(mk), 1u);
    H c(zolvo_exprexprelem_create(er, body));
    H mc(zolvo_cons_mark(c));
    EXPECT_TRUE(zolvo_expr_is_declared(mc));
    EXPECT_EQ(zolvo_cons_item_count(mc), 1u);
    EXPECT_NE(zolvo_cons_item_info(mc, 0, nullptr, nullptr, nullptr, nullptr), 0);
}

// A constant factor scales a declared set, an abs or a relu term in either
// order: the set has no terms of its own (its penalty is its items), and is
// never taken for the constant factor itself.
TEST(Declared, AConstantFactorScalesItemsInEitherOrder) {
    const auto vs = vars("cf", 2);
    H body = var(vs[0]);
    zolvo_expr_iadd_var(body, vs[1]);
    H f(zolvo_expr_create_add_var_int(vs[0], In(-1)));
    const std::vector<std::pair<const char *, H>> sets = {
        {"declared", H(zolvo_cons_between(body, In(1), In(1)))},
        {"abs", H(zolvo_abs_term(f, 1))},
        {"relu", H(zolvo_relu_term(f, 1))},
    };
    H three = num(3);
    for (const auto &[name, set] : sets) {
        SCOPED_TRACE(name);
        H left(zolvo_expr_mul_expr(three, set)), right(zolvo_expr_mul_expr(set, three));
        for (const H *r : {&left, &right}) {
            ASSERT_EQ(zolvo_cons_item_count(*r), zolvo_cons_item_count(set));
            EXPECT_EQ(zolvo_expr_str(*r), std::string(zolvo_expr_str(right)));
            EXPECT_EQ(read([&](auto o) { zolvo_cons_item_info(*r, 0, nullptr, o, nullptr, nullptr); }), 3);
        }
    }
}

TEST(Declared, AbsReluItems) {
    const auto vs = vars("ar", 2);
    H f(zolvo_expr_create_add_var_int(vs[0], In(-1)));
    struct C {
        bool abs;
        int k;
    };
    for (C c : {C{true, 1}, C{true, 2}, C{false, 1}, C{false, 2}}) {
        H e(c.abs ? zolvo_abs_term(f, c.k) : zolvo_relu_term(f, c.k));
        EXPECT_TRUE(zolvo_expr_is_declared(e));
        int32_t k = 2, flag = 0;
        zolvo_cons_item_shape(e, 0, &k, &flag);
        EXPECT_EQ(k, c.k);
        EXPECT_NE(flag, 0);
        Out lo, hi;
        zolvo_cons_item_info(e, 0, nullptr, nullptr, lo.ptr(), hi.ptr());
        EXPECT_EQ(lo.value() == hi.value(), c.abs);
        const zolvo::core::Item *it = zolvo::core::item_at(e.obj(), 0, nullptr);
        for (int v = -3; v <= 3; ++v) {
            const energy_t d = c.abs ? energy_t(std::abs(v)) : energy_t(std::max(0, v));
            EXPECT_EQ(zolvo::core::item_violation(*it, v), c.k == 2 ? d * d : d);
        }
        const int64_t before = live();
        EXPECT_THROW(zolvo_expr_expand_cons(e), std::runtime_error);
        EXPECT_EQ(live(), before);
    }
}

struct Refusal {
    const char *name;
    std::function<void()> call;
};

TEST(Refusals, FailingCallsLeaveNoTrace) {
    const auto vs = vars("rf", 2);
    H e = term(3, {vs[0]}, 1);
    H decl(zolvo_cons_between(e, In(0), In(2)));
    const std::vector<Refusal> cases = {
        {"set_bounds on plain", [&] { zolvo_exprexpr_set_bounds(e, In(0), In(1)); }},
        {"get_body on plain", [&] { zolvo_exprexprelem_get_body(e); }},
        {"cons_equal empty", [&] { zolvo_cons_equal(e, nullptr, nullptr, 0); }},
        {"abs k", [&] { zolvo_abs_term(e, 3); }},
        {"relu k", [&] { zolvo_relu_term(e, 0); }},
        {"abs of declared", [&] { zolvo_abs_term(decl, 1); }},
        {"cons_between of declared", [&] { zolvo_cons_between(decl, In(0), In(1)); }},
        {"varint of plain", [&] { zolvo_varintelem_var_count(e); }},
        {"item out of range", [&] { zolvo_cons_item_info(decl, 5, nullptr, nullptr, nullptr, nullptr); }},
        {"negated int var", [&] { zolvo_expr_create_var(0xC0000000u); }},
        {"spin of int var", [&] {
             H n = var(zolvo_new_int_var("rf_n", In(0), In(3)));
             zolvo_expr_simplify_as_spin(n);
         }},
        {"div by zero", [&] { zolvo_expr_idiv_int(e, In(0)); }},
        {"inexact div", [&] { zolvo_expr_idiv_int(e, In(2)); }},
    };
    for (const auto &c : cases) {
        const int64_t before = live();
        const std::string te = e.str(), td = decl.str();
        EXPECT_ANY_THROW(c.call()) << c.name;
        EXPECT_EQ(live(), before) << c.name;
        EXPECT_EQ(e.str(), te) << c.name;
        EXPECT_EQ(decl.str(), td) << c.name;
    }
}

// A range's penalty means its least value over the slack: the weights and
// factors that would let the search choose the slack to break it are
// refused, leaving the operands and the live count as they were; an
// equality (no slack) takes them.
TEST(Refusals, SlackPenaltiesKeepTheirMeaning) {
    const auto vs = vars("sw", 3);
    H body = var(vs[0]);
    zolvo_expr_iadd_var(body, vs[1]);
    H range = classic_comparison(body, 0, 1), equality = classic_comparison(body, 1, 1);
    H below(zolvo_expr_clone(body)); // body - 1 takes the value -1
    zolvo_expr_isub_int(below, In(1));
    H z = var(vs[2]);
    const std::vector<std::pair<std::string, std::function<void(const H &)>>> cases = {
        {"negate", [](const H &c) { zolvo_expr_negate(H(c)); }},
        {"* -2", [](const H &c) { H(zolvo_expr_clone_mul_int(c, In(-2))); }},
        {"/ -1", [](const H &c) { zolvo_expr_idiv_int(H(c), In(-1)); }},
        {"var - c", [&](const H &c) { zolvo_expr_isub_expr(H(z), c); }},
        {"(c + var) * -1", [&](const H &c) {
             H s(c);
             zolvo_expr_iadd_var(s, vs[2]);
             zolvo_expr_imul_int(s, In(-1));
         }},
        {"c * (body - 1)", [&](const H &c) { H(zolvo_expr_mul_expr(c, below)); }},
        {"sqr(c - 1)", [&](const H &c) {
             H s(c);
             zolvo_expr_isub_int(s, In(1));
             H(zolvo_expr_sqr(s));
         }},
    };
    for (const auto &[name, call] : cases) {
        const int64_t before = live();
        const std::string text = range.str();
        EXPECT_THROW(call(range), std::runtime_error) << name;
        EXPECT_EQ(live(), before) << name;
        EXPECT_EQ(range.str(), text) << name;
        if (name.rfind("sqr", 0) == 0 || name.rfind("c *", 0) == 0)
            continue; // products of the equality pass a two-variable build's degree
        EXPECT_NO_THROW(call(equality)) << name;
    }
    // A weight of 0 has no sign to break it with.
    H zero(zolvo_expr_clone_mul_int(range, In(0)));
    EXPECT_NO_THROW(zolvo_expr_negate(zero));
    EXPECT_EQ(zolvo_cons_item_count(zero), 1u);
}

// A value that keeps a slack penalty outside any item (a product of the
// comparison by a factor never negative, expand_cons's penalty form) keeps
// the same rules: no negative weight or factor, while sums, positive scales,
// products of such values and simplify keep it and its meaning.
TEST(Refusals, AKeptSlackPenaltyKeepsTheRules) {
    const auto vs = vars("kp", 3);
    H body = var(vs[0]);
    zolvo_expr_iadd_var(body, vs[1]);
    H range = classic_comparison(body, 0, 1);
    std::vector<std::pair<std::string, H>> kept;
    kept.emplace_back("expand_cons(c)", H(zolvo_expr_expand_cons(range)));
    if (ZOLVO_MAXDEG != 2) { // c * z is cubic
        H z = var(vs[2]);
        kept.emplace_back("c * z", H(zolvo_expr_mul_expr(range, z)));
    }
    H below = var(vs[2]); // z - 1 takes the value -1
    zolvo_expr_isub_int(below, In(1));
    const std::vector<std::pair<std::string, std::function<void(const H &)>>> refused = {
        {"negate", [](const H &p) { zolvo_expr_negate(H(p)); }},
        {"* -1", [](const H &p) { H(zolvo_expr_clone_mul_int(p, In(-1))); }},
        {"/ -1", [](const H &p) { zolvo_expr_idiv_int(H(p), In(-1)); }},
        {"var - p", [&](const H &p) { zolvo_expr_isub_expr(H(var(vs[2])), p); }},
        {"(p + var) * -3", [&](const H &p) {
             H s(p);
             zolvo_expr_iadd_var(s, vs[2]);
             zolvo_expr_imul_int(s, In(-3));
         }},
        {"simplify(2p) * -1", [](const H &p) {
             H s(zolvo_expr_clone_mul_int(p, In(2)));
             H t(zolvo_expr_simplify(s));
             zolvo_expr_imul_int(t, In(-1));
         }},
        {"p * (z - 1)", [&](const H &p) { H(zolvo_expr_mul_expr(p, below)); }},
        {"sqr(p - 1)", [](const H &p) {
             H s(p);
             zolvo_expr_isub_int(s, In(1));
             H(zolvo_expr_penalty_sqr(s));
         }},
    };
    for (const auto &[what, p] : kept) {
        for (const auto &[name, call] : refused) {
            const int64_t before = live();
            const std::string text = p.str();
            EXPECT_THROW(call(p), std::runtime_error) << what << ": " << name;
            EXPECT_EQ(live(), before) << what << ": " << name;
            EXPECT_EQ(p.str(), text) << what << ": " << name;
        }
        // 2p + z, still refusing a minus, means 2 d^2 (* z) + z at its best slack.
        H sum(zolvo_expr_clone_mul_int(p, In(2)));
        zolvo_expr_iadd_var(sum, vs[2]);
        EXPECT_THROW(zolvo_expr_negate(H(sum)), std::runtime_error) << what;
        const bool times_z = what == "c * z";
        for_all_minima(sum.poly(), vs, what, [&](const Assignment &a, const energy_t &least) {
            const energy_t d = std::max<energy_t>(0, a.at(vs[0]) + a.at(vs[1]) - 1);
            const energy_t zv = a.at(vs[2]);
            EXPECT_EQ(least, 2 * d * d * (times_z ? zv : energy_t(1)) + zv) << what;
        });
    }
}

#if ZOLVO_COEFF_BITS != 0
// A square whose steps leave the coefficient type is refused at once when a
// coefficient of its own is known not to fit (two degree-1 terms of the
// largest size), and built exactly when the products that do not fit merge
// into ones that do: a x + a y - 2a xy against a/2 is the constant a^2/4,
// though 2a^2, the product of a x and a y, does not fit.
TEST(Between, SquaresPastTheTypeRefusedOnlyByTheirOwnCoefficients) {
    const auto vs = vars("sq", 3);
    const energy_t a = energy_t(1) << (ZOLVO_COEFF_BITS / 2);
    H linear = term(a, {vs[0]});
    zolvo_expr_iadd_raw_term(linear, In(a), &vs[1], 1);
    zolvo_expr_iadd_raw_term(linear, In(a), &vs[2], 1);
    for (const auto &[lo, hi] : {std::pair<int, int>{1, 2}, {2, 1}, {5, 4}}) {
        const int64_t before = live();
        EXPECT_THROW(zolvo_between(linear, In(lo), In(hi)), std::overflow_error) << lo << ".." << hi;
        EXPECT_EQ(live(), before);
    }
    H merging = term(a, {vs[0]});
    zolvo_expr_iadd_raw_term(merging, In(a), &vs[1], 1);
    const uint32_t xy[2] = {vs[0], vs[1]};
    zolvo_expr_iadd_raw_term(merging, In(-2 * a), xy, 2);
    H pen(zolvo_between(merging, In(a / 2), In(a / 2)));
    EXPECT_EQ(pen.poly().size(), 0u);
    EXPECT_EQ(pen.poly().constant, (a / 2) * (a / 2));
}
#endif

// Exact values are only computed in the base build; the fixed-width builds
// never call them (they would not fit).
#if ZOLVO_COEFF_BITS == 0
#define EXACT(v) (v)
#else
#define EXACT(v) energy_t(0)
#endif

// Overflow: each operation is tried at the edge of the build's integers.
// Fixed-width builds refuse with std::overflow_error and change nothing;
// the base build computes the exact value.
TEST(Overflow, BoundariesRefusedWithoutTrace) {
    const auto vs = vars("ov", 2);
#if ZOLVO_COEFF_BITS == 0
    const energy_t cmax = energy_t(1) << 70; // any size works in the base build
    const energy_t emax = energy_t(1) << 140;
#else
    const coeff_t cmax = std::numeric_limits<coeff_t>::max();
    const energy_t emax = std::numeric_limits<energy_t>::max();
#endif
    struct Case {
        const char *name;
        std::function<H()> make;                 // the operand
        std::function<void *(H &)> op;           // returns a new handle or nullptr (in place)
        std::function<energy_t(const Assignment &)> exact; // value in the base build
    };
    const uint32_t x = vs[0];
    const std::vector<Case> cases = {
        {"scale max coefficient", [&] { return term(cmax, {x}); },
         [](H &h) { return zolvo_expr_clone_mul_int(h, In(2)); },
         [&](const Assignment &a) -> energy_t { return EXACT(2 * energy_t(cmax) * a.at(x)); }},
        {"imul_int in place", [&] { return term(cmax, {x}); },
         [](H &h) { zolvo_expr_imul_int(h, In(-2)); return (void *)nullptr; },
         [&](const Assignment &a) -> energy_t { return EXACT(-2 * energy_t(cmax) * a.at(x)); }},
        {"negate minimum", [&] { return term(-energy_t(cmax) - 1, {x}); },
         [](H &h) { zolvo_expr_negate(h); return (void *)nullptr; },
         [&](const Assignment &a) -> energy_t { return EXACT((energy_t(cmax) + 1) * a.at(x)); }},
        {"square", [&] { return term(cmax, {x}); }, [](H &h) { return zolvo_expr_sqr(h); },
         [&](const Assignment &a) -> energy_t { return EXACT(energy_t(cmax) * energy_t(cmax) * a.at(x)); }},
        {"product", [&] { return term(cmax, {x}); },
         [&](H &h) { H t = term(3, {vs[1]}); return zolvo_expr_mul_expr(h, t); },
         [&](const Assignment &a) -> energy_t { return EXACT(3 * energy_t(cmax) * a.at(x) * a.at(vs[1])); }},
        {"constant add", [&] { return num(emax); },
         [](H &h) { zolvo_expr_iadd_int(h, In(1)); return (void *)nullptr; },
         [&](const Assignment &) -> energy_t { return EXACT(emax + 1); }},
        {"constant sub", [&] { return num(-emax - 1); },
         [](H &h) { zolvo_expr_isub_int(h, In(1)); return (void *)nullptr; },
         [&](const Assignment &) -> energy_t { return EXACT(-emax - 2); }},
        {"merge in simplify", [&] {
             H h = term(cmax, {x});
             zolvo_expr_iadd_raw_term(h, In(cmax), &x, 1);
             return h;
         },
         [](H &h) { return zolvo_expr_simplify(h); },
         [&](const Assignment &a) -> energy_t { return EXACT(2 * energy_t(cmax) * a.at(x)); }},
        {"divide minimum by -1", [&] { return term(-energy_t(cmax) - 1, {x}); },
         [](H &h) { zolvo_expr_idiv_int(h, In(-1)); return (void *)nullptr; },
         [&](const Assignment &a) -> energy_t { return EXACT((energy_t(cmax) + 1) * a.at(x)); }},
    };
    for (const auto &c : cases) {
        H h = c.make();
        const std::string before_text = h.str();
        const int64_t before = live();
#if ZOLVO_COEFF_BITS == 0
        void *r = c.op(h);
        H res(r ? r : zolvo_expr_clone(h));
        for_all(vs, [&](const Assignment &a) { ASSERT_EQ(eval(res.poly(), a), c.exact(a)) << c.name; });
#else
        EXPECT_THROW(c.op(h), std::overflow_error) << c.name;
        EXPECT_EQ(h.str(), before_text) << c.name;
        EXPECT_EQ(live(), before) << c.name;
#endif
    }
    // Fitting values at the edge pass.
#if ZOLVO_COEFF_BITS != 0
    H edge = term(cmax, {x});
    zolvo_expr_iadd_raw_term(edge, In(-energy_t(cmax)), &x, 1);
    H s(zolvo_expr_simplify(edge));
    EXPECT_EQ(s.str(), "0");
#endif
#if ZOLVO_COEFF_BITS == 64
    // A coefficient argument beyond 64 bits is refused, an energy one taken.
    const int64_t before = live();
    EXPECT_THROW(zolvo_expr_create_raw_term(In(energy_t(cmax) + 1), &x, 1, In(0)), std::overflow_error);
    EXPECT_EQ(live(), before);
    H big = num(energy_t(cmax) * 4);
    EXPECT_EQ(read([&](auto o) { zolvo_expr_constant(big, o); }), energy_t(cmax) * 4);
#endif
}

} // namespace

// A sum of comparisons and declared constraints, in either order and with an
// objective in front, keeps every comparison as an item: the items read
// them, while the energy is what it was (the comparisons' penalties in the
// value, only the declared items native).
TEST(DeclaredSets, ComparisonsJoiningStayItems) {
    const auto vs = vars("dj", 3);
    const uint32_t x = vs[0], y = vs[1], z = vs[2];
    H xy(zolvo_expr_create_add_var_var(x, y)), yz(zolvo_expr_create_add_var_var(y, z));
    auto cmp = [&](const H &body) {
        H c(zolvo_exprexprelem_create(H(zolvo_between(body, In(1), In(1))), body));
        zolvo_exprexpr_set_bounds(c, In(1), In(1));
        return c;
    };
    auto declared = [&] { return H(zolvo_cons_between(yz, In(1), In(1))); };
    struct Case {
        const char *name;
        std::function<H()> make;
        energy_t objective_x, cmp_weight, declared_weight;
    };
    const std::vector<Case> cases = {
        {"comparison + declared", [&] { H s = cmp(xy); zolvo_expr_iadd_expr(s, declared()); return s; }, 0, 1, 1},
        {"declared + comparison", [&] { H s = declared(); zolvo_expr_iadd_expr(s, cmp(xy)); return s; }, 0, 1, 1},
        {"3x + 2 comparison + 4 declared", [&] {
             H s = term(3, {x});
             zolvo_expr_iadd_expr(s, H(zolvo_expr_clone_mul_int(cmp(xy), In(2))));
             zolvo_expr_iadd_expr(s, H(zolvo_expr_clone_mul_int(declared(), In(4))));
             return s;
         }, 3, 2, 4},
    };
    for (const Case &c : cases) {
        const H s = c.make();
        const ExprObj &e = s.obj();
        ASSERT_TRUE(e.declared()) << c.name;
        ASSERT_EQ(e.extra->items.size(), 2u) << c.name;
        int comparisons = 0;
        for (const auto &it : e.extra->items) {
            const bool is_cmp = !zolvo::core::native_item(it);
            comparisons += is_cmp;
            EXPECT_EQ(it.weight, is_cmp ? c.cmp_weight : c.declared_weight) << c.name;
            EXPECT_EQ(zolvo::core::render(it.body), is_cmp ? "dj0 + dj1" : "dj1 + dj2") << c.name;
        }
        EXPECT_EQ(comparisons, 1) << c.name;
        EXPECT_EQ(zolvo_cons_item_count(s), c.objective_x != 0 ? 3u : 2u) << c.name;
        EXPECT_EQ(zolvo::core::model_source(e).cons.size(), 1u) << c.name;
        const H expanded(zolvo_expr_expand_cons(s));
        for_all(vs, [&](const Assignment &a) {
            const energy_t sx = a.at(x) + a.at(y) - 1, sy = a.at(y) + a.at(z) - 1;
            const energy_t want = c.objective_x * a.at(x) + c.cmp_weight * sx * sx + c.declared_weight * sy * sy;
            const energy_t got = zolvo::core::expr_energy(e, [&](uint32_t w) { return a.at(w); });
            ASSERT_EQ(got, want) << c.name;
            ASSERT_EQ(eval(expanded.poly(), a), want) << c.name;
        });
    }
}
