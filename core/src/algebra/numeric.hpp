// Integers of one core build: the coefficient and energy types, checked
// arithmetic that refuses to wrap, and the conversions from and to the
// interface integers of zolvo_core.h.
//
// Each object file is compiled for exactly one build (ZOLVO_BUILD_ID), so the
// types are plain aliases instead of template parameters (the mapping is
// zolvo/numeric_types.hpp, shared with the module).
// Every operation of a fixed-width build that would leave its type throws
// std::overflow_error; nothing wraps.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "zolvo/numeric_types.hpp"
#include "zolvo/zolvo_core.h"

namespace zolvo::core {

using zolvo::coeff_t;
using zolvo::energy_t;
#if ZOLVO_COEFF_BITS == 0
using bigint = zolvo::cpp_int;
#elif ZOLVO_COEFF_BITS == 32
using uenergy_t = uint32_t;
#else
using uenergy_t = unsigned __int128;
#endif

// The build's traits (zolvo/numeric_types.hpp): algorithms choose with
// `if constexpr (kFixedWidth)`; a branch that would not compile in the other
// builds sits inside a template on the value's type, or is a function of this
// file.
using zolvo::kCoeffBits;
using zolvo::kEnergyBits;
using zolvo::kFixedWidth;
using zolvo::kMaxDeg;
// Highest degree of one term in the unbounded builds: a product or power
// that would pass it is refused before anything is allocated (a runaway
// power such as x ** 2**40 otherwise doubles its one term until memory runs
// out).
inline constexpr unsigned kDegreeLimit = 1u << 20;

[[noreturn]] inline void overflow(const char *what) {
    throw std::overflow_error(std::string("zolvo: integer overflow in ") + what);
}

template <class T> inline T add(const T &a, const T &b, const char *what = "addition") {
    if constexpr (!kFixedWidth) {
        (void)what;
        return a + b;
    } else {
        T r;
        if (__builtin_add_overflow(a, b, &r))
            overflow(what);
        return r;
    }
}
template <class T> inline T sub(const T &a, const T &b, const char *what = "subtraction") {
    if constexpr (!kFixedWidth) {
        (void)what;
        return a - b;
    } else {
        T r;
        if (__builtin_sub_overflow(a, b, &r))
            overflow(what);
        return r;
    }
}
template <class T> inline T mul(const T &a, const T &b, const char *what = "multiplication") {
    if constexpr (!kFixedWidth) {
        (void)what;
        return a * b;
    } else {
        T r;
        if (__builtin_mul_overflow(a, b, &r))
            overflow(what);
        return r;
    }
}
template <class T> inline T neg(const T &a, const char *what = "negation") {
    return sub<T>(T(0), a, what);
}

// Value of `v` in type To, or std::overflow_error when it does not fit.
template <class To, class From> inline To narrow(const From &v, const char *what = "conversion") {
    if constexpr (std::is_same_v<To, From>) {
        (void)what;
        return v;
    } else {
        To r;
        if (__builtin_add_overflow(v, From(0), &r))
            overflow(what);
        return r;
    }
}

// The arbitrary-precision integer of every build (the energy type itself in
// the base build): exact sums and bounds that may pass energy_t.
using big_t = zolvo::cpp_int;

// Steps that report instead of throwing: r = a op b and true when the result
// fits T (always for big_t); false, with r unspecified, otherwise.
template <class T> inline bool try_add(const T &a, const T &b, T &r) {
    if constexpr (std::is_same_v<T, big_t>) {
        r = a + b;
        return true;
    } else {
        return !__builtin_add_overflow(a, b, &r);
    }
}
template <class T> inline bool try_sub(const T &a, const T &b, T &r) {
    if constexpr (std::is_same_v<T, big_t>) {
        r = a - b;
        return true;
    } else {
        return !__builtin_sub_overflow(a, b, &r);
    }
}
template <class T> inline bool try_mul(const T &a, const T &b, T &r) {
    if constexpr (std::is_same_v<T, big_t>) {
        r = a * b;
        return true;
    } else {
        return !__builtin_mul_overflow(a, b, &r);
    }
}

// ---- exact integers ------------------------------------------------------
big_t to_big(const energy_t &v);
// Whether `b` fits energy_t, and its value there (std::overflow_error naming
// `what` when it does not fit).
bool fits_energy(const big_t &b);
energy_t from_big(const big_t &b, const char *what);
// cpp_int <-> __int128 (the caller knows the value fits).
__int128 big_to_i128(const big_t &v);
big_t i128_to_big(__int128 v);
big_t u128_to_big(unsigned __int128 v);

// A sum refused only when its own value does not fit energy_t.  It adds in
// energy_t while that is exact and goes on in big_t from the first addition
// that would leave the type: terms kept apart, such as (2^31 - 1)x and
// -362807183x in the 32-bit build, may pass the type on the way to a value
// that fits.  One machine addition per term until then.
class ExactSum {
public:
    explicit ExactSum(const energy_t &start = energy_t(0)) : fast_(start) {}
    void add(const energy_t &v) {
#if ZOLVO_COEFF_BITS != 0
        if (!spilled_) {
            energy_t r;
            if (try_add(fast_, v, r)) {
                fast_ = r;
                return;
            }
            spill();
        }
        big_ += to_big(v);
#else
        fast_ += v;
#endif
    }
#if ZOLVO_COEFF_BITS != 0
    // (In the base build big_t is energy_t, added above.)
    void add(const big_t &v) {
        if (!spilled_)
            spill();
        big_ += v;
    }
#endif
    // Whether the value fits energy_t (value() then returns it).
    bool fits() const {
#if ZOLVO_COEFF_BITS != 0
        if (spilled_)
            return fits_energy(big_);
#endif
        return true;
    }
    big_t exact() const {
#if ZOLVO_COEFF_BITS != 0
        if (spilled_)
            return big_;
        return to_big(fast_);
#else
        return fast_;
#endif
    }
    // The value; std::overflow_error naming `what` when it does not fit.
    energy_t value(const char *what) const {
#if ZOLVO_COEFF_BITS != 0
        if (spilled_)
            return from_big(big_, what);
#else
        (void)what;
#endif
        return fast_;
    }

private:
    energy_t fast_;
#if ZOLVO_COEFF_BITS != 0
    void spill() {
        big_ = to_big(fast_);
        spilled_ = true;
    }
    big_t big_;
    bool spilled_ = false;
#endif
};

// The coefficient that merging like terms gives: their exact total, refused
// (std::overflow_error "... in a coefficient") only when that total leaves
// coeff_t, so the order in which the terms came never decides.  The merges
// of simplify(), which the transforms and model compilation merge through,
// read their sums here; a penalty square that left the type is merged in
// big_t by exact_squares (penalty.cpp) under the same rule.
inline coeff_t merged_coeff(const ExactSum &sum) {
    return narrow<coeff_t>(sum.value("a coefficient"), "a coefficient");
}

inline bool is_zero(const energy_t &v) { return v == 0; }
inline int sign_of(const energy_t &v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

template <class T> inline T abs_checked(const T &v, const char *what = "absolute value") {
    return v < 0 ? neg<T>(v, what) : v;
}

// Exact division; std::invalid_argument when `d` does not divide `v`.
template <class T> inline bool divides(const T &d, const T &v) {
    if constexpr (kFixedWidth) {
        if (d == -1)
            return true;
    }
    return v % d == 0;
}

// Greatest common divisor of two non-negative values.
template <class T> inline T gcd_nonneg(T a, T b) {
    while (b != 0) {
        T t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Floor of log2 plus one: the number of bits of a non-negative value.
unsigned bit_length(const energy_t &v);

std::string to_string(const energy_t &v);
#if ZOLVO_COEFF_BITS == 64
std::string to_string(const coeff_t &v);
#endif

// ---- interface integers ------------------------------------------------
// Inputs: coefficient-kind arguments are narrowed to coeff_t (overflow_error
// when they do not fit), energy-kind arguments are read as energy_t.
energy_t in_energy(zolvo_int_in_t v);
coeff_t in_coeff(zolvo_int_in_t v);
// Outputs: the base build allocates the limbs with malloc; the caller frees.
void out_energy(zolvo_int_out_t out, const energy_t &v);
// Element runs (zolvo_coeff_item_t / zolvo_energy_item_t).
coeff_t item_coeff(const zolvo_coeff_item_t &v);
energy_t item_energy(const zolvo_energy_item_t &v);
void set_energy_item(zolvo_energy_item_t &dst, const energy_t &v);
void set_coeff_item(zolvo_coeff_item_t &dst, const coeff_t &v);
// The interface input of a value (for tests and internal callers).  In the
// base build the record owns malloc'd limbs: release with free_in().
#if ZOLVO_INT_ABI_BIGINT
zolvo_abi_bigint_t make_record(const energy_t &v);
energy_t record_value(const zolvo_abi_bigint_t &r);
#endif

// Coefficients as a run of interface items.  The fixed-width builds'
// coefficients cross as themselves (the item type is coeff_t); the base
// build writes one record per coefficient, all records' limbs in one buffer
// instead of one allocation each (items 16 bytes, limbs 8 bytes per 64 bits
// of magnitude).
class CoeffItems {
public:
    CoeffItems() = default;
    CoeffItems(const CoeffItems &) = delete;
    CoeffItems &operator=(const CoeffItems &) = delete;
    // Replaces the contents by the items of the n coefficients at `v` (a copy).
    void assign(const coeff_t *v, size_t n);
    void assign(const std::vector<coeff_t> &v) { assign(v.data(), v.size()); }
    const zolvo_coeff_item_t *data() const { return items_.empty() ? nullptr : items_.data(); }
    size_t size() const { return items_.size(); }

private:
    std::vector<zolvo_coeff_item_t> items_;
    std::vector<uint64_t> limbs_; // the records' limbs (base build)
};

// The n coefficients at `v` as interface items that live as long as `v` and
// `own`: `v` itself where the types agree (the fixed-width builds, no copy),
// else `own` filled with their records.
const zolvo_coeff_item_t *coeff_items(const coeff_t *v, size_t n, CoeffItems &own);

// Energy values as interface items, on demand: the values' own storage in
// the fixed-width builds; records rebuilt after stale() in the base build
// (malloc'd limbs, freed here).
class EnergyItemCache {
public:
    EnergyItemCache() = default;
    EnergyItemCache(const EnergyItemCache &) = delete;
    EnergyItemCache &operator=(const EnergyItemCache &) = delete;
    ~EnergyItemCache() { clear(); }
    // The items of `v`, valid until `v` or this cache changes.
    const zolvo_energy_item_t *items(const std::vector<energy_t> &v);
    // The values changed: the next items() rebuilds the records.
    void stale() { fresh_ = false; }

private:
    void clear();
    std::vector<zolvo_energy_item_t> records_; // base build only
    bool fresh_ = false;
};

} // namespace zolvo::core
