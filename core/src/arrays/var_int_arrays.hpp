// Variable arrays and integer arrays: a shape and one flat row-major vector.
//
//   VarArray  ids[k]   the 32-bit literal at flat position k (bit 31: ~x);
//                      4 bytes per element, never a per-element allocation.
//   IntArray  vals[k]  the coefficient integer at flat position k.
//
// Both are immutable after creation except IntArray::set (one element).
#pragma once

#include <string>
#include <vector>

#include "algebra/numeric.hpp"
#include "arrays/shape.hpp"

namespace zolvo::core {

struct VarArray : ArrayBase {
    static constexpr uint32_t kMagic = 0x7a41566eu; // "zAVn"
    static constexpr const char *kNullText = ": not a live variable array handle";
    static constexpr const char *kWrongText = kNullText;
    std::vector<uint32_t> ids;

    explicit VarArray(Shape s) : ArrayBase(kMagic, std::move(s)) {}
};

struct IntArray : ArrayBase {
    static constexpr uint32_t kMagic = 0x7a41496eu; // "zAIn"
    static constexpr const char *kNullText = ": not a live integer array handle";
    static constexpr const char *kWrongText = kNullText;
    std::vector<coeff_t> vals;
    mutable std::string text; // zolvo_array_int_str buffer

    explicit IntArray(Shape s) : ArrayBase(kMagic, std::move(s)) {}
};

inline VarArray &as_var_array(void *h) { return checked_handle<VarArray>(h, "zolvo"); }
inline const VarArray &as_var_array(const void *h) { return checked_handle<VarArray>(h, "zolvo"); }
inline IntArray &as_int_array(void *h) { return checked_handle<IntArray>(h, "zolvo"); }
inline const IntArray &as_int_array(const void *h) { return checked_handle<IntArray>(h, "zolvo"); }

// Refuses a word that is not a binary literal (a native integer variable).
void check_binary_literal(uint32_t word);

// New variables name[i][j]... for every position of the shape, numbered
// consecutively in row-major order.
VarArray *create_named_vars(const std::string &name, Shape shape);
VarArray *concat_vars(const VarArray &a, const VarArray &b, int32_t axis);
// How two arrays join along an axis (shared by every kind): the result
// shape, and the flat layout: `outer` rounds, each copying the next `block_a`
// elements of a, then the next `block_b` elements of b.  Ranks must be equal
// and every extent but the axis' equal (std::invalid_argument otherwise).
struct ConcatPlan {
    Shape shape;
    uint64_t outer = 0, block_a = 0, block_b = 0;
};
ConcatPlan concat_plan(const Shape &a, const Shape &b, int32_t axis, const char *what);

// Integer arrays.
IntArray *int_elementwise(const IntArray &a, const IntArray &b, char op);
IntArray *onehot_to_int(const IntArray &a, int32_t axis);
std::string int_text(const IntArray &a);

} // namespace zolvo::core
