// The searches' random numbers: xoshiro256**, seeded through splitmix64,
// and the seed mix of a thread and round.  Plain state, no allocation.
#pragma once

#include <cstdint>
#include <vector>

namespace zolvo::core {

struct Rng {
    uint64_t state[4];
    explicit Rng(uint64_t seed) {
        for (auto &w : state) {
            seed += 0x9E3779B97F4A7C15ull;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            w = z ^ (z >> 31);
        }
    }
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t next() {
        const uint64_t r = rotl(state[1] * 5, 7) * 9;
        const uint64_t t = state[1] << 17;
        state[2] ^= state[0];
        state[3] ^= state[1];
        state[1] ^= state[2];
        state[0] ^= state[3];
        state[2] ^= t;
        state[3] = rotl(state[3], 45);
        return r;
    }
    uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; } // slight bias is harmless here
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

inline uint64_t mix_seed(uint64_t a, uint64_t b, uint64_t c) {
    uint64_t z = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull) * 0xD6E8FEB86659FD93ull ^
                 (c + 0x243F6A8885A308D3ull) * 0xA0761D6478BD642Full;
    z = (z ^ (z >> 32)) * 0xD6E8FEB86659FD93ull;
    return z ^ (z >> 32);
}

// Fills x with a random binary point, one draw per entry in order: every
// search starts its random points here, so a seed gives the same points
// whichever search draws them.
inline void random_bits(std::vector<uint8_t> &x, Rng &rng) {
    for (auto &b : x)
        b = static_cast<uint8_t>(rng.below(2));
}

} // namespace zolvo::core
