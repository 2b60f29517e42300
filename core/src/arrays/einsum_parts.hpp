// The records and small helpers that einsum.cpp (subscripts, operands,
// enumeration, results) and einsum_plan.cpp (the contraction plan) share;
// internal to the arrays folder, never exported.
//
// Subscripts holds the parsed text with an extent and a count per ASCII letter
// (two fixed tables of 128); EinOperand is one bound operand, borrowing its
// array.  extent_of is O(1); unique_letters is O(n * d) for n letters, d of
// them distinct (d <= 52).  An Odometer is built in O(letters), takes a
// factor in O(letters + axes), steps in O(factors) amortised (a carry moves
// every factor's offset once per letter it passes) and holds O(letters *
// factors).  view_of is O(1) and copies nothing: the view points into the
// operand's store.  plan costs, per fold it makes, one scan of every operand
// (its nonzeros or terms), an estimate per integer and symbolic pair, and the
// fold itself: one record per nonzero of the integer operand and assignment
// of the symbolic operand's other letters, a counting sort of those records,
// and the copy of each record's terms.
//
// Integers of the integer side (integer tensors, a product term's factor,
// constants) are of a type N: the build's energy integer, where any value
// that leaves it throws std::overflow_error, or, when that happened, the
// exact cpp_int, where only what goes into the result is checked (a term's
// coefficient against coeff_t, a constant and an integer result against
// their types; a folded term's coefficient when it is folded, as every
// result term made from it is a nonzero multiple of it).  So a result that
// fits never depends on the order of the operands or of their elements.
#pragma once

#include <array>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "arrays/expr_ops.hpp"
#include "arrays/var_int_arrays.hpp"

namespace zolvo::core::ein {

struct Subscripts {
    std::vector<std::string> inputs;
    std::string output;
    std::array<uint64_t, 128> extent{};
    std::array<int, 128> occurs{};
};

struct EinOperand {
    int32_t kind = 0; // 0 variables, 1 integers, 3 expressions
    const VarArray *vars = nullptr;
    const IntArray *ints = nullptr;
    const ExprArray *exprs = nullptr;
    const Shape *shape = nullptr;
    std::string axes;
    int folded = -1; // a folded operand: its index in the plan's list (constants there)
};

// A folded operand: its terms (constants 0) and its constants, of type N.
template <class N> struct Folded {
    std::unique_ptr<ExprArray> terms;
    std::vector<N> konst;
};

template <class N> inline N ein_mul(const N &a, const N &b) {
    if constexpr (std::is_same_v<N, energy_t>)
        return mul<energy_t>(a, b, "an einsum product");
    else
        return a * b;
}
template <class N> inline N ein_add(const N &a, const N &b) {
    if constexpr (std::is_same_v<N, energy_t>)
        return add<energy_t>(a, b, "an einsum sum");
    else
        return a + b;
}
// `v` as a value of the result, or std::overflow_error.
template <class To, class N> inline To ein_fit(const N &v, const char *what) {
    if constexpr (std::is_same_v<N, energy_t> || std::is_same_v<To, N>) {
        return narrow<To>(v, what);
    } else {
        static const N lo(std::numeric_limits<To>::min()), hi(std::numeric_limits<To>::max());
        if (v < lo || v > hi)
            overflow(what);
        return v.template convert_to<To>();
    }
}

inline uint64_t extent_of(const Subscripts &sp, char c) { return sp.extent[static_cast<unsigned char>(c)] - 1; }

inline std::string unique_letters(const std::string &axes) {
    std::string u;
    for (char c : axes)
        if (u.find(c) == std::string::npos)
            u.push_back(c);
    return u;
}

// Visits every assignment of `letters` in row-major order and keeps, for each
// factor, the flat offset the assignment addresses (factor f's offset moves
// by stride[f][d] per step of letter d).
class Odometer {
public:
    Odometer(const Subscripts &sp, const std::string &letters) : letters_(letters) {
        total_ = 1;
        for (char c : letters) {
            ext_.push_back(extent_of(sp, c));
            total_ = checked_mul(total_, ext_.back());
        }
        pos_.assign(letters.size(), 0);
    }
    // A factor laid out row-major over `axes` with the given axis strides.
    size_t add_factor(const std::string &axes, const std::vector<uint64_t> &axis_strides) {
        std::vector<uint64_t> st(letters_.size(), 0);
        for (size_t a = 0; a < axes.size(); ++a)
            st[letters_.find(axes[a])] += axis_strides[a];
        stride_.push_back(std::move(st));
        off_.push_back(0);
        return off_.size() - 1;
    }
    uint64_t total() const { return total_; }
    uint64_t off(size_t f) const { return off_[f]; }
    bool next() { return advance(letters_.size()); }
    // The innermost letter, for a caller that steps through it itself: its
    // extent, each factor's stride along it, and the step of every letter
    // outside it (the offsets stay at the innermost letter's first value).
    uint64_t inner_extent() const { return letters_.empty() ? 1 : ext_.back(); }
    uint64_t inner_stride(size_t f) const { return letters_.empty() ? 0 : stride_[f].back(); }
    bool next_outer() { return !letters_.empty() && advance(letters_.size() - 1); }

private:
    // Steps the letters before `depth`, the last of them fastest.
    bool advance(size_t depth) {
        for (size_t d = depth; d-- > 0;) {
            for (size_t f = 0; f < off_.size(); ++f)
                off_[f] += stride_[f][d];
            if (++pos_[d] < ext_[d])
                return true;
            for (size_t f = 0; f < off_.size(); ++f)
                off_[f] -= stride_[f][d] * ext_[d];
            pos_[d] = 0;
        }
        return false;
    }

    std::string letters_;
    std::vector<uint64_t> ext_, pos_, off_;
    std::vector<std::vector<uint64_t>> stride_;
    uint64_t total_ = 1;
};

// A symbolic operand's element as the terms the expansion multiplies.
ElemView view_of(const EinOperand &o, uint64_t idx);

// The constant of element `idx` of a symbolic operand whose view is `v`.
template <class N>
N constant_of(const EinOperand &o, const ElemView &v, uint64_t idx, const std::vector<Folded<N>> &made) {
    return o.folded >= 0 ? made[static_cast<size_t>(o.folded)].konst[idx] : N(v.constant);
}

// Folds integer operands into symbolic ones while that lowers the estimated
// work; `made` keeps the folded operands that `ops` then points into.
template <class N> void plan(const Subscripts &sp, std::vector<EinOperand> &ops, std::vector<Folded<N>> &made);

} // namespace zolvo::core::ein
