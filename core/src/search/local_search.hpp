// What the local searches of EasySolver share: the pool of the lowest
// distinct solutions a search keeps, the hash that tells assignments apart,
// the read-only context of one search and the random perturbation of a start.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "search/generic_state.hpp"
#include "search/qubo_form.hpp"
#include "search/rng.hpp"
#include "search/search_stop.hpp"
#include "search/search_tuning.hpp"
#include "search/solver_common.hpp"

namespace zolvo::core::easy {

template <class T> struct Elite {
    T energy;
    uint64_t hash;
    std::vector<uint8_t> bits;
    std::vector<T> ints;
    double tts;
};

// The lowest distinct solutions seen (by a hash of the assignment), sorted
// by (energy, hash).
template <class T> class ElitePool {
public:
    explicit ElitePool(size_t cap) : cap_(cap < 1 ? 1 : cap) {}
    bool wants(const T &e) const { return items_.size() < cap_ || e < items_.back().energy || e == items_.back().energy; }
    void offer(const T &e, uint64_t hash, const std::vector<uint8_t> &bits, const std::vector<T> &ints,
               double tts) {
        if (!wants(e))
            return;
        auto less = [](const Elite<T> &a, const T &e2, uint64_t h2) {
            return a.energy < e2 || (a.energy == e2 && a.hash < h2);
        };
        size_t pos = 0;
        while (pos < items_.size() && less(items_[pos], e, hash))
            ++pos;
        // One assignment has one exact energy, so only an equal energy
        // with an equal hash is a point already held; a hash shared with a
        // point of another energy is a collision, and never costs the pool
        // a better point.
        if (pos < items_.size() && items_[pos].energy == e && items_[pos].hash == hash)
            return; // already held
        if (pos >= cap_)
            return;
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), Elite<T>{e, hash, bits, ints, tts});
        if (items_.size() > cap_)
            items_.pop_back();
    }
    void merge(const ElitePool &o) {
        for (const auto &it : o.items_)
            offer(it.energy, it.hash, it.bits, it.ints, it.tts);
    }
    const std::vector<Elite<T>> &items() const { return items_; }
    bool empty() const { return items_.empty(); }
    const Elite<T> &best() const { return items_.front(); }

private:
    size_t cap_;
    std::vector<Elite<T>> items_;
};

struct Zobrist {
    std::vector<uint64_t> key;
    explicit Zobrist(size_t n) {
        Rng r(0x5A0B2157ull);
        key.resize(n);
        for (auto &k : key)
            k = r.next();
    }
    uint64_t hash(const std::vector<uint8_t> &x) const {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i])
                h ^= key[i];
        return h;
    }
};

// The hash of the integer values, from their exact words (through a
// double, 2^63 - 1 and 2^63 would be one value).
template <class T> uint64_t hash_ints(uint64_t h, const std::vector<T> &iv) {
    for (const auto &v : iv) {
        if constexpr (std::is_same_v<T, big_t>) {
            const auto &b = v.backend(); // normalised: one value, one set of limbs
            h = mix_seed(h, uint64_t(v.sign() < 0), 0x4321);
            for (unsigned i = 0; i < b.size(); ++i)
                h = mix_seed(h, uint64_t(b.limbs()[i]), 0x1234);
        } else {
            h = mix_seed(h, uint64_t(v), 0x1234);
            if constexpr (sizeof(T) > sizeof(uint64_t))
                h = mix_seed(h, uint64_t(v >> 64), 0x5678);
        }
    }
    return h;
}

// Receives the points the chunks reach that may beat the best point of the
// whole search so far (a solver that reports progress while it runs).  The
// chunks call it only for points not above `bar`, the sink's best energy as
// a double, so the hot loops pay one relaxed load per improvement of their
// own best; the sink itself compares exactly.
struct ImproveSink {
    std::atomic<double> bar{std::numeric_limits<double>::infinity()};
    void *user = nullptr;
    void (*report)(void *user, const Found &point) = nullptr;
};

// Shared context of one search.  `stop` (null when nothing can stop it: the
// tests' walks) is the search's one stop: the hot loops look at it through
// a StopCheck, the round driver after every round.
struct Context {
    const ModelImage *mi;
    const SearchParams *params;
    Clock::time_point t0;
    const Zobrist *zob;
    SearchStop *stop = nullptr;
    ImproveSink *sink = nullptr;
    bool stopped() const { return stop != nullptr && stop->look(); }
    // A loop's stop check for steps of `unit_cost` units of work, at most
    // `most` steps between looks; `met`: the round's target flag, if any.
    StopCheck check(double unit_cost, uint64_t most, std::atomic<bool> *met = nullptr) const {
        if (stop == nullptr)
            return StopCheck(nullptr, easy::tuning::check_interval(unit_cost, most), met);
        return stop->check(unit_cost, most, met);
    }
};

// The search's target energy in its arithmetic T: the one rule of every
// search path (a target is met by an energy e when e <= target).  No energy
// lies outside [-bound, bound], so a target below -bound can never be met:
// it becomes -bound - 1, which no energy reaches, and the search ends as it
// would without a target; a target above bound becomes bound, which every
// energy meets.  (A target of a fixed-width build was already clamped to
// the energy type, whose least value is below -bound.)
template <class T> std::optional<T> search_target(const Context &cx) {
    if (!cx.params->target_energy)
        return std::nullopt;
    const big_t t = to_big(*cx.params->target_energy);
    const big_t &b = cx.mi->bound;
    const big_t clamped = t < -b ? big_t(-b - 1) : t > b ? b : t;
    if constexpr (std::is_same_v<T, big_t>)
        return clamped;
    else if constexpr (std::is_same_v<T, int64_t>)
        return static_cast<int64_t>(clamped.template convert_to<long long>());
    else
        return big_to_i128(clamped);
}

// Hands a point to the search's sink when it may be a new best; true when
// it did.  A report copies the whole point and may wait for a callback, so
// the walks look at the stop flag after every report, as they do after a
// fixed number of moves: a search that reports keeps its limits as well as
// one that does not.
template <class T>
bool report_point(const Context &cx, const T &e, const std::vector<uint8_t> &bits, const std::vector<T> &ints) {
    if (cx.sink == nullptr || !(to_double(e) <= cx.sink->bar.load(std::memory_order_relaxed)))
        return false;
    Found f;
    f.bits = bits;
    for (const auto &v : ints)
        f.ints.push_back(from_kernel<T>(v));
    f.energy = from_kernel<T>(e);
    f.tts = seconds_since(cx.t0);
    cx.sink->report(cx.sink->user, f);
    return true;
}

// Flips a random number of random variables (about 2% to 14% of them).
inline void perturb(std::vector<uint8_t> &x, Rng &rng) {
    const size_t n = x.size();
    if (n == 0)
        return;
    const uint64_t k = 1 + n / tuning::kPerturbLeastPart + rng.below(n / tuning::kPerturbSpreadPart + 1);
    for (uint64_t i = 0; i < k; ++i)
        x[rng.below(n)] ^= 1;
}

} // namespace zolvo::core::easy
