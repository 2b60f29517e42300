// The built-in solvers: exact enumeration against brute force, the local
// search reaching the optimum, parameters, results and ownership.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <string_view>
#include <thread>

#include "support_model.hpp"

using namespace zm;

namespace {

struct SolveRun {
    ResultH result;
    SolH best;
    std::vector<energy_t> listed; // energies of the listed solutions
    std::map<std::string, std::string> info;
};

SolveRun collect(void *result, void *model) {
    SolveRun r;
    r.result = ResultH(result);
    r.best = SolH(zolvo_easy_solver_result_to_sol(result, model));
    for (uint64_t i = 0; i < zolvo_easy_solver_result_topk_count(result); ++i) {
        SolH s(zolvo_easy_solver_result_topk_to_sol(result, i, model));
        EXPECT_TRUE(zolvo_sol_energy_valid(s));
        // The stored energy is the energy of the stored values.
        const energy_t stored = sol_energy(s);
        EXPECT_EQ(comp_energy(s), stored);
        r.listed.push_back(stored);
    }
    r.info = info_of(result);
    return r;
}

SolveRun exhaustive(void *model, const Params &p) {
    ExhH s(zolvo_exhaustive_wrapper_create(model));
    return collect(zolvo_exhaustive_wrapper_search(s, p), model);
}

SolveRun easy(void *model, const Params &p) {
    EasyH s(zolvo_easy_solver_wrapper_create(model));
    void *r = zolvo_model_int_var_count(model) ? zolvo_easy_solver_wrapper_search_int(s, p, nullptr, nullptr, 0)
                                               : zolvo_easy_solver_wrapper_search(s, p, nullptr);
    return collect(r, model);
}

const std::vector<Shape> kShapes = {
    // bins ints terms maxdeg cmax cons absrelu irange
    {6, 0, 14, 2, 9, 0, 0, 0},  {10, 0, 30, 2, 20, 0, 0, 0}, {7, 0, 12, 4, 9, 0, 0, 0},
    {5, 1, 10, 3, 6, 0, 0, 5},  {4, 2, 8, 2, 5, 1, 0, 4},    {6, 0, 10, 2, 6, 2, 1, 0},
    {3, 1, 6, 2, 4, 1, 1, 6},   {0, 2, 0, 2, 5, 0, 0, 7},    {12, 0, 40, 2, 3, 0, 0, 0},
    {14, 0, 50, 2, 5000, 0, 0, 0}, // energy deltas far beyond the annealer's lookup table
};

// The optimum, the listed lowest solutions and the ties agree with brute
// force on random models, with one thread and with several.
TEST(Exhaustive, MatchesBruteForce) {
    std::mt19937 rng(17);
    for (size_t k = 0; k < kShapes.size(); ++k) {
        for (int rep = 0; rep < 3; ++rep) {
            const std::string tag = "exh" + std::to_string(k) + "_" + std::to_string(rep);
            SCOPED_TRACE(tag);
            H e = random_model_expr(rng, kShapes[k], tag);
            const std::vector<energy_t> all = brute_energies(e);
            ModelH m(zolvo_model_create(e));
            for (const char *threads : {"1", "3"}) {
                SCOPED_TRACE(std::string("threads ") + threads);
                SolveRun r = exhaustive(m, {{"thread_count", threads}, {"topk_sols", "5"}});
                EXPECT_EQ(sol_energy(r.best), all.front());
                EXPECT_EQ(comp_energy(r.best), all.front());
                const size_t k5 = std::min<size_t>(5, all.size());
                ASSERT_EQ(r.listed.size(), k5);
                for (size_t i = 0; i < k5; ++i)
                    EXPECT_EQ(r.listed[i], all[i]) << "rank " << i;
                EXPECT_EQ(r.info["complete"], "true");
                EXPECT_EQ(r.info["solver"], "ExhaustiveSolver");
                EXPECT_EQ(r.info["evaluated"], std::to_string(all.size()));

                SolveRun t = exhaustive(m, {{"threads", threads}, {"best_energy_sols", "4"}});
                const size_t ties = std::count(all.begin(), all.end(), all.front());
                ASSERT_EQ(t.listed.size(), std::min<size_t>(4, ties));
                for (energy_t x : t.listed)
                    EXPECT_EQ(x, all.front());
            }
        }
    }
}

// Larger QUBO models (the table enumeration with a high part, 32- and
// 64-bit lanes) and wide coefficients (128-bit and exact arithmetic).
TEST(Exhaustive, LargeAndWideModels) {
    struct Case {
        int bins, terms;
        int scale_log2; // coefficients times 2^scale_log2
    };
    std::vector<Case> cases = {{17, 60, 0}, {16, 50, ZOLVO_COEFF_BITS == 32 ? 20 : 27}};
#if ZOLVO_COEFF_BITS != 32
    cases.push_back({8, 20, 58}); // energy bound beyond 2^61: 128-bit arithmetic
#endif
#if ZOLVO_COEFF_BITS == 0
    cases.push_back({8, 20, 130}); // beyond 2^125: exact arithmetic
#endif
    std::mt19937 rng(29);
    for (const auto &c : cases) {
        SCOPED_TRACE("bins " + std::to_string(c.bins) + " scale 2^" + std::to_string(c.scale_log2));
        const auto v = vars("wide" + std::to_string(c.bins) + "_" + std::to_string(c.scale_log2) + "_", c.bins);
        H e = random_expr(rng, v, c.terms, 2, 9);
        zolvo_expr_imul_int(e, In(energy_t(1) << c.scale_log2));
        const std::vector<energy_t> all = brute_energies(e);
        ModelH m(zolvo_model_create(e));
        for (const char *threads : {"1", "4"}) {
            SolveRun r = exhaustive(m, {{"thread_count", threads}, {"topk_sols", "4"}});
            ASSERT_EQ(r.listed.size(), 4u);
            for (size_t i = 0; i < 4; ++i)
                EXPECT_EQ(r.listed[i], all[i]) << "rank " << i << " " << r.info["method"];
            EXPECT_EQ(r.info["evaluated"], std::to_string(all.size()));
        }
        SolveRun r = easy(m, {{"target_energy", zolvo::core::to_string(all.front())}, {"time_limit", "20"}});
        EXPECT_EQ(sol_energy(r.best), all.front()) << r.info["method"] << " " << r.info["arithmetic"];
    }
}

// Ties are listed in one fixed order whatever the thread split, and the
// listed solutions are distinct.
TEST(Exhaustive, TiesAreDistinctAndStable) {
    const auto v = vars("tie", 5);
    // (x0 + x1 + x2 - 1)^2 + (x3 + x4 - 1)^2: six optimal assignments.
    H a = term(1, {v[0]}, -1), b = term(1, {v[3]}, -1);
    for (int i = 1; i < 3; ++i)
        zolvo_expr_iadd_raw_term(a, In(1), &v[i], 1);
    zolvo_expr_iadd_raw_term(b, In(1), &v[4], 1);
    H sq(zolvo_expr_sqr(a)), sb(zolvo_expr_sqr(b));
    zolvo_expr_iadd_expr(sq, sb);
    ModelH m(zolvo_model_create(sq));
    std::vector<std::vector<int>> first;
    for (const char *threads : {"1", "2", "5"}) {
        ExhH s(zolvo_exhaustive_wrapper_create(m));
        ResultH r(zolvo_exhaustive_wrapper_search(s, Params{{"best_energy_sols", "6"}, {"thread_count", threads}}));
        ASSERT_EQ(zolvo_easy_solver_result_topk_count(r), 6u);
        std::vector<std::vector<int>> got;
        for (uint64_t i = 0; i < 6; ++i) {
            SolH sol(zolvo_easy_solver_result_topk_to_sol(r, i, m));
            std::vector<int> bits;
            for (uint32_t k = 0; k < zolvo_sol_var_count(sol); ++k)
                bits.push_back(zolvo_sol_get(sol, zolvo_sol_model_var(sol, k)));
            EXPECT_EQ(sol_energy(sol), energy_t(0));
            got.push_back(bits);
        }
        EXPECT_EQ(std::set<std::vector<int>>(got.begin(), got.end()).size(), 6u);
        if (first.empty())
            first = got;
        EXPECT_EQ(got, first) << threads;
    }
}

TEST(Exhaustive, RefusesSpacesItCannotFinish) {
    const auto v = vars("big", 41);
    H e = term(1, {v[0]});
    for (int i = 1; i < 41; ++i)
        zolvo_expr_iadd_raw_term(e, In(1), &v[i], 1);
    ModelH m(zolvo_model_create(e));
    ExhH s(zolvo_exhaustive_wrapper_create(m));
    const int64_t before = live();
    EXPECT_THROW(zolvo_exhaustive_wrapper_search(s, Params{}), std::invalid_argument);
    const uint32_t i = int_var("big_i", 0, 1 << 20), j = int_var("big_j", 0, 1 << 20);
    H ints = term(1, {i});
    zolvo_expr_iadd_raw_term(ints, In(1), &j, 1);
    ModelH mi(zolvo_model_create(ints));
    ExhH si(zolvo_exhaustive_wrapper_create(mi));
    const int64_t before2 = live();
    EXPECT_THROW(zolvo_exhaustive_wrapper_search(si, Params{}), std::invalid_argument);
    EXPECT_EQ(live(), before2);
    (void)before;
    // Binary models off the QUBO paths (an abs item over a product) of 2^64
    // assignments and more are refused as well, their count not wrapped to
    // a small one (the time limit only ends a wrongly started enumeration).
    for (int n : {64, 70, 200}) {
        const auto w = vars("bigg" + std::to_string(n), n);
        H g = term(1, {w[0]});
        for (int k = 1; k < n; ++k)
            zolvo_expr_iadd_raw_term(g, In(1), &w[k], 1);
        H body = term(1, {w[0], w[1]}, -1);
        zolvo_expr_iadd_expr(g, H(zolvo_abs_term(body, 1)));
        ModelH mg(zolvo_model_create(g));
        ExhH sg(zolvo_exhaustive_wrapper_create(mg));
        const int64_t before3 = live();
        try {
            ResultH r(zolvo_exhaustive_wrapper_search(sg, Params{{"time_limit", "1"}}));
            ADD_FAILURE() << n << " binary variables were enumerated";
        } catch (const std::invalid_argument &err) {
            EXPECT_NE(std::string(err.what()).find("more than 2^62 assignments"), std::string::npos) << err.what();
        }
        EXPECT_EQ(live(), before3);
    }
}

// EasySolver finds the optimum of small models of every kind.
TEST(Easy, ReachesOptimumOnSmallModels) {
    std::mt19937 rng(23);
    for (size_t k = 0; k < kShapes.size(); ++k) {
        for (int rep = 0; rep < 2; ++rep) {
            const std::string tag = "easy" + std::to_string(k) + "_" + std::to_string(rep);
            SCOPED_TRACE(tag);
            H e = random_model_expr(rng, kShapes[k], tag);
            const energy_t opt = brute_energies(e).front();
            ModelH m(zolvo_model_create(e));
            SolveRun r = easy(m, {{"target_energy", zolvo::core::to_string(opt)}, {"time_limit", "20"}, {"seed", "3"},
                             {"threads", "2"}});
            EXPECT_EQ(sol_energy(r.best), opt);
            EXPECT_EQ(comp_energy(r.best), opt);
            EXPECT_EQ(r.info["stop_reason"], "target_energy");
        }
    }
}

// The same seed and thread count give the same answer; the default stop
// needs no time limit.
TEST(Easy, DeterministicForSeedAndThreads) {
    std::mt19937 rng(31);
    const Shape shapes[] = {{60, 0, 400, 2, 50, 0, 0, 0}, {14, 1, 40, 3, 9, 1, 1, 8}};
    for (const auto &shape : shapes) {
        H e = random_model_expr(rng, shape, "det" + std::to_string(shape.bins));
        ModelH m(zolvo_model_create(e));
        auto bits = [&](const SolveRun &r) {
            std::vector<int> b;
            for (uint32_t k = 0; k < zolvo_sol_var_count(r.best); ++k)
                b.push_back(zolvo_sol_get(r.best, zolvo_sol_model_var(r.best, k)));
            return b;
        };
        const Params p{{"seed", "12345"}, {"thread_count", "3"}, {"topk_sols", "3"}};
        SolveRun a = easy(m, p), b = easy(m, p);
        EXPECT_EQ(sol_energy(a.best), sol_energy(b.best));
        EXPECT_EQ(bits(a), bits(b));
        EXPECT_EQ(a.listed, b.listed);
        EXPECT_EQ(a.info["rounds"], b.info["rounds"]);
        EXPECT_EQ(a.info["evaluated"], b.info["evaluated"]);
        EXPECT_EQ(a.info["stop_reason"], "converged");
        ASSERT_EQ(a.listed.size(), 3u);
        EXPECT_TRUE(std::is_sorted(a.listed.begin(), a.listed.end()));
        EXPECT_EQ(a.listed.front(), sol_energy(a.best));
    }
}

// A sparse QUBO with small weights: its deltas take few values, so the tabu
// walks keep their moves (allowed and tabu) in buckets.
H sparse_qubo(std::mt19937 &rng, const std::string &tag, int n, int edges) {
    const auto v = vars(tag, n);
    std::uniform_int_distribution<int> w(-3, 3), pick(0, n - 1);
    H e = num(w(rng));
    for (int i = 0; i < n; ++i)
        zolvo_expr_iadd_raw_term(e, In(w(rng)), &v[i], 1);
    for (int k = 0; k < edges; ++k) {
        const int a = pick(rng), b = pick(rng);
        const int c = w(rng);
        if (a == b || c == 0)
            continue;
        const uint32_t pair[2] = {v[a], v[b]};
        zolvo_expr_iadd_raw_term(e, In(c), pair, 2);
    }
    return H(zolvo_expr_simplify(e));
}

// On sparse models the local search meets the exact optimum, and every
// listed solution's energy is the energy of its values (the walks' delta
// bookkeeping stays exact over many moves, kicks and tabu expiries).
TEST(Easy, SparseModelsMatchExhaustive) {
    std::mt19937 rng(41);
    for (int rep = 0; rep < 3; ++rep) {
        SCOPED_TRACE(rep);
        H e = sparse_qubo(rng, "sp" + std::to_string(rep) + "_", 24, 34);
        ModelH m(zolvo_model_create(e));
        const energy_t opt = sol_energy(exhaustive(m, {}).best);
        SolveRun r = easy(m, {{"target_energy", zolvo::core::to_string(opt)}, {"time_limit", "20"},
                              {"topk_sols", "4"}, {"seed", std::to_string(rep + 1)}, {"threads", "2"}});
        EXPECT_EQ(sol_energy(r.best), opt);
        EXPECT_EQ(comp_energy(r.best), opt);
        EXPECT_EQ(r.info["stop_reason"], "target_energy");
    }
    H big = sparse_qubo(rng, "spbig_", 400, 900);
    ModelH m(zolvo_model_create(big));
    SolveRun r = easy(m, {{"time_limit", "0.2"}, {"topk_sols", "20"}, {"seed", "5"}, {"threads", "2"}});
    EXPECT_EQ(comp_energy(r.best), sol_energy(r.best));
    EXPECT_EQ(r.listed.size(), 20u);
}

TEST(Params, ErrorsAndUnknownKeys) {
    const auto v = vars("par", 3);
    H e = term(1, {v[0], v[1]});
    zolvo_expr_iadd_raw_term(e, In(-1), &v[2], 1);
    ModelH m(zolvo_model_create(e));
    ExhH x(zolvo_exhaustive_wrapper_create(m));
    EasyH y(zolvo_easy_solver_wrapper_create(m));
    const std::vector<Params> bad = {
        {{"time_limit", "abc"}}, {{"time_limit", "-1"}},    {{"time_limit", "nan"}}, {{"topk_sols", "-1"}},
        {{"topk_sols", "1.5"}},  {{"thread_count", "x"}},  {{"threads", ""}},       {{"seed", "-3"}},
        {{"target_energy", "low"}}, {{"enable_default_callback", "maybe"}}, {{"best_energy_sols", "2e3"}},
        {{"target_energy", "+-1"}}, {{"time_limit", "+-0"}}, {{"seed", "+-3"}}, {{"threads", "-+2"}},
    };
    const int64_t before = live();
    for (const auto &p : bad) {
        EXPECT_THROW(zolvo_exhaustive_wrapper_search(x, p), std::invalid_argument) << p.get()[0].key;
        EXPECT_THROW(zolvo_easy_solver_wrapper_search(y, p, nullptr), std::invalid_argument) << p.get()[0].key;
    }
    try {
        zolvo_easy_solver_wrapper_search(y, Params{{"time_limit", "soon"}}, nullptr);
    } catch (const std::invalid_argument &err) {
        EXPECT_STREQ(err.what(), "EasySolver: parameter 'time_limit' expects a number of seconds >= 0, got 'soon', "
                                 "which is not a number");
    }
    EXPECT_EQ(live(), before);
    // Unknown keys are reported, the received pairs listed in order.
    SolveRun r = exhaustive(m, {{"colour", "blue"}, {"seed", "4"}, {"shape", "x"}, {"colour", "red"}});
    EXPECT_EQ(r.info["unknown_params"], "colour, shape");
    EXPECT_EQ(r.info["params"], "colour=blue, seed=4, shape=x, colour=red");
    for (const char *key : {"solver", "run_time", "evaluated", "thread_count", "energy", "complete"})
        EXPECT_TRUE(r.info.count(key)) << key;
    // The default callback's progress lines go to standard output: caught
    // here, so they are checked instead of running into the test log.
    testing::internal::CaptureStdout();
    SolveRun s = easy(m, {{"enable_default_callback", "True"}, {"target_energy", "-0.5"}, {"time_limit", "5"}});
    const std::string progress = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.info.count("unknown_params"), 0u);
    EXPECT_EQ(sol_energy(s.best), energy_t(-1));
    // The last line is the best point: "energy = -1, TTS = <t> sec".
    const std::string_view text(progress);
    const size_t last = text.rfind("energy = ");
    ASSERT_NE(last, std::string_view::npos) << progress;
    EXPECT_TRUE(text.substr(last).starts_with("energy = -1, TTS = ") && text.ends_with(" sec\n")) << progress;
}

