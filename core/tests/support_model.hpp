// Helpers of the model, solution and solver tests: owned handles of those
// families, random models, and brute force over every assignment.
#pragma once

#include "support.hpp"
#include "model/model.hpp"
#include "algebra/registry.hpp"

namespace zm {

using namespace zt;
using zolvo::core::kIntBit;
using zolvo::core::kNegBit;

// Move-only owner of one opaque handle, released through the Destroy function given as the
// template argument. Declaring the move constructor deletes the implicit copy constructor, so each
// handle has at most one owner.
template <void (*Destroy)(void *)> class Owned {
public:
    Owned() = default;
    explicit Owned(void *h) : handle_(h) {}
    Owned(Owned &&o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
    // Swapping rather than releasing at once: the handle this owner held moves into the source and
    // is destroyed when the source goes out of scope.
    Owned &operator=(Owned &&o) noexcept {
        std::swap(handle_, o.handle_);
        return *this;
    }
    ~Owned() {
        if (handle_)
            Destroy(handle_);
    }
    void *get() const { return handle_; }
    operator void *() const { return handle_; } // NOLINT
    // Releases the handle now and leaves the owner empty, so the destructor does nothing
    // afterwards; on an empty owner it only clears the pointer again.
    void reset() {
        if (handle_)
            Destroy(handle_);
        handle_ = nullptr;
    }

private:
    void *handle_ = nullptr;
};

using ModelH = Owned<zolvo_model_destroy>;
using SolH = Owned<zolvo_sol_destroy>;
using ResultH = Owned<zolvo_easy_solver_result_destroy>;
using EasyH = Owned<zolvo_easy_solver_wrapper_destroy>;
using ExhH = Owned<zolvo_exhaustive_wrapper_destroy>;

// Text parameters ended by the empty pair.
class Params {
public:
    // The strings are owned by store_ and pairs_ holds pointers into them. The copy constructor
    // runs build() again so that a copy points into its own strings and not into the source's.
    Params(std::initializer_list<std::pair<std::string, std::string>> kv) : store_(kv) { build(); }
    Params(const Params &o) : store_(o.store_) { build(); }
    const zolvo_kv_pair_t *get() const { return pairs_.data(); }
    operator const zolvo_kv_pair_t *() const { return get(); } // NOLINT

private:
    // One interface pair per stored pair, then the {nullptr, nullptr} pair that ends the list. The
    // const_cast is needed only because the interface struct takes non-const char pointers.
    void build() {
        pairs_.clear();
        for (auto &[k, v] : store_)
            pairs_.push_back({const_cast<char *>(k.c_str()), const_cast<char *>(v.c_str())});
        pairs_.push_back({nullptr, nullptr});
    }
    std::vector<std::pair<std::string, std::string>> store_;
    std::vector<zolvo_kv_pair_t> pairs_;
};

// Each of these three reads one interface integer result through read(), which hands the callee a
// fresh Out and converts what it wrote into energy_t.
inline energy_t sol_energy(void *sol) {
    return read([&](zolvo_int_out_t o) { zolvo_sol_energy(sol, o); });
}
inline energy_t comp_energy(void *sol) {
    return read([&](zolvo_int_out_t o) { zolvo_sol_compute_energy(sol, o); });
}
inline energy_t int_value(void *sol, uint32_t id) {
    return read([&](zolvo_int_out_t o) { zolvo_sol_get_int(sol, id, o); });
}

// Keys and values are copied into a map, so a key reported twice keeps the value at the higher
// index.
inline std::map<std::string, std::string> info_of(void *result) {
    std::map<std::string, std::string> m;
    for (uint64_t i = 0; i < zolvo_easy_solver_result_info_count(result); ++i)
        m[zolvo_easy_solver_result_info_key(result, i)] = zolvo_easy_solver_result_info_value(result, i);
    return m;
}

inline uint32_t int_var(const std::string &name, int lo, int hi) {
    return zolvo_new_int_var(name.c_str(), In(lo), In(hi));
}

// Every binary variable and integer variable an expression depends on
// (objective and constraint bodies, after x*x = x, x*~x = 0 and merging).
struct VarsOf {
    std::vector<uint32_t> bins, ints;
};
// Bodies are simplified under the binary rules before their variables are collected, so a variable
// that cancels (x*~x = 0) is not counted. Integer atoms are kept as they are, while binary
// literals lose the negation bit, so x and ~x count once. Both lists come out sorted and free of
// duplicates because they are built from sets.
inline VarsOf vars_of(const ExprObj &e) {
    std::set<uint32_t> b, i;
    auto scan = [&](const Poly &raw) {
        const Poly p = zolvo::core::simplify(raw, zolvo::core::Rules::Binary);
        for (uint32_t w : p.vars) {
            if (zolvo::core::is_int_atom(w))
                i.insert(w);
            else
                b.insert(w & ~kNegBit);
        }
    };
    scan(e.poly);
    // Expressions with extra parts also carry an objective and constraint items, and every item
    // body is scanned too.
    if (e.extra) {
        scan(e.extra->objective());
        for (const auto &it : e.extra->items)
            scan(it.body);
    }
    return {std::vector<uint32_t>(b.begin(), b.end()), std::vector<uint32_t>(i.begin(), i.end())};
}

// Energies of every assignment of the expression's variables, evaluated
// directly on the expression (not through a model).
inline std::vector<energy_t> brute_energies(const H &e) {
    // Binary assignments form the inner loop and integer values the outer one. With one integer
    // over 0..2 and two binaries, that gives 3 * 4 = 12 energies.
    const VarsOf v = vars_of(e.obj());
    std::vector<energy_t> lo, hi;
    for (uint32_t w : v.ints) {
        energy_t l, h;
        zolvo::core::registry::int_bounds(w, l, h);
        lo.push_back(l);
        hi.push_back(h);
    }
    std::vector<energy_t> out;
    std::vector<energy_t> cur = lo;
    for (;;) {
        for (uint64_t m = 0; m < (uint64_t(1) << v.bins.size()); ++m) {
            std::map<uint32_t, energy_t> a;
            for (size_t k = 0; k < v.bins.size(); ++k)
                a[v.bins[k]] = (m >> k) & 1;
            for (size_t k = 0; k < v.ints.size(); ++k)
                a[v.ints[k]] = cur[k];
            // Variables that vanish in simplification may still be read; any value does.
            out.push_back(zolvo::core::expr_energy(e.obj(), [&](uint32_t w) {
                auto it = a.find(w);
                return it == a.end() ? energy_t(0) : it->second;
            }));
        }
        // Odometer step: the first integer below its bound is raised and every integer before it
        // is reset to its lower bound. With hi = {1, 2} and lo = {0, 0} it runs (0,0), (1,0),
        // (0,1), (1,1), (0,2), (1,2), then stops. With no integers, k == 0 == size at once, so
        // there is one binary pass.
        size_t k = 0;
        for (; k < cur.size(); ++k) {
            if (cur[k] < hi[k]) {
                cur[k] += 1;
                break;
            }
            cur[k] = lo[k];
        }
        if (k == cur.size())
            break;
    }
    // Sorted, so that two energy lists can be compared as multisets whatever order the variables
    // were enumerated in.
    std::sort(out.begin(), out.end());
    return out;
}

// Shape of a random model.
struct Shape {
    int bins, ints, terms, maxdeg, cmax;
    int cons;    // declared range constraints with a linear body
    int absrelu; // abs/relu items
    // With irange 5, for example, the range is -(5/2) = -2 up to 5 - 2 = 3.
    int irange;  // integer variables range over -irange/2 .. irange - irange/2
};

// A random expression: objective with negated literals and a constant, terms
// with integer variables, declared constraints and abs/relu items.
inline H random_model_expr(std::mt19937 &rng, const Shape &s, const std::string &tag) {
    const auto vs = vars(tag + "x", s.bins);
    std::vector<uint32_t> is;
    for (int i = 0; i < s.ints; ++i)
        is.push_back(int_var(tag + "i" + std::to_string(i), -(s.irange / 2), s.irange - s.irange / 2));
    std::uniform_int_distribution<int> cf(-s.cmax, s.cmax), coin(0, 1);
    // Without binary variables or terms the objective starts as a random constant only.
    H e = vs.empty() || s.terms == 0 ? num(cf(rng))
                                     : random_expr(rng, vs, s.terms, std::min(s.maxdeg, random_deg()), s.cmax);
    for (size_t k = 0; k < is.size(); ++k) {
        std::vector<uint32_t> w{is[k]};
        zolvo_expr_iadd_raw_term(e, In(cf(rng)), w.data(), 1);
        // Products with a binary variable and the integer's square, with a positive coefficient of
        // 1..3, are added only when the build allows degree 2 and binary variables exist.
        if (random_deg() >= 2 && !vs.empty()) {
            std::vector<uint32_t> w2{is[k], vs[rng() % vs.size()]};
            zolvo_expr_iadd_raw_term(e, In(cf(rng)), w2.data(), 2);
            std::vector<uint32_t> w3{is[k], is[k]};
            zolvo_expr_iadd_raw_term(e, In(static_cast<int>(1 + rng() % 3)), w3.data(), 2);
        }
    }
    // Random constant, then each binary variable with probability 1/2, negated in a quarter of
    // those cases, with a coefficient of 1..3; with probability 1/2 one integer variable is added
    // with coefficient 1.
    auto linear_body = [&]() {
        H b(zolvo_expr_create_int(In(cf(rng))));
        for (uint32_t x : vs)
            if (coin(rng)) {
                const uint32_t w = x | (coin(rng) && coin(rng) ? kNegBit : 0);
                zolvo_expr_iadd_raw_term(b, In(static_cast<int>(1 + rng() % 3)), &w, 1);
            }
        if (!is.empty() && coin(rng))
            zolvo_expr_iadd_raw_term(b, In(1), &is[rng() % is.size()], 1);
        return b;
    };
    for (int c = 0; c < s.cons; ++c) {
        H b = linear_body();
        // lo is in 0..2 and hi is in lo..lo+2.
        const int lo = static_cast<int>(rng() % 3), hi = lo + static_cast<int>(rng() % 3);
        H con;
        // Odd-numbered constraints become allowed lists and even-numbered ones become ranges. With
        // lo = 1 and hi = 2 the list allows 1 and 4..5.
        if (c % 2 == 1) {
            // An allowed-value list: lo or hi + 2 .. hi + 3.
            con = H(zolvo_cons_mark(allowed_set(b, {{lo, lo}, {hi + 2, hi + 3}})));
        } else {
            con = H(zolvo_cons_between(b, In(lo), In(hi)));
        }
        // Each constraint gets a weight of 1..3 before it is added to the objective.
        zolvo_expr_imul_int(con, In(1 + static_cast<int>(rng() % 3)));
        zolvo_expr_iadd_expr(e, con);
    }
    for (int c = 0; c < s.absrelu; ++c) {
        H b = linear_body();
        // Either abs or relu, chosen by a coin, with a second argument of 1 or 2.
        H t(coin(rng) ? zolvo_abs_term(b, 1 + coin(rng)) : zolvo_relu_term(b, 1 + coin(rng)));
        zolvo_expr_iadd_expr(e, t);
    }
    return e;
}

} // namespace zm
