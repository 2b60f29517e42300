// The callback solver: the events it reports, what the callback's answer
// does, hints, termination, exceptions, and one search at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>

#include "support_model.hpp"

using namespace zm;

namespace {

using OstraH = Owned<zolvo_ostra3_wrapper_destroy>;
using Clock = std::chrono::steady_clock;

// What one callback saw.
struct Seen {
    int32_t event;
    bool has_sol;
    energy_t energy;
    bool energy_exact; // the stored energy is the energy of the values
    double at;         // seconds since the recorder was made
    double returned;   // the same, as the callback returns
};

// A callback that records every event and answers with `answer(event, count)`.
struct Recorder {
    std::vector<Seen> seen;
    Clock::time_point t0 = Clock::now();
    std::function<double(Recorder &, int32_t)> answer = [](Recorder &, int32_t) { return -1.0; };
    void *solver = nullptr;

    static double call(void *user, void *sol, int32_t event) {
        auto &r = *static_cast<Recorder *>(user);
        SolH owned(sol); // the callee owns the solution
        Seen s{event, sol != nullptr, 0, true, std::chrono::duration<double>(Clock::now() - r.t0).count(), 0.0};
        if (sol) {
            s.energy = sol_energy(sol);
            s.energy_exact = comp_energy(sol) == s.energy;
        }
        r.seen.push_back(s);
        const double answer = r.answer(r, event);
        r.seen.back().returned = std::chrono::duration<double>(Clock::now() - r.t0).count();
        return answer;
    }
    std::vector<energy_t> bests() const {
        std::vector<energy_t> out;
        for (const auto &s : seen)
            if (s.event == 1)
                out.push_back(s.energy);
        return out;
    }
    size_t count(int32_t event) const {
        return std::count_if(seen.begin(), seen.end(), [&](const Seen &s) { return s.event == event; });
    }
};

// A Max-Cut QUBO of a random graph with n nodes, 3n edges of weight +-1
// (plateaus a search crosses slowly, so it improves many times).
ModelH sparse_model(const std::string &tag, int n, uint32_t seed) {
    std::mt19937 rng(seed);
    const auto vs = vars(tag, n);
    H e = num(0);
    for (int k = 0; k < 3 * n; ++k) {
        const uint32_t a = vs[rng() % n], b = vs[rng() % n];
        if (a == b)
            continue;
        const int w = rng() % 2 ? 1 : -1;
        std::vector<uint32_t> ab{a, b};
        zolvo_expr_iadd_raw_term(e, In(2 * w), ab.data(), 2);
        zolvo_expr_iadd_raw_term(e, In(-w), &ab[0], 1);
        zolvo_expr_iadd_raw_term(e, In(-w), &ab[1], 1);
    }
    return ModelH(zolvo_model_create(e));
}

struct SearchRun {
    ResultH result;
    std::map<std::string, std::string> info;
    energy_t energy;
};

SearchRun search(void *solver, void *model, const Params &p, const uint64_t *hint = nullptr) {
    SearchRun r;
    r.result = ResultH(zolvo_ostra3_wrapper_search(solver, p, hint));
    r.info = info_of(r.result);
    SolH best(zolvo_easy_solver_result_to_sol(r.result, model));
    r.energy = sol_energy(best);
    return r;
}

} // namespace