// Results and their solutions outlive the solver and the model; nothing
// leaks on success or failure.
TEST(Solvers, OwnershipAndLiveObjects) {
    const auto v = vars("own", 4);
    H e = term(2, {v[0], v[1]});
    zolvo_expr_iadd_raw_term(e, In(-3), &v[2], 1);
    zolvo_expr_iadd_raw_term(e, In(1), &v[3], 1);
    const int64_t before = live();
    {
        ModelH m(zolvo_model_create(e));
        ExhH x(zolvo_exhaustive_wrapper_create(m));
        EasyH y(zolvo_easy_solver_wrapper_create(m));
        ResultH r1(zolvo_exhaustive_wrapper_search(x, Params{{"topk_sols", "2"}}));
        ResultH r2(zolvo_easy_solver_wrapper_search(y, Params{{"time_limit", "0"}}, nullptr));
        x.reset();
        y.reset();
        m.reset();
        SolH a(zolvo_easy_solver_result_to_sol(r1, nullptr));
        SolH b(zolvo_easy_solver_result_topk_to_sol(r1, 1, nullptr));
        r1.reset();
        EXPECT_EQ(sol_energy(a), energy_t(-3));
        EXPECT_EQ(comp_energy(b), energy_t(-3)); // x2 with x0 or with x1
        EXPECT_THROW(zolvo_easy_solver_result_topk_to_sol(r2, 0, nullptr), std::out_of_range);
        SolH c(zolvo_easy_solver_result_to_sol(r2, nullptr));
        EXPECT_EQ(comp_energy(c), sol_energy(c));
    }
    EXPECT_EQ(live(), before);
    EXPECT_THROW(zolvo_exhaustive_wrapper_create(nullptr), std::invalid_argument);
    EXPECT_THROW(zolvo_easy_solver_wrapper_search(nullptr, Params{}, nullptr), std::invalid_argument);
    EXPECT_EQ(live(), before);
}

