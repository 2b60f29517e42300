// The annealer of EasySolver on QUBO models in 64-bit arithmetic:
// simulated annealing over single flips in sweeps, with kept local fields
// and integer energy deltas.
//
// Cost: a sweep costs n trials plus the degree of every flipped variable;
// memory O(n).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "search/local_search.hpp"
#include "search/search_tuning.hpp"

namespace zolvo::core::easy {

// An uphill move of d is taken at temperature T with probability exp(-d/T),
// that is when d < T * E for an exponentially distributed E; E is drawn from
// a table of its quantiles, which costs one multiplication per trial.
struct ExpQuantiles {
    static constexpr unsigned kBits = 12;
    float quantile[1u << kBits];
    ExpQuantiles() {
        for (unsigned k = 0; k < (1u << kBits); ++k)
            quantile[k] = static_cast<float>(-std::log((k + 0.5) / double(1u << kBits)));
    }
    float draw(uint64_t r) const { return quantile[r >> (64 - kBits)]; }
    float largest() const { return quantile[0]; }
};

const ExpQuantiles &exp_quantiles();

// Temperatures and lengths of the anneals of one QUBO.
struct AnnealShape {
    double t_hot = 1;      // start of every anneal
    double t_cold = 1;     // end of every anneal
    uint64_t first = 0;    // sweeps of the first round's anneals
    uint64_t longest = 0;  // sweeps of the longest anneal
    bool flat = false;     // every point has the same energy
    double trial_cost = 1; // work of one trial, in units of one trial without a flip

    // The anneals' stop check: before every sweep and every so many trials.
    StopCheck stop_check(const Context &cx) const { return cx.check(trial_cost, tuning::kQuboAnnealCheckMost); }

    explicit AnnealShape(const QuboForm<int64_t> &q);
    // Sweeps of a fresh anneal in round r: doubling from `first` to `longest`.
    uint64_t sweeps(unsigned round) const {
        uint64_t s = first;
        for (unsigned r = 0; r < round && s < longest; ++r)
            s *= 2;
        return std::min(s, longest);
    }
};

// Simulated annealing over single flips of a QUBO: sweeps over the variables
// in order, each trial reading the kept local field of its variable.
class QuboAnneal {
public:
    explicit QuboAnneal(const QuboForm<int64_t> &q) : qubo_(q), field_(q.var_count) {}

    // Anneals from x for `sweeps` sweeps from t_hot to t_cold, the inverse
    // temperature growing linearly (more of the sweeps are spent cool than
    // with a geometric cooling, which found the best energies less often);
    // the lowest point seen at the end of a sweep in the second half is kept
    // as best_x()/best_energy().
    // `stop` is looked at before every sweep and within sweeps at its
    // interval (one sweep of a dense model of 10^3 variables touches 10^6
    // weights).
    void run(const std::vector<uint8_t> &x0, uint64_t sweeps, double t_hot, double t_cold, Rng &rng,
             const StopCheck &stop = StopCheck()) {
        load(x0);
        best_energy_ = energy_;
        best_point_ = point_;
        const ExpQuantiles &eq = exp_quantiles();
        const double beta_hot = 1.0 / t_hot;
        const double beta_step = sweeps > 1 ? (1.0 / t_cold - beta_hot) / double(sweeps - 1) : 0.0;
        const uint32_t n = qubo_.var_count;
        uint32_t chance[kSmall]; // exp(-d/T) in units of 2^-32 for the small deltas
        for (uint64_t s = 0; s < sweeps; ++s) {
            if (stop.now())
                break;
            const double temp = 1.0 / (beta_hot + beta_step * double(s));
            const double reach = temp * eq.largest(); // no uphill move beyond this is ever taken
            const double step = std::exp(-1.0 / temp);
            double p = 4294967295.0; // exp(-d/T) * (2^32 - 1), d = 0, 1, ...
            for (int64_t d = 0; d < kSmall; ++d, p *= step)
                chance[d] = static_cast<uint32_t>(p);
            for (uint32_t i = 0; i < n; ++i) {
                if (stop.at(i + 1))
                    break;
                const int64_t d = point_[i] ? -field_[i] : field_[i];
                if (d <= 0)
                    flip(i, d);
                else if (d < kSmall ? static_cast<uint32_t>(rng.next()) < chance[d]
                                    : double(d) < reach && double(d) < temp * eq.draw(rng.next()))
                    flip(i, d);
            }
            if (energy_ < best_energy_ && 2 * s >= sweeps) {
                best_energy_ = energy_;
                best_point_ = point_;
            }
        }
        if (energy_ < best_energy_) {
            best_energy_ = energy_;
            best_point_ = point_;
        }
    }
    const std::vector<uint8_t> &best_x() const { return best_point_; }
    int64_t best_energy() const { return best_energy_; }

private:
    static constexpr int64_t kSmall = 64; // deltas below this look up a table made per sweep

    void load(const std::vector<uint8_t> &x0) {
        point_ = x0;
        for (uint32_t i = 0; i < qubo_.var_count; ++i)
            field_[i] = qubo_.field(point_.data(), i);
        energy_ = energy_from_fields(qubo_, point_.data(), field_.data());
    }
    void flip(uint32_t i, int64_t d) {
        const int64_t s = point_[i] ? -1 : 1;
        point_[i] ^= 1;
        energy_ += d;
        for (uint32_t k = qubo_.adj_off[i]; k < qubo_.adj_off[i + 1]; ++k)
            field_[qubo_.adj_var[k]] += s * qubo_.adj_w[k];
    }

    const QuboForm<int64_t> &qubo_;
    std::vector<int64_t> field_; // h_i + sum_j J_ij x_j
    std::vector<uint8_t> point_, best_point_;
    int64_t energy_ = 0, best_energy_ = 0;
};

} // namespace zolvo::core::easy
