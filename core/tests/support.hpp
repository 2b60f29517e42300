// Helpers of the core's own tests: owning handles, interface integers of the
// build, and brute-force evaluation over every assignment.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zolvo/zolvo_core.h"
#include "algebra/expr.hpp"
#include "common/live_count.hpp"

namespace zt {

using zolvo::core::coeff_t;
using zolvo::core::energy_t;
using zolvo::core::ExprObj;
using zolvo::core::Poly;

// One interface integer argument.
class In {
public:
    In(const energy_t &v) { // NOLINT: implicit on purpose
#if ZOLVO_INT_ABI_BIGINT
        rec_ = zolvo::core::make_record(v);
#elif ZOLVO_INT_ABI_FLAT128
        auto u = static_cast<unsigned __int128>(v);
        rec_.lo = static_cast<uint64_t>(u);
        rec_.hi = static_cast<uint64_t>(u >> 64);
#else
        rec_ = v;
#endif
    }
    template <class T, class = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, energy_t>>>
    In(T v) : In(energy_t(v)) {} // NOLINT
    In(const In &) = delete;
    ~In() {
#if ZOLVO_INT_ABI_BIGINT
        std::free(rec_.limbs);
#endif
    }
    zolvo_int_in_t get() const {
#if ZOLVO_INT_ABI_BIGINT
        return &rec_;
#else
        return rec_;
#endif
    }
    operator zolvo_int_in_t() const { return get(); } // NOLINT

private:
#if ZOLVO_INT_ABI_BIGINT
    zolvo_abi_bigint_t rec_{0, 0, nullptr};
#elif ZOLVO_INT_ABI_FLAT128
    zolvo_flat_int128_t rec_{};
#else
    int32_t rec_ = 0;
#endif
};

// One interface integer result.
class Out {
public:
    Out() = default;
    Out(const Out &) = delete;
    ~Out() {
#if ZOLVO_INT_ABI_BIGINT
        std::free(rec_.limbs);
#endif
    }
    zolvo_int_out_t ptr() {
#if ZOLVO_INT_ABI_BIGINT
        std::free(rec_.limbs);
        rec_ = {0, 0, nullptr};
#endif
        return &rec_;
    }
    energy_t value() const {
#if ZOLVO_INT_ABI_BIGINT
        return zolvo::core::record_value(rec_);
#else
        return rec_;
#endif
    }

private:
#if ZOLVO_INT_ABI_BIGINT
    zolvo_abi_bigint_t rec_{0, 0, nullptr};
#elif ZOLVO_INT_ABI_FLAT128
    __int128 rec_ = 0;
#else
    int32_t rec_ = 0;
#endif
};

template <class F> energy_t read(F &&f) {
    Out o;
    f(o.ptr());
    return o.value();
}

// An owned expression handle.
class H {
public:
    H() = default;
    explicit H(void *h) : handle_(h) {}
    H(H &&o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
    H &operator=(H &&o) noexcept {
        std::swap(handle_, o.handle_);
        return *this;
    }
    H(const H &o) : handle_(o.handle_ ? zolvo_expr_clone(o.handle_) : nullptr) {}
    ~H() {
        if (handle_)
            zolvo_expr_destroy(handle_);
    }
    void *get() const { return handle_; }
    operator void *() const { return handle_; } // NOLINT
    const ExprObj &obj() const { return zolvo::core::as_expr(handle_); }
    const Poly &poly() const { return obj().poly; }
    std::string str() const { return zolvo_expr_str(handle_); }

private:
    void *handle_ = nullptr;
};

inline H var(uint32_t w) { return H(zolvo_expr_create_var(w)); }
inline H num(const energy_t &k) { return H(zolvo_expr_create_int(In(k))); }
inline H term(const energy_t &c, std::vector<uint32_t> w, const energy_t &k = 0) {
    return H(zolvo_expr_create_raw_term(In(c), w.data(), static_cast<uint32_t>(w.size()), In(k)));
}

// Fresh binary variables named prefix0, prefix1, ...
inline std::vector<uint32_t> vars(const std::string &prefix, int n) {
    std::vector<uint32_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(zolvo_new_var((prefix + std::to_string(i)).c_str()));
    return v;
}

inline std::set<uint32_t> var_set(const Poly &p) {
    std::set<uint32_t> s;
    for (uint32_t w : p.vars)
        s.insert(w & ~zolvo::core::kNegBit);
    return s;
}

using Assignment = std::map<uint32_t, energy_t>;

inline energy_t eval(const Poly &p, const Assignment &a) {
    return zolvo::core::evaluate(p, [&](uint32_t w) {
        auto it = a.find(w);
        return it == a.end() ? energy_t(0) : it->second;
    });
}

// Value with spin semantics: each variable +1/-1, a negated literal -s.
inline energy_t eval_spin(const Poly &p, const Assignment &s) {
    energy_t total = p.constant;
    for (size_t i = 0; i < p.size(); ++i) {
        energy_t v = p.coef[i];
        for (unsigned k = 0; k < p.degree(i); ++k) {
            const uint32_t w = p.lits(i)[k];
            energy_t x = s.at(w & ~zolvo::core::kNegBit);
            if (w & zolvo::core::kNegBit)
                x = -x;
            v *= x;
        }
        total += v;
    }
    return total;
}

// Calls f for every 0/1 assignment of the variables.
inline void for_all(const std::vector<uint32_t> &vs, const std::function<void(const Assignment &)> &f) {
    const size_t n = vs.size();
    Assignment a;
    for (uint64_t m = 0; m < (uint64_t(1) << n); ++m) {
        for (size_t i = 0; i < n; ++i)
            a[vs[i]] = (m >> i) & 1;
        f(a);
    }
}

// A small random polynomial over the literals of `vs` (negations included).
inline H random_expr(std::mt19937 &rng, const std::vector<uint32_t> &vs, int terms, int maxdeg, int cmax) {
    std::uniform_int_distribution<int> nt(1, terms), dg(1, maxdeg), cf(-cmax, cmax), vi(0, (int)vs.size() - 1),
        coin(0, 3);
    H e(zolvo_expr_create_int(In(cf(rng))));
    const int n = nt(rng);
    for (int t = 0; t < n; ++t) {
        std::vector<uint32_t> w;
        const int d = dg(rng);
        for (int k = 0; k < d; ++k) {
            uint32_t x = vs[vi(rng)];
            if (coin(rng) == 0)
                x |= zolvo::core::kNegBit;
            w.push_back(x);
        }
        zolvo_expr_iadd_raw_term(e, In(cf(rng)), w.data(), static_cast<uint32_t>(w.size()));
    }
    return e;
}

// Releases the records of interface integer items (coefficient or energy
// items); only the big-integer build allocates them.
template <class Item> void free_items(std::vector<Item> &items) {
#if ZOLVO_INT_ABI_BIGINT
    for (auto &rec : items)
        std::free(rec.limbs);
#else
    (void)items;
#endif
}

// A declared allowed-value constraint over `body` with the given ranges.
inline H allowed_set(const H &body, const std::vector<std::pair<int, int>> &ranges) {
    std::vector<zolvo_coeff_item_t> lower(ranges.size()), upper(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        zolvo::core::set_coeff_item(lower[i], ranges[i].first);
        zolvo::core::set_coeff_item(upper[i], ranges[i].second);
    }
    H c(zolvo_cons_equal(body, lower.data(), upper.data(), ranges.size()));
    free_items(lower);
    free_items(upper);
    return c;
}

// The same over single values.
inline H allowed_values(const H &body, const std::vector<int> &values) {
    std::vector<std::pair<int, int>> ranges;
    for (int v : values)
        ranges.emplace_back(v, v);
    return allowed_set(body, ranges);
}

inline int64_t live() { return zolvo_test_live_objects(); }

// A test fixture that checks every handle a test makes is released by its end.
class HandlesReleased : public ::testing::Test {
protected:
    void SetUp() override { live0_ = live(); }
    void TearDown() override { EXPECT_EQ(live(), live0_) << "a handle leaked"; }

private:
    int64_t live0_ = 0;
};

inline int build_maxdeg() { return ZOLVO_MAXDEG; }
// Highest degree a random expression may use in this build.
inline int random_deg() { return ZOLVO_MAXDEG == 0 ? 3 : ZOLVO_MAXDEG; }

} // namespace zt
