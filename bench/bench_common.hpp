// Helpers of the core benchmarks: wall-clock timing and the interface
// integers of the build a benchmark is compiled for.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "algebra/numeric.hpp"
#include "zolvo/zolvo_core.h"

namespace bench {

// Seconds on the steady clock since its own epoch.
inline double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The shortest of `reps` runs of f, in seconds.
inline double best_of(int reps, const std::function<void()> &f) {
    double best = 1e30;
    for (int r = 0; r < reps; ++r) {
        const double t0 = now();
        f();
        best = std::min(best, now() - t0);
    }
    return best;
}

// One interface integer argument of this build.
struct In {
#if ZOLVO_INT_ABI_BIGINT
    zolvo_abi_bigint_t r;
    explicit In(long long v) : r(zolvo::core::make_record(zolvo::core::energy_t(v))) {}
    In(const In &) = delete;
    ~In() { std::free(r.limbs); }
    zolvo_int_in_t get() const { return &r; }
#elif ZOLVO_INT_ABI_FLAT128
    zolvo_flat_int128_t r;
    explicit In(long long v) {
        const unsigned __int128 u = static_cast<unsigned __int128>(static_cast<__int128>(v));
        r.lo = static_cast<uint64_t>(u);
        r.hi = static_cast<uint64_t>(u >> 64);
    }
    zolvo_int_in_t get() const { return r; }
#else
    int32_t r;
    explicit In(long long v) : r(static_cast<int32_t>(v)) {}
    zolvo_int_in_t get() const { return r; }
#endif
};

} // namespace bench
