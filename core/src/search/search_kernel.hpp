// Numeric forms of a compiled model that the searches run on, in one of three
// arithmetic types T (int64_t, __int128, or the exact big_t), chosen from the
// model's energy bound (ModelImage::kernel) so that no sum or delta can wrap:
// every energy is within [-bound, bound] and every move delta within
// [-2 bound, 2 bound]; int64 is used only for bound <= 2^61, __int128 only for
// bound <= 2^125.
//
//   QuboForm     binary-only models of degree <= 2 without native
//                constraints: E = c + sum h_i x_i + sum_{i<j} J_ij x_i x_j,
//                negated literals expanded (~x = 1 - x).
//   GenericForm  everything else: terms with literals kept as they are,
//                native integer variables, native constraints; GenericState
//                keeps per-term counts of false literals, products of integer
//                values and constraint body values, so a move costs the
//                number of terms it touches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/model.hpp"

namespace zolvo::core {

// ---- arithmetic types -----------------------------------------------------------

// cpp_int <-> __int128 (the caller knows the value fits).
__int128 big_to_i128(const big_t &v);
big_t i128_to_big(__int128 v);

template <class T> inline T to_kernel(const energy_t &v) {
    if constexpr (std::is_same_v<T, big_t>) {
        return to_big(v);
    } else if constexpr (!kFixed) {
        if constexpr (std::is_same_v<T, __int128>)
            return big_to_i128(v);
        else
            return static_cast<T>(v.template convert_to<long long>());
    } else {
        return static_cast<T>(v);
    }
}

template <class T> inline energy_t from_kernel(const T &v) {
    if constexpr (std::is_same_v<T, big_t>) {
        return from_big(v, "an energy");
    } else if constexpr (!kFixed) {
        if constexpr (std::is_same_v<T, __int128>)
            return i128_to_big(v);
        else
            return energy_t(static_cast<long long>(v));
    } else {
        return narrow<energy_t>(v, "an energy");
    }
}

template <class T> inline double to_double(const T &v) {
    if constexpr (std::is_same_v<T, big_t>)
        return v.template convert_to<double>();
    else
        return static_cast<double>(v);
}

// ---- random numbers (xoshiro256**, seeded through splitmix64) -----------------------

struct Rng {
    uint64_t s[4];
    explicit Rng(uint64_t seed) {
        for (auto &w : s) {
            seed += 0x9E3779B97F4A7C15ull;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            w = z ^ (z >> 31);
        }
    }
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t next() {
        const uint64_t r = rotl(s[1] * 5, 7) * 9;
        const uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return r;
    }
    uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; } // slight bias is harmless here
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

inline uint64_t mix_seed(uint64_t a, uint64_t b, uint64_t c) {
    uint64_t z = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull) * 0xD6E8FEB86659FD93ull ^
                 (c + 0x243F6A8885A308D3ull) * 0xA0761D6478BD642Full;
    z = (z ^ (z >> 32)) * 0xD6E8FEB86659FD93ull;
    return z ^ (z >> 32);
}

// ---- QUBO form ----------------------------------------------------------------------------

template <class T> struct QuboForm {
    uint32_t n = 0;
    T constant = 0;
    std::vector<T> h;
    // Symmetric adjacency: for variable i, its neighbours j with J_ij.
    std::vector<uint32_t> adj_off, adj_var;
    std::vector<T> adj_w;
    std::vector<T> dense; // n*n, only when n is small (the exhaustive search)

    QuboForm(const ModelImage &m, bool want_dense);
    T energy(const uint8_t *x) const;
    // h_i + sum_j J_ij x_j: the energy change of setting x_i from 0 to 1.
    T field(const uint8_t *x, uint32_t i) const {
        T f = h[i];
        if constexpr (std::is_same_v<T, int64_t>) {
            // Without a branch: the values of x are random, the branch would
            // be mispredicted half the time.
            for (uint32_t k = adj_off[i]; k < adj_off[i + 1]; ++k)
                f += adj_w[k] & -static_cast<int64_t>(x[adj_var[k]]);
        } else {
            for (uint32_t k = adj_off[i]; k < adj_off[i + 1]; ++k)
                if (x[adj_var[k]])
                    f += adj_w[k];
        }
        return f;
    }
};

