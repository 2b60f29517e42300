// Compiled models.
//
// A model is an immutable image of an expression, built once and shared
// (std::shared_ptr<const ModelImage>) by every handle, solution, solver and
// search result made from it, so all of these stay valid after the model
// handle that produced them is released.
//
// Identifiers inside a model ("model ids"):
//   0 .. var_count-1      binary variable at that model index
//   | kNegBit             the negated literal of that binary variable
//   kIntBit | j           native integer variable j of the model
// Binary variables are numbered in ascending order of their variable index,
// native integer variables in ascending order of their identifier.
//
// Energy of an assignment (the one definition every solver, the exhaustive
// enumeration and zolvo_sol_compute_energy use):
//     constant + sum of the objective terms
//   + sum over native constraints c of  weight_c * dist_c ^ k_c
// where the body value f_c = constant_c + sum a_ci * atom_i, dist_c is
// max(0, lo_c - f_c, f_c - hi_c), and k_c is the abs/relu exponent (1 or 2)
// of a penalty item and 2 for a plain declared constraint.  The free-form
// penalty remainder is a view of terms that are already part of the
// objective terms; it adds nothing to the energy a second time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/checked_handle.hpp"
#include "common/live_count.hpp"
#include "algebra/numeric.hpp"
#include "algebra/poly.hpp"
#include "algebra/registry.hpp"

namespace zolvo::core {

// ---- what a model is compiled from -------------------------------------------

// One native constraint: lo <= body <= hi (or body in one of `allowed`),
// with a polynomial body; only a linear body over a plain range has the
// linear view that the integer-linear and MIP formulations read.
struct NativeConsSource {
    Poly body;
    energy_t lo = 0, hi = 0, weight = 1;
    std::vector<std::pair<energy_t, energy_t>> allowed; // two or more ranges, else empty
    bool is_penalty = false; // abs/relu item rather than a declared bound
    int32_t shape = 2;       // exponent of the distance (1 or 2)
};

struct ModelSource {
    Poly objective;                     // objective terms (variable words)
    std::vector<NativeConsSource> cons; // native constraints
    bool has_remainder = false;
    Poly remainder; // free-form penalty: already included in `objective`
};

// Arithmetic the searches run in, chosen from the model's energy bound.
enum class Kernel { I64, I128, Exact };

struct ModelImage {
    double scale = 1.0;

    // Variables.
    std::vector<uint32_t> bin_words; // model index -> variable word
    std::vector<uint32_t> int_ids;   // model int index -> integer-variable word (bit 30 set)
    std::vector<energy_t> int_lo, int_hi;
    // Integer-variable words of the given objective that its simplification
    // dropped (no influence on any energy), sorted: a solution still gives
    // them a value, so the expression the model came from can be evaluated.
    std::vector<uint32_t> dropped_ints;

    // Objective, published per degree (literal order inside a term: by
    // variable, integer variables last).
    energy_t constant = 0;
    unsigned max_degree = 0;
    bool negated_literals = false;
    // The terms of one degree: `count` terms, `ids` holding degree ids per
    // term.  The canonical objective lists its terms by degree, so a block is
    // a view of its run of the flat list below (no copy); the coefficients
    // as interface items are the flat coefficients themselves where the two
    // types agree (every fixed-width build), else records of their own.  The
    // own_* vectors hold a block only when the list is not by degree.
    struct Degree {
        size_t count = 0;
        const uint32_t *ids = nullptr;
        const coeff_t *coeffs = nullptr;
        const zolvo_coeff_item_t *items = nullptr;
        std::vector<uint32_t> own_ids;
        std::vector<coeff_t> own_coeffs;
        CoeffItems own_items;
    };
    std::vector<std::unique_ptr<Degree>> degrees; // index = degree, 0 unused

    // Objective terms in one flat list (all degrees), for evaluation.
    std::vector<coeff_t> t_coef;
    std::vector<uint32_t> t_ids;
    std::vector<uint32_t> t_off{0};

    struct Cons {
        energy_t lo = 0, hi = 0, constant = 0, weight = 0;
        std::vector<std::pair<energy_t, energy_t>> allowed;
        // Body terms (~x in a degree-1 term is rewritten as 1 - x).
        std::vector<coeff_t> t_coef;
        std::vector<uint32_t> t_ids;
        std::vector<uint32_t> t_off{0};
        bool linear = true; // every term of degree 1 and no allowed list
        CoeffItems items; // coefficients for the linear view
        bool is_penalty = false;
        int32_t shape = 2;
        // The largest |body| plus the largest |bound| fits energy_t (set by
        // the compiler): the body, its distance from every bound and (the
        // energy bound holding) its penalty are worked out in energy_t, else
        // exactly.
        bool energy_arith = false;
        // The most its penalty can be over every assignment (what the
        // energy bound counts it at).
        big_t largest_penalty = 0;
        int exponent() const { return is_penalty ? shape : 2; }
    };
    std::vector<std::unique_ptr<Cons>> cons;

    bool has_remainder = false;
    energy_t rem_constant = 0;
    std::vector<uint64_t> rem_head{0};
    std::vector<uint32_t> rem_ids;
    std::vector<coeff_t> rem_coeffs;
    CoeffItems rem_items;

    // |energy| <= bound for every assignment; also bounds |delta|/2 of any move.
    big_t bound = 0;
    Kernel kernel = Kernel::Exact;

