// The tuning of EasySolver's local searches in one place: when a search
// without a time limit ends, how rounds start, how long the anneals and
// walks run, how hot and cold they anneal, how long a move stays tabu, when
// a walk phase has stalled, how hard a kick is, and how often the hot
// loops (the exhaustive solver's too) look at the stop.  The reasons for
// the values (and what was measured) are in the search section of
// core/README.md.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zolvo::core::easy::tuning {

// ---- rounds and starts

// The default stop (no time limit): this many rounds in a row without a
// better energy end the search.
inline constexpr unsigned kPatience = 5;

// A perturbed start flips 1 + n/50 + U[0, n/8] random variables (about 2%
// to 14% of them).
inline constexpr uint64_t kPerturbLeastPart = 50, kPerturbSpreadPart = 8;

// A later round's chunk of the anneal-based searches starts at a random
// point with this probability, otherwise from a perturbed copy of the
// search's best (one time in two) or the thread's own, each integer moved
// by a random step with probability 1/kRestartIntStepOneIn.
inline constexpr double kRestartRandomShare = 0.3, kRestartGlobalShare = 0.5;
inline constexpr uint64_t kRestartIntStepOneIn = 4;
// A later round of the higher-degree walk restarts at a random point with
// this probability, at a perturbed copy of the search's best with the
// next share, and otherwise goes on from where it stopped.
inline constexpr double kHuboRestartRandomShare = 0.25, kHuboRestartBestShare = 0.25;

// ---- stop checks

// Units of work (term visits, anneal trials) between two looks at the stop:
// about 2 * 10^4, a few tens of microseconds.
inline constexpr double kCheckWork = 2e4;
// At most this many moves (or anneal trials) between two looks, whatever a
// unit costs: the QUBO walk, the higher-degree walk (which also looks at the
// round's target flag), the generic walk, the generic anneal, the QUBO
// anneal (within a sweep; it also looks before every sweep).
inline constexpr uint64_t kQuboCheckMost = 1024;
inline constexpr uint64_t kHuboCheckMost = 256;
inline constexpr uint64_t kGenericCheckMost = 1024;
inline constexpr uint64_t kAnnealCheckMost = 1024;
inline constexpr uint64_t kQuboAnnealCheckMost = 256;
// The exhaustive enumerations: about 2 * 10^5 units of work between looks
// (a visited assignment costs the terms of its flipped variable), at most
// 2^16 assignments, 2^14 with native constraints, 256 table rows.
inline constexpr double kExhaustiveCheckWork = 2e5;
inline constexpr uint64_t kExhaustiveCheckMost = 0x10000;
inline constexpr uint64_t kExhaustiveConsCheckMost = 0x4000;
inline constexpr uint64_t kExhaustiveRowsCheckMost = 256;

// Steps between two looks at the stop for steps of `unit_cost` units of
// work each: a power of two (the loops test `step & (interval - 1)`), at most
// `most`, and 1 for steps dearer than half the work between looks.  The one
// rule of every hot loop's looks (SearchStop::check).
inline uint64_t check_interval(double unit_cost, uint64_t most, double work = kCheckWork) {
    uint64_t c = 1;
    while (c < most && double(c) * 2 * unit_cost <= work)
        c *= 2;
    return c;
}

// ---- the flip walks (QUBO and higher degree)

// A move costs this much beyond the deltas it updates (in units of one
// annealing trial).
inline constexpr double kMoveBaseCost = 6.0;
// Deltas sit in buckets when they are bounded by both (the bucket array stays
// small) and a move touches at most n/8 literals on average.
inline constexpr int64_t kBucketSpanMost = int64_t(1) << 18;
inline constexpr uint64_t kBucketSpanPerVar = 64, kBucketSpanExtra = 1024;
inline bool bucket_span_fits(int64_t delta_span, uint32_t n) {
    return delta_span <= kBucketSpanMost && uint64_t(delta_span) <= kBucketSpanPerVar * n + kBucketSpanExtra;
}
inline bool use_buckets(int64_t delta_span, uint32_t n, uint64_t updates) {
    return bucket_span_fits(delta_span, n) && updates <= uint64_t(n) * n / 8;
}

// A changed variable stays tabu base + U[0, rand) moves: 7 + nv/33 and
// 10 + nv/33, each at most nv/4 (nv: the variables a move can change).
struct Tenure {
    uint64_t base = 1, rand = 1;
};
inline Tenure tenure(uint32_t nv) {
    return {std::min<uint64_t>(7 + nv / 33, std::max<uint32_t>(1, nv / 4)),
            std::min<uint64_t>(10 + nv / 33, std::max<uint32_t>(1, nv / 4))};
}

// Moves without a better point that end a phase of a flip walk.
inline uint64_t flip_stall(uint32_t n) { return std::max<uint64_t>(500, uint64_t(5) * n / 2); }

// Every this many stalled phases in a row a walk goes back to its best
// point before its kick.
inline constexpr uint64_t kBackToBestEvery = 4;