// Start once and first, BestUpdated with strictly falling exact energies,
// the last at or above the result's, Timer events at the asked period with the best so far.
TEST(Ostra3, EventsInOrder) {
    const int64_t before = live();
    {
        ModelH m = sparse_model("oe", 1500, 3);
        OstraH s(zolvo_ostra3_wrapper_create(m, 2));
        Recorder rec;
        zolvo_ostra3_wrapper_set_callback(s, &Recorder::call, &rec);
        // From the all-zero point (energy 0, far from the optimum), so that
        // even a slow machine (sanitizers, two busy cores) sees the best
        // improve more than once before the limit.
        const std::vector<uint64_t> zeros((1500 + 63) / 64, 0);
        SearchRun r = search(s, m, {{"time_limit", "0.4"}, {"callback_timer_interval", "0.05"}, {"threads", "4"}},
                             zeros.data());
        ASSERT_FALSE(rec.seen.empty());
        EXPECT_EQ(rec.seen[0].event, 0);
        EXPECT_FALSE(rec.seen[0].has_sol);
        EXPECT_EQ(rec.count(0), 1u);
        const auto bests = rec.bests();
        ASSERT_GE(bests.size(), 2u);
        for (size_t i = 1; i < bests.size(); ++i)
            EXPECT_LT(bests[i], bests[i - 1]);
        // A better point found once the search is stopping is kept in the
        // result without a call.
        EXPECT_GE(bests.back(), r.energy);
        energy_t last = 0;
        bool any = false;
        for (const auto &s : rec.seen) {
            EXPECT_TRUE(s.energy_exact);
            if (s.event == 1) {
                last = s.energy;
                any = true;
            } else if (s.event == 2 && any) {
                EXPECT_EQ(s.energy, last);
            }
        }
        // Each Timer call comes a whole interval after the previous one
        // returned, so there are at most run_time / interval of them; a
        // loaded machine may wake the timer later still, which only spaces
        // them further apart, but a timer that never fires has none.
        const double run_time = std::stod(r.info["run_time"]);
        EXPECT_GE(rec.count(2), 1u);
        EXPECT_LE(double(rec.count(2)), run_time / 0.05 + 1.5);
        const Seen *previous_timer = nullptr;
        for (const auto &s : rec.seen) {
            if (s.event != 2)
                continue;
            if (previous_timer != nullptr)
                EXPECT_GE(s.at - previous_timer->returned, 0.05 - 1e-6);
            previous_timer = &s;
        }
        EXPECT_EQ(r.info["gpu"], "2");
        EXPECT_EQ(r.info["solver"], "Ostra3Solver");
    }
    EXPECT_EQ(live(), before);
}

// The callback's answer: a positive interval starts or changes Timer
// events, 0 stops them, a negative one keeps the current interval.
TEST(Ostra3, TimerAnswers) {
    ModelH m = sparse_model("ot", 300, 5);
    OstraH s(zolvo_ostra3_wrapper_create(m, -1));
    Recorder rec;
    zolvo_ostra3_wrapper_set_callback(s, &Recorder::call, &rec);
    rec.answer = [](Recorder &r, int32_t ev) { return ev == 0 ? 0.02 : (r.count(2) == 3 ? 0.0 : -1.0); };
    search(s, m, {{"time_limit", "0.3"}});
    EXPECT_EQ(rec.count(2), 3u);
    rec.seen.clear();
    rec.answer = [](Recorder &, int32_t) { return -1.0; };
    search(s, m, {{"time_limit", "0.1"}});
    EXPECT_EQ(rec.count(2), 0u); // each search starts without Timer events
}

// terminate() from the callback ends every thread at once; the next search
// runs normally.
TEST(Ostra3, TerminateFromTheCallback) {
    ModelH m = sparse_model("ox", 3000, 7);
    OstraH s(zolvo_ostra3_wrapper_create(m, -1));
    Recorder rec;
    rec.solver = s.get();
    zolvo_ostra3_wrapper_set_callback(s, &Recorder::call, &rec);
    rec.answer = [](Recorder &r, int32_t ev) {
        if (ev == 1)
            zolvo_ostra3_wrapper_terminate(r.solver);
        return -1.0;
    };
    const auto t0 = Clock::now();
    SearchRun r = search(s, m, {{"time_limit", "30"}});
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 10.0); // far below the limit
    EXPECT_EQ(r.info["stop_reason"], "terminated");
    rec.answer = [](Recorder &, int32_t) { return -1.0; };
    EXPECT_EQ(search(s, m, {{"time_limit", "0.05"}}).info["stop_reason"], "time_limit");
}

struct Marker {
    int value;
};

