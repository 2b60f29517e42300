// The tabu walk on binary models of any degree: its kept deltas and energy
// against energies recomputed from the model, and EasySolver on such models
// meeting the exhaustive optimum.
#include <gtest/gtest.h>

#include "search/search_params.hpp"
#include "search/tabu_hubo.hpp"
#include "support_model.hpp"

using namespace zm;
namespace core = zolvo::core;
namespace ez = zolvo::core::easy;

namespace {

class HuboWalk : public HandlesReleased {};

int walk_deg() { return std::min(4, random_deg()); }

// A random model of degree up to the build's (at most four), negated
// literals included, with a squared one-hot penalty over some literals
// (weighted into the objective, as the constraint's expanded form is).
H random_hubo(std::mt19937 &rng, const std::string &tag, int bins, int terms, int cmax, bool penalty) {
    const auto v = vars(tag, bins);
    H e = random_expr(rng, v, terms, walk_deg(), cmax);
    if (penalty) {
        H body = num(-1);
        for (int i = 0; i < std::min(bins, 4); ++i) {
            const uint32_t lit = i % 2 ? (v[i] | kNegBit) : v[i];
            body = H(zolvo_expr_clone_add_expr(body, term(1, {lit})));
        }
        H sq(zolvo_expr_mul_expr(body, body));
        e = H(zolvo_expr_clone_add_expr(e, H(zolvo_expr_clone_mul_int(sq, In(3)))));
    }
    return H(zolvo_expr_simplify(e));
}

struct Walker {
    core::ModelPtr mi;
    core::SearchParams params;
    ez::Zobrist zob;
    ez::Context cx;
    core::GenericForm<int64_t> form;
    ez::TabuShape shape;
    explicit Walker(void *model)
        : mi(core::model_ptr_of(model, "test")), zob(mi->var_count()),
          cx{mi.get(), &params, core::Clock::now(), &zob, nullptr}, form(*mi), shape(ez::hubo_shape(form)) {}
};

const struct HuboCase {
    const char *tag;
    int bins, terms, cmax;
    bool penalty;
} kCases[] = {
    {"hw_small", 6, 12, 9, false},    {"hw_mid", 12, 40, 20, false}, {"hw_pen", 10, 30, 7, true},
    {"hw_dense", 8, 60, 3, true},     {"hw_wide", 9, 25, 5000, false},
};

// After every flip (kicks and tabu moves alike) the walk's energy is the
// model's energy of its point, and the kept delta of every variable is the
// energy change of flipping it.
TEST_F(HuboWalk, KeptGainsMatchRecomputedEnergies) {
    std::mt19937 rng(71);
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.tag);
        H e = random_hubo(rng, c.tag, c.bins, c.terms, c.cmax, c.penalty);
        ModelH m(zolvo_model_create(e));
        Walker w(m);
        if (w.mi->kernel != core::Kernel::I64 || !w.mi->cons.empty() || w.form.bin_count == 0)
            continue;
        ez::HuboTabuWalk walk(w.cx, w.form, w.shape);
        core::Rng r(5);
        std::vector<uint8_t> x(w.form.bin_count);
        for (auto &b : x)
            b = static_cast<uint8_t>(r.below(2));
        walk.reset(x, r);
        for (int step = 0; step < 200; ++step) {
            const std::vector<uint8_t> at = walk.point();
            const energy_t here = w.mi->energy(at, {});
            ASSERT_EQ(energy_t(walk.energy()), here) << "step " << step;
            for (uint32_t i = 0; i < w.form.bin_count; ++i) {
                std::vector<uint8_t> y = at;
                y[i] ^= 1;
                ASSERT_EQ(energy_t(walk.kept_deltas()[i]), w.mi->energy(y, {}) - here) << "step " << step << " var " << i;
            }
            walk.flip_for_test(static_cast<uint32_t>(r.below(w.form.bin_count)));
        }
        // The walk's own moves keep the books as well.
        ez::TabuChunk out{ez::ElitePool<int64_t>(3), 0};
        walk.run(5000, r, std::nullopt, core::StopCheck(), out);
        EXPECT_EQ(energy_t(walk.energy()), w.mi->energy(walk.point(), {}));
        for (const auto &it : out.pool.items())
            EXPECT_EQ(energy_t(it.energy), w.mi->energy(it.bits, {}));
    }
}

// EasySolver on models of higher degree meets the exhaustive optimum, with
// one thread and with several, and reports the walk as its method.
TEST_F(HuboWalk, MeetsExhaustiveOptimum) {
    std::mt19937 rng(83);
    for (const auto &c : kCases) {
        for (int rep = 0; rep < 2; ++rep) {
            const std::string tag = std::string(c.tag) + "_opt" + std::to_string(rep);
            SCOPED_TRACE(tag);
            H e = random_hubo(rng, tag, c.bins + 6, c.terms * 2, c.cmax, c.penalty);
            ModelH m(zolvo_model_create(e));
            ExhH x(zolvo_exhaustive_wrapper_create(m));
            ResultH ex(zolvo_exhaustive_wrapper_search(x, Params{}));
            const energy_t opt = sol_energy(SolH(zolvo_easy_solver_result_to_sol(ex, m)));
            for (const char *threads : {"1", "4"}) {
                EasyH s(zolvo_easy_solver_wrapper_create(m));
                ResultH r(zolvo_easy_solver_wrapper_search(s,
                                                           Params{{"seed", "7"},
                                                                  {"thread_count", threads},
                                                                  {"target_energy", zolvo::core::to_string(opt)},
                                                                  {"time_limit", "20"}},
                                                           nullptr));
                SolH best(zolvo_easy_solver_result_to_sol(r, m));
                EXPECT_EQ(sol_energy(best), opt);
                EXPECT_EQ(comp_energy(best), opt);
                const auto info = info_of(r);
                EXPECT_EQ(info.at("stop_reason"), "target_energy");
                if (core::model_ptr_of(m, "test")->max_degree > 2) {
                    EXPECT_EQ(info.at("method"), "tabu");
                }
            }
        }
    }
}

// The watchdog that ends the loops at the time limit raises the stop flag
// the loops read; the search still reports the time limit, on every path.
TEST_F(HuboWalk, TimeLimitIsReportedAsSuch) {
    std::mt19937 rng(97);
    H hubo = random_hubo(rng, "hw_tl", 60, 400, 50, true);
    H qubo = random_expr(rng, vars("hw_tlq", 60), 300, 2, 50);
    for (void *e : {hubo.get(), qubo.get()}) {
        ModelH m(zolvo_model_create(e));
        EasyH s(zolvo_easy_solver_wrapper_create(m));
        ResultH r(
            zolvo_easy_solver_wrapper_search(s, Params{{"time_limit", "0.05"}, {"thread_count", "2"}}, nullptr));
        EXPECT_EQ(info_of(r).at("stop_reason"), "time_limit");
        SolH best(zolvo_easy_solver_result_to_sol(r, m));
        EXPECT_EQ(comp_energy(best), sol_energy(best));
    }
}

} // namespace