// The energy of x from its fields f_i = h_i + sum_j J_ij x_j, in O(n):
// E = c + (sum over x_i = 1 of h_i + f_i) / 2.  Summed modulo 2^64: a
// partial sum may leave the int64 range, the total, twice an energy
// difference of the model, does not.
inline int64_t energy_from_fields(const QuboForm<int64_t> &q, const uint8_t *x, const int64_t *field) {
    uint64_t twice = 0;
    for (uint32_t i = 0; i < q.n; ++i)
        twice += (static_cast<uint64_t>(q.h[i]) + static_cast<uint64_t>(field[i])) & (0 - uint64_t(x[i]));
    return q.constant + static_cast<int64_t>(twice) / 2;
}

template <class T> QuboForm<T>::QuboForm(const ModelImage &m, bool want_dense) {
    n = m.var_count();
    constant = to_kernel<T>(m.constant);
    h.assign(n, T(0));
    // Adjacency in compressed rows, filled in term order: count, place,
    // then sort a row only when it is out of order and add up repeats.
    const size_t nt = m.t_off.empty() ? 0 : m.t_off.size() - 1;
    std::vector<uint32_t> count(n + 1, 0);
    for (size_t t = 0; t < nt; ++t)
        if (m.t_off[t + 1] - m.t_off[t] == 2) {
            const uint32_t i = m.t_ids[m.t_off[t]] & ~kNegBit, j = m.t_ids[m.t_off[t] + 1] & ~kNegBit;
            if (i != j) {
                ++count[i];
                ++count[j];
            }
        }
    std::vector<uint32_t> off(n + 1, 0);
    for (uint32_t i = 0; i < n; ++i)
        off[i + 1] = off[i] + count[i];
    adj_var.resize(off[n]);
    adj_w.resize(off[n]);
    std::vector<uint32_t> pos(off.begin(), off.end() - 1);
    for (size_t t = 0; t < nt; ++t) {
        const T c = to_kernel<T>(energy_t(m.t_coef[t]));
        const uint32_t *id = m.t_ids.data() + m.t_off[t];
        const unsigned d = m.t_off[t + 1] - m.t_off[t];
        if (d == 1) {
            const uint32_t i = id[0] & ~kNegBit;
            if (id[0] & kNegBit) { // c(1 - x)
                constant += c;
                h[i] -= c;
            } else {
                h[i] += c;
            }
        } else {
            const uint32_t i = id[0] & ~kNegBit, j = id[1] & ~kNegBit;
            const bool ni = id[0] & kNegBit, nj = id[1] & kNegBit;
            // c * (a_i + s_i x_i)(a_j + s_j x_j) with a = 1, s = -1 for ~x.
            const T si = ni ? T(-1) : T(1), sj = nj ? T(-1) : T(1);
            if (ni && nj)
                constant += c;
            if (nj)
                h[i] += c * si;
            if (ni)
                h[j] += c * sj;
            const T q = c * si * sj;
            if (i == j) {
                h[i] += q; // cannot happen after simplification; kept for safety
            } else {
                adj_var[pos[i]] = j;
                adj_w[pos[i]++] = q;
                adj_var[pos[j]] = i;
                adj_w[pos[j]++] = q;
            }
        }
    }
    adj_off.assign(1, 0);
    std::vector<std::pair<uint32_t, T>> row;
    size_t out = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t b = off[i], e = off[i + 1];
        if (!std::is_sorted(adj_var.begin() + b, adj_var.begin() + e)) {
            row.clear();
            for (uint32_t k = b; k < e; ++k)
                row.emplace_back(adj_var[k], adj_w[k]);
            std::sort(row.begin(), row.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
            for (uint32_t k = b; k < e; ++k) {
                adj_var[k] = row[k - b].first;
                adj_w[k] = row[k - b].second;
            }
        }
        const size_t start = out;
        for (uint32_t k = b; k < e; ++k) {
            if (out > start && adj_var[out - 1] == adj_var[k]) {
                adj_w[out - 1] += adj_w[k];
            } else {
                adj_var[out] = adj_var[k];
                adj_w[out] = adj_w[k];
                ++out;
            }
        }
        adj_off.push_back(static_cast<uint32_t>(out));
    }
    adj_var.resize(out);
    adj_w.resize(out);
    if (want_dense) {
        dense.assign(size_t(n) * n, T(0));
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t k = adj_off[i]; k < adj_off[i + 1]; ++k)
                dense[size_t(i) * n + adj_var[k]] = adj_w[k];
    }
}

