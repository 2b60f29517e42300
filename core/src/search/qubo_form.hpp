// QuboForm: binary-only models of degree <= 2 without native constraints,
// E = c + sum h_i x_i + sum_{i<j} J_ij x_i x_j, negated literals expanded
// (~x = 1 - x), in one of the search arithmetics (kernel_arith.hpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/model.hpp"
#include "search/kernel_arith.hpp"

namespace zolvo::core {

template <class T> struct QuboForm {
    uint32_t var_count = 0;
    T constant = 0;
    std::vector<T> linear; // h_i, per variable
    // Symmetric adjacency: for variable i, its neighbours j with J_ij.
    std::vector<uint32_t> adj_off, adj_var;
    std::vector<T> adj_w;
    std::vector<T> dense; // var_count^2, only when that is small (the exhaustive search)

    QuboForm(const ModelImage &m, bool want_dense);
    T energy(const uint8_t *x) const;
    // h_i + sum_j J_ij x_j: the energy change of setting x_i from 0 to 1.
    T field(const uint8_t *x, uint32_t i) const {
        T f = linear[i];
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
    for (uint32_t i = 0; i < q.var_count; ++i)
        twice += (static_cast<uint64_t>(q.linear[i]) + static_cast<uint64_t>(field[i])) & (0 - uint64_t(x[i]));
    return q.constant + static_cast<int64_t>(twice) / 2;
}

template <class T> QuboForm<T>::QuboForm(const ModelImage &m, bool want_dense) {
    var_count = m.var_count();
    constant = to_kernel<T>(m.constant);
    linear.assign(var_count, T(0));
    // Adjacency in compressed rows, filled in term order: count, place,
    // then sort a row only when it is out of order and add up repeats.
    const size_t nt = m.t_off.empty() ? 0 : m.t_off.size() - 1;
    std::vector<uint32_t> count(var_count + 1, 0);
    for (size_t t = 0; t < nt; ++t)
        if (m.t_off[t + 1] - m.t_off[t] == 2) {
            const uint32_t i = m.t_ids[m.t_off[t]] & ~kNegBit, j = m.t_ids[m.t_off[t] + 1] & ~kNegBit;
            if (i != j) {
                ++count[i];
                ++count[j];
            }
        }
    std::vector<uint32_t> off(var_count + 1, 0);
    for (uint32_t i = 0; i < var_count; ++i)
        off[i + 1] = off[i] + count[i];
    adj_var.resize(off[var_count]);
    adj_w.resize(off[var_count]);
    std::vector<uint32_t> pos(off.begin(), off.end() - 1);
    for (size_t t = 0; t < nt; ++t) {
        const T c = to_kernel<T>(energy_t(m.t_coef[t]));
        const uint32_t *id = m.t_ids.data() + m.t_off[t];
        const unsigned d = m.t_off[t + 1] - m.t_off[t];
        if (d == 1) {
            const uint32_t i = id[0] & ~kNegBit;
            if (id[0] & kNegBit) { // c(1 - x)
                constant += c;
                linear[i] -= c;
            } else {
                linear[i] += c;
            }
        } else {
            const uint32_t i = id[0] & ~kNegBit, j = id[1] & ~kNegBit;
            const bool ni = id[0] & kNegBit, nj = id[1] & kNegBit;
            // c * (a_i + s_i x_i)(a_j + s_j x_j) with a = 1, s = -1 for ~x.
            const T si = ni ? T(-1) : T(1), sj = nj ? T(-1) : T(1);
            if (ni && nj)
                constant += c;
            if (nj)
                linear[i] += c * si;
            if (ni)
                linear[j] += c * sj;
            const T q = c * si * sj;
            if (i == j) {
                linear[i] += q; // cannot happen after simplification; kept for safety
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
    for (uint32_t i = 0; i < var_count; ++i) {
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
        dense.assign(size_t(var_count) * var_count, T(0));
        for (uint32_t i = 0; i < var_count; ++i)
            for (uint32_t k = adj_off[i]; k < adj_off[i + 1]; ++k)
                dense[size_t(i) * var_count + adj_var[k]] = adj_w[k];
    }
}

template <class T> T QuboForm<T>::energy(const uint8_t *x) const {
    T e = constant;
    for (uint32_t i = 0; i < var_count; ++i) {
        if (!x[i])
            continue;
        e += linear[i];
        for (uint32_t k = adj_off[i]; k < adj_off[i + 1]; ++k)
            if (adj_var[k] > i && x[adj_var[k]])
                e += adj_w[k];
    }
    return e;
}

} // namespace zolvo::core
