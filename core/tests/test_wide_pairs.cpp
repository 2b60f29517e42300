// The best pairs the generic walk keeps of its wide constraints' members:
// weighed again whenever their share can change, so every kept pair's
// delta is the one priced anew on the walk's point.
#include <gtest/gtest.h>

#include "generic_walk_support.hpp"

using namespace generic_walk;

namespace {

// An allowed list with gaps, {3, 5, 6, 7}, weight 3, over the body
// x0 + ... + x29 + 2 (y0 + ... + y29) - 2 i - 25 with the integer i of
// range 0..1 (a loose member) and an objective of random values.
H gapped_model(std::mt19937 &rng, const std::string &tag) {
    const auto x = vars(tag + "x", 60);
    const uint32_t i = int_var(tag + "i", 0, 1);
    std::uniform_int_distribution<int> value(-4, 4);
    H e = num(0), body = num(-25);
    for (int k = 0; k < 60; ++k) {
        zolvo_expr_iadd_raw_term(e, In(value(rng)), &x[k], 1);
        zolvo_expr_iadd_raw_term(body, In(1 + k / 30), &x[k], 1);
    }
    zolvo_expr_iadd_raw_term(e, In(value(rng)), &i, 1);
    zolvo_expr_iadd_raw_term(body, In(-2), &i, 1);
    H con(zolvo_cons_mark(allowed_set(body, {{3, 3}, {5, 7}})));
    zolvo_expr_imul_int(con, In(3));
    zolvo_expr_iadd_expr(e, con);
    return e;
}

// The delta of a kept pair priced anew on a point: each member's own part
// (its flip's delta less the constraint's share of its step) and the
// constraint's share of both steps.
template <class T>
T pair_delta_anew(const core::GenericForm<T> &f, const core::GenericState<T> &at, uint32_t c, uint32_t a,
                  uint32_t b) {
    const auto &con = f.cons[c];
    const T body = at.body[c];
    auto share = [&](const T &step) { return T(con.penalty(body + step) - con.penalty(body)); };
    T own = 0, both = 0;
    for (const uint32_t u : {a, b}) {
        core::GenericState<T> probe = at;
        const T delta = probe.flip_delta(u);
        probe.apply_flip(u, delta);
        const T step = probe.body[c] - body;
        own += delta - share(step);
        both += step;
    }
    return own + share(both);
}

// Every pair the walk keeps, as its next uphill pick would read them, has
// the delta priced anew on the walk's point; returns how many were kept.
template <class T> int expect_kept_pairs_exact(Walker<T> &w, ez::GenericTabu<T> &walk) {
    walk.weigh_pairs_for_test();
    core::GenericState<T> at(w.form);
    at.set_all(walk.point(), walk.ints());
    int kept = 0;
    for (uint32_t p = 0; p < walk.pairs().size(); ++p) {
        typename ez::WidePairs<T>::Pair pair;
        if (!walk.pairs().kept(p, pair))
            continue;
        ++kept;
        const uint32_t a = w.links.movable[pair.first], b = w.links.movable[pair.second];
        EXPECT_EQ(pair.delta, pair_delta_anew(w.form, at, w.links.wide_list[p], a, b)) << "pair " << p;
    }
    return kept;
}

// A kept pair is weighed again whenever its share can change.  The gapped
// list's members at the point with every x at 1 and every y at 0 form two
// groups, of steps -1 and +2; the integer's move takes the body from 5 to
// 3, which keeps both single shares (3 and 0) and moves the pair's share of
// the step +1 from 0 to 3 (a pair kept across that move was stale).
TEST_F(GenericWalk, KeptPairIsWeighedAgainWhenItsShareCanChange) {
    std::mt19937 rng(211);
    core::Rng r(23);
    H e = gapped_model(rng, "gkp");
    ModelH m(zolvo_model_create(e));
    Walker<int64_t> w(m);
    ASSERT_EQ(w.form.int_count, 1u);
    std::vector<uint8_t> x(w.form.bin_count, 0);
    for (size_t t = 0; t < w.form.coef.size(); ++t)
        if (w.form.group[t] == 1 && w.form.lit_off[t + 1] == w.form.lit_off[t] + 1 && w.form.coef[t] == 1)
            x[w.form.lits[w.form.lit_off[t]] & ~kNegBit] = 1;
    ez::GenericTabu<int64_t> walk(w.cx, w.form, w.links, w.shape);
    walk.reset(x, {0}, r);
    ASSERT_EQ(walk.deltas().st.body[0], 5);
    EXPECT_EQ(expect_kept_pairs_exact(w, walk), 1);
    walk.flip_for_test(w.links.index_of[w.form.bin_count]);
    ASSERT_EQ(walk.deltas().st.body[0], 3);
    EXPECT_EQ(expect_kept_pairs_exact(w, walk), 1);
}

// Walks with kicks on the gapped list and on the wide model: after every
// move, every kept pair as the next uphill pick reads it.
TEST_F(GenericWalk, KeptPairsMatchPairsPricedAnew) {
    std::mt19937 rng(223);
    core::Rng r(29);
    for (int k = 0; k < 2; ++k) {
        const std::string tag = "gkw" + std::to_string(k);
        SCOPED_TRACE(tag);
        H e = k == 0 ? gapped_model(rng, tag) : wide_model(rng, tag);
        ModelH m(zolvo_model_create(e));
        Walker<int64_t> w(m);
        ez::GenericTabu<int64_t> walk(w.cx, w.form, w.links, w.shape);
        std::vector<uint8_t> x(w.form.bin_count);
        for (auto &b : x)
            b = static_cast<uint8_t>(r.below(2));
        walk.reset(x, ez::random_ints(w.form, r), r);
        ez::SaChunk<int64_t> out(2);
        int kept = 0;
        for (int move = 0; move < 1500; ++move) {
            walk.run(1, r, std::nullopt, core::StopCheck(), out);
            kept += expect_kept_pairs_exact(w, walk);
            ASSERT_FALSE(HasFailure()) << "move " << move;
        }
        EXPECT_GT(kept, 1000);
    }
}

} // namespace
