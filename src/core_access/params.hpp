// Text parameter lists of searches, search parameters, swap families, and
// the check of every text handed to the core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builds/settings.hpp"
#include "zolvo/zolvo_core.h"

namespace zolvo {

struct Var;

// The text as the core receives it, NUL-terminated.  A text holding a NUL
// character is refused with std::invalid_argument ("<what> must not contain
// a NUL character"): the core would read it only up to that character.
const char *core_text_arg(const std::string &text, const char *what);

// Ordered key/value text pairs with unique keys; the pair at `count` is
// always two null pointers, so the core reads the array without a count.
class KeyValueVector {
public:
    zolvo_kv_pair_t *items = nullptr;
    uint64_t count = 0;
    uint64_t capacity = 0;

    KeyValueVector();
    KeyValueVector(const KeyValueVector &) = delete;
    KeyValueVector &operator=(const KeyValueVector &) = delete;
    KeyValueVector(KeyValueVector &&other) noexcept;
    KeyValueVector &operator=(KeyValueVector &&other) noexcept;
    ~KeyValueVector() { clear_all(); }

    // Sets `key` to `value`: replaces the value of an existing key in place or
    // appends a new pair.  On allocation failure throws std::bad_alloc and
    // leaves the list as it was.
    void set(const char *key, const char *value);

    // The null-ended pair array handed to the core.
    const zolvo_kv_pair_t *data() const noexcept { return items; }

    // Releases every pair and the array, leaving the moved-from state.
    void clear_all() noexcept;
};

struct SwapFamily {
    // Each inner vector is one swap set of variables.
    std::vector<std::vector<Var>> sets;

    void validate() const;
};

struct Params {
    KeyValueVector items;
    const uint64_t *hint_bits = nullptr;
    uint32_t hint_var_count = 0;
    const zolvo_energy_item_t *hint_int_values = nullptr;
    uint64_t hint_int_count = 0;
    std::vector<SwapFamily> swap_families;
};

// With swap families, fills `out` with the parameters of `params` plus the
// encoded "swap_families" text and returns true; otherwise returns false and
// leaves `out` untouched.
bool _merge_swap_families(const Params &params, const void *model, const char *who,
                          KeyValueVector &out);

} // namespace zolvo
