// EasySolver on binary models of degree above two in 64-bit arithmetic:
// rounds of tabu walks (HuboTabuWalk), one walk per thread kept from round
// to round.  A walk starts at a random point; in later rounds it goes on
// where it stopped, or starts again at a random point or at the best point
// of the search with a perturbation, so the threads share their best.
#include <limits>
#include <memory>

#include "search/round_driver.hpp"
#include "search/tabu_hubo.hpp"

namespace zolvo::core::easy {

void search_hubo(const Context &cx, unsigned threads, const Start &first, const RoundHooks &hooks, SearchResult &r,
                 RoundLog &log) {
    const GenericForm<int64_t> f(*cx.mi);
    const TabuShape shape = hubo_shape(f);
    const uint32_t n = f.bin_count;
    const std::optional<int64_t> target = search_target<int64_t>(cx);
    // The walks end at the time limit themselves (the search's stop): a
    // round is not left to the driver, which looks at the clock between
    // rounds; the walk that meets the target ends the round's other walks.
    std::atomic<bool> met{false};
    const StopCheck stop = shape.stop_check(cx, target ? &met : nullptr);
    std::vector<std::unique_ptr<HuboTabuWalk>> walks(threads);
    TabuChunk proto{ElitePool<int64_t>(std::max<uint64_t>(1, cx.params->keep())), 0};
    auto random_point = [&](Rng &rng) {
        std::vector<uint8_t> x(n);
        random_bits(x, rng);
        return x;
    };
    auto chunk = [&](unsigned round, const Start *start, unsigned t, Rng &rng, const ElitePool<int64_t> &global,
                     const ElitePool<int64_t> &, TabuChunk &out) {
        const bool fresh = !walks[t];
        if (fresh)
            walks[t] = std::make_unique<HuboTabuWalk>(cx, f, shape);
        HuboTabuWalk &w = *walks[t];
        if (start && start->has_bits) {
            // A start point is walked from as it is by the first thread (by
            // every thread when the start asks so), perturbed by the others.
            std::vector<uint8_t> x = start->bits;
            if (t > 0 && !start->every_thread)
                perturb(x, rng);
            w.reset(x, rng);
        } else if (fresh || global.empty()) {
            w.reset(random_point(rng), rng);
        } else {
            const double u = rng.unit();
            if (u < tuning::kHuboRestartRandomShare) {
                w.reset(random_point(rng), rng);
            } else if (u < tuning::kHuboRestartRandomShare + tuning::kHuboRestartBestShare) {
                std::vector<uint8_t> x = global.best().bits;
                perturb(x, rng);
                w.reset(x, rng);
            }
            // otherwise the walk goes on from where it stopped
        }
        w.run(hubo_round_moves(shape, round), rng, target, stop, out);
    };
    ElitePool<int64_t> pool = run_rounds<int64_t>(cx, threads, target, proto, chunk, first, hooks, log);
    fill_result<int64_t>(r, pool, *cx.params);
}

} // namespace zolvo::core::easy
