// Helpers of the array tests: owning array handles, a table of shapes,
// random arrays of every element kind, and exact element comparison against
// the scalar interface.
#pragma once

#include "support.hpp"

#include "arrays/expr_array.hpp"
#include "arrays/term_record.hpp"

namespace zt {

enum class Fam { Var, Int, Expr };

// An owned array handle of one family.
class A {
public:
    A() = default;
    A(Fam f, void *h) : family_(f), handle_(h) {}
    A(A &&o) noexcept : family_(o.family_), handle_(o.handle_) { o.handle_ = nullptr; }
    A &operator=(A &&o) noexcept {
        std::swap(family_, o.family_);
        std::swap(handle_, o.handle_);
        return *this;
    }
    A(const A &) = delete;
    ~A() {
        if (!handle_)
            return;
        switch (family_) {
        case Fam::Var: zolvo_array_var_destroy(handle_); break;
        case Fam::Int: zolvo_array_int_destroy(handle_); break;
        case Fam::Expr: zolvo_array_expr_destroy(handle_); break;
        }
    }
    void *get() const { return handle_; }
    operator void *() const { return handle_; } // NOLINT
    Fam fam() const { return family_; }

private:
    Fam family_ = Fam::Expr;
    void *handle_ = nullptr;
};

inline A vararr(void *h) { return A(Fam::Var, h); }
inline A intarr(void *h) { return A(Fam::Int, h); }
inline A exprarr(void *h) { return A(Fam::Expr, h); }

using Ext = std::vector<uint64_t>;

inline uint64_t total_of(const Ext &s) {
    uint64_t t = 1;
    for (auto e : s)
        t *= e;
    return t;
}

// Shapes every operation is checked on: rank 0, zero extents, ranks 1 to 5.
inline const std::vector<Ext> &shape_table() {
    static const std::vector<Ext> t = {{}, {0}, {1}, {4}, {2, 3}, {3, 0}, {0, 2, 3}, {2, 1, 3}, {2, 2, 1, 2}, {1, 2, 1, 2, 2}};
    return t;
}

inline Ext shape_of(const void *h, Fam f) {
    Ext s;
    const uint64_t n = f == Fam::Var ? zolvo_array_var_ndim(h) : f == Fam::Int ? zolvo_array_int_ndim(h) : zolvo_array_expr_ndim(h);
    for (uint64_t a = 0; a < n; ++a)
        s.push_back(f == Fam::Var ? zolvo_array_var_shape_at(h, int32_t(a))
                    : f == Fam::Int ? zolvo_array_int_shape_at(h, int32_t(a))
                                    : zolvo_array_expr_shape_at(h, int32_t(a)));
    return s;
}

inline A named_vars(const std::string &name, const Ext &s) {
    return vararr(zolvo_array_var_create_named(name.c_str(), s.data(), s.size()));
}

inline A ints_of(const std::vector<int64_t> &v, const Ext &s) {
    std::vector<zolvo_coeff_item_t> items(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        zolvo::core::set_coeff_item(items[i], coeff_t(v[i]));
    A r = intarr(zolvo_array_int_create_data(items.data(), s.data(), s.size()));
#if ZOLVO_INT_ABI_BIGINT
    for (auto &it : items)
        std::free(it.limbs);
#endif
    return r;
}

inline std::vector<int64_t> random_ints(std::mt19937 &rng, uint64_t n, int lo, int hi) {
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<int64_t> v(n);
    for (auto &x : v)
        x = d(rng);
    return v;
}

inline energy_t int_at(const void *h, uint64_t i) {
    return read([&](zolvo_int_out_t o) { zolvo_array_int_get(h, i, o); });
}

// Element kinds an expression array is built with.
enum class Mix {
    Flat,     // plain elements in the flat store
    Referenced, // plain elements, some of them handed out by zolvo_array_expr_ref
    Kinds,    // plain elements mixed with comparisons and integer-valued ones
};

// The comparison lo <= body <= hi as zolvo_exprexprelem_create makes it
// (its penalty with fresh slack variables).
inline H comparison_of(const H &body, const energy_t &lo, const energy_t &hi) {
    H c(zolvo_exprexprelem_create(H(zolvo_between(body, In(lo), In(hi))), body));
    zolvo_exprexpr_set_bounds(c, In(lo), In(hi));
    return c;
}

// A random expression array of the shape over the variables vs.
inline A random_exprs(std::mt19937 &rng, const Ext &s, const std::vector<uint32_t> &vs, Mix mix) {
    A a = exprarr(zolvo_array_expr_create_zero(s.data(), s.size()));
    const uint64_t n = total_of(s);
    for (uint64_t i = 0; i < n; ++i) {
        H e = random_expr(rng, vs, 3, mix == Mix::Kinds ? 1 : random_deg(), 5);
        if (mix == Mix::Kinds && i % 3 == 1) {
            e = comparison_of(e, -2, 3);
        } else if (mix == Mix::Kinds && i % 3 == 2) {
            e = H(zolvo_varintelem_create("vi", In(-1), In(4)));
        }
        zolvo_array_expr_set(a, i, e);
        if (mix == Mix::Referenced && i % 2 == 0)
            zolvo_array_expr_ref(a, i);
    }
    return a;
}

inline H elem(const void *h, uint64_t i) { return H(zolvo_array_expr_get(h, i)); }

// Same kind, same polynomial (terms in order, constant), same items.
inline ::testing::AssertionResult same_expr(const ExprObj &a, const ExprObj &b) {
    auto poly_eq = [](const Poly &x, const Poly &y) {
        return x.coef == y.coef && x.vars == y.vars && x.off == y.off && x.constant == y.constant;
    };
    if (a.attr() != b.attr())
        return ::testing::AssertionFailure() << "kinds " << a.attr() << " and " << b.attr();
    if (!poly_eq(a.poly, b.poly))
        return ::testing::AssertionFailure() << "values " << zolvo::core::render(a.poly) << " and "
                                             << zolvo::core::render(b.poly);
    if (a.extra && b.extra) {
        if (a.extra->items.size() != b.extra->items.size() || a.extra->declared != b.extra->declared)
            return ::testing::AssertionFailure() << "items differ";
        for (size_t i = 0; i < a.extra->items.size(); ++i) {
            const auto &p = a.extra->items[i], &q = b.extra->items[i];
            if (!poly_eq(p.body, q.body) || p.lo != q.lo || p.hi != q.hi || p.weight != q.weight)
                return ::testing::AssertionFailure() << "item " << i << " differs";
        }
        if (!poly_eq(a.extra->objective(), b.extra->objective()))
            return ::testing::AssertionFailure() << "objectives differ";
    }
    return ::testing::AssertionSuccess();
}

// Every element of `arr` against the expressions `want`, in order.
inline ::testing::AssertionResult same_elements(const void *arr, const std::vector<H> &want) {
    for (uint64_t k = 0; k < want.size(); ++k)
        if (::testing::AssertionResult r = same_expr(elem(arr, k).obj(), want[k].obj()); !r)
            return r << " at element " << k;
    return ::testing::AssertionSuccess();
}

// The caller's term record of the expression-array functions.
struct TermRec {
    zolvo::TermRecord r{};
#if ZOLVO_MAXDEG == 0
    std::vector<uint32_t> block;
#endif
    TermRec(const energy_t &c, const std::vector<uint32_t> &w) {
#if ZOLVO_COEFF_BITS == 0
        r.coeff = decltype(r.coeff)(c.str());
#else
        r.coeff = static_cast<coeff_t>(c);
#endif
#if ZOLVO_MAXDEG != 0
        for (unsigned k = 0; k < ZOLVO_MAXDEG; ++k)
            r.slots[k] = k < w.size() ? w[k] : zolvo::core::kEmptySlot;
#else
        r.slots[0] = w.size() > 0 ? w[0] : zolvo::core::kEmptySlot;
        r.slots[1] = w.size() > 1 ? w[1] : zolvo::core::kEmptySlot;
        r.more = nullptr;
        if (w.size() > 2) {
            block.assign(w.begin() + 2, w.end());
            block.push_back(zolvo::core::kEmptySlot);
            r.more = block.data();
        }
#endif
    }
    const void *get() const { return &r; }
};

} // namespace zt
