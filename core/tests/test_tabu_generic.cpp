// The tabu walk on models with integer variables and native constraints:
// its move deltas and energy against energies recomputed from the model, and
// EasySolver on such models meeting the exhaustive optimum, deterministically.
#include <gtest/gtest.h>

#include "search/search_params.hpp"
#include "search/tabu_generic.hpp"
#include "support_model.hpp"

using namespace zm;
namespace core = zolvo::core;
namespace ez = zolvo::core::easy;

namespace {

class GenericWalk : public ::testing::Test {
protected:
    void SetUp() override { live0_ = live(); }
    void TearDown() override { EXPECT_EQ(live(), live0_) << "a handle leaked"; }

private:
    int64_t live0_ = 0;
};

// Integer variables in powers and products, range constraints and allowed
// lists over binaries and integers, abs/relu penalties (distance or squared).
const Shape kShapes[] = {
    // bins ints terms maxdeg cmax cons absrelu irange
    {6, 2, 12, 2, 9, 2, 0, 6},  {5, 1, 10, 3, 6, 1, 1, 9},  {8, 0, 16, 2, 7, 3, 1, 0},
    {3, 3, 6, 2, 5, 2, 1, 5},   {0, 2, 0, 2, 5, 1, 0, 12}, {7, 2, 14, 2, 4000, 2, 0, 7},
};

template <class T> struct Walker {
    core::ModelPtr mi;
    core::SearchParams p;
    ez::Zobrist zob;
    ez::Context cx;
    core::GenericForm<T> f;
    explicit Walker(void *model)
        : mi(core::model_ptr_of(model, "test")), zob(mi->var_count()),
          cx{mi.get(), &p, core::Clock::now(), &zob, nullptr}, f(*mi) {}
    energy_t energy(const std::vector<uint8_t> &x, const std::vector<T> &iv) const {
        std::vector<energy_t> ints;
        for (const auto &v : iv)
            ints.push_back(core::from_kernel<T>(v));
        return mi->energy(x, ints);
    }
};

// Every move the walk prices (flips, steps of one, jumps) has the delta of
// recomputed energies; the state's energy stays the model's after every
// move, single moves and long walks with kicks alike.
template <class T> void check_deltas(void *model, core::Rng &r) {
    Walker<T> w(model);
    core::GenericState<T> st(w.f);
    std::vector<uint8_t> x(w.f.n);
    for (auto &b : x)
        b = static_cast<uint8_t>(r.below(2));
    st.set_all(x, ez::random_ints(w.f, r));
    ez::JumpScratch<T> js;
    int jumps = 0;
    for (int step = 0; step < 60; ++step) {
        const energy_t here = w.energy(st.x, st.iv);
        ASSERT_EQ(core::from_kernel<T>(st.energy), here) << "step " << step;
        for (uint32_t i = 0; i < w.f.n; ++i) {
            std::vector<uint8_t> y = st.x;
            y[i] ^= 1;
            ASSERT_EQ(core::from_kernel<T>(st.flip_delta(i)), w.energy(y, st.iv) - here) << "var " << i;
        }
        for (uint32_t j = 0; j < w.f.m; ++j) {
            ez::jump_candidates(w.f, st, j, js);
            std::vector<T> values = js.values;
            jumps += static_cast<int>(values.size());
            if (st.iv[j] < w.f.int_hi[j])
                values.push_back(st.iv[j] + T(1));
            if (w.f.int_lo[j] < st.iv[j])
                values.push_back(st.iv[j] - T(1));
            for (const T &v : values) {
                ASSERT_FALSE(v < w.f.int_lo[j] || w.f.int_hi[j] < v);
                std::vector<T> iv = st.iv;
                iv[j] = v;
                ASSERT_EQ(core::from_kernel<T>(st.int_delta(j, v)), w.energy(st.x, iv) - here) << "int " << j;
            }
        }
        // One tabu move at a time, then a random move of either kind.
        ez::SaChunk<T> out(2);
        ez::GenericTabu<T> walk(w.cx, w.f);
        ASSERT_TRUE(walk.run(st, 1, r, std::nullopt, out));
        ASSERT_EQ(core::from_kernel<T>(st.energy), w.energy(st.x, st.iv));
        const uint32_t v = static_cast<uint32_t>(r.below(w.f.n + w.f.m));
        if (v < w.f.n) {
            st.apply_flip(v, st.flip_delta(v));
        } else {
            const T nv = ez::int_step(w.f, v - w.f.n, st.iv[v - w.f.n], r);
            st.apply_int(v - w.f.n, nv, st.int_delta(v - w.f.n, nv));
        }
    }
    if (w.f.m > 0) {
        EXPECT_GT(jumps, 0);
    }
    w.p.topk_sols = 4;
    ez::SaChunk<T> out(4);
    ez::GenericTabu<T> walk(w.cx, w.f);
    ASSERT_TRUE(walk.run(st, 3000, r, std::nullopt, out));
    EXPECT_EQ(core::from_kernel<T>(st.energy), w.energy(st.x, st.iv));
    for (const auto &it : out.pool.items())
        EXPECT_EQ(core::from_kernel<T>(it.e), w.energy(it.bits, it.ints));
}

TEST_F(GenericWalk, DeltasMatchRecomputedEnergies) {
    std::mt19937 rng(113);
    core::Rng r(9);
    int fixed = 0;
    for (size_t k = 0; k < std::size(kShapes); ++k) {
        for (int rep = 0; rep < 3; ++rep) {
            const std::string tag = "gw" + std::to_string(k) + "_" + std::to_string(rep);
            SCOPED_TRACE(tag);
            H e = random_model_expr(rng, kShapes[k], tag);
            ModelH m(zolvo_model_create(e));
            check_deltas<core::big_t>(m, r);
            if (core::model_ptr_of(m, "test")->kernel == core::Kernel::I64) {
                check_deltas<int64_t>(m, r);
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