    uint32_t var_count() const { return static_cast<uint32_t>(bin_words.size()); }
    uint64_t int_count() const { return int_ids.size(); }
    // Model index of a binary variable word (negation ignored), kEmptySlot if absent.
    uint32_t bin_index(uint32_t word) const;
    // Model int index of an integer-variable word, kEmptySlot if absent.
    uint32_t int_index(uint32_t word) const;
    // QUBO over binary variables only and without native constraints.
    bool plain_qubo() const { return int_ids.empty() && cons.empty() && max_degree <= 2; }

    // Exact energy of an assignment: bits by model index, ints by model int index.
    energy_t energy(const std::vector<uint8_t> &bits, const std::vector<energy_t> &ints) const;
};

using ModelPtr = std::shared_ptr<const ModelImage>;

// Compiles; std::overflow_error in the fixed-width builds when some
// assignment's energy could leave energy_t; std::invalid_argument for a
// constraint body that is not linear or a bad scale.
ModelPtr compile_model(const ModelSource &src, double scale = 1.0);

struct ExprObj;
// The model of an expression: compile_model(model_source(e), scale) without
// copying the expression's polynomials.
ModelPtr compile_model(const ExprObj &e, double scale = 1.0);
// What a model of the expression is made of: for a declared constraint set,
// its polynomial (the objective with the penalties of the comparisons that
// joined it from sums) plus its native items as native constraints, the
// items marked as carried in that polynomial left out; for every other kind
// the expression's polynomial value.
ModelSource model_source(const ExprObj &e);
struct Item;
// Distance of an item's body value f from what the item allows (bounds_dist
// of a bound item, the abs/relu range of an abs/relu item), exact: a reader
// under an assignment refuses only a result that it shows and that does not
// fit.
big_t item_distance(const Item &it, const big_t &f);
// Energy of an expression under an assignment read through `val(word)` (a
// variable word without the negation bit: 0/1 of a binary variable or the
// value of an integer variable): the energy a model compiled from the
// expression gives that assignment, without compiling.
// Exact on the way: std::overflow_error only when the energy does not fit.
energy_t expr_energy(const ExprObj &e, const std::function<energy_t(uint32_t)> &val);

// The arithmetic of a constraint's distance and penalty: plain steps in T,
// which the caller picks so that no step leaves it (a search arithmetic,
// which the energy bound sizes, energy_t where the compiler found that every
// distance fits, else big_t).

// An integer of the model (energy_t) in T: itself, or exact.
template <class T, class B> T as_type(const B &v) {
    if constexpr (std::is_same_v<T, B>) {
        return v;
    } else {
        static_assert(std::is_same_v<T, big_t> && std::is_same_v<B, energy_t>);
        return to_big(v);
    }
}
// Distance of f from lo..hi: max(0, lo - f, f - hi).
template <class T> T range_dist(const T &f, const T &lo, const T &hi) {
    T d = 0;
    if (f < lo)
        d = lo - f;
    if (f > hi && T(f - hi) > d)
        d = f - hi;
    return d;
}
// Distance of f from the nearest of several ranges.
template <class T, class B = T> T ranges_dist(const T &f, const std::vector<std::pair<B, B>> &ranges) {
    T best = 0;
    bool first = true;
    for (const auto &[l, h] : ranges) {
        T d = range_dist<T>(f, as_type<T>(l), as_type<T>(h));
        if (first || d < best)
            best = d;
        first = false;
    }
    return best;
}
// Distance of f from what a constraint allows: lo..hi, or the nearest of
// its allowed ranges when it has them.
template <class T>
T bounds_dist(const T &f, const energy_t &lo, const energy_t &hi,
              const std::vector<std::pair<energy_t, energy_t>> &allowed) {
    return allowed.empty() ? range_dist<T>(f, as_type<T>(lo), as_type<T>(hi)) : ranges_dist<T>(f, allowed);
}
// The least and the largest value of several ranges (not empty).
inline energy_t min_lo(const std::vector<std::pair<energy_t, energy_t>> &ranges) {
    energy_t lo = ranges.front().first;
    for (const auto &r : ranges)
        lo = std::min(lo, r.first);
    return lo;
}
inline energy_t max_hi(const std::vector<std::pair<energy_t, energy_t>> &ranges) {
    energy_t hi = ranges.front().second;
    for (const auto &r : ranges)
        hi = std::max(hi, r.second);
    return hi;
}
// weight * d^k (0 when d or the weight is 0, so d*d is never formed alone).
template <class T> T penalty_of(const T &d, const T &weight, int k) {
    if (d == 0 || weight == 0)
        return T(0);
    return k == 1 ? T(weight * d) : T(T(weight * d) * d);
}

// The handle behind the interface's model pointers.
struct ModelHandle : LiveCounted, Tagged {
    static constexpr uint32_t kMagic = 0x4D4F444Cu; // "MODL"
    static constexpr const char *kNullText = ": the model is empty (a solver took it over)";
    static constexpr const char *kWrongText = ": not a model handle";
    ModelPtr image;
    explicit ModelHandle(ModelPtr p) : Tagged(kMagic), image(std::move(p)) {}
};

// Checked views of interface pointers (std::invalid_argument for null or a
// pointer that is not a live model).
inline const ModelPtr &model_ptr_of(const void *m, const char *fn) {
    return checked_handle<ModelHandle>(m, fn).image;
}
inline const ModelImage &model_of(const void *m, const char *fn) { return *model_ptr_of(m, fn); }

} // namespace zolvo::core
