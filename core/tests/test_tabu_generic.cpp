// The tabu walk on models with integer variables and native constraints:
// its move deltas and energy against energies recomputed from the model, the
// changes it keeps as moves are made against changes priced from scratch,
// and EasySolver on such models meeting the exhaustive optimum,
// deterministically.
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "generic_walk_support.hpp"

using namespace generic_walk;

namespace {

// Integer variables in powers and products, range constraints and allowed
// lists over binaries and integers, abs/relu penalties (distance or squared).
const Shape kShapes[] = {
    // bins ints terms maxdeg cmax cons absrelu irange
    {6, 2, 12, 2, 9, 2, 0, 6},  {5, 1, 10, 3, 6, 1, 1, 9},  {8, 0, 16, 2, 7, 3, 1, 0},
    {3, 3, 6, 2, 5, 2, 1, 5},   {0, 2, 0, 2, 5, 1, 0, 12}, {7, 2, 14, 2, 4000, 2, 0, 7},
};

// Products in constraint bodies (of binaries, negated ones, integers, an
// integer squared), a fixed integer, abs/relu over a product, an allowed
// list over a product: bodies that are not linear in a variable.
H nonlinear_model(std::mt19937 &rng, const std::string &tag) {
    const auto v = vars(tag + "x", 7);
    const uint32_t i0 = int_var(tag + "i0", -2, 3), i1 = int_var(tag + "i1", 0, 4), i2 = int_var(tag + "i2", 5, 5);
    const int deg = std::min(3, random_deg());
    std::uniform_int_distribution<int> cf(-6, 6);
    H e = random_expr(rng, v, 10, deg, 9);
    auto add = [&](H &to, int c, std::vector<uint32_t> w) {
        zolvo_expr_iadd_raw_term(to, In(c), w.data(), static_cast<uint32_t>(w.size()));
    };
    add(e, cf(rng), {i0, i1});
    add(e, cf(rng), {i2, v[0]});
    add(e, cf(rng), {i1});
    H b1 = num(cf(rng));
    add(b1, 1, {v[0], v[1]});
    add(b1, 2, {v[2], v[3] | kNegBit});
    add(b1, -3, {v[4]});
    add(b1, 1, {i0, v[5]});
    add(b1, 1, {i0, i1});
    H c1(zolvo_cons_between(b1, In(-1), In(2)));
    zolvo_expr_imul_int(c1, In(3));
    zolvo_expr_iadd_expr(e, c1);
    H b2 = num(-1);
    add(b2, 1, {i1, i1});
    if (deg >= 3)
        add(b2, 2, {v[6], v[0], v[1] | kNegBit});
    else
        add(b2, 2, {v[6], v[0]});
    H c2(zolvo_cons_mark(allowed_set(b2, {{0, 1}, {4, 6}})));
    zolvo_expr_imul_int(c2, In(2));
    zolvo_expr_iadd_expr(e, c2);
    H b3 = num(cf(rng));
    add(b3, 2, {v[5], v[6]});
    add(b3, -1, {i0, v[2] | kNegBit});
    H t3(zolvo_abs_term(b3, 2));
    zolvo_expr_iadd_expr(e, t3);
    H b4 = num(cf(rng));
    add(b4, 1, {v[1], v[3]});
    add(b4, 1, {i1});
    H t4(zolvo_relu_term(b4, 1));
    zolvo_expr_iadd_expr(e, t4);
    return e;
}


// A walk of 3000 moves with kicks from st: its energy, its points' and its
// deltas are the kept changes of the movable variables.
template <class Walk, class T> void long_walk(Walker<T> &w, const core::GenericState<T> &st, core::Rng &r) {
    ez::SaChunk<T> out(4);
    Walk walk(w.cx, w.form, w.links, w.shape);
    walk.reset(st.bits, st.iv, r);
    walk.run(3000, r, std::nullopt, core::StopCheck(), out);
    EXPECT_EQ(core::from_kernel<T>(walk.energy()), w.energy(walk.point(), walk.ints()));
    for (uint32_t i = 0; i < w.links.movable.size(); ++i) {
        EXPECT_EQ(walk.delta_of(i), walk.deltas().delta(w.links.movable[i])) << i;
        EXPECT_EQ(walk.kept_deltas()[i], walk.deltas().own(w.links.movable[i])) << i;
    }
    for (const auto &it : out.pool.items())
        EXPECT_EQ(core::from_kernel<T>(it.energy), w.energy(it.bits, it.ints));
}

// Every move the walk prices (flips, steps of one, jumps) has the delta of
// recomputed energies; the state's energy stays the model's after every
// move, single moves and long walks with kicks alike.  Counts the jumps
// priced in `jumps`.
template <class T> void check_deltas(void *model, core::Rng &r, int &jumps) {
    Walker<T> w(model);
    core::GenericState<T> st(w.form);
    std::vector<uint8_t> x(w.form.bin_count);
    for (auto &b : x)
        b = static_cast<uint8_t>(r.below(2));
    st.set_all(x, ez::random_ints(w.form, r));
    ez::JumpScratch<T> js;
    for (int step = 0; step < 60; ++step) {
        const energy_t here = w.energy(st.bits, st.iv);
        ASSERT_EQ(core::from_kernel<T>(st.energy), here) << "step " << step;
        for (uint32_t i = 0; i < w.form.bin_count; ++i) {
            std::vector<uint8_t> y = st.bits;
            y[i] ^= 1;
            ASSERT_EQ(core::from_kernel<T>(st.flip_delta(i)), w.energy(y, st.iv) - here) << "var " << i;
        }
        for (uint32_t j = 0; j < w.form.int_count; ++j) {
            ez::jump_candidates(w.form, st, j, js);
            std::vector<T> values = js.values;
            jumps += static_cast<int>(values.size());
            if (st.iv[j] < w.form.int_hi[j])
                values.push_back(st.iv[j] + T(1));
            if (w.form.int_lo[j] < st.iv[j])
                values.push_back(st.iv[j] - T(1));
            for (const T &v : values) {
                ASSERT_FALSE(v < w.form.int_lo[j] || w.form.int_hi[j] < v);
                std::vector<T> iv = st.iv;
                iv[j] = v;
                ASSERT_EQ(core::from_kernel<T>(st.int_delta(j, v)), w.energy(st.bits, iv) - here) << "int " << j;
            }
        }
        // One tabu move at a time, then a random move of either kind.
        ez::SaChunk<T> out(2);
        ez::GenericTabu<T> walk(w.cx, w.form, w.links, w.shape);
        walk.reset(st.bits, st.iv, r);
        walk.run(1, r, std::nullopt, core::StopCheck(), out);
        ASSERT_EQ(core::from_kernel<T>(walk.energy()), w.energy(walk.point(), walk.ints()));
        st.set_all(walk.point(), walk.ints());
        const uint32_t v = static_cast<uint32_t>(r.below(w.form.bin_count + w.form.int_count));
        if (v < w.form.bin_count) {
            st.apply_flip(v, st.flip_delta(v));
        } else {
            const T nv = ez::int_step(w.form, v - w.form.bin_count, st.iv[v - w.form.bin_count], r);
            st.apply_int(v - w.form.bin_count, nv, st.int_delta(v - w.form.bin_count, nv));
        }
    }
    w.params.topk_sols = 4;
    long_walk<ez::GenericTabu<T>>(w, st, r);
    if constexpr (std::is_same_v<T, int64_t>) {
        if (w.shape.buckets)
            long_walk<ez::GenericTabu<int64_t, ez::MoveOrder>>(w, st, r);
    }
}

TEST_F(GenericWalk, DeltasMatchRecomputedEnergies) {
    std::mt19937 rng(113);
    core::Rng r(9);
    int fixed = 0, bucketed = 0;
    for (int rep = 0; rep < 2; ++rep) {
        const std::string tag = "gww" + std::to_string(rep);
        SCOPED_TRACE(tag);
        H e = wide_model(rng, tag);
        ModelH m(zolvo_model_create(e));
        int jumps = 0;
        check_deltas<core::big_t>(m, r, jumps);
        check_deltas<__int128>(m, r, jumps); // the model's energies fit every arithmetic
        check_deltas<int64_t>(m, r, jumps);
    }
    for (size_t k = 0; k < std::size(kShapes); ++k) {
        int jumps = 0; // where the walks went decides where jumps are worth pricing
        for (int rep = 0; rep < 3; ++rep) {
            const std::string tag = "gw" + std::to_string(k) + "_" + std::to_string(rep);
            SCOPED_TRACE(tag);
            H e = random_model_expr(rng, kShapes[k], tag);
            ModelH m(zolvo_model_create(e));
            check_deltas<core::big_t>(m, r, jumps);
            if (core::model_ptr_of(m, "test")->kernel == core::Kernel::I64) {
                check_deltas<int64_t>(m, r, jumps);
                ++fixed;
                bucketed += Walker<int64_t>(m).shape.buckets ? 1 : 0;
            }
        }
        if (kShapes[k].ints > 0) {
            EXPECT_GT(jumps, 0) << "shape " << k;
        }
    }
    EXPECT_GT(fixed, 0);
    EXPECT_GT(bucketed, 0); // walks on buckets as well as on the tree
    EXPECT_LT(bucketed, fixed);
}

// The change of variable v's move priced from scratch on `st`: the flip, or
// the lowest of the integer's steps and jumps.
template <class T> T fresh_delta(const core::GenericForm<T> &f, core::GenericState<T> &st, uint32_t v) {
    if (v < f.bin_count)
        return st.flip_delta(v);
    const uint32_t j = v - f.bin_count;
    ez::JumpScratch<T> js;
    ez::jump_candidates(f, st, j, js);
    std::vector<T> to = js.values;
    if (st.iv[j] < f.int_hi[j])
        to.push_back(st.iv[j] + T(1));
    if (f.int_lo[j] < st.iv[j])
        to.push_back(st.iv[j] - T(1));
    T best = 0;
    for (size_t k = 0; k < to.size(); ++k) {
        const T d = st.int_delta(j, to[k]);
        if (k == 0 || d < best)
            best = d;
    }
    return best;
}

// Many random moves (flips, integers' best moves, steps, random values):
// after each, every kept change equals the one priced from scratch on the
// moved point, an integer's kept value has the kept change, the energy is
// the model's, every variable whose change or value moved was reported
// (or its group, when only its group's share moved), and no change passes
// the links' bound (which sizes the buckets).  With `grouping` the wide
// constraints' members are grouped; `grouped` receives how many are.
template <class T> void check_kept(void *model, core::Rng &r, int moves, bool grouping, uint32_t &grouped) {
    Walker<T> w(model);
    const core::GenericForm<T> &f = w.form;
    const uint32_t nv = f.bin_count + f.int_count;
    grouped = 0;
    if (nv == 0)
        return;
    ez::GenericDeltas<T> d(f, w.links, grouping);
    std::vector<uint8_t> x(f.bin_count);
    for (auto &b : x)
        b = static_cast<uint8_t>(r.below(2));
    d.load(x, ez::random_ints(f, r));
    std::vector<uint8_t> told(nv), told_group(w.links.grouped);
    auto report = [&](uint32_t v) { told[v] = 1; };
    auto shifted = [&](uint32_t g) { told_group.at(g) = 1; };
    for (int step = 0; step < moves; ++step) {
        std::vector<T> before(nv), to_before(f.int_count);
        for (uint32_t v = 0; v < nv; ++v)
            before[v] = d.delta(v);
        for (uint32_t j = 0; j < f.int_count; ++j)
            to_before[j] = d.to(j);
        std::fill(told.begin(), told.end(), 0);
        std::fill(told_group.begin(), told_group.end(), 0);
        const uint32_t v = static_cast<uint32_t>(r.below(nv));
        if (v < f.bin_count) {
            d.flip(v, report, shifted);
        } else {
            const uint32_t j = v - f.bin_count;
            if (f.int_lo[j] == f.int_hi[j])
                continue;
            const uint64_t kind = r.below(3);
            const T to = kind == 0 ? d.to(j) : kind == 1 ? ez::int_step(f, j, d.st.iv[j], r) : ez::random_int(f, j, r);
            if (to == d.st.iv[j])
                continue;
            core::GenericState<T> probe(f);
            probe.set_all(d.st.bits, d.st.iv);
            const T dv = probe.int_delta(j, to);
            if (kind == 0) {
                ASSERT_EQ(dv, d.delta(v));
            }
            ASSERT_LE(std::fabs(core::to_double(dv)), w.links.delta_bound) << "step " << step;
            d.set_int(j, to, dv, report, shifted);
        }
        ASSERT_EQ(core::from_kernel<T>(d.st.energy), w.energy(d.st.bits, d.st.iv)) << "step " << step;
        core::GenericState<T> fresh(f);
        fresh.set_all(d.st.bits, d.st.iv);
        uint32_t now_grouped = 0;
        for (uint32_t u = 0; u < nv; ++u) {
            ASSERT_EQ(d.delta(u), fresh_delta(f, fresh, u)) << "step " << step << " var " << u;
            ASSERT_LE(std::fabs(core::to_double(d.delta(u))), w.links.delta_bound) << "step " << step << " var " << u;
            const uint32_t g = d.group(u);
            ASSERT_EQ(g != ez::WideGroups<T>::kNone, grouping && u < f.bin_count && w.links.wide_slot[u] != ez::GenericLinks::kNoIndex);
            now_grouped += g != ez::WideGroups<T>::kNone ? 1 : 0;
            const bool moved = !(d.delta(u) == before[u]) || (u >= f.bin_count && !(d.to(u - f.bin_count) == to_before[u - f.bin_count]));
            ASSERT_TRUE(!moved || told[u] || (g != ez::WideGroups<T>::kNone && told_group[g]))
                << "step " << step << " var " << u << " changed unreported";
        }
        grouped = std::max(grouped, now_grouped);
        for (uint32_t j = 0; j < f.int_count; ++j) {
            if (f.int_lo[j] == f.int_hi[j])
                continue;
            const T to = d.to(j);
            ASSERT_FALSE(to == d.st.iv[j] || to < f.int_lo[j] || f.int_hi[j] < to);
            ASSERT_EQ(fresh.int_delta(j, to), d.delta(f.bin_count + j));
        }
    }
}

TEST_F(GenericWalk, KeptChangesMatchChangesPricedAnew) {
    std::mt19937 rng(151);
    core::Rng r(17);
    const Shape more[] = {
        // larger models: a move reaches few of the other variables' changes
        {24, 3, 60, 3, 9, 6, 2, 8},
        {30, 0, 90, 2, 5, 8, 0, 0},
    };
    int fixed = 0;
    const int ns = int(std::size(kShapes)), nm = int(std::size(more));
    for (int k = 0; k < ns + nm + 4; ++k) {
        const std::string tag = "gk" + std::to_string(k);
        SCOPED_TRACE(tag);
        H e = k < ns ? random_model_expr(rng, kShapes[k], tag)
              : k < ns + nm ? random_model_expr(rng, more[k - ns], tag)
              : k < ns + nm + 2 ? nonlinear_model(rng, tag)
                                : wide_model(rng, tag);
        const bool wide = k >= ns + nm + 2;
        ModelH m(zolvo_model_create(e));
        for (const bool grouping : {true, false}) {
            SCOPED_TRACE(grouping ? "grouped" : "repriced");
            uint32_t grouped = 0, again = 0;
            check_kept<core::big_t>(m, r, wide ? 60 : 150, grouping, grouped);
            EXPECT_EQ(grouped > 0, wide && grouping); // only wide constraints have groups
            if (wide) {
                check_kept<__int128>(m, r, 60, grouping, again);
                EXPECT_EQ(again, grouped);
            }
            if (core::model_ptr_of(m, "test")->kernel == core::Kernel::I64) {
                check_kept<int64_t>(m, r, wide ? 120 : 300, grouping, again);
                EXPECT_EQ(again, grouped);
                ++fixed;
            }
        }
    }
    EXPECT_GT(fixed, 0);
}

SolH solve(void *model, const Params &p, std::map<std::string, std::string> &info) {
    EasyH s(zolvo_easy_solver_wrapper_create(model));
    ResultH r(zolvo_model_int_var_count(model) ? zolvo_easy_solver_wrapper_search_int(s, p, nullptr, nullptr, 0)
                                               : zolvo_easy_solver_wrapper_search(s, p, nullptr));
    info = info_of(r);
    return SolH(zolvo_easy_solver_result_to_sol(r, model));
}

// EasySolver meets the exhaustive optimum with one thread and with four,
// and names the walk in its method.
TEST_F(GenericWalk, MeetsExhaustiveOptimum) {
    std::mt19937 rng(127);
    for (size_t k = 0; k < std::size(kShapes); ++k) {
        for (int rep = 0; rep < 2; ++rep) {
            const std::string tag = "gwo" + std::to_string(k) + "_" + std::to_string(rep);
            SCOPED_TRACE(tag);
            H e = random_model_expr(rng, kShapes[k], tag);
            ModelH m(zolvo_model_create(e));
            ExhH x(zolvo_exhaustive_wrapper_create(m));
            ResultH ex(zolvo_exhaustive_wrapper_search(x, Params{}));
            const energy_t opt = sol_energy(SolH(zolvo_easy_solver_result_to_sol(ex, m)));
            for (const char *threads : {"1", "4"}) {
                std::map<std::string, std::string> info;
                SolH best = solve(m,
                                  {{"seed", "5"}, {"thread_count", threads},
                                   {"target_energy", zolvo::core::to_string(opt)}, {"time_limit", "20"}},
                                  info);
                EXPECT_EQ(sol_energy(best), opt);
                EXPECT_EQ(comp_energy(best), opt);
                EXPECT_EQ(info.at("stop_reason"), "target_energy");
                EXPECT_EQ(info.at("method"), "annealing+tabu");
            }
        }
    }
}

// Knapsacks of 64 and 100 items (one range over every item, wide) at the
// default stop reach the optimum, found by a table over the total weight
// (a load past the capacity costs 10 times its excess squared): single
// flips alone stop short of it on most of these seeds.
TEST_F(GenericWalk, KnapsackReachesItsOptimum) {
    for (const int n : {64, 100}) {
        SCOPED_TRACE(n);
        std::mt19937 rng(static_cast<unsigned>(n));
        std::uniform_int_distribution<int> pick(1, 100);
        const auto x = vars("gks" + std::to_string(n) + "_", n);
        std::vector<int> w(n), v(n);
        for (int i = 0; i < n; ++i) {
            w[i] = pick(rng);
            v[i] = pick(rng);
        }
        int total = 0;
        for (int wi : w)
            total += wi;
        const int cap = total / 3;
        std::vector<int64_t> best(total + 1, -1); // the most value of each total weight
        best[0] = 0;
        for (int i = 0; i < n; ++i)
            for (int t = total; t >= w[i]; --t)
                if (best[t - w[i]] >= 0)
                    best[t] = std::max(best[t], best[t - w[i]] + v[i]);
        int64_t opt = 0;
        for (int t = 0; t <= total; ++t)
            if (best[t] >= 0)
                opt = std::min<int64_t>(opt, -best[t] + 10 * int64_t(std::max(0, t - cap)) * std::max(0, t - cap));
        H e = num(0), load = num(0);
        for (int i = 0; i < n; ++i) {
            zolvo_expr_iadd_raw_term(e, In(-v[i]), &x[i], 1);
            zolvo_expr_iadd_raw_term(load, In(w[i]), &x[i], 1);
        }
        H con(zolvo_cons_between(load, In(0), In(cap)));
        zolvo_expr_imul_int(con, In(10));
        zolvo_expr_iadd_expr(e, con);
        ModelH m(zolvo_model_create(e));
        for (const char *seed : {"1", "2", "3"}) {
            std::map<std::string, std::string> info;
            SolH sol = solve(m, {{"seed", seed}, {"thread_count", "1"}}, info);
            EXPECT_EQ(sol_energy(sol), opt) << "seed " << seed;
            EXPECT_EQ(comp_energy(sol), sol_energy(sol));
        }
    }
}

// Wide constraints none of whose members is grouped: two ranges over the
// same binary items (a member of two wide constraints is repriced) and a
// range over integers.  The walk weighs no pairs there (they are pairs of
// groups, and there are none); it searched a list of groups that was never
// made.  Each search ends with the energy of its point, at the default stop
// and at a time limit.
TEST_F(GenericWalk, WideConstraintsWithoutGroups) {
    const int n = 60; // above tuning::kWideMembers
    std::mt19937 rng(61);
    std::uniform_int_distribution<int> pick(1, 20);
    for (const bool integers : {false, true}) {
        SCOPED_TRACE(integers);
        const std::string tag = integers ? "gwi" : "gwb";
        std::vector<uint32_t> x;
        for (int i = 0; i < n; ++i) {
            const std::string name = tag + std::to_string(i);
            x.push_back(integers ? int_var(name, 0, 5) : zolvo_new_var(name.c_str()));
        }
        H e = num(0);
        for (int load = 0; load < (integers ? 1 : 2); ++load) {
            H body = num(0);
            for (int i = 0; i < n; ++i) {
                zolvo_expr_iadd_raw_term(e, In(-pick(rng)), &x[i], 1);
                zolvo_expr_iadd_raw_term(body, In(pick(rng)), &x[i], 1);
            }
            H con(zolvo_cons_between(body, In(0), In(5 * n)));
            zolvo_expr_imul_int(con, In(10));
            zolvo_expr_iadd_expr(e, con);
        }
        ModelH m(zolvo_model_create(e));
        for (const char *limit : {"", "0.05"}) {
            for (const char *threads : {"1", "2"}) {
                const Params p = *limit ? Params{{"seed", "7"}, {"thread_count", threads}, {"time_limit", limit}}
                                        : Params{{"seed", "7"}, {"thread_count", threads}};
                std::map<std::string, std::string> info;
                SolH sol = solve(m, p, info);
                EXPECT_EQ(comp_energy(sol), sol_energy(sol));
                EXPECT_LT(sol_energy(sol), 0);
                EXPECT_EQ(info.at("method"), "annealing+tabu");
            }
        }
    }
}

// A model whose only variable cannot move (a one-value range) in a
// constraint: the walk has no move to make and the search returns the one
// point with its energy.
TEST_F(GenericWalk, NothingToMove) {
    const uint32_t i = int_var("gwfixed", 4, 4);
    H e = num(0);
    zolvo_expr_iadd_raw_term(e, In(3), &i, 1);
    H body = num(0);
    zolvo_expr_iadd_raw_term(body, In(1), &i, 1);
    H con(zolvo_cons_between(body, In(0), In(1)));
    zolvo_expr_imul_int(con, In(2));
    zolvo_expr_iadd_expr(e, con);
    ModelH m(zolvo_model_create(e));
    for (const char *limit : {"0", "0.05"}) {
        std::map<std::string, std::string> info;
        SolH best = solve(m, {{"seed", "3"}, {"topk_sols", "2"}, {"time_limit", limit}}, info);
        EXPECT_EQ(sol_energy(best), 3 * 4 + 2 * 3 * 3);
        EXPECT_EQ(comp_energy(best), sol_energy(best));
        EXPECT_EQ(info.at("method"), "annealing+tabu");
    }
}

// A fixed seed and thread count without a time limit give the same answer,
// the same rounds and the same work.
TEST_F(GenericWalk, DeterministicForSeed) {
    std::mt19937 rng(131);
    const Shape shape{40, 4, 120, 2, 30, 4, 2, 20};
    H e = random_model_expr(rng, shape, "gwd");
    ModelH m(zolvo_model_create(e));
    for (const char *threads : {"1", "4"}) {
        const Params p{{"seed", "77"}, {"thread_count", threads}, {"topk_sols", "3"}};
        std::map<std::string, std::string> a, b;
        SolH x = solve(m, p, a), y = solve(m, p, b);
        EXPECT_EQ(sol_energy(x), sol_energy(y));
        EXPECT_EQ(comp_energy(x), sol_energy(x));
        for (uint32_t k = 0; k < zolvo_sol_var_count(x); ++k)
            EXPECT_EQ(zolvo_sol_get(x, zolvo_sol_model_var(x, k)), zolvo_sol_get(y, zolvo_sol_model_var(y, k)));
        EXPECT_EQ(a.at("rounds"), b.at("rounds"));
        EXPECT_EQ(a.at("evaluated"), b.at("evaluated"));
        EXPECT_EQ(a.at("stop_reason"), "converged");
    }
}

} // namespace
