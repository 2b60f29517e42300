// The links of a model of the generic form that its walks read
// (generic_deltas.hpp, tabu_generic.hpp): which variables each constraint
// holds, each binary variable's sums, the wide constraints' grouped and
// loose members, a bound of every move's delta and the work of a move.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "search/generic_form.hpp"
#include "search/search_tuning.hpp"

namespace zolvo::core::easy {

// Who is linked to whom in a model of the generic form, built once per
// search and read by every walk.  Variables are numbered binary i
// (< bin_count), then integer j as bin_count + j.
struct GenericLinks {
    static constexpr uint32_t kNoIndex = ~0u;
    uint32_t bin_count = 0, int_count = 0;
    // Per binary variable its sums: the objective's first, then one per
    // constraint its terms are in (slot_cons: that constraint).
    std::vector<uint32_t> slot_off, slot_cons;
    // Per literal of a term (as f.lits): the sum of its variable it adds to.
    std::vector<uint32_t> lit_slot;
    // Per constraint the variables of its body, once each.
    std::vector<uint32_t> mem_off, mem;
    // Wide constraints (more than tuning::kWideMembers members): per binary
    // variable in exactly one, its slot of that one (else kNoIndex); such a
    // variable is grouped, the other members of a wide constraint are loose.
    // Per constraint the members to reprice when its body changes and the
    // wide constraints' shares are kept per group: all of a narrow one's,
    // the loose ones of a wide one.
    std::vector<uint8_t> wide;
    std::vector<uint32_t> wide_list; // the wide constraints
    std::vector<uint32_t> wide_slot;
    std::vector<uint32_t> loose_off, loose;
    uint32_t grouped = 0;
    // The variables that can move (an integer variable with a one-value
    // range cannot), and each variable's place among them.
    std::vector<uint32_t> movable, index_of;
    double move_cost = 1; // about the term visits of one move
    // No move changes the energy by more than this (infinite when the
    // bound leaves the doubles): every objective term's value is within ±a
    // (its coefficient times the largest magnitudes of its integer atoms),
    // so a flip changes it by at most a, an integer's move by at most 2a;
    // every penalty is within [0, L], or [-L, 0] for a negative weight, L
    // its largest (KernelCons::largest_penalty, worked out by the model's
    // compilation), so a move changes it by at most L.
    double delta_bound = 0;

