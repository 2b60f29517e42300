#include "search/tabu_walk.hpp"

#include <algorithm>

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

TabuShape::TabuShape(uint32_t n, int64_t span, uint64_t updates, tuning::KickSize kick_size, uint64_t most)
    : delta_span(span), tenure(tuning::tenure(n)), stall(tuning::flip_stall(n)), kicks(kick_size), check_most(most) {
    // Buckets pay off when a move touches few neighbours and the deltas
    // take few values; a dense model is scanned anyway.
    buckets = tuning::use_buckets(delta_span, n, updates);
    // A move updates the deltas of its neighbours, plus a fixed cost, plus
    // the scan of all deltas when they are not in buckets.
    const double per_move = n ? double(updates) / n : 0.0;
    move_cost = tuning::kMoveBaseCost + per_move + (buckets ? 0.0 : n / 8.0);
}

TabuShape qubo_shape(const QuboForm<int64_t> &q) {
    const uint32_t n = q.var_count;
    int64_t span = 0;
    for (uint32_t i = 0; i < n; ++i) {
        int64_t s = q.linear[i] < 0 ? -q.linear[i] : q.linear[i];
        for (uint32_t k = q.adj_off[i]; k < q.adj_off[i + 1]; ++k)
            s += q.adj_w[k] < 0 ? -q.adj_w[k] : q.adj_w[k];
        span = std::max(span, s);
    }
    // On a dense model 1024 moves would take milliseconds.
    return TabuShape(n, span, q.adj_var.size(), tuning::qubo_kicks(n), tuning::kQuboCheckMost);
}

} // namespace zolvo::core::easy
