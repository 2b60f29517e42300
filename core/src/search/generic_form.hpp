// GenericForm: every model the QUBO form does not take: terms with literals
// kept as they are, native integer variables, native constraints, in one of
// the search arithmetics (kernel_arith.hpp).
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

// A native constraint of the model in arithmetic T: its bounds, weight and
// exponent; the body is kept by whichever form holds the constraint.
template <class T> struct KernelCons {
    T constant = 0, lo = 0, hi = 0, weight = 0;
    std::vector<std::pair<T, T>> allowed;
    int exponent = 2;
    double largest_penalty = 0; // ModelImage::Cons::largest_penalty, rounded

    explicit KernelCons(const ModelImage::Cons &mc)
        : constant(to_kernel<T>(mc.constant)), lo(to_kernel<T>(mc.lo)), hi(to_kernel<T>(mc.hi)),
          weight(to_kernel<T>(mc.weight)), exponent(mc.exponent()), largest_penalty(to_double(mc.largest_penalty)) {
        for (const auto &[l, h] : mc.allowed)
            allowed.emplace_back(to_kernel<T>(l), to_kernel<T>(h));
    }
    T penalty(const T &f) const {
        const T d = allowed.empty() ? range_dist<T>(f, lo, hi) : ranges_dist<T>(f, allowed);
        return penalty_of<T>(d, weight, exponent);
    }
};

template <class T> struct GenericForm {
    uint32_t bin_count = 0, int_count = 0; // binary and integer variables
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
    bin_count = mi.var_count();
    int_count = static_cast<uint32_t>(mi.int_count());
    for (uint32_t j = 0; j < int_count; ++j) {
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
    std::vector<uint32_t> bcount(bin_count + 1, 0), icount(int_count + 1, 0);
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
    binc_off.assign(bin_count + 1, 0);
    for (uint32_t i = 0; i < bin_count; ++i)
        binc_off[i + 1] = binc_off[i] + bcount[i];
    iinc_off.assign(int_count + 1, 0);
    for (uint32_t j = 0; j < int_count; ++j)
        iinc_off[j + 1] = iinc_off[j] + icount[j];
    binc.resize(binc_off[bin_count]);
    iinc.resize(iinc_off[int_count]);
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

} // namespace zolvo::core