// A hint is a start point: with the optimum as hint and a time limit of 0
// the single round keeps it.
TEST(Easy, HintIsUsed) {
    std::mt19937 rng(41);
    H e = random_model_expr(rng, {12, 0, 40, 2, 9, 0, 0, 0}, "hint");
    ModelH m(zolvo_model_create(e));
    SolveRun ex = exhaustive(m, {});
    EasyH y(zolvo_easy_solver_wrapper_create(m));
    ResultH r(zolvo_easy_solver_wrapper_search(y, Params{{"time_limit", "0"}, {"threads", "1"}},
                                               zolvo_sol_bits(ex.best)));
    SolH s(zolvo_easy_solver_result_to_sol(r, m));
    EXPECT_EQ(sol_energy(s), sol_energy(ex.best));
}

// The calling thread's interrupt check ends a search early: it is asked on
// the calling thread only, and a nonzero answer gives a result (the best
// found so far) with stop_reason "interrupted"; a check that never answers
// nonzero changes nothing.
std::atomic<int> g_checks{0};
std::thread::id g_caller;
std::atomic<bool> g_foreign{false};
int32_t interrupt_after_three(void) {
    g_foreign = g_foreign || std::this_thread::get_id() != g_caller;
    return ++g_checks >= 3 ? 1 : 0;
}
int32_t never_interrupt(void) { return 0; }

