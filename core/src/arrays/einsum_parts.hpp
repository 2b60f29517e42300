// The records that the three parts of einsum share; internal to the arrays
// folder, never exported.  einsum.cpp reads the subscripts and binds the
// operands, einsum_plan.cpp chooses the steps of the contraction from
// estimates alone (a Plan, a value), einsum_exec.cpp carries them out.
//
// Subscripts holds the parsed text with an extent and a count per ASCII letter
// (two fixed tables of 128); EinOperand is one bound operand, borrowing its
// array.  extent_of is O(1); unique_letters and kept_letters are O(n * d) for
// n letters, d of them distinct (d <= 52), kept_letters times the operands.
//
// The plan: operands are slots 0 .. n-1 in argument order; step k makes slot
// n + k from one or two earlier slots, which it uses up.  Estimates cost one
// scan of each operand (its nonzeros or its terms); planning costs, per fold
// it makes, an estimate per integer and symbolic pair, and per integer
// contraction one estimate per integer pair; it touches no data.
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
#include <string>
#include <type_traits>
#include <vector>

#include "arrays/expr_array.hpp"
#include "arrays/var_int_arrays.hpp"
#include "zolvo/interface_constants.h"

namespace zolvo::core::ein {

struct Subscripts {
    std::vector<std::string> inputs;
    std::string output;
    std::array<uint64_t, 128> extent{};
    std::array<int, 128> occurs{};
};

struct EinOperand {
    int32_t kind = kEinsumVars; // an operand kind of zolvo_einsum (zolvo/interface_constants.h)
    const VarArray *vars = nullptr;
    const IntArray *ints = nullptr;
    const ExprArray *exprs = nullptr;
    const Shape *shape = nullptr;
    std::string axes;
};

// The subscripts text checked against `count` operands, and the operands
// checked against it (their extents go into `sp`).
Subscripts parse(const char *text, uint64_t count);
std::vector<EinOperand> bind(Subscripts &sp, const int32_t *kinds, const void *const *handles);

inline uint64_t extent_of(const Subscripts &sp, char c) { return sp.extent[static_cast<unsigned char>(c)] - 1; }

inline std::string unique_letters(const std::string &axes) {
    std::string u;
    for (char c : axes)
        if (u.find(c) == std::string::npos)
            u.push_back(c);
    return u;
}

// The rule of what a combination keeps: of `letters` (each once, in order),
// those the output or an operand of `axes` other than `a` and `b` (the ones
// being combined; a == b for one alone) still needs.  A letter needed
// nowhere else is summed out.
std::string kept_letters(const Subscripts &sp, const std::string &letters, const std::vector<std::string> &axes,
                         size_t a, size_t b);

// ---- the plan -------------------------------------------------------------------------------

// What the planner knows of an operand.
struct Estimate {
    std::string axes;      // its letters as given (a repeat is a diagonal)
    int32_t kind = kEinsumVars; // as EinOperand
    double fill = 1;       // nonzeros (integers) or expansion items (symbolic) per element
    bool foldable = false; // symbolic, distinct letters, plain elements only
};

struct Step {
    enum class Op : uint8_t {
        // integer slot first_slot into symbolic slot second_slot: an
        // expression operand over `keep`
        Fold,
        // integer slots first_slot and second_slot (equal: that slot alone)
        // into an integer tensor over `keep`
        Contract,
    };
    Op op = Op::Contract;
    size_t first_slot = 0, second_slot = 0;
    std::string keep; // the result's letters, in its axis order
};

struct Plan {
    std::vector<Step> steps;
    // The slots the result is made of, in order: at most one integer slot
    // and the symbolic ones (the expansion), or the one integer slot over
    // the output's letters in their order.
    std::vector<size_t> last;
};

// Expression operands are read as runs: group() them first.
std::vector<Estimate> estimates(const std::vector<EinOperand> &ops);
Plan plan(const Subscripts &sp, std::vector<Estimate> es);

// ---- carrying it out ----------------------------------------------------------------------------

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

// The result of the plan on the operands, a new IntArray or ExprArray (the
// latter when any operand is symbolic), worked out on the energy integer
// (execute) or on cpp_int, where only the result is checked (execute_exact,
// the fixed-width builds' second run; the same as execute in the base build).
void *execute(const Subscripts &sp, const std::vector<EinOperand> &ops, const Plan &p);
void *execute_exact(const Subscripts &sp, const std::vector<EinOperand> &ops, const Plan &p);

// Whether an expression operand holds an element with items (a comparison,
// a declared constraint, an abs/relu term) or a slack penalty outside them
// (slack_in_poly): the plan reads only an element's value polynomial, so
// such operands take execute_items.
bool holds_items(const EinOperand &o);
// Each output element built by the scalar engine: the sum (add) over the
// summed letters of the product (multiply, in operand order) of the factors'
// elements.  An element scaled by integers and summed keeps every item, as
// in zolvo.sum; any other product does what the scalar product of the same
// factors does, refusal included.  O(output elements x summed assignments x
// operands) expression operations; plain operands never come here.
ExprArray *execute_items(const Subscripts &sp, const std::vector<EinOperand> &ops);

} // namespace zolvo::core::ein
