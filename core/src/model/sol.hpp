// Solutions: an assignment of a model's variables with a stored energy.
//
// A solution shares its model's image (ModelPtr), so it stays valid when the
// model handle is released.  It holds
//   - one bit per binary variable of the model (packed, model index order);
//   - one value per native integer variable of the model;
//   - values of variables outside the model that were set explicitly (kept so
//     that expressions over further variables can be evaluated; they never
//     enter the energy);
//   - the stored energy, its validity flag (cleared when a value changes),
//     the time to solution and the model's scale.
// zolvo_sol_energy_int reports the same integer energy as zolvo_sol_energy.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "common/live_count.hpp"
#include "model/model.hpp"

namespace zolvo::core {

struct SolState {
    ModelPtr model;
    std::vector<uint64_t> words; // packed bits, bit i of word i/64 = binary variable i
    std::vector<energy_t> ints;  // by model int index
    std::map<uint32_t, uint8_t> extra_bins;  // variable index -> 0/1
    std::map<uint32_t, energy_t> extra_ints; // integer-variable word -> value
    energy_t energy = 0;
    bool valid = false;
    double tts = 0.0;

    explicit SolState(ModelPtr m);
    int bit(uint32_t i) const { return static_cast<int>(words[i >> 6] >> (i & 63) & 1); }
    void put(uint32_t i, int v) {
        const uint64_t mask = uint64_t(1) << (i & 63);
        words[i >> 6] = v ? (words[i >> 6] | mask) : (words[i >> 6] & ~mask);
    }
    std::vector<uint8_t> unpacked() const;
    energy_t compute() const; // exact energy of the current values
    // Value of a binary variable word (negation ignored) or of an integer
    // variable; std::out_of_range for an integer variable without a value.
    energy_t value_of(uint32_t word) const;
};

struct SolHandle : LiveCounted, Tagged {
    static constexpr uint32_t kMagic = 0x534F4C4Eu; // "SOLN"
    static constexpr const char *kNullText = ": the solution is empty";
    static constexpr const char *kWrongText = ": not a solution handle";
    SolState state;
    // The integer values as interface items (zolvo_sol_int_vals).
    EnergyItemCache int_items;
    explicit SolHandle(SolState st) : Tagged(kMagic), state(std::move(st)) {}
    SolHandle(const SolHandle &o) : LiveCounted(o), Tagged(o), state(o.state) {}
    void changed() {
        state.valid = false;
        int_items.stale();
    }
};

inline SolHandle &sol_of(void *h, const char *fn) { return checked_handle<SolHandle>(h, fn); }
inline const SolHandle &sol_of(const void *h, const char *fn) { return checked_handle<SolHandle>(h, fn); }

// std::invalid_argument naming `fn` when `var` is an integer variable.
void check_binary_word(uint32_t var, const char *fn);
// Sets binary variable v (no negation bit) or integer variable `id` (checked
// against its bounds); true when the value changed.  Variables outside the
// model are kept apart, for evaluating expressions over them.
bool put_binary(SolHandle &h, uint32_t v, int b);
bool put_int(SolHandle &h, uint32_t id, const energy_t &value);
// Takes over every value `o` holds (by variable when the models differ);
// on a failure h keeps its values.
void assign_from(SolHandle &h, const SolState &o);
// The integer values as interface items (rebuilt on demand in the base
// build); null when the model has none.
const zolvo_energy_item_t *int_value_items(SolHandle &h);
// A new solution of the model at its start values, with their energy.
void *fresh_solution(ModelPtr m);

// A new solution handle for the model with the given values and energy
// (used by the search results).
void *new_solution(const ModelPtr &m, const std::vector<uint8_t> &bits, const std::vector<energy_t> &ints,
                   const energy_t &energy, double tts);

// ---- constraint items read under a solution ---------------------------------------

struct ExprObj;

// Item `index` of an expression's constraint items (item_at) under the
// values of `s`: its body value, its bounds (an allowed-value list's least
// and largest value), its violation and weight.  The objective part reads as
// its value with itself as both bounds, no violation and weight 1.
struct ItemReading {
    energy_t value, lower, upper, violation, weight;
};
ItemReading read_item(const ExprObj &e, uint64_t index, const SolState &s);
// How many bound items (abs/relu items aside) of `e` the values of `s` do
// not meet.
uint64_t violation_count(const ExprObj &e, const SolState &s);

} // namespace zolvo::core
