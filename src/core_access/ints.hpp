// The build's integers at the core interface: the integer handed to one core
// call (CoreIntIn), the out-value a core call fills (CoreIntOut), runs of
// integers (IntItems) and single items borrowed from the core, decimal text,
// and checked coefficient arithmetic.
// Plain C++: the Python casters are in py_ints.hpp.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "builds/settings.hpp"
#include "zolvo/zolvo_core.h"

#if ZOLVO_INT_ABI_BIGINT
#include "core_access/bigint.hpp"
#else
#include "builds/fixed_int.hpp"
#endif

namespace zolvo {

// One integer argument of one core call.  The base build's record frees its
// limbs when the holder dies, which is at the end of the full expression of
// the call: `zolvo_expr_iadd_int(h, CoreIntIn(k).get())`.
class CoreIntIn {
public:
#if ZOLVO_INT_ABI_BIGINT
    explicit CoreIntIn(const cpp_int &v) : record_(v) {}
    zolvo_int_in_t get() const noexcept { return &record_; }

private:
    abi_bigint record_;
#elif ZOLVO_INT_ABI_FLAT128
    explicit CoreIntIn(__int128 v) noexcept {
        auto u = static_cast<unsigned __int128>(v);
        value_.lo = static_cast<uint64_t>(u);
        value_.hi = static_cast<uint64_t>(u >> 64);
    }
    zolvo_int_in_t get() const noexcept { return value_; }

private:
    zolvo_flat_int128_t value_{};
#else
    explicit CoreIntIn(int32_t v) noexcept : value_(v) {}
    zolvo_int_in_t get() const noexcept { return value_; }

private:
    int32_t value_;
#endif
};

// Where one core call writes an integer result; zero before the call.
class CoreIntOut {
public:
#if ZOLVO_INT_ABI_BIGINT
    zolvo_int_out_t ptr() noexcept { return &record_; }
    energy_t value() const { return static_cast<cpp_int>(record_); }

private:
    abi_bigint record_;
#elif ZOLVO_INT_ABI_FLAT128
    zolvo_int_out_t ptr() noexcept { return &value_; }
    energy_t value() const noexcept { return value_; }

private:
    __int128 value_ = 0;
#else
    zolvo_int_out_t ptr() noexcept { return &value_; }
    energy_t value() const noexcept { return value_; }

private:
    int32_t value_ = 0;
#endif
};

// A run of integers handed to or filled by one core call: coefficient items
// (CoeffItems) or energy items (EnergyItems).  In the base build each record
// owns its limbs, the ones the module made and the ones the core allocated
// alike, and frees them when the run dies.
template <class Item> class IntItems {
public:
    IntItems() = default;
    // n zero items for the core to fill.
    explicit IntItems(std::size_t n) : items_(n) {}

    void reserve(std::size_t n) { items_.reserve(n); }
    template <class Value> void push(const Value &v) {
#if ZOLVO_INT_ABI_BIGINT
        items_.emplace_back(cpp_int(v));
#else
        items_.push_back(static_cast<Item>(v));
#endif
    }
    // Null for an empty run.
    Item *data() noexcept {
        if (items_.empty())
            return nullptr;
#if ZOLVO_INT_ABI_BIGINT
        static_assert(sizeof(abi_bigint) == sizeof(zolvo_abi_bigint_t));
        return static_cast<zolvo_abi_bigint_t *>(items_.data());
#else
        return items_.data();
#endif
    }
    const Item *data() const noexcept { return const_cast<IntItems *>(this)->data(); }
    std::size_t size() const noexcept { return items_.size(); }
    energy_t value(std::size_t i) const {
#if ZOLVO_INT_ABI_BIGINT
        return static_cast<cpp_int>(items_[i]);
#else
        return static_cast<energy_t>(items_[i]);
#endif
    }

private:
#if ZOLVO_INT_ABI_BIGINT
    std::vector<abi_bigint> items_;
#else
    std::vector<Item> items_;
#endif
};

// The value of one coefficient item borrowed from the core (the model's
// constraint and remainder coefficients).
#if ZOLVO_INT_ABI_BIGINT
inline energy_t coeff_item_value(const zolvo_coeff_item_t &item) { return record_value(item); }
#else
inline energy_t coeff_item_value(zolvo_coeff_item_t item) noexcept { return static_cast<energy_t>(item); }
#endif

using CoeffItems = IntItems<zolvo_coeff_item_t>;
using EnergyItems = IntItems<zolvo_energy_item_t>;

// Calls a core function whose last parameter is an out-integer and returns
// the value it wrote: `core_int(zolvo_sol_energy, sol)`.
template <class Fn, class... Args> energy_t core_int(Fn fn, Args &&...args) {
    CoreIntOut out;
    fn(std::forward<Args>(args)..., out.ptr());
    return out.value();
}

// Decimal text of an integer of this build.
#if ZOLVO_INT_ABI_BIGINT
inline std::string int_to_string(const cpp_int &v) { return v.str(); }
#else
inline std::string int_to_string(__int128 v) { return _to_string<__int128>(v); }
#endif

// An integer of this build as the nearest double, through its decimal text,
// which rounds correctly at every width.  Every integer the module hands on
// as a double (Gurobi's coefficients, bounds and start values) is converted
// here.  An integer past the double range (only the arbitrary-precision
// build has one) has no double: std::overflow_error "<what()> is past a
// double's range (its magnitude is 10**<n> or more, a double's ends near
// 1.8e308), which Gurobi cannot take", `what` naming the number in the
// model ("the coefficient of x*y").
template <class What> double int_to_double(const energy_t &v, What &&what) {
    const std::string text = int_to_string(v);
    const double out = std::strtod(text.c_str(), nullptr);
    if (std::isfinite(out))
        return out;
    const std::size_t digits = text.size() - (text[0] == '-' ? 1 : 0);
    throw std::overflow_error(std::string(what()) + " is past a double's range (its magnitude is 10**" +
                              std::to_string(digits - 1) +
                              " or more, a double's ends near 1.8e308), which Gurobi cannot take");
}

// The same for a number that stands for no one term: a bound or a value
// already checked against 2**53, a bit's weight.
inline double int_to_double(const energy_t &v) {
    return int_to_double(v, [] { return std::string("GurobiSolver: a number of the model"); });
}

// Coefficient arithmetic done in the module.  The fixed-width builds refuse
// results that do not fit instead of wrapping.
#if ZOLVO_INT_ABI_BIGINT
inline coeff_t coeff_mul(const coeff_t &a, const coeff_t &b) { return a * b; }
inline coeff_t coeff_neg(const coeff_t &a) { return -a; }
#else
inline coeff_t coeff_mul(coeff_t a, coeff_t b) {
    coeff_t r;
    if (__builtin_mul_overflow(a, b, &r))
        throw std::overflow_error("coefficient overflow: the product does not fit the build's integer");
    return r;
}
inline coeff_t coeff_neg(coeff_t a) {
    coeff_t r;
    if (__builtin_sub_overflow(coeff_t(0), a, &r))
        throw std::overflow_error("coefficient overflow: the negation does not fit the build's integer");
    return r;
}
#endif

} // namespace zolvo