template <class T> T QuboForm<T>::energy(const uint8_t *x) const {
    T e = constant;
    for (uint32_t i = 0; i < n; ++i) {
        if (!x[i])
            continue;
        e += h[i];
        for (uint32_t k = adj_off[i]; k < adj_off[i + 1]; ++k)
            if (adj_var[k] > i && x[adj_var[k]])
                e += adj_w[k];
    }
    return e;
}

// ---- generic form -------------------------------------------------------------------------------

// A native constraint of the model in arithmetic T: its bounds, weight and
// exponent; the body is kept by whichever form holds the constraint.
template <class T> struct KernelCons {
    T constant = 0, lo = 0, hi = 0, weight = 0;
    std::vector<std::pair<T, T>> allowed;
    int k = 2;

    explicit KernelCons(const ModelImage::Cons &mc)
        : constant(to_kernel<T>(mc.constant)), lo(to_kernel<T>(mc.lo)), hi(to_kernel<T>(mc.hi)),
          weight(to_kernel<T>(mc.weight)), k(mc.exponent()) {
        for (const auto &[l, h] : mc.allowed)
            allowed.emplace_back(to_kernel<T>(l), to_kernel<T>(h));
    }
    T penalty(const T &f) const {
        const T d = allowed.empty() ? range_dist<T>(f, lo, hi) : ranges_dist<T>(f, allowed);
        return penalty_of<T>(d, weight, k);
    }
};

template <class T> struct GenericForm {
    uint32_t n = 0, m = 0; // binary and integer variables
    std::vector<T> int_lo, int_hi;
    T constant = 0;
    // Terms: group 0 = objective, group c + 1 = body of native constraint c.
    std::vector<T> coef;
    std::vector<uint32_t> group;
    std::vector<uint32_t> lit_off, lits;   // binary literals: model index | kNegBit
    std::vector<uint32_t> iat_off, iatoms; // integer atoms (model int index), repeated for powers
    // Incidence.
    std::vector<uint32_t> binc_off, binc; // per binary variable: term << 1 | negated
    std::vector<uint32_t> iinc_off, iinc; // per integer variable: terms (once each)
    using Cons = KernelCons<T>;
    std::vector<Cons> cons;

    explicit GenericForm(const ModelImage &mi);
};

