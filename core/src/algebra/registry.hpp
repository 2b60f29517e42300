// Process-wide registry of variables.
//
// Variable words (the raw 32-bit literals of the interface):
//   bit 31  negated binary literal (~x)
//   bit 30  native integer variable; its index is in the low 30 bits
//   else    binary variable index (0 .. 2^30 - 1)
// Names are stored once and never move (a deque of strings whose texts are
// never modified), so zolvo_var_str can hand out borrowed pointers that stay
// valid for the life of the process.  All functions are thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "algebra/numeric.hpp"
#include "zolvo/interface_constants.h"

namespace zolvo::core {

using zolvo::kEmptySlot;
using zolvo::kIndexMask;
using zolvo::kNegBit;
inline constexpr uint32_t kIntBit = zolvo::kIntVarBit;

inline bool is_int_atom(uint32_t w) { return (w & kIntBit) != 0 && (w & kNegBit) == 0; }
inline bool is_negated(uint32_t w) { return (w & kNegBit) != 0; }
inline uint32_t var_of(uint32_t w) { return w & ~kNegBit; }

// Binary encoding of an integer range lo..hi: value = lo + sum coeffs[i]*bit_i.
// Coefficients 1, 2, 4, ..., and a last one that makes the largest sum exactly
// hi - lo, so every value of the range has a bit pattern (see decompose).
struct IntEncoding {
    std::vector<uint32_t> bits;     // binary variable words
    std::vector<energy_t> coeffs;   // their weights
    energy_t lo = 0, hi = 0;
};
std::vector<energy_t> range_weights(const energy_t &span);
// Bits (0/1, in encoding order) that give `value`; std::out_of_range outside lo..hi.
std::vector<uint8_t> decompose(const std::vector<energy_t> &coeffs, const energy_t &lo,
                               const energy_t &hi, const energy_t &value);

namespace registry {

// New binary variable; names need not be unique (each call is a new variable).
uint32_t new_var(const std::string &name);
// `count` new binary variables with consecutive indices, named name_of(k).
// Returns the word of the first.
template <class F> uint32_t new_vars(uint64_t count, F name_of);
uint32_t new_vars_named(const std::vector<std::string> &names);
// New variable named prefix + a number never handed out before for that
// prefix (auxiliary variables of transforms and penalties).
uint32_t fresh_var(const std::string &prefix);
// Next automatic name "_v<N>", borrowed text that never moves.
const char *auto_name();
// Name text of a binary word (negated: "~" + name) or integer-variable id;
// null for an unknown word.
const char *name(uint32_t word);
uint64_t var_count();
bool known(uint32_t word);

// Native integer variables.  Returns kEmptySlot when lo > hi or the id space is exhausted.
uint32_t new_int_var(const std::string &name, const energy_t &lo, const energy_t &hi);
// std::out_of_range for an unknown identifier.
void int_bounds(uint32_t id, energy_t &lo, energy_t &hi);
// The binary encoding of an integer variable, created on first use and then
// shared, so every binarized expression uses the same bits for one variable.
IntEncoding int_encoding(uint32_t id);

} // namespace registry

namespace registry {
template <class F> uint32_t new_vars(uint64_t count, F name_of) {
    std::vector<std::string> names;
    names.reserve(count);
    for (uint64_t k = 0; k < count; ++k)
        names.push_back(name_of(k));
    return new_vars_named(names);
}
} // namespace registry

} // namespace zolvo::core
