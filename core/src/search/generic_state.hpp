// GenericState: a point of a GenericForm with per-term counts of false
// literals, products of integer values and constraint body values, so a move
// costs the number of terms it touches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "search/generic_form.hpp"

namespace zolvo::core {

template <class T> struct GenericState {
    const GenericForm<T> *form;
    std::vector<uint8_t> bits; // binary values
    std::vector<T> iv;
    std::vector<uint32_t> zeros; // false literals per term
    std::vector<T> iprod;        // product of integer atoms per term (1 without any)
    std::vector<T> body, pen;    // per constraint
    T energy = 0;
    // scratch for constraint deltas
    std::vector<T> dbody;
    std::vector<uint8_t> mark;
    std::vector<uint32_t> dirty; // constraints with a pending body change

    explicit GenericState(const GenericForm<T> &model_form) : form(&model_form) {}

    void set_all(const std::vector<uint8_t> &bin_values, const std::vector<T> &ints) {
        bits = bin_values;
        iv = ints;
        const size_t nt = form->coef.size();
        zeros.assign(nt, 0);
        iprod.assign(nt, T(1));
        body.assign(form->cons.size(), T(0));
        pen.assign(form->cons.size(), T(0));
        dbody.assign(form->cons.size(), T(0));
        mark.assign(form->cons.size(), 0);
        for (size_t c = 0; c < form->cons.size(); ++c)
            body[c] = form->cons[c].constant;
        energy = form->constant;
        for (size_t t = 0; t < nt; ++t) {
            uint32_t z = 0;
            for (uint32_t k = form->lit_off[t]; k < form->lit_off[t + 1]; ++k) {
                const uint32_t l = form->lits[k];
                z += (bits[l & ~kNegBit] ^ ((l & kNegBit) ? 1 : 0)) == 0;
            }
            zeros[t] = z;
            T p = 1;
            for (uint32_t k = form->iat_off[t]; k < form->iat_off[t + 1]; ++k)
                p *= iv[form->iatoms[k]];
            iprod[t] = p;
            if (z == 0) {
                const T v = form->coef[t] * p;
                if (form->group[t] == 0)
                    energy += v;
                else
                    body[form->group[t] - 1] += v;
            }
        }
        for (size_t c = 0; c < form->cons.size(); ++c) {
            pen[c] = form->cons[c].penalty(body[c]);
            energy += pen[c];
        }
    }

    // Change of the energy if binary variable i flipped.
    T flip_delta(uint32_t i) {
        T dobj = 0;
        const uint8_t xi = bits[i];
        for (uint32_t k = form->binc_off[i]; k < form->binc_off[i + 1]; ++k) {
            const uint32_t e = form->binc[k];
            const uint32_t t = e >> 1;
            const bool lit_true = (xi ^ (e & 1)) != 0;
            T d;
            if (lit_true) {
                if (zeros[t] != 0)
                    continue;
                d = -(form->coef[t] * iprod[t]);
            } else {
                if (zeros[t] != 1)
                    continue;
                d = form->coef[t] * iprod[t];
            }
            add_term_change(t, d, dobj);
        }
        return dobj + settle_cons();
    }

    void apply_flip(uint32_t i, const T &delta) {
        const uint8_t xi = bits[i];
        for (uint32_t k = form->binc_off[i]; k < form->binc_off[i + 1]; ++k) {
            const uint32_t e = form->binc[k];
            const uint32_t t = e >> 1;
            const bool lit_true = (xi ^ (e & 1)) != 0;
            if (!form->cons.empty() && form->group[t] != 0) {
                const uint32_t c = form->group[t] - 1;
                if (lit_true && zeros[t] == 0)
                    body[c] -= form->coef[t] * iprod[t];
                else if (!lit_true && zeros[t] == 1)
                    body[c] += form->coef[t] * iprod[t];
            }
            if (lit_true)
                ++zeros[t];
            else
                --zeros[t];
        }
        bits[i] = xi ^ 1;
        refresh_pen_for_var(i);
        energy += delta;
    }

    // Change of the energy if integer variable j took value v.
    T int_delta(uint32_t j, const T &v) {
        T dobj = 0;
        for (uint32_t k = form->iinc_off[j]; k < form->iinc_off[j + 1]; ++k) {
            const uint32_t t = form->iinc[k];
            if (zeros[t] != 0)
                continue;
            const T np = prod_with(t, j, v);
            const T d = form->coef[t] * (np - iprod[t]);
            add_term_change(t, d, dobj);
        }
        return dobj + settle_cons();
    }

    void apply_int(uint32_t j, const T &v, const T &delta) {
        for (uint32_t k = form->iinc_off[j]; k < form->iinc_off[j + 1]; ++k) {
            const uint32_t t = form->iinc[k];
            const T np = prod_with(t, j, v);
            if (zeros[t] == 0 && form->group[t] != 0)
                body[form->group[t] - 1] += form->coef[t] * (np - iprod[t]);
            iprod[t] = np;
        }
        iv[j] = v;
        if (!form->cons.empty())
            for (uint32_t k = form->iinc_off[j]; k < form->iinc_off[j + 1]; ++k)
                refresh_pen_of_term(form->iinc[k]);
        energy += delta;
    }

private:
    T prod_with(uint32_t t, uint32_t j, const T &v) const {
        T p = 1;
        for (uint32_t k = form->iat_off[t]; k < form->iat_off[t + 1]; ++k) {
            const uint32_t a = form->iatoms[k];
            p *= a == j ? v : iv[a];
        }
        return p;
    }
    // Books the change d of term t: to the objective's dobj, or to its
    // constraint's pending body change (listed once in `dirty`).
    void add_term_change(uint32_t t, const T &d, T &dobj) {
        const uint32_t g = form->group[t];
        if (g == 0) {
            dobj += d;
        } else {
            if (!mark[g - 1]) {
                mark[g - 1] = 1;
                dirty.push_back(g - 1);
            }
            dbody[g - 1] += d;
        }
    }
    // Penalty change of the constraints in `dirty` for the body changes in dbody; clears both.
    T settle_cons() {
        T d = 0;
        for (uint32_t c : dirty) {
            d += form->cons[c].penalty(body[c] + dbody[c]) - pen[c];
            dbody[c] = 0;
            mark[c] = 0;
        }
        dirty.clear();
        return d;
    }
    void refresh_pen_for_var(uint32_t i) {
        if (form->cons.empty())
            return;
        for (uint32_t k = form->binc_off[i]; k < form->binc_off[i + 1]; ++k)
            refresh_pen_of_term(form->binc[k] >> 1);
    }
    // The penalty of term t's constraint, after its body changed.
    void refresh_pen_of_term(uint32_t t) {
        if (form->group[t] != 0) {
            const uint32_t c = form->group[t] - 1;
            pen[c] = form->cons[c].penalty(body[c]);
        }
    }
};

} // namespace zolvo::core