TEST(Solvers, InterruptCheckEndsTheSearch) {
    std::mt19937 rng(5);
    struct Case {
        const char *name;
        Shape shape;
        bool exhaustive;
        const char *params_time; // a limit the search would otherwise run to
    };
    const Case cases[] = {
        {"easy qubo", {300, 0, 900, 2, 9, 0, 0, 0}, false, "600"},
        {"easy generic", {40, 2, 120, 2, 9, 1, 0, 6}, false, "600"},
        {"easy higher degree", {60, 0, 300, 4, 9, 0, 0, 0}, false, "600"},
        {"exhaustive", {36, 0, 200, 2, 9, 0, 0, 0}, true, "600"},
    };
    for (const auto &c : cases) {
        H e = random_model_expr(rng, c.shape, std::string("int_") + c.name);
        ModelH m(zolvo_model_create(e));
        const int64_t before = live();
        g_checks = 0;
        g_caller = std::this_thread::get_id();
        g_foreign = false;
        zolvo_set_interrupt_check(&interrupt_after_three);
        const Params p{{"time_limit", c.params_time}, {"threads", "2"}};
        SolveRun r = c.exhaustive ? exhaustive(m, p) : easy(m, p);
        zolvo_set_interrupt_check(nullptr);
        EXPECT_EQ(r.info["stop_reason"], "interrupted") << c.name;
        EXPECT_GE(g_checks.load(), 3) << c.name;
        EXPECT_FALSE(g_foreign.load()) << c.name;
        EXPECT_EQ(comp_energy(r.best), sol_energy(r.best)) << c.name;
        r = SolveRun{};
        EXPECT_EQ(live(), before) << c.name;
    }
    // A check that never asks for a stop leaves the search as it was.
    H e = random_model_expr(rng, {10, 0, 30, 2, 9, 0, 0, 0}, "int_never");
    ModelH m(zolvo_model_create(e));
    zolvo_set_interrupt_check(&never_interrupt);
    SolveRun with = easy(m, {{"seed", "3"}, {"threads", "2"}});
    zolvo_set_interrupt_check(nullptr);
    SolveRun without = easy(m, {{"seed", "3"}, {"threads", "2"}});
    EXPECT_EQ(sol_energy(with.best), sol_energy(without.best));
    EXPECT_EQ(with.info["rounds"], without.info["rounds"]);
    EXPECT_EQ(with.info["stop_reason"], "converged");
}

} // namespace

