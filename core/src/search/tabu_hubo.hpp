// The tabu walk of EasySolver on binary models of any degree in 64-bit
// arithmetic: 1-flip moves whose gains (energy change of flipping each
// variable) are kept incrementally through the terms that hold a flipped
// variable, aspiration, and kicks when a phase stagnates, as in the QUBO walk.
//
// A term t with coefficient c and z_t false literals adds to the gain of
// each of its variables: -c when z_t = 0 (a flip makes the product 0), +c to
// the one variable whose literal is false when z_t = 1, nothing otherwise.
// A flip moves z_t by one, so only terms crossing z_t <= 2 touch the gains of
// their other variables.
//
// Cost: a move costs the terms of its variable, times their degree for those
// with at most one false literal, plus O(n) for the scan of the gains, or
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
// variables, no native constraints): the phases and kicks of TabuWalk.
class HuboTabuWalk {
public:
    HuboTabuWalk(const Context &cx, const GenericForm<int64_t> &f, const TabuShape &sh);

    // Starts the walk at x (which becomes its best).
    void reset(const std::vector<uint8_t> &x, Rng &rng);
    // `moves` tabu moves, fewer when the target is met or `stop` says so.
    void run(uint64_t moves, Rng &rng, const std::optional<int64_t> &target, const WalkStop &stop,
             TabuChunk &out);

    // For the tests: the walk's energy and kept gains, the point, a flip.
    int64_t energy() const { return e_; }
    const std::vector<int64_t> &gains() const { return gain_; }
    const std::vector<uint8_t> &point() const { return x_; }
    void flip_for_test(uint32_t i) { flip(i); }
    int64_t best_energy() const { return best_e_; }

private:

    void load(Rng &rng);
    void begin_phase() {
        phase_best_ = e_;
        phase_hash_ = hash_;
        since_ = 0;
    }
    bool lit_true(uint32_t lit) const { return (x_[lit & ~kNegBit] ^ ((lit & kNegBit) ? 1u : 0u)) != 0; }
    void add_gain(uint32_t j, int64_t d);
    void untabu(uint32_t v);
    bool coin();
    void flip(uint32_t i);
    void kick(Rng &rng);
    uint32_t pick(Rng &rng);

    const Context &cx_;
    const GenericForm<int64_t> &f_;
    const TabuShape &sh_;
    uint32_t n_;
    MoveOrder order_, tabu_order_;
    std::vector<uint8_t> x_;
    std::vector<int64_t> gain_;
    // Per term: its false literals, and the XOR of their variables, which
    // names the false one when one is left (or the other one of two)
    // without a scan of the term.
    struct TermState {
        uint32_t zeros = 0;
        uint32_t false_xor = 0;
    };
    std::vector<TermState> terms_;
    int64_t e_ = 0;
    uint64_t hash_ = 0;
    uint64_t it_ = 0, ring_ = 1;
    std::vector<uint64_t> tabu_until_;
    std::vector<std::vector<uint32_t>> expiring_;
    std::vector<uint32_t> tabu_list_, tabu_pos_;
    int64_t best_e_ = 0;
    std::vector<uint8_t> best_x_;
    uint64_t best_hash_ = 0;
    double best_t_ = 0;
    int64_t phase_best_ = 0;
    uint64_t phase_hash_ = 0, last_phase_hash_ = 0, since_ = 0, stale_phases_ = 0;
    Rng *rng_ = nullptr;
    uint64_t bits_ = 0;
    unsigned nbits_ = 0;
};

// EasySolver's search of a binary model of any degree without native
// constraints in 64-bit arithmetic (tabu_hubo_search.cpp).
void search_hubo(const Context &cx, unsigned threads, const Start &first, const RoundHooks &hooks, SearchResult &r,
                 RoundLog &log);

} // namespace zolvo::core::easy
