#include "search/tabu_walk.hpp"

namespace zolvo::core::easy {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZOLVO_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZOLVO_CLONES
#endif

ZOLVO_CLONES int64_t min_of(const int64_t *__restrict a, uint32_t n) {
    int64_t m = std::numeric_limits<int64_t>::max();
    for (uint32_t i = 0; i < n; ++i)
        m = a[i] < m ? a[i] : m;
    return m;
}

TabuShape::TabuShape(const QuboForm<int64_t> &q) {
    const uint32_t n = q.n;
    for (uint32_t i = 0; i < n; ++i) {
        int64_t s = q.h[i] < 0 ? -q.h[i] : q.h[i];
        for (uint32_t k = q.adj_off[i]; k < q.adj_off[i + 1]; ++k)
            s += q.adj_w[k] < 0 ? -q.adj_w[k] : q.adj_w[k];
        gain_span = std::max(gain_span, s);
    }
    // Buckets pay off when a move touches few neighbours and the gains
    // take few values; a dense model is scanned anyway.
    const uint64_t nnz = q.adj_var.size();
    buckets = tuning::use_buckets(gain_span, n, nnz);
    moves = tuning::kPolishMoves;
    // A move updates the gains of its neighbours, plus a fixed cost, plus
    // the scan of all gains when they are not in buckets.
    move_cost = tuning::kMoveBaseCost + double(nnz) / n + (buckets ? 0.0 : n / 8.0);
    const tuning::Tenure t = tuning::tenure(n);
    tenure_base = t.base;
    tenure_rand = t.rand;
    stall = tuning::flip_stall(n);
    const tuning::KickSize k = tuning::qubo_kicks(n);
    kick_base = k.base;
    kick_max = k.most;
    // On a dense model 1024 moves would take milliseconds.
    check = tuning::check_interval(move_cost, tuning::kQuboCheckMost);
}

} // namespace zolvo::core::easy