// Flips of a kick: from `base`, two more when the phase ended where the one
// before did, growing by base/4 with every stalled phase (in cycles of 16),
// never beyond `most`.
struct KickSize {
    uint32_t base = 2, most = 3;
    uint64_t flips(bool same_as_last, uint64_t stale_phases) const {
        const uint64_t k = base + (same_as_last ? 2 : 0) + (stale_phases % 16) * base / 4;
        return std::min<uint64_t>(k, most);
    }
};
// QUBO: n/100 flips, up to n/8.
inline KickSize qubo_kicks(uint32_t n) {
    const uint32_t base = std::max<uint32_t>(2, n / 100);
    return {base, std::max<uint32_t>(base + 1, n / 8)};
}
// Higher degree: much larger kicks; on the dense landscapes of higher-order
// models (low-autocorrelation sequences) a kick of about n/6 flips found the
// best energies far more often than n/100 or n/4.
inline KickSize hubo_kicks(uint32_t n) {
    const uint32_t base = std::max<uint32_t>(2, std::min<uint32_t>(n / 6, 8 + n / 100));
    return {base, std::max<uint32_t>(base + 1, std::min<uint32_t>(n / 3, 2 * base + 1))};
}

// The QUBO polish after an anneal: at least this many moves, otherwise this
// share of the anneal's work.
inline constexpr uint64_t kPolishMoves = 10000;
inline constexpr double kPolishParts = 12.0; // the polish gets 1/12 of the anneal's work

// The higher-degree walk: its first round about 2 * 10^5 units of work (at
// least 1000 moves), each later one twice the one before, up to 2^5 times.
inline constexpr double kHuboFirstWork = 2e5, kHuboFirstMoves = 1000;
inline constexpr unsigned kHuboDoublings = 5;

// ---- the anneals' temperatures

// Both anneals set their temperatures from the sizes of sampled move deltas
// (DeltaSizes below): the hot end the mean size over a divisor, the cold end
// the smallest non-zero size over a divisor.  The QUBO anneal: half the mean
// (a typical uphill move is taken about one time in seven; hotter starts only
// spend sweeps on disorder), at least 4 times the cold end, and a quarter of
// the smallest (such a move is taken with probability 1/55: the walk is all
// but frozen).  The general anneal, whose moves include integer steps: the
// mean, and a twentieth of the smallest (at least 1e-12); without a non-zero
// sample, 1 and 0.05.
inline constexpr double kQuboHotDivisor = 2.0, kQuboHotOverCold = 4.0, kQuboColdDivisor = 4.0;
inline constexpr double kGenericHotDivisor = 1.0, kGenericColdDivisor = 20.0, kGenericColdLeast = 1e-12;
inline constexpr double kGenericHotUnsampled = 1.0, kGenericColdUnsampled = 0.05;

// The sizes of sampled move deltas (zeros are left out).
struct DeltaSizes {
    double sum = 0, smallest = 0;
    uint64_t count = 0;
    void add(double size) {
        if (size > 0) {
            sum += size;
            smallest = count == 0 ? size : std::min(smallest, size);
            ++count;
        }
    }
    double mean() const { return sum / static_cast<double>(count); }
};

// ---- the QUBO anneal

// An anneal stays below about 4 * 10^8 units of work (20 to 10^4 sweeps),
// the first round's below about 5 * 10^7 (10 to 1000 sweeps).
inline constexpr double kAnnealLongestWork = 4e8, kAnnealLongestMin = 20, kAnnealLongestMax = 10000;
inline constexpr double kAnnealFirstWork = 5e7;
inline constexpr uint64_t kAnnealFirstMin = 10, kAnnealFirstMax = 1000;

// ---- the general anneal and the generic walk

// Under a time limit a general anneal's cooling keeps up with this share of
// the time left when its chunk began (the rest is the descent's and the
// walk's); an integer's random move is a uniform jump one time in
// kIntJumpOneIn, otherwise a step of one.
inline constexpr double kAnnealTimeShare = 0.9;
inline constexpr uint64_t kIntJumpOneIn = 8;

// Moves of a general anneal: 100 per variable, at least 10^5.
inline uint64_t anneal_moves(uint32_t nv) { return std::max<uint64_t>(100000, uint64_t(100) * nv); }

// Moves without a better point that end a phase of the generic walk.
inline uint64_t generic_stall(uint32_t nv) { return std::max<uint64_t>(200, uint64_t(2) * nv); }

// Moves of a generic kick: 2 + nv/50, up to nv/10.
inline KickSize generic_kicks(uint32_t nv) {
    const uint32_t base = 2 + nv / 50;
    return {base, std::max<uint32_t>(base + 1, nv / 10)};
}

// The generic walk of round r: 20 moves per variable, doubling each round
// up to 2^4 times, but not beyond about 5 * 10^7 units of work (term visits
// and repricings), and at least 1000 moves.
inline constexpr uint64_t kWalkMoves = 1000, kWalkMovesPerVar = 20;
inline constexpr unsigned kWalkDoublings = 4;
inline constexpr double kWalkWork = 5e7;

// A constraint of more members than this is wide: the generic walk keeps
// its share of its members' changes per group of members instead of
// repricing every member when its body changes.
inline constexpr uint32_t kWideMembers = 48;
// An uphill move of the generic walk weighs pairs of a wide constraint's
// members (one of each of two groups of opposite steps) when the
// constraint has at most this many such pairs of groups.
inline constexpr double kPairsMost = 16384;

} // namespace zolvo::core::easy::tuning