template <class T> GenericForm<T>::GenericForm(const ModelImage &mi) {
    n = mi.var_count();
    m = static_cast<uint32_t>(mi.int_count());
    for (uint32_t j = 0; j < m; ++j) {
        int_lo.push_back(to_kernel<T>(mi.int_lo[j]));
        int_hi.push_back(to_kernel<T>(mi.int_hi[j]));
    }
    constant = to_kernel<T>(mi.constant);
    lit_off.assign(1, 0);
    iat_off.assign(1, 0);
    auto add_terms = [&](const std::vector<coeff_t> &tc, const std::vector<uint32_t> &tid,
                         const std::vector<uint32_t> &toff, uint32_t g) {
        for (size_t t = 0; t + 1 < toff.size(); ++t) {
            coef.push_back(to_kernel<T>(energy_t(tc[t])));
            group.push_back(g);
            for (uint32_t k = toff[t]; k < toff[t + 1]; ++k) {
                const uint32_t id = tid[k];
                if ((id & kIntBit) && !(id & kNegBit))
                    iatoms.push_back(id & kIndexMask);
                else
                    lits.push_back(id);
            }
            lit_off.push_back(static_cast<uint32_t>(lits.size()));
            iat_off.push_back(static_cast<uint32_t>(iatoms.size()));
        }
    };
    add_terms(mi.t_coef, mi.t_ids, mi.t_off, 0);
    for (size_t c = 0; c < mi.cons.size(); ++c) {
        const auto &mc = *mi.cons[c];
        cons.emplace_back(mc);
        add_terms(mc.t_coef, mc.t_ids, mc.t_off, static_cast<uint32_t>(c + 1));
    }
    const size_t nt = coef.size();
    std::vector<uint32_t> bcount(n + 1, 0), icount(m + 1, 0);
    for (size_t t = 0; t < nt; ++t) {
        for (uint32_t k = lit_off[t]; k < lit_off[t + 1]; ++k)
            ++bcount[lits[k] & ~kNegBit];
        uint32_t prev = kEmptySlot;
        for (uint32_t k = iat_off[t]; k < iat_off[t + 1]; ++k) {
            // atoms of one variable are adjacent (literal order), count each term once
            if (iatoms[k] != prev)
                ++icount[iatoms[k]];
            prev = iatoms[k];
        }
    }
    binc_off.assign(n + 1, 0);
    for (uint32_t i = 0; i < n; ++i)
        binc_off[i + 1] = binc_off[i] + bcount[i];
    iinc_off.assign(m + 1, 0);
    for (uint32_t j = 0; j < m; ++j)
        iinc_off[j + 1] = iinc_off[j] + icount[j];
    binc.resize(binc_off[n]);
    iinc.resize(iinc_off[m]);
    std::vector<uint32_t> bpos(binc_off.begin(), binc_off.end() - 1), ipos(iinc_off.begin(), iinc_off.end() - 1);
    for (size_t t = 0; t < nt; ++t) {
        for (uint32_t k = lit_off[t]; k < lit_off[t + 1]; ++k) {
            const uint32_t i = lits[k] & ~kNegBit;
            binc[bpos[i]++] = static_cast<uint32_t>(t << 1) | ((lits[k] & kNegBit) ? 1u : 0u);
        }
        uint32_t prev = kEmptySlot;
        for (uint32_t k = iat_off[t]; k < iat_off[t + 1]; ++k) {
            if (iatoms[k] != prev)
                iinc[ipos[iatoms[k]]++] = static_cast<uint32_t>(t);
            prev = iatoms[k];
        }
    }
}

