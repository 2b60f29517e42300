// EasySolver: seeded multi-threaded local search over the round driver.
//  - QUBO models in 64-bit arithmetic: each chunk anneals from a random
//    point (QuboAnneal, anneals growing longer from round to round), then
//    polishes the anneal's best point with a tabu walk (TabuWalk).
//  - binary models of higher degree in 64-bit arithmetic without native
//    constraints: rounds of tabu walks with kept deltas (tabu_hubo.hpp).
//  - every other model (integer variables, native constraints, wide
//    arithmetic): simulated annealing over binary flips and integer steps,
//    finished by a descent (generic_anneal.hpp); with integer variables or
//    native constraints then a tabu walk over flips, steps and jumps
//    (tabu_generic.hpp).
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "search/easy_search.hpp"
#include "search/generic_anneal.hpp"
#include "search/qubo_anneal.hpp"
#include "search/tabu_generic.hpp"
#include "search/tabu_hubo.hpp"
#include "search/tabu_walk.hpp"

namespace zolvo::core {
namespace {

using namespace easy;

// The generic walk of thread t (made at its first chunk) from the anneal's
// descent.
template <class Walk, class T>
void walk_from(std::unique_ptr<Walk> &walk, const Context &cx, const GenericForm<T> &f, const GenericLinks &links,
               const TabuShape &shape, GenericState<T> &st, unsigned round, Rng &rng, const std::optional<T> &target,
               SaChunk<T> &out) {
    if (!walk)
        walk = std::make_unique<Walk>(cx, f, links, shape);
    walk->reset(st.bits, st.iv, rng);
    walk->run(walk_budget(links, round), rng, target, shape.stop_check(cx), out);
}

void search_qubo(const Context &cx, unsigned threads, const Start &first, const RoundHooks &hooks,
                 SearchResult &r, RoundLog &log) {
    const QuboForm<int64_t> q(*cx.mi, false);
    const TabuShape tabu_shape = qubo_shape(q);
    const AnnealShape anneal_shape(q);
    const StopCheck anneal_check = anneal_shape.stop_check(cx);
    const uint32_t n = q.var_count;
    const std::optional<int64_t> target = search_target<int64_t>(cx);
    struct Worker {
        QuboAnneal anneal;
        TabuWalk walk;
    };
    std::vector<std::unique_ptr<Worker>> workers(threads);
    const bool many = cx.params->keep() > 1;
    TabuChunk proto{ElitePool<int64_t>(std::max<uint64_t>(1, cx.params->keep())), 0};
    auto chunk = [&](unsigned round, const Start *start, unsigned t, Rng &rng, const ElitePool<int64_t> &,
                     const ElitePool<int64_t> &, TabuChunk &out) {
        if (!workers[t])
            workers[t] = std::unique_ptr<Worker>(new Worker{QuboAnneal(q), TabuWalk(cx, q, tabu_shape)});
        Worker &w = *workers[t];
        // Every anneal starts from a random point (anneals from the best
        // point so far, at a lower temperature, found the best energies
        // less often); a start point is polished as it is by the first thread.
        const std::vector<uint8_t> *hint =
            start && start->has_bits && (t == 0 || start->every_thread) ? &start->bits : nullptr;
        const std::vector<uint8_t> *polish_from = hint;
        std::vector<uint8_t> x(n);
        if (!hint) {
            random_bits(x, rng);
            polish_from = &x;
            if (!anneal_shape.flat) {
                const uint64_t sweeps = anneal_shape.sweeps(round);
                w.anneal.run(x, sweeps, anneal_shape.t_hot, anneal_shape.t_cold, rng, anneal_check);
                out.evaluated += sweeps * n;
                polish_from = &w.anneal.best_x();
                if (many || cx.stopped())
                    out.pool.offer(w.anneal.best_energy(), cx.zob->hash(*polish_from), *polish_from, {},
                                   seconds_since(cx.t0));
                // A stopped search polishes nothing: loading the walk alone
                // costs a pass over every weight.
                if (cx.stopped())
                    return;
            }
        }
        // The polish gets about a twelfth of the anneal's work: enough for
        // models whose plateaus a tabu walk crosses faster than an anneal
        // (the toroidal Max-Cut graphs), little enough not to slow those
        // that annealing solves.
        uint64_t polish = tuning::kPolishMoves;
        if (polish_from != hint && !anneal_shape.flat)
            polish = std::max<uint64_t>(polish, static_cast<uint64_t>(double(anneal_shape.sweeps(round)) * n /
                                                                      (tuning::kPolishParts * tabu_shape.move_cost)));
        w.walk.reset(*polish_from, rng);
        w.walk.run(polish, rng, target, out);
    };
    ElitePool<int64_t> pool = run_rounds<int64_t>(cx, threads, target, proto, chunk, first, hooks, log);
    fill_result<int64_t>(r, pool, *cx.params);
}

template <class T>
void search_sa(const Context &cx, unsigned threads, const Start &first, const RoundHooks &hooks, SearchResult &r,
               RoundLog &log) {
    const GenericForm<T> f(*cx.mi);
    const std::optional<T> target = search_target<T>(cx);
    SaChunk<T> proto(std::max<uint64_t>(1, cx.params->keep()));
    // Models with integer variables or native constraints: a tabu walk
    // after the anneal's descent, one per thread, kept from chunk to chunk.
    const bool walk = f.int_count > 0 || !f.cons.empty();
    std::optional<GenericLinks> links;
    TabuShape shape;
    if (walk) {
        links.emplace(f);
        shape = generic_shape<T>(*links);
    }
    std::vector<std::unique_ptr<GenericTabu<T>>> walks(threads);
    std::vector<std::unique_ptr<GenericTabu<int64_t, MoveOrder>>> bucket_walks(threads);
    auto chunk = [&](unsigned round, const Start *start, unsigned t, Rng &rng, const ElitePool<T> &global,
                     const ElitePool<T> &mine, SaChunk<T> &out) {
        std::vector<uint8_t> x(f.bin_count, 0);
        std::vector<T> iv;
        if (start) {
            if (start->has_bits)
                x = start->bits;
            else
                random_bits(x, rng);
            if (start->has_ints)
                for (const auto &v : start->ints)
                    iv.push_back(to_kernel<T>(v));
            else
                iv = random_ints(f, rng);
            if (t > 0)
                perturb(x, rng);
        } else if (round == 0 || rng.unit() < tuning::kRestartRandomShare) {
            random_bits(x, rng);
            iv = random_ints(f, rng);
        } else {
            const auto &base = (rng.unit() < tuning::kRestartGlobalShare || mine.empty()) ? global.best() : mine.best();
            x = base.bits;
            iv = base.ints;
            perturb(x, rng);
            for (uint32_t j = 0; j < f.int_count; ++j)
                if (rng.below(tuning::kRestartIntStepOneIn) == 0)
                    iv[j] = int_step(f, j, iv[j], rng);
        }
        if (!walk) {
            sa_chunk<T>(cx, f, x, iv, rng, target, out, [](GenericState<T> &) {});
            return;
        }
        sa_chunk<T>(cx, f, x, iv, rng, target, out, [&](GenericState<T> &st) {
            if constexpr (std::is_same_v<T, int64_t>)
                if (shape.buckets)
                    return walk_from(bucket_walks[t], cx, f, *links, shape, st, round, rng, target, out);
            walk_from(walks[t], cx, f, *links, shape, st, round, rng, target, out);
        });
    };
    ElitePool<T> pool = run_rounds<T>(cx, threads, target, proto, chunk, first, hooks, log);
    fill_result<T>(r, pool, *cx.params);
}

} // namespace

easy::Start read_hint(const ModelImage &mi, const uint64_t *hint_bits, const zolvo_energy_item_t *hint_ints,
                      uint64_t hint_int_count, const char *who) {
    easy::Start start;
    if (hint_bits != nullptr) {
        start.bits.resize(mi.var_count());
        for (uint32_t i = 0; i < mi.var_count(); ++i)
            start.bits[i] = static_cast<uint8_t>(hint_bits[i >> 6] >> (i & 63) & 1);
        start.has_bits = true;
    }
    if (hint_ints != nullptr && hint_int_count > 0) {
        if (hint_int_count != mi.int_count())
            throw std::invalid_argument(std::string(who) + ": the hint has " + std::to_string(hint_int_count) +
                                        " integer values, the model " + std::to_string(mi.int_count()));
        for (uint64_t j = 0; j < hint_int_count; ++j) {
            const energy_t v = item_energy(hint_ints[j]);
            if (v < mi.int_lo[j] || v > mi.int_hi[j])
                throw std::invalid_argument(std::string(who) +
                                            ": a hint value is outside its integer variable's bounds");
            start.ints.push_back(v);
        }
        start.has_ints = true;
    }
    return start;
}

SearchResult *easy_search(const ModelPtr &model, const SearchParams &p, const easy::Start &start,
                          const easy::RoundHooks &hooks, std::atomic<int> *stop_cause, const char *solver) {
    const ModelImage &mi = *model;
    const Clock::time_point t0 = Clock::now();
    const easy::Zobrist zob(mi.var_count());
    SearchStop control(stop_cause);
    control.limit_time(p.time_limit, t0);
    easy::Context cx{&mi, &p, t0, &zob, &control, hooks.sink};
    auto r = std::make_unique<SearchResult>();
    r->model = model;
    const unsigned threads = std::max(1u, p.threads);
    easy::RoundLog log;
    const char *method;
    if (mi.plain_qubo() && mi.kernel == Kernel::I64 && mi.var_count() > 0) {
        method = "annealing+tabu";
        search_qubo(cx, threads, start, hooks, *r, log);
    } else if (mi.int_count() == 0 && mi.cons.empty() && mi.kernel == Kernel::I64 && mi.var_count() > 0) {
        method = "tabu";
        easy::search_hubo(cx, threads, start, hooks, *r, log);
    } else {
        method = mi.int_count() > 0 || !mi.cons.empty() ? "annealing+tabu" : "annealing";
        with_kernel_type(mi.kernel, [&](auto type) {
            search_sa<typename decltype(type)::type>(cx, threads, start, hooks, *r, log);
        });
    }
    fill_info(*r, solver, method, seconds_since(t0), log.evaluated, threads,
              {{"seed", std::to_string(p.seed)},
               {"rounds", std::to_string(log.rounds)},
               {"stop_reason", log.stop_reason}},
              p);
    return r.release();
}

} // namespace zolvo::core
