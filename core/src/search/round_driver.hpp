// The round driver of the local searches: the search runs in rounds; in
// round r, thread t runs one chunk of work whose random stream is seeded
// from (seed, r, t) and whose start point depends only on the results of
// earlier rounds, so the outcome is fixed by the seed and the thread count.
// After every round the driver asks the search's stop (SearchStop, the one
// stop rule) whether the search ends, telling it whether the round met the
// target and whether the default rule (no better energy for tuning::kPatience
// rounds, without a time limit) ends it; the stop adds its own causes (the
// time limit, terminate, Ctrl-C) and keeps the first as the reason.
//
// A solver built on the driver (EasySolver, the callback solver) passes its
// chunk function and, optionally, RoundHooks: plain function pointers called
// on the calling thread between rounds only, never on the hot path.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "search/local_search.hpp"
#include "search/parallel.hpp"

namespace zolvo::core::easy {

// A start point handed to a round: binary values in model order and/or the
// values of the native integer variables.
struct Start {
    std::vector<uint8_t> bits;
    std::vector<energy_t> ints;
    bool has_bits = false;
    bool has_ints = false;
    bool every_thread = false; // every thread starts there, not only the first
    bool any() const { return has_bits || has_ints; }
};

struct RoundLog {
    unsigned rounds = 0;
    const char *stop_reason = "converged"; // SearchStop::reason() of the last round
    uint64_t evaluated = 0;
};

struct RoundHooks {
    void *user = nullptr;
    // A round ended with a better best solution than before (model order,
    // exact energy); also after the first round.  `watch` is the search's
    // watch, for a hook that may wait (the calling thread asks it).
    void (*on_new_best)(void *user, const Found &best, const Watch &watch) = nullptr;
    // After every round, with the number of rounds done (timers).
    void (*after_round)(void *user, unsigned rounds) = nullptr;
    // A start point for the next round, when one waits (a hint handed in
    // while the search runs): fills `into` and returns true.
    bool (*next_start)(void *user, Start &into) = nullptr;
    // Receives the points of the chunks themselves, as they are found.
    ImproveSink *sink = nullptr;
};

template <class T> Found to_found(const Elite<T> &e) {
    Found f;
    f.bits = e.bits;
    for (const auto &v : e.ints)
        f.ints.push_back(from_kernel<T>(v));
    f.energy = from_kernel<T>(e.energy);
    f.tts = e.tts;
    return f;
}

// run_chunk(round, start, t, rng, global, own, out): one chunk of thread t;
// `start` is the round's start point or null; `global` holds the best
// solutions of the earlier rounds, `own` those of thread t.
// `cx.stop` must be set.
template <class T, class Chunk, class RunChunk>
ElitePool<T> run_rounds(const Context &cx, unsigned threads, const std::optional<T> &target, Chunk proto,
                        RunChunk &&run_chunk, const Start &first, const RoundHooks &hooks, RoundLog &log) {
    const SearchParams &p = *cx.params;
    ElitePool<T> global(std::max<uint64_t>(1, p.keep()));
    std::vector<ElitePool<T>> own(threads, ElitePool<T>(1));
    Start pending;
    unsigned stale = 0;
    for (unsigned r = 0;; ++r) {
        const Start *start = nullptr;
        if (r == 0)
            start = first.any() ? &first : nullptr;
        else if (hooks.next_start && hooks.next_start(hooks.user, pending))
            start = &pending;
        std::vector<Chunk> outs(threads, proto);
        run_parallel(
            threads, cx.stop->flag(),
            [&](unsigned t) {
                Rng rng(mix_seed(p.seed, r, t));
                run_chunk(r, start, t, rng, global, own[t], outs[t]);
            },
            cx.stop->watch());
        const bool had = !global.empty();
        const T before = had ? global.best().energy : T(0);
        for (unsigned t = 0; t < threads; ++t) {
            log.evaluated += outs[t].evaluated;
            global.merge(outs[t].pool);
            own[t].merge(outs[t].pool);
        }
        log.rounds = r + 1;
        const T now = global.best().energy;
        if (!had || now < before) {
            stale = 0;
            if (hooks.on_new_best)
                hooks.on_new_best(hooks.user, to_found(global.best()), cx.stop->watch());
        } else {
            ++stale;
        }
        if (hooks.after_round)
            hooks.after_round(hooks.user, log.rounds);
        // The stop rule settles whether the search ends and why.
        const bool met = target && !(*target < now);
        if (cx.stop->round_ended(met, !p.time_limit && stale >= tuning::kPatience)) {
            log.stop_reason = cx.stop->reason();
            break;
        }
    }
    return global;
}

// The result's best and listed solutions from the pool.
template <class T> void fill_result(SearchResult &r, const ElitePool<T> &pool, const SearchParams &p) {
    r.best = to_found(pool.best());
    std::vector<T> energies;
    for (const auto &e : pool.items())
        energies.push_back(e.energy);
    for (size_t i : listed(energies, p))
        r.sols.push_back(to_found(pool.items()[i]));
}

} // namespace zolvo::core::easy