// Whatever the callback throws leaves the search unchanged, after every
// thread stopped; nothing is delivered after it and nothing leaks.
TEST(Ostra3, ExceptionOfTheCallbackIsRethrown) {
    const int64_t before = live();
    {
        ModelH m = sparse_model("oy", 1000, 9);
        OstraH s(zolvo_ostra3_wrapper_create(m, -1));
        for (int32_t event : {0, 1, 2}) {
            SCOPED_TRACE(event);
            Recorder rec;
            zolvo_ostra3_wrapper_set_callback(s, &Recorder::call, &rec);
            rec.answer = [event](Recorder &, int32_t ev) -> double {
                if (ev == event)
                    throw Marker{40 + event};
                return -1.0;
            };
            const Params p{{"time_limit", "20"}, {"callback_timer_interval", "0.02"}};
            try {
                ResultH never(zolvo_ostra3_wrapper_search(s, p, nullptr));
                ADD_FAILURE() << "no exception";
            } catch (const Marker &mk) {
                EXPECT_EQ(mk.value, 40 + event);
            }
            EXPECT_EQ(rec.count(event), 1u);
            EXPECT_EQ(rec.seen.back().event, event);
            rec.answer = [](Recorder &, int32_t) { return -1.0; };
            EXPECT_EQ(search(s, m, {{"time_limit", "0.02"}}).info["stop_reason"], "time_limit");
        }
    }
    EXPECT_EQ(live(), before);
}

// A hint queued before the search that is the optimum, with the optimum as
// target: the search ends in its first round.
TEST(Ostra3, HintBeforeTheSearch) {
    ModelH m = sparse_model("oh", 16, 11);
    ExhH ex(zolvo_exhaustive_wrapper_create(m));
    ResultH exact(zolvo_exhaustive_wrapper_search(ex, Params{}));
    SolH opt(zolvo_easy_solver_result_to_sol(exact, m));
    const energy_t best = sol_energy(opt);
    OstraH s(zolvo_ostra3_wrapper_create(m, -1));
    zolvo_ostra3_wrapper_hint(s, opt);
    zolvo_ostra3_wrapper_hint(s, nullptr); // an empty solution: nothing queued
    SearchRun r = search(s, m, {{"target_energy", zolvo::core::to_string(best)}, {"time_limit", "30"}});
    EXPECT_EQ(r.energy, best);
    EXPECT_EQ(r.info["stop_reason"], "target_energy");
    EXPECT_EQ(r.info["rounds"], "1");
    EXPECT_THROW(zolvo_ostra3_wrapper_hint(s, m), std::invalid_argument); // not a solution
}

// A search of a handle that is searching is refused (here from its own callback).
TEST(Ostra3, OneSearchAtATime) {
    ModelH m = sparse_model("oo", 50, 13);
    OstraH s(zolvo_ostra3_wrapper_create(m, -1));
    Recorder rec;
    rec.solver = s.get();
    std::string refused;
    zolvo_ostra3_wrapper_set_callback(s, &Recorder::call, &rec);
    rec.answer = [&](Recorder &r, int32_t ev) {
        if (ev == 0) {
            try {
                zolvo_easy_solver_result_destroy(zolvo_ostra3_wrapper_search(r.solver, Params{}, nullptr));
            } catch (const std::runtime_error &e) {
                refused = e.what();
            }
        }
        return -1.0;
    };
    search(s, m, {{"time_limit", "0.01"}});
    EXPECT_EQ(refused, "Ostra3Solver.search: this solver is already searching (one search at a time per solver)");
}

// Models off the QUBO path (integer variables, constraints) report the same way.
TEST(Ostra3, GeneralModels) {
    std::mt19937 rng(21);
    H e = random_model_expr(rng, Shape{10, 2, 30, 2, 9, 1, 0, 6}, "og");
    ModelH m(zolvo_model_create(e));
    OstraH s(zolvo_ostra3_wrapper_create(m, -1));
    Recorder rec;
    zolvo_ostra3_wrapper_set_callback(s, &Recorder::call, &rec);
    ResultH r(zolvo_ostra3_wrapper_search_int(s, Params{{"time_limit", "0.1"}}, nullptr, nullptr, 0));
    SolH best(zolvo_easy_solver_result_to_sol(r, m));
    const auto bests = rec.bests();
    ASSERT_FALSE(bests.empty());
    for (size_t i = 1; i < bests.size(); ++i)
        EXPECT_LT(bests[i], bests[i - 1]);
    EXPECT_GE(bests.back(), sol_energy(best)); // a point found while stopping goes unreported
    EXPECT_EQ(brute_energies(e).front(), sol_energy(best));
}