// A range as wide as the build's integers allow: EasySolver without a time
// limit moves the variable the whole way to its best bound (no move wraps,
// the descent does not step the range one by one), and a variable that
// simplification dropped from the model (n - n) still has a value in the
// result, so the expression it came from can be evaluated.
TEST(Easy, WideIntegerRangesAndDroppedVariables) {
    energy_t top;
    if constexpr (zolvo::core::kFixedWidth)
        top = std::numeric_limits<energy_t>::max() / 2;
    else
        top = energy_t(1) << 99;
    const uint32_t a = zolvo_new_int_var("wide_range_a", In(-top), In(top));
    for (const energy_t &sign : {energy_t(-1), energy_t(1)}) {
        H e = term(sign, {a});
        ModelH m(zolvo_model_create(e));
        SolveRun r = easy(m, Params{{"seed", "1"}, {"threads", "2"}});
        EXPECT_EQ(sol_energy(r.best), -top);
        EXPECT_EQ(int_value(r.best, a), sign < 0 ? top : energy_t(-top));
    }
    const uint32_t n = int_var("dropped_n", 2, 9), x = zolvo_new_var("dropped_x");
    // 2x - 1 + n - n: the terms are kept apart until the model merges them.
    H e = term(2, {x}, -1);
    zolvo_expr_iadd_raw_term(e, In(1), &n, 1);
    zolvo_expr_iadd_raw_term(e, In(-1), &n, 1);
    ModelH m(zolvo_model_create(e));
    EXPECT_EQ(zolvo_model_int_var_count(m), 0u);
    SolveRun r = easy(m, Params{{"seed", "1"}});
    EXPECT_EQ(sol_energy(r.best), -1);
    EXPECT_EQ(int_value(r.best, n), 2);
    EXPECT_EQ(read([&](zolvo_int_out_t o) { zolvo_sol_eval_expr(r.best, e, o); }), -1);
}
