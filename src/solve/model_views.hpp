// Views of a compiled model's native constraints and free-form penalty
// remainder.  A view owns its integers and borrows the model's term arrays,
// which stay valid while the model's handle lives.
#pragma once

#include <cstdint>

#include "core_access/handles.hpp"

namespace zolvo {

// Identifiers in both views: bit 31 a negated binary literal, bit 30 a
// native integer variable (index in the low 30 bits), otherwise the model
// index of a binary variable.
struct Model::NativeConstraintView {
    energy_t weight = 0;
    energy_t lo = 0;
    energy_t hi = 0;
    energy_t constant = 0; // the linear part is compared with lo - constant .. hi - constant
    uint64_t nterms = 0;
    const uint32_t *vars = nullptr;
    const zolvo_coeff_item_t *coeffs = nullptr;
    int32_t penalty_shape = 2; // abs/relu exponent (1 or 2)
    bool is_penalty = false;   // an abs/relu penalty term rather than a plain constraint
};

struct Model::PenaltyRemainderView {
    energy_t constant = 0;
    uint64_t term_count = 0;
    const uint64_t *head = nullptr; // term t: vars[head[t] .. head[t+1])
    const uint32_t *vars = nullptr;
    const zolvo_coeff_item_t *coeffs = nullptr;
};

} // namespace zolvo
