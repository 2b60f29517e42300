// Integer-linear conversion of a model (zolvo_model_ilp_build, zolvo_ilp_*).
//
// Columns: the model's binary variables (kIlpColBinary, bounds 0..1) in
// model order, then its native integer variables (kIlpColInteger, their
// bounds).  No
// column stands for several bits, so zolvo_ilp_col_nbits is always 0.
// Objective: the model's degree-1 terms (a negated literal c*~x becomes
// c - c*x) and its constant.  Rows: one per native constraint, its linear
// part between lo - constant and hi - constant; a constraint is a hard row,
// its weight is not used.
// Converted are models with a linear objective whose native constraints
// are plain bounds with linear bodies and weights >= 0; for anything else
// zolvo_model_ilp_build returns null and zolvo_ilp_last_error tells why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/model.hpp"

namespace zolvo::core {

struct IlpHandle : LiveCounted, Tagged {
    static constexpr uint32_t kMagic = 0x494C5048u; // "ILPH"
    static constexpr const char *kNullText = ": null integer-linear handle";
    static constexpr const char *kWrongText = ": not an integer-linear handle";
    IlpHandle() : Tagged(kMagic) {}
    ModelPtr model;
    std::vector<int32_t> kind;
    std::vector<energy_t> lo, hi, obj;
    std::vector<uint32_t> model_var;
    energy_t obj_constant = 0;
    struct Row {
        std::vector<uint64_t> cols;
        std::vector<energy_t> coeffs;
        energy_t lo = 0, hi = 0;
    };
    std::vector<Row> rows;
};

inline const IlpHandle &ilp_of(const void *h, const char *fn) { return checked_handle<IlpHandle>(h, fn); }

// The integer-linear form of the model; std::invalid_argument (with the
// reason) when the model has none.
IlpHandle *build_ilp(const ModelPtr &mp);

// Checked access (std::out_of_range naming `fn`).
const IlpHandle::Row &ilp_row_at(const IlpHandle &h, uint64_t r, const char *fn);
void ilp_check_col(const IlpHandle &h, uint64_t c, const char *fn);
[[noreturn]] void ilp_no_bits(const char *fn);

} // namespace zolvo::core
