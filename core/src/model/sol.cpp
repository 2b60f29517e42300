#include "model/sol.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "algebra/expr.hpp"
#include "zolvo/zolvo_core.h"

namespace zolvo::core {

namespace {

// The start value of an integer variable: the value of its range closest to 0.
energy_t start_value(const energy_t &lo, const energy_t &hi) {
    if (lo > 0)
        return lo;
    if (hi < 0)
        return hi;
    return energy_t(0);
}

std::string var_name(uint32_t word) {
    const char *n = registry::name(word);
    return n ? std::string(n) : "#" + std::to_string(word & kIndexMask);
}

} // namespace

SolState::SolState(ModelPtr m) : model(std::move(m)) {
    words.assign((model->var_count() + 63) / 64, 0);
    for (size_t j = 0; j < model->int_count(); ++j)
        ints.push_back(start_value(model->int_lo[j], model->int_hi[j]));
}

std::vector<uint8_t> SolState::unpacked() const {
    std::vector<uint8_t> b(model->var_count());
    for (uint32_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(bit(i));
    return b;
}

energy_t SolState::compute() const { return model->energy(unpacked(), ints); }

energy_t SolState::value_of(uint32_t word) const {
    if (is_int_atom(word)) {
        const uint32_t j = model->int_index(word);
        if (j != kEmptySlot)
            return ints[j];
        auto it = extra_ints.find(word);
        const auto &dropped = model->dropped_ints;
        if (it == extra_ints.end() && std::binary_search(dropped.begin(), dropped.end(), word)) {
            // Dropped by simplification, so without influence: 0 within its range, else its lower bound.
            energy_t lo, hi;
            registry::int_bounds(word, lo, hi);
            return lo > 0 || hi < 0 ? lo : energy_t(0);
        }
        if (it == extra_ints.end())
            throw std::out_of_range("Sol: the integer variable " + var_name(word) +
                                    " has no value in this solution");
        return it->second;
    }
    const uint32_t v = word & ~kNegBit;
    const uint32_t i = model->bin_index(v);
    if (i != kEmptySlot)
        return bit(i);
    auto it = extra_bins.find(v);
    return it == extra_bins.end() ? 0 : it->second;
}

void *new_solution(const ModelPtr &m, const std::vector<uint8_t> &bits, const std::vector<energy_t> &ints,
                   const energy_t &energy, double tts) {
    SolState st(m);
    for (uint32_t i = 0; i < bits.size(); ++i)
        st.put(i, bits[i]);
    st.ints = ints;
    st.energy = energy;
    st.valid = true;
    st.tts = tts;
    return new SolHandle(std::move(st));
}

void check_binary_word(uint32_t var, const char *fn) {
    if (is_int_atom(var))
        throw std::invalid_argument(std::string(fn) + ": " + var_name(var) +
                                    " is an integer variable, not a binary literal");
}

// Sets binary variable v (no negation bit) to b; true when the value changed.
bool put_binary(SolHandle &h, uint32_t v, int b) {
    const uint32_t i = h.state.model->bin_index(v);
    if (i != kEmptySlot) {
        if (h.state.bit(i) == b)
            return false;
        h.state.put(i, b);
        return true;
    }
    auto it = h.state.extra_bins.find(v);
    if (it != h.state.extra_bins.end() && it->second == b)
        return false;
    h.state.extra_bins[v] = static_cast<uint8_t>(b);
    return true;
}

bool put_int(SolHandle &h, uint32_t id, const energy_t &value) {
    energy_t lo, hi;
    registry::int_bounds(id, lo, hi);
    if (value < lo || value > hi)
        throw std::invalid_argument("Sol.set: value outside the integer variable's bounds");
    const uint32_t j = h.state.model->int_index(id);
    if (j != kEmptySlot) {
        if (h.state.ints[j] == value)
            return false;
        h.state.ints[j] = value;
        return true;
    }
    auto it = h.state.extra_ints.find(id);
    if (it != h.state.extra_ints.end() && it->second == value)
        return false;
    h.state.extra_ints[id] = value;
    return true;
}

// A new solution at its start values, with their energy.
void *fresh_solution(ModelPtr m) {
    SolState st(std::move(m));
    st.energy = st.compute();
    st.valid = true;
    return new SolHandle(std::move(st));
}

void assign_from(SolHandle &h, const SolState &o) {
    if (&h.state == &o)
        return;
    if (h.state.model == o.model) {
        const double tts = h.state.tts;
        h.state = o;
        h.state.tts = tts;
        h.int_items.stale();
        return;
    }
    // Another model: copy every value the other solution holds, by variable.
    SolState backup = h.state;
    bool changed = false;
    try {
        for (uint32_t i = 0; i < o.model->var_count(); ++i)
            changed |= put_binary(h, o.model->bin_words[i], o.bit(i));
        for (const auto &[v, b] : o.extra_bins)
            changed |= put_binary(h, v, b);
        for (size_t j = 0; j < o.ints.size(); ++j)
            changed |= put_int(h, o.model->int_ids[j], o.ints[j]);
        for (const auto &[w, val] : o.extra_ints)
            changed |= put_int(h, w, val);
    } catch (...) {
        h.state = std::move(backup);
        throw;
    }
    if (changed)
        h.changed();
}

const zolvo_energy_item_t *int_value_items(SolHandle &h) {
    if (h.state.ints.empty())
        return nullptr;
    return h.int_items.items(h.state.ints);
}

// ---- constraint items read under a solution ---------------------------------------

ItemReading read_item(const ExprObj &e, uint64_t index, const SolState &s) {
    auto val = [&](uint32_t w) { return s.value_of(w & ~kNegBit); };
    const Poly *objective = nullptr;
    const Item *it = item_at(e, index, &objective);
    if (it == nullptr) {
        const energy_t v = evaluate(*objective, val);
        return {v, v, v, energy_t(0), energy_t(1)};
    }
    // The body's value and its distance are exact: refused only when the
    // one shown does not fit (a far bound or allowed range on the way is
    // no reason).
    ExactSum f;
    add_value(f, it->body, val);
    const energy_t v = f.value("an evaluation");
    if (it->kind == Item::Kind::AbsRelu)
        return {v, it->lo, it->hi, item_violation(*it, v), it->weight};
    const energy_t violation = from_big(item_distance(*it, f.exact()), "a violation");
    if (!it->allowed.empty())
        return {v, min_lo(it->allowed), max_hi(it->allowed), violation, it->weight};
    return {v, it->lo, it->hi, violation, it->weight};
}

uint64_t violation_count(const ExprObj &e, const SolState &s) {
    auto val = [&](uint32_t w) { return s.value_of(w & ~kNegBit); };
    const uint64_t n = item_count(e);
    uint64_t count = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const Item *it = item_at(e, i, nullptr);
        if (it == nullptr || it->kind == Item::Kind::AbsRelu)
            continue;
        // A body value past energy_t lies outside every bound (bounds are
        // energy_t values): violated, whatever its distance.
        ExactSum f;
        add_value(f, it->body, val);
        if (!f.fits() || bound_violated(*it, f.value("an evaluation")))
            ++count;
    }
    return count;
}

} // namespace zolvo::core
