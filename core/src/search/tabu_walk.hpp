// The tabu walk of EasySolver on QUBO models in 64-bit arithmetic: the flip
// walk of tabu_engine.hpp over deltas kept from the QUBO's adjacency (in
// buckets, or in a scanned array on dense models).
//
// Cost: a move costs the degree of its variable (delta updates of the
// neighbours) plus O(1) with buckets or O(n) without; memory O(n + nnz).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "search/tabu_engine.hpp"

namespace zolvo::core::easy {

// The shape of a QUBO's walks (tabu_walk.cpp).
TabuShape qubo_shape(const QuboForm<int64_t> &q);

// One thread's tabu walk on a QUBO.
class TabuWalk : public FlipTabu<TabuWalk> {
public:
    TabuWalk(const Context &cx, const QuboForm<int64_t> &q, const TabuShape &sh)
        : FlipTabu(cx, q.var_count, sh), qubo_(q) {}

    using FlipTabu::run;
    // `moves` tabu moves (fewer when the target is met or the search stopped).
    void run(uint64_t moves, Rng &rng, const std::optional<int64_t> &target, TabuChunk &out) {
        run(moves, rng, target, sh_.stop_check(cx_), out);
    }

private:
    friend class FlipTabu<TabuWalk>;
    static constexpr bool kCoinOnScan = true;
    static constexpr bool kKickFreesTabu = false;

    int64_t load_deltas() {
        // The fields sit in delta_ first: the energy is read from them.
        for (uint32_t i = 0; i < var_count_; ++i)
            delta_[i] = qubo_.field(point_.data(), i);
        const int64_t e = energy_from_fields(qubo_, point_.data(), delta_.data());
        for (uint32_t i = 0; i < var_count_; ++i)
            if (point_[i])
                delta_[i] = -delta_[i];
        return e;
    }
    void flip_neighbours(uint32_t i) {
        const int64_t s = point_[i] ? -1 : 1; // change of x_i
        for (uint32_t k = qubo_.adj_off[i]; k < qubo_.adj_off[i + 1]; ++k) {
            const uint32_t j = qubo_.adj_var[k];
            const int64_t d = point_[j] ? -s * qubo_.adj_w[k] : s * qubo_.adj_w[k];
            if (d != 0)
                add_delta(j, d);
        }
    }
    uint64_t evaluated(uint64_t taken) const { return taken * var_count_; }

    const QuboForm<int64_t> &qubo_;
};

} // namespace zolvo::core::easy
