#include "search/tabu_hubo.hpp"

#include <algorithm>
#include <cstdlib>

namespace zolvo::core::easy {

TabuShape hubo_shape(const GenericForm<int64_t> &f) {
    const uint32_t n = f.bin_count;
    uint64_t lits_visited = 0;
    int64_t span = 0;
    for (uint32_t i = 0; i < n; ++i) {
        int64_t s = 0;
        for (uint32_t k = f.binc_off[i]; k < f.binc_off[i + 1]; ++k) {
            const uint32_t t = f.binc[k] >> 1;
            s += std::llabs(f.coef[t]);
            lits_visited += f.lit_off[t + 1] - f.lit_off[t];
        }
        span = std::max(span, s);
    }
    return TabuShape(n, span, lits_visited, tuning::hubo_kicks(n), tuning::kHuboCheckMost);
}

uint64_t hubo_round_moves(const TabuShape &sh, unsigned round) {
    // The first round does about 2 * 10^5 units of work per thread (about a
    // millisecond), each later one twice the one before, up to 2^5 times:
    // a walk that meets the target ends its round only when the other
    // threads end theirs, so rounds stay short.
    const double first = std::max(tuning::kHuboFirstMoves, tuning::kHuboFirstWork / std::max(1.0, sh.move_cost));
    return static_cast<uint64_t>(first) << std::min(round, tuning::kHuboDoublings);
}

// Energy, false-literal counts and deltas of point_.
int64_t HuboTabuWalk::load_deltas() {
    const size_t nt = form_.coef.size();
    terms_.assign(nt, TermState{});
    std::fill(delta_.begin(), delta_.end(), 0);
    int64_t e = form_.constant;
    for (size_t t = 0; t < nt; ++t) {
        TermState &ts = terms_[t];
        for (uint32_t k = form_.lit_off[t]; k < form_.lit_off[t + 1]; ++k)
            if (!lit_true(form_.lits[k])) {
                ++ts.zeros;
                ts.false_xor ^= form_.lits[k] & ~kNegBit;
            }
        const int64_t c = form_.coef[t];
        if (ts.zeros == 0) {
            e += c;
            for (uint32_t k = form_.lit_off[t]; k < form_.lit_off[t + 1]; ++k)
                delta_[form_.lits[k] & ~kNegBit] -= c;
        } else if (ts.zeros == 1) {
            delta_[ts.false_xor] += c;
        }
    }
    return e;
}

void HuboTabuWalk::flip_neighbours(uint32_t i) {
    for (uint32_t k = form_.binc_off[i]; k < form_.binc_off[i + 1]; ++k) {
        const uint32_t t = form_.binc[k] >> 1;
        const bool was_true = (point_[i] ^ (form_.binc[k] & 1)) != 0;
        TermState &ts = terms_[t];
        const uint32_t z = ts.zeros;
        const int64_t c = form_.coef[t];
        if (was_true) { // z -> z + 1
            if (z == 0) {
                // every other variable's -c goes away
                for (uint32_t q = form_.lit_off[t]; q < form_.lit_off[t + 1]; ++q)
                    if ((form_.lits[q] & ~kNegBit) != i)
                        add_delta(form_.lits[q] & ~kNegBit, c);
            } else if (z == 1) {
                add_delta(ts.false_xor, -c); // the one false literal's variable
            }
            ts.zeros = z + 1;
        } else { // z -> z - 1
            if (z == 1) {
                for (uint32_t q = form_.lit_off[t]; q < form_.lit_off[t + 1]; ++q)
                    if ((form_.lits[q] & ~kNegBit) != i)
                        add_delta(form_.lits[q] & ~kNegBit, -c);
            } else if (z == 2) {
                add_delta(ts.false_xor ^ i, c); // the false literal besides i's
            }
            ts.zeros = z - 1;
        }
        ts.false_xor ^= i;
    }
}

} // namespace zolvo::core::easy
