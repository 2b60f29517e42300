// The tabu walk of EasySolver on binary models of any degree in 64-bit
// arithmetic: 1-flip moves whose deltas (energy change of flipping each
// variable) are kept incrementally through the terms that hold a flipped
// variable, aspiration, and kicks when a phase stagnates, as in the QUBO walk.
//
// A term t with coefficient c and z_t false literals adds to the delta of
// each of its variables: -c when z_t = 0 (a flip makes the product 0), +c to
// the one variable whose literal is false when z_t = 1, nothing otherwise.
// A flip moves z_t by one, so only terms crossing z_t <= 2 touch the deltas of
// their other variables.
//
// Cost: a move costs the terms of its variable, times their degree for those
// with at most one false literal, plus O(n) for the scan of the deltas, or
// O(1) with buckets; memory O(n + term literals).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "search/round_driver.hpp"
#include "search/tabu_engine.hpp"

namespace zolvo::core::easy {

// The shape of a higher-degree model's walks.
TabuShape hubo_shape(const GenericForm<int64_t> &f);
// Moves of one walk in round r: growing from a short first round, so the
// rounds without a time limit end soon on easy models.
uint64_t hubo_round_moves(const TabuShape &sh, unsigned round);

// One thread's tabu walk on a binary model of any degree (no integer
// variables, no native constraints).
class HuboTabuWalk : public FlipTabu<HuboTabuWalk> {
public:
    HuboTabuWalk(const Context &cx, const GenericForm<int64_t> &f, const TabuShape &sh)
        : FlipTabu(cx, f.bin_count, sh), form_(f) {}

private:
    friend class FlipTabu<HuboTabuWalk>;
    static constexpr bool kCoinOnScan = false;
    static constexpr bool kKickFreesTabu = false;

    int64_t load_deltas();
    void flip_neighbours(uint32_t i);
    uint64_t evaluated(uint64_t taken) const { return taken * static_cast<uint64_t>(sh_.move_cost); }
    bool lit_true(uint32_t lit) const { return (point_[lit & ~kNegBit] ^ ((lit & kNegBit) ? 1u : 0u)) != 0; }

    const GenericForm<int64_t> &form_;
    // Per term: its false literals, and the XOR of their variables, which
    // names the false one when one is left (or the other one of two)
    // without a scan of the term.
    struct TermState {
        uint32_t zeros = 0;
        uint32_t false_xor = 0;
    };
    std::vector<TermState> terms_;
};

// EasySolver's search of a binary model of any degree without native
// constraints in 64-bit arithmetic (tabu_hubo_search.cpp).
void search_hubo(const Context &cx, unsigned threads, const Start &first, const RoundHooks &hooks, SearchResult &r,
                 RoundLog &log);

} // namespace zolvo::core::easy
