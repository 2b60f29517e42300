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
    buckets = gain_span <= (int64_t(1) << 18) && uint64_t(gain_span) <= uint64_t(64) * n + 1024 &&
              nnz <= uint64_t(n) * n / 8;
    moves = 10000;
    // A move updates the gains of its neighbours, plus a fixed cost, plus
    // the scan of all gains when they are not in buckets.
    move_cost = 6.0 + double(nnz) / n + (buckets ? 0.0 : n / 8.0);
    tenure_base = std::min<uint64_t>(7 + n / 33, std::max<uint32_t>(1, n / 4));
    tenure_rand = std::min<uint64_t>(10 + n / 33, std::max<uint32_t>(1, n / 4));
    stall = std::max<uint64_t>(500, uint64_t(5) * n / 2);
    kick_base = std::max<uint32_t>(2, n / 100);
    kick_max = std::max<uint32_t>(kick_base + 1, n / 8);
    // The stop flag is read about every 2 * 10^4 units of work: on a dense
    // model 1024 moves would take milliseconds.
    check = 1;
    while (check < 1024 && double(check) * 2 * move_cost <= 2e4)
        check *= 2;
}

} // namespace zolvo::core::easy
