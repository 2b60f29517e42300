// The annealer of EasySolver on every model the QUBO path does not take
// (higher degree, integer variables, native constraints, wide arithmetic):
// simulated annealing over binary flips and integer steps with incremental
// deltas (GenericState), finished by a descent to a local minimum.
//
// Cost: a move costs the terms its variable appears in; memory O(model).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "search/local_search.hpp"
#include "search/search_tuning.hpp"

namespace zolvo::core::easy {

template <class T> struct SaChunk {
    ElitePool<T> pool;
    uint64_t evaluated = 0;
    explicit SaChunk(size_t cap) : pool(cap) {}
};

template <class T> int64_t as_i64(const T &v) {
    if constexpr (std::is_same_v<T, big_t>)
        return v.template convert_to<int64_t>();
    else
        return static_cast<int64_t>(v);
}

// A uniform value in [0, n) for n above 2^62 (a range no 64-bit draw
// covers): enough random words for the width of n and 64 bits beyond it,
// taken modulo n.
template <class T> T wide_below(const T &n, Rng &rng) {
    if constexpr (std::is_same_v<T, big_t>) {
        big_t r = 0;
        for (unsigned bits = 0; bits < boost::multiprecision::msb(n) + 65; bits += 64)
            r = (r << 64) | big_t(rng.next());
        return r % n;
    } else {
        using U = std::make_unsigned_t<T>;
        U r = 0;
        for (unsigned k = 0; k < sizeof(U) / sizeof(uint64_t); ++k)
            r = static_cast<U>(r << 63 << 1) | U(rng.next());
        return static_cast<T>(r % static_cast<U>(n));
    }
}

// A uniform value of integer variable j.  The search arithmetic holds the
// span of every range (see compile_model), so nothing here wraps.
template <class T> T random_int(const GenericForm<T> &f, uint32_t j, Rng &rng) {
    const T span = f.int_hi[j] - f.int_lo[j];
    if (T(int64_t(1) << 62) < span)
        return f.int_lo[j] + wide_below<T>(T(span + T(1)), rng);
    return f.int_lo[j] + T(static_cast<int64_t>(rng.below(static_cast<uint64_t>(as_i64(span)) + 1)));
}

// A new value for integer variable j: mostly a step of one, sometimes a jump.
template <class T> T int_step(const GenericForm<T> &f, uint32_t j, const T &cur, Rng &rng) {
    if (f.int_lo[j] == f.int_hi[j])
        return cur;
    if (rng.below(tuning::kIntJumpOneIn) == 0) {
        const T v = random_int(f, j, rng);
        if (!(v == cur))
            return v;
    }
    const bool up = rng.below(2) == 0;
    if (up && cur < f.int_hi[j])
        return cur + T(1);
    if (!up && f.int_lo[j] < cur)
        return cur - T(1);
    return cur < f.int_hi[j] ? T(cur + T(1)) : T(cur - T(1));
}

// Integer variable j after a run of improving steps of one in direction
// dir (+1 or -1): steps of 2, 4, 8, ... while they lower the energy, then
// halving steps down to one, so a long slope costs the logarithm of its
// length instead of its length.
template <class T> void gallop(GenericState<T> &st, const GenericForm<T> &f, uint32_t j, int dir,
                               uint64_t &evaluated) {
    // The room left towards the bound, so no value is formed outside the range.
    auto room = [&] { return dir > 0 ? T(f.int_hi[j] - st.iv[j]) : T(st.iv[j] - f.int_lo[j]); };
    auto try_step = [&](const T &step) {
        const T cur = st.iv[j];
        if (room() < step)
            return false;
        const T v = dir > 0 ? T(cur + step) : T(cur - step);
        const T d = st.int_delta(j, v);
        ++evaluated;
        if (!(d < T(0)))
            return false;
        st.apply_int(j, v, d);
        return true;
    };
    T step = 2;
    unsigned doublings = 0;
    // A step not below the room left cannot be doubled into it (nor
    // overflow the arithmetic, which holds the range's span).
    while (try_step(step) && step < room()) {
        step *= 2;
        ++doublings;
    }
    for (; doublings > 0; --doublings) {
        step /= 2;
        try_step(step);
    }
}

// Greedy descent to a local minimum; a raised stop flag ends it where it is
// (one pass over a large model costs as much as thousands of anneal moves),
// and so do passes that have priced `most` moves: a pass may fix only a few
// variables (a range over every variable, left far off by a hot anneal,
// takes a pass per few members swapped: passes grow with the model), and
// the walk after it takes such moves in O(log n) each.
// An integer variable that has stepped the same way in kGallopAfter passes
// in a row gallops (the passes would otherwise grow with its range's width).
inline constexpr unsigned kGallopAfter = 32;
template <class T>
void descend(const Context &cx, GenericState<T> &st, const GenericForm<T> &f, uint64_t most, uint64_t &evaluated) {
    bool improved = true;
    std::vector<int> run(f.int_count, 0); // steps of one in a row, signed by direction
    const uint64_t first = evaluated;
    while (improved && !cx.stopped() && evaluated - first < most) {
        improved = false;
        for (uint32_t i = 0; i < f.bin_count; ++i) {
            if (cx.stopped())
                return;
            const T d = st.flip_delta(i);
            ++evaluated;
            if (d < T(0)) {
                st.apply_flip(i, d);
                improved = true;
            }
        }
        for (uint32_t j = 0; j < f.int_count; ++j) {
            if (cx.stopped())
                return;
            int moved = 0;
            for (int dir = 0; dir < 2; ++dir) {
                const T cur = st.iv[j];
                if (dir == 0 ? !(cur < f.int_hi[j]) : !(f.int_lo[j] < cur))
                    continue;
                const T v = dir == 0 ? T(cur + T(1)) : T(cur - T(1));
                const T d = st.int_delta(j, v);
                ++evaluated;
                if (d < T(0)) {
                    st.apply_int(j, v, d);
                    improved = true;
                    moved += dir == 0 ? 1 : -1;
                }
            }
            run[j] = moved == 0 ? 0 : (moved > 0) == (run[j] > 0) ? run[j] + moved : moved;
            if (run[j] >= int(kGallopAfter) || run[j] <= -int(kGallopAfter)) {
                gallop(st, f, j, run[j] > 0 ? 1 : -1, evaluated);
                run[j] = 0;
            }
        }
    }
}

// The anneal of one chunk: from x0/i0 for max(10^5, 100 per variable)
// moves, the temperature falling geometrically from t_hot to t_cold, then a
// descent from the best point seen (of at most as many move pricings).  Under a time limit the schedule also follows
// the clock: it is at least as far along as the share of the chunk's time
// spent (nine tenths of what is left at its start, the rest for the
// descent), so a round that cannot end within the limit still cools down
// instead of being cut off hot.  `polish(state)` then goes on from the
// descent's local minimum unless the search was stopped or met its target.
template <class T, class Polish>
void sa_chunk(const Context &cx, const GenericForm<T> &f, const std::vector<uint8_t> &x0, const std::vector<T> &i0,
              Rng &rng, const std::optional<T> &target, SaChunk<T> &out, const Polish &polish) {
    const Zobrist &zob = *cx.zob;
    GenericState<T> st(f);
    st.set_all(x0, i0);
    const uint32_t nv = f.bin_count + f.int_count;
    auto hash_of = [&](const GenericState<T> &s) { return hash_ints(zob.hash(s.bits), s.iv); };
    auto record = [&](GenericState<T> &s) {
        out.pool.offer(s.energy, hash_of(s), s.bits, s.iv, seconds_since(cx.t0));
        report_point<T>(cx, s.energy, s.bits, s.iv);
    };
    if (nv == 0) {
        record(st);
        return;
    }
    // Temperatures from the sizes of random move deltas.
    tuning::DeltaSizes sizes;
    for (int s = 0; s < 64; ++s) {
        const uint32_t v = static_cast<uint32_t>(rng.below(nv));
        T d = v < f.bin_count ? st.flip_delta(v) : st.int_delta(v - f.bin_count, int_step(f, v - f.bin_count, st.iv[v - f.bin_count], rng));
        sizes.add(std::fabs(to_double(d)));
    }
    out.evaluated += 64;
    const bool sampled = sizes.count > 0;
    const double t_hot = sampled ? sizes.mean() / tuning::kGenericHotDivisor : tuning::kGenericHotUnsampled;
    const double t_cold = sampled ? std::max(sizes.smallest / tuning::kGenericColdDivisor, tuning::kGenericColdLeast)
                                  : tuning::kGenericColdUnsampled;
    const uint64_t moves = tuning::anneal_moves(nv);
    const double ratio = std::pow(t_cold / t_hot, 1.0 / static_cast<double>(moves));
    double temp = t_hot;
    T best = st.energy;
    std::vector<uint8_t> best_x = st.bits;
    std::vector<T> best_i = st.iv;
    bool stop = false;
    const bool many = cx.params->keep() > 1;
    // The stop and the clock are read after a fixed amount of work, so a
    // model whose moves touch many terms still ends soon.
    const double move_cost = 1.0 + double(f.binc.size() + f.iinc.size()) / nv;
    const StopCheck check = cx.check(move_cost, tuning::kAnnealCheckMost);
    const double start_s = seconds_since(cx.t0);
    const double budget = cx.params->time_limit ? tuning::kAnnealTimeShare * (*cx.params->time_limit - start_s) : 0.0;
    bool halted = false;
    uint64_t mv = 0;
    for (; mv < moves && !stop; ++mv, temp *= ratio) {
        if (check.due(mv)) {
            if (check.now()) {
                halted = true;
                break;
            }
            // The schedule, not a stop: the chunk's share of the time.
            if (cx.params->time_limit) {
                const double spent = budget > 0 ? (seconds_since(cx.t0) - start_s) / budget : 1.0;
                if (spent >= 1.0)
                    break;
                if (spent * double(moves) > double(mv))
                    temp = std::min(temp, t_hot * std::pow(t_cold / t_hot, spent));
            }
        }
        const uint32_t v = static_cast<uint32_t>(rng.below(nv));
        if (v < f.bin_count) {
            const T d = st.flip_delta(v);
            if (!(T(0) < d) || rng.unit() < std::exp(-to_double(d) / temp))
                st.apply_flip(v, d);
        } else {
            const uint32_t j = v - f.bin_count;
            const T nvv = int_step(f, j, st.iv[j], rng);
            if (nvv == st.iv[j])
                continue;
            const T d = st.int_delta(j, nvv);
            if (!(T(0) < d) || rng.unit() < std::exp(-to_double(d) / temp))
                st.apply_int(j, nvv, d);
        }
        if (many && out.pool.wants(st.energy))
            record(st);
        if (st.energy < best) {
            best = st.energy;
            best_x = st.bits;
            best_i = st.iv;
            if (target && !(*target < best))
                stop = true;
            if (report_point<T>(cx, best, best_x, best_i) && cx.stopped()) {
                halted = true;
                break;
            }
        }
    }
    out.evaluated += mv;
    // The best point seen as it is (its energy is known: no pass over the
    // terms); unless the search was stopped, also a local minimum reached
    // from it.
    out.pool.offer(best, hash_ints(zob.hash(best_x), best_i), best_x, best_i, seconds_since(cx.t0));
    if (halted || stop)
        return;
    if (st.bits != best_x || st.iv != best_i)
        st.set_all(best_x, best_i);
    descend(cx, st, f, moves, out.evaluated); // at most the anneal's work
    record(st);
    if (!cx.stopped() && !(target && !(*target < st.energy)))
        polish(st);
}

template <class T> std::vector<T> random_ints(const GenericForm<T> &f, Rng &rng) {
    std::vector<T> iv(f.int_count);
    for (uint32_t j = 0; j < f.int_count; ++j)
        iv[j] = random_int(f, j, rng);
    return iv;
}

} // namespace zolvo::core::easy