    template <class T> explicit GenericLinks(const GenericForm<T> &f);

private:
    template <class T>
    double group_members(const GenericForm<T> &f, const std::vector<uint32_t> &toff,
                         const std::vector<uint32_t> &terms, std::vector<double> &weigh);
    template <class T> void bound_deltas(const GenericForm<T> &f);
};

template <class T> GenericLinks::GenericLinks(const GenericForm<T> &f) : bin_count(f.bin_count), int_count(f.int_count) {
    const uint32_t nc = static_cast<uint32_t>(f.cons.size());
    const size_t nt = f.coef.size();
    // Slots: each binary variable's distinct groups, the objective's first.
    std::vector<uint32_t> slot_of(nc + 1, 0), owner(nc + 1, kNoIndex);
    lit_slot.assign(f.lits.size(), 0);
    slot_off.assign(1, 0);
    for (uint32_t u = 0; u < bin_count; ++u) {
        owner[0] = u;
        slot_of[0] = static_cast<uint32_t>(slot_cons.size());
        slot_cons.push_back(kNoIndex);
        for (uint32_t k = f.binc_off[u]; k < f.binc_off[u + 1]; ++k) {
            const uint32_t t = f.binc[k] >> 1, g = f.group[t];
            if (owner[g] != u) {
                owner[g] = u;
                slot_of[g] = static_cast<uint32_t>(slot_cons.size());
                slot_cons.push_back(g - 1);
            }
            for (uint32_t q = f.lit_off[t]; q < f.lit_off[t + 1]; ++q)
                if ((f.lits[q] & ~kNegBit) == u)
                    lit_slot[q] = slot_of[g];
        }
        slot_off.push_back(static_cast<uint32_t>(slot_cons.size()));
    }
    // Members: the terms bucketed by constraint, then each one's variables
    // once.
    std::vector<uint32_t> toff(nc + 2, 0), terms(nt);
    for (size_t t = 0; t < nt; ++t)
        ++toff[f.group[t] + 1];
    for (uint32_t g = 0; g <= nc; ++g)
        toff[g + 1] += toff[g];
    std::vector<uint32_t> pos(toff.begin(), toff.end() - 1);
    for (size_t t = 0; t < nt; ++t)
        terms[pos[f.group[t]]++] = static_cast<uint32_t>(t);
    std::vector<uint32_t> seen(bin_count + int_count, kNoIndex);
    mem_off.assign(1, 0);
    for (uint32_t c = 0; c < nc; ++c) {
        auto add = [&](uint32_t v) {
            if (seen[v] != c) {
                seen[v] = c;
                mem.push_back(v);
            }
        };
        for (uint32_t k = toff[c + 1]; k < toff[c + 2]; ++k) {
            const uint32_t t = terms[k];
            for (uint32_t q = f.lit_off[t]; q < f.lit_off[t + 1]; ++q)
                add(f.lits[q] & ~kNegBit);
            for (uint32_t q = f.iat_off[t]; q < f.iat_off[t + 1]; ++q)
                add(bin_count + f.iatoms[q]);
        }
        mem_off.push_back(static_cast<uint32_t>(mem.size()));
    }
    std::vector<double> weigh;
    double work = group_members(f, toff, terms, weigh);
    for (size_t t = 0; t < nt; ++t) {
        const double deg = (f.lit_off[t + 1] - f.lit_off[t]) + (f.iat_off[t + 1] - f.iat_off[t]);
        work += deg * deg; // each variable's move revisits the term's literals
        // and changes the other literals' moves, so their constraints' pairs
        for (uint32_t q = f.lit_off[t]; q < f.lit_off[t + 1]; ++q)
            work += (deg - 1) * weigh[f.lits[q] & ~kNegBit];
    }
    index_of.assign(bin_count + int_count, kNoIndex);
    for (uint32_t v = 0; v < bin_count + int_count; ++v)
        if (v < bin_count || f.int_lo[v - bin_count] < f.int_hi[v - bin_count]) {
            index_of[v] = static_cast<uint32_t>(movable.size());
            movable.push_back(v);
        }
    move_cost = 1.0 + work / std::max<double>(1.0, bin_count + int_count);
    bound_deltas(f);
}

// Sorts the members of the wide constraints into grouped and loose ones
// and returns the work of the moves' repricings summed over the
// constraints: a narrow one's move reprices every member; a wide one's
// prices its groups (about two per distinct coefficient of its terms, a
// flip's step being ± the coefficient) and places those whose share
// changed in the order, reprices the loose members and has its pairs of
// groups weighed again (wide_pairs.hpp); a move that changes a grouped
// member's move has its wide constraint's pairs weighed again too: weigh
// holds, per variable, that count (0: not grouped).
template <class T>
double GenericLinks::group_members(const GenericForm<T> &f, const std::vector<uint32_t> &toff,
                                   const std::vector<uint32_t> &terms, std::vector<double> &weigh) {
    const uint32_t nc = static_cast<uint32_t>(f.cons.size());
    wide.assign(nc, 0);
    for (uint32_t c = 0; c < nc; ++c)
        if (mem_off[c + 1] - mem_off[c] > tuning::kWideMembers) {
            wide[c] = 1;
            wide_list.push_back(c);
        }
    wide_slot.assign(bin_count, kNoIndex);
    grouped = 0;
    for (uint32_t u = 0; u < bin_count; ++u) {
        uint32_t count = 0;
        for (uint32_t s = slot_off[u] + 1; s < slot_off[u + 1]; ++s)
            if (wide[slot_cons[s]]) {
                ++count;
                wide_slot[u] = s;
            }
        if (count != 1)
            wide_slot[u] = kNoIndex;
        grouped += count == 1 ? 1 : 0;
    }
    loose_off.assign(1, 0);
    std::vector<double> pairs(nc, 0.0), groups(nc, 0.0);
    std::vector<double> coefs;
    for (uint32_t c = 0; c < nc; ++c) {
        for (uint32_t k = mem_off[c]; k < mem_off[c + 1]; ++k) {
            const uint32_t v = mem[k];
            if (!wide[c] || v >= bin_count || wide_slot[v] == kNoIndex)
                loose.push_back(v);
        }
        loose_off.push_back(static_cast<uint32_t>(loose.size()));
        if (!wide[c])
            continue;
        coefs.clear();
        for (uint32_t k = toff[c + 1]; k < toff[c + 2]; ++k)
            coefs.push_back(std::fabs(to_double(f.coef[terms[k]])));
        std::sort(coefs.begin(), coefs.end());
        const double distinct = double(std::unique(coefs.begin(), coefs.end()) - coefs.begin());
        groups[c] = std::min(double(mem_off[c + 1] - mem_off[c]), 2 * distinct);
        pairs[c] = std::min(groups[c] * groups[c] / 4, double(tuning::kPairsMost));
    }
    weigh.assign(bin_count + int_count, 0.0);
    for (uint32_t u = 0; u < bin_count; ++u)
        if (wide_slot[u] != kNoIndex)
            weigh[u] = pairs[slot_cons[wide_slot[u]]];
    double work = 0;
    for (uint32_t c = 0; c < nc; ++c) {
        const double size = mem_off[c + 1] - mem_off[c];
        double reprice = loose_off[c + 1] - loose_off[c];
        for (uint32_t k = loose_off[c]; k < loose_off[c + 1]; ++k)
            reprice += weigh[loose[k]];
        work += size * (reprice + 2 * groups[c] + pairs[c]);
    }
    return work;
}

template <class T> void GenericLinks::bound_deltas(const GenericForm<T> &f) {
    const size_t nt = f.coef.size();
    std::vector<double> a(nt);
    for (size_t t = 0; t < nt; ++t) {
        double v = std::fabs(to_double(f.coef[t]));
        for (uint32_t q = f.iat_off[t]; q < f.iat_off[t + 1]; ++q) {
            const uint32_t j = f.iatoms[q];
            v *= std::max(std::fabs(to_double(f.int_lo[j])), std::fabs(to_double(f.int_hi[j])));
        }
        a[t] = v;
    }
    std::vector<double> b(bin_count + int_count, 0.0);
    std::vector<uint32_t> seen(bin_count + int_count, kNoIndex);
    for (size_t t = 0; t < nt; ++t) {
        const uint32_t g = f.group[t];
        auto add = [&](uint32_t v, double scale) {
            if (g == 0) {
                b[v] += scale * a[t];
            } else if (seen[v] != g) { // once per group (again if its terms were apart: a bound still)
                seen[v] = g;
                b[v] += f.cons[g - 1].largest_penalty;
            }
        };
        for (uint32_t q = f.lit_off[t]; q < f.lit_off[t + 1]; ++q)
            add(f.lits[q] & ~kNegBit, 1.0);
        for (uint32_t q = f.iat_off[t]; q < f.iat_off[t + 1]; ++q)
            add(bin_count + f.iatoms[q], 2.0);
    }
    delta_bound = 0;
    for (double v : b)
        delta_bound = std::max(delta_bound, v);
    if (!std::isfinite(delta_bound))
        delta_bound = std::numeric_limits<double>::infinity();
}

} // namespace zolvo::core::easy