template <class T> struct GenericState {
    const GenericForm<T> *f;
    std::vector<uint8_t> x;
    std::vector<T> iv;
    std::vector<uint32_t> zeros; // false literals per term
    std::vector<T> iprod;        // product of integer atoms per term (1 without any)
    std::vector<T> body, pen;    // per constraint
    T energy = 0;
    // scratch for constraint deltas
    std::vector<T> dbody;
    std::vector<uint8_t> mark;
    std::vector<uint32_t> touched;

    explicit GenericState(const GenericForm<T> &form) : f(&form) {}

    void set_all(const std::vector<uint8_t> &bits, const std::vector<T> &ints) {
        x = bits;
        iv = ints;
        const size_t nt = f->coef.size();
        zeros.assign(nt, 0);
        iprod.assign(nt, T(1));
        body.assign(f->cons.size(), T(0));
        pen.assign(f->cons.size(), T(0));
        dbody.assign(f->cons.size(), T(0));
        mark.assign(f->cons.size(), 0);
        for (size_t c = 0; c < f->cons.size(); ++c)
            body[c] = f->cons[c].constant;
        energy = f->constant;
        for (size_t t = 0; t < nt; ++t) {
            uint32_t z = 0;
            for (uint32_t k = f->lit_off[t]; k < f->lit_off[t + 1]; ++k) {
                const uint32_t l = f->lits[k];
                z += (x[l & ~kNegBit] ^ ((l & kNegBit) ? 1 : 0)) == 0;
            }
            zeros[t] = z;
            T p = 1;
            for (uint32_t k = f->iat_off[t]; k < f->iat_off[t + 1]; ++k)
                p *= iv[f->iatoms[k]];
            iprod[t] = p;
            if (z == 0) {
                const T v = f->coef[t] * p;
                if (f->group[t] == 0)
                    energy += v;
                else
                    body[f->group[t] - 1] += v;
            }
        }
        for (size_t c = 0; c < f->cons.size(); ++c) {
            pen[c] = f->cons[c].penalty(body[c]);
            energy += pen[c];
        }
    }

    // Change of the energy if binary variable i flipped.
    T flip_delta(uint32_t i) {
        T dobj = 0;
        const uint8_t xi = x[i];
        for (uint32_t k = f->binc_off[i]; k < f->binc_off[i + 1]; ++k) {
            const uint32_t e = f->binc[k];
            const uint32_t t = e >> 1;
            const bool lit_true = (xi ^ (e & 1)) != 0;
            T d;
            if (lit_true) {
                if (zeros[t] != 0)
                    continue;
                d = -(f->coef[t] * iprod[t]);
            } else {
                if (zeros[t] != 1)
                    continue;
                d = f->coef[t] * iprod[t];
            }
            add_delta(t, d, dobj);
        }
        return dobj + settle_cons();
    }

    void apply_flip(uint32_t i, const T &delta) {
        const uint8_t xi = x[i];
        for (uint32_t k = f->binc_off[i]; k < f->binc_off[i + 1]; ++k) {
            const uint32_t e = f->binc[k];
            const uint32_t t = e >> 1;
            const bool lit_true = (xi ^ (e & 1)) != 0;
            if (!f->cons.empty() && f->group[t] != 0) {
                const uint32_t c = f->group[t] - 1;
                if (lit_true && zeros[t] == 0)
                    body[c] -= f->coef[t] * iprod[t];
                else if (!lit_true && zeros[t] == 1)
                    body[c] += f->coef[t] * iprod[t];
            }
            if (lit_true)
                ++zeros[t];
            else
                --zeros[t];
        }
        x[i] = xi ^ 1;
        refresh_pen_for_var(i);
        energy += delta;
    }

    // Change of the energy if integer variable j took value v.
    T int_delta(uint32_t j, const T &v) {
        T dobj = 0;
        for (uint32_t k = f->iinc_off[j]; k < f->iinc_off[j + 1]; ++k) {
            const uint32_t t = f->iinc[k];
            if (zeros[t] != 0)
                continue;
            const T np = prod_with(t, j, v);
            const T d = f->coef[t] * (np - iprod[t]);
            add_delta(t, d, dobj);
        }
        return dobj + settle_cons();
    }

    void apply_int(uint32_t j, const T &v, const T &delta) {
        for (uint32_t k = f->iinc_off[j]; k < f->iinc_off[j + 1]; ++k) {
            const uint32_t t = f->iinc[k];
            const T np = prod_with(t, j, v);
            if (zeros[t] == 0 && f->group[t] != 0)
                body[f->group[t] - 1] += f->coef[t] * (np - iprod[t]);
            iprod[t] = np;
        }
        iv[j] = v;
        if (!f->cons.empty())
            for (uint32_t k = f->iinc_off[j]; k < f->iinc_off[j + 1]; ++k)
                refresh_pen_of_term(f->iinc[k]);
        energy += delta;
    }

private:
    T prod_with(uint32_t t, uint32_t j, const T &v) const {
        T p = 1;
        for (uint32_t k = f->iat_off[t]; k < f->iat_off[t + 1]; ++k) {
            const uint32_t a = f->iatoms[k];
            p *= a == j ? v : iv[a];
        }
        return p;
    }
    // Books the change d of term t: to the objective's dobj, or to its
    // constraint's pending body change (listed once in `touched`).
    void add_delta(uint32_t t, const T &d, T &dobj) {
        const uint32_t g = f->group[t];
        if (g == 0) {
            dobj += d;
        } else {
            if (!mark[g - 1]) {
                mark[g - 1] = 1;
                touched.push_back(g - 1);
            }
            dbody[g - 1] += d;
        }
    }
    // Penalty change of the constraints in `touched` for the body changes in dbody; clears both.
    T settle_cons() {
        T d = 0;
        for (uint32_t c : touched) {
            d += f->cons[c].penalty(body[c] + dbody[c]) - pen[c];
            dbody[c] = 0;
            mark[c] = 0;
        }
        touched.clear();
        return d;
    }
    void refresh_pen_for_var(uint32_t i) {
        if (f->cons.empty())
            return;
        for (uint32_t k = f->binc_off[i]; k < f->binc_off[i + 1]; ++k)
            refresh_pen_of_term(f->binc[k] >> 1);
    }
    // The penalty of term t's constraint, after its body changed.
    void refresh_pen_of_term(uint32_t t) {
        if (f->group[t] != 0) {
            const uint32_t c = f->group[t] - 1;
            pen[c] = f->cons[c].penalty(body[c]);
        }
    }
};

} // namespace zolvo::core
