#include "model/sol.hpp"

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

#if ZOLVO_INT_ABI_BIGINT
void SolHandle::drop_items() {
    for (auto &r : int_items)
        std::free(r.limbs);
    int_items.clear();
    items_fresh = false;
}
SolHandle::~SolHandle() { drop_items(); }
#else
SolHandle::~SolHandle() = default;
#endif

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

} // namespace zolvo::core

using namespace zolvo::core;

namespace {

void check_binary_word(uint32_t var, const char *fn) {
    if (is_int_atom(var))
        throw std::invalid_argument(std::string(fn) + ": " + var_name(var) +
                                    " is an integer variable, not a binary literal");
}

// Sets binary variable v (no negation bit) to b; true when the value changed.
bool put_binary(SolHandle &h, uint32_t v, int b) {
    const uint32_t i = h.s.model->bin_index(v);
    if (i != kEmptySlot) {
        if (h.s.bit(i) == b)
            return false;
        h.s.put(i, b);
        return true;
    }
    auto it = h.s.extra_bins.find(v);
    if (it != h.s.extra_bins.end() && it->second == b)
        return false;
    h.s.extra_bins[v] = static_cast<uint8_t>(b);
    return true;
}

bool put_int(SolHandle &h, uint32_t id, const energy_t &value) {
    energy_t lo, hi;
    registry::int_bounds(id, lo, hi);
    if (value < lo || value > hi)
        throw std::invalid_argument("Sol.set: value outside the integer variable's bounds");
    const uint32_t j = h.s.model->int_index(id);
    if (j != kEmptySlot) {
        if (h.s.ints[j] == value)
            return false;
        h.s.ints[j] = value;
        return true;
    }
    auto it = h.s.extra_ints.find(id);
    if (it != h.s.extra_ints.end() && it->second == value)
        return false;
    h.s.extra_ints[id] = value;
    return true;
}

const ExprObj &expr_arg(const void *e, const char *fn) {
    if (e == nullptr)
        throw std::invalid_argument(std::string(fn) + ": null expression");
    return as_expr(e);
}

} // namespace

extern "C" {

namespace {
// A new solution at its start values, with their energy.
void *fresh_solution(ModelPtr m) {
    SolState st(std::move(m));
    st.energy = st.compute();
    st.valid = true;
    return new SolHandle(std::move(st));
}
} // namespace

void *zolvo_sol_create(const void *model) { return fresh_solution(model_ptr_of(model, "Sol")); }

void *zolvo_sol_create_from_expr(const void *expr) {
    return fresh_solution(compile_model(model_source(expr_arg(expr, "Sol")), 1.0));
}

void *zolvo_sol_clone(const void *sol) { return new SolHandle(sol_of(sol, "zolvo_sol_clone")); }

void zolvo_sol_destroy(void *sol) { release_checked<SolHandle>(sol); }

const uint64_t *zolvo_sol_bits(const void *sol) {
    const auto &w = sol_of(sol, "zolvo_sol_bits").s.words;
    return w.empty() ? nullptr : w.data();
}

void zolvo_sol_compute_energy(void *sol, zolvo_int_out_t out) {
    SolHandle &h = sol_of(sol, "Sol.comp_energy");
    h.s.energy = h.s.compute();
    h.s.valid = true;
    out_energy(out, h.s.energy);
}

void zolvo_sol_energy(const void *sol, zolvo_int_out_t out) { out_energy(out, sol_of(sol, "Sol.energy").s.energy); }

void zolvo_sol_energy_int(const void *sol, zolvo_int_out_t out) {
    out_energy(out, sol_of(sol, "Sol.energy_int").s.energy);
}

int32_t zolvo_sol_energy_valid(const void *sol) { return sol_of(sol, "Sol.energy").s.valid ? 1 : 0; }

void zolvo_sol_eval_expr(const void *sol, const void *expr, zolvo_int_out_t out) {
    const SolState &s = sol_of(sol, "Sol.eval").s;
    const ExprObj &e = expr_arg(expr, "Sol.eval");
    out_energy(out, expr_energy(e, [&](uint32_t w) { return s.value_of(w); }));
}

void zolvo_sol_flip(void *sol, uint32_t var) {
    SolHandle &h = sol_of(sol, "Sol.flip");
    check_binary_word(var, "Sol.flip");
    const uint32_t v = var & ~kNegBit;
    put_binary(h, v, 1 - static_cast<int>(h.s.value_of(v) != 0));
    h.changed();
}

int32_t zolvo_sol_get(const void *sol, uint32_t var) {
    const SolState &s = sol_of(sol, "Sol.get").s;
    check_binary_word(var, "Sol.get");
    const int b = s.value_of(var) != 0;
    return is_negated(var) ? 1 - b : b;
}

void zolvo_sol_get_int(const void *sol, uint32_t id, zolvo_int_out_t out) {
    const SolState &s = sol_of(sol, "Sol.get").s;
    if (!is_int_atom(id))
        throw std::invalid_argument("Sol.get: not an integer variable");
    out_energy(out, s.value_of(id));
}

int32_t zolvo_sol_has(const void *sol, uint32_t var) {
    const SolState &s = sol_of(sol, "Sol.has").s;
    if (is_int_atom(var))
        return s.model->int_index(var) != kEmptySlot || s.extra_ints.count(var) != 0;
    const uint32_t v = var & ~kNegBit;
    return s.model->bin_index(v) != kEmptySlot || s.extra_bins.count(v) != 0;
}

uint64_t zolvo_sol_int_count(const void *sol) { return sol_of(sol, "zolvo_sol_int_count").s.ints.size(); }

const zolvo_energy_item_t *zolvo_sol_int_vals(const void *sol) {
    SolHandle &h = sol_of(const_cast<void *>(sol), "zolvo_sol_int_vals");
    if (h.s.ints.empty())
        return nullptr;
#if ZOLVO_INT_ABI_BIGINT
    if (!h.items_fresh) {
        h.drop_items();
        h.int_items.resize(h.s.ints.size(), zolvo_abi_bigint_t{0, 0, nullptr});
        for (size_t j = 0; j < h.s.ints.size(); ++j)
            set_energy_item(h.int_items[j], h.s.ints[j]);
        h.items_fresh = true;
    }
    return h.int_items.data();
#else
    return h.s.ints.data();
#endif
}

uint32_t zolvo_sol_model_var(const void *sol, uint32_t index) {
    const SolState &s = sol_of(sol, "Sol.model_var").s;
    if (index >= s.model->var_count())
        throw std::out_of_range("Sol.model_var: index out of range");
    return s.model->bin_words[index];
}

double zolvo_sol_scale(const void *sol) { return sol_of(sol, "Sol.scale").s.model->scale; }

void zolvo_sol_set(void *sol, uint32_t var, int32_t value) {
    SolHandle &h = sol_of(sol, "Sol.set");
    check_binary_word(var, "Sol.set");
    int b = value != 0;
    if (is_negated(var))
        b = 1 - b;
    if (put_binary(h, var & ~kNegBit, b))
        h.changed();
}

void zolvo_sol_set_energy(void *sol, zolvo_int_in_t energy) {
    SolHandle &h = sol_of(sol, "zolvo_sol_set_energy");
    h.s.energy = in_energy(energy);
    h.s.valid = true;
}

void zolvo_sol_set_from_sol(void *sol, const void *other) {
    SolHandle &h = sol_of(sol, "Sol.set");
    const SolState &o = sol_of(other, "Sol.set").s;
    if (&h.s == &o)
        return;
    if (h.s.model == o.model) {
        const double tts = h.s.tts;
        h.s = o;
        h.s.tts = tts;
#if ZOLVO_INT_ABI_BIGINT
        h.items_fresh = false;
#endif
        return;
    }
    // Another model: copy every value the other solution holds, by variable.
    SolState backup = h.s;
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
        h.s = std::move(backup);
        throw;
    }
    if (changed)
        h.changed();
}

void zolvo_sol_set_int(void *sol, uint32_t id, zolvo_int_in_t value) {
    SolHandle &h = sol_of(sol, "Sol.set");
    if (!is_int_atom(id))
        throw std::invalid_argument("Sol.set: not an integer variable");
    if (put_int(h, id, in_energy(value)))
        h.changed();
}

void zolvo_sol_set_tts(void *sol, double seconds) { sol_of(sol, "zolvo_sol_set_tts").s.tts = seconds; }

double zolvo_sol_tts(const void *sol) { return sol_of(sol, "Sol.tts").s.tts; }

uint32_t zolvo_sol_var_count(const void *sol) { return sol_of(sol, "Sol.var_count").s.model->var_count(); }

// ---- constraint items under a solution ---------------------------------------------

int32_t zolvo_cons_item_eval(const void *e, uint64_t index, const void *sol, zolvo_int_out_t value,
                             zolvo_int_out_t lower, zolvo_int_out_t upper, zolvo_int_out_t violation,
                             zolvo_int_out_t weight) {
    const ExprObj &x = expr_arg(e, "zolvo_cons_item_eval");
    const SolState &s = sol_of(sol, "zolvo_cons_item_eval").s;
    auto val = [&](uint32_t w) { return s.value_of(w & ~kNegBit); };
    const Poly *objective = nullptr;
    const Item *it = item_at(x, index, &objective);
    if (it == nullptr) {
        // The objective part: its value, no bounds to meet.
        const energy_t v = expr_energy_poly(*objective, val);
        out_energy(value, v);
        out_energy(lower, v);
        out_energy(upper, v);
        out_energy(violation, energy_t(0));
        out_energy(weight, energy_t(1));
        return 0;
    }
    const energy_t v = expr_energy_poly(it->body, val);
    energy_t lo = it->lo, hi = it->hi;
    if (it->kind == Item::Kind::Bound && !it->allowed.empty()) {
        lo = it->allowed.front().first;
        hi = it->allowed.front().second;
        for (const auto &[l, u] : it->allowed) {
            lo = std::min(lo, l);
            hi = std::max(hi, u);
        }
    }
    out_energy(value, v);
    out_energy(lower, lo);
    out_energy(upper, hi);
    out_energy(violation, item_violation(*it, v));
    out_energy(weight, it->weight);
    return 0;
}

uint64_t zolvo_cons_violation_count(const void *e, const void *sol) {
    const ExprObj &x = expr_arg(e, "zolvo_cons_violation_count");
    const SolState &s = sol_of(sol, "zolvo_cons_violation_count").s;
    auto val = [&](uint32_t w) { return s.value_of(w & ~kNegBit); };
    const uint64_t n = item_count(x);
    uint64_t count = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const Item *it = item_at(x, i, nullptr);
        if (it == nullptr || it->kind == Item::Kind::AbsRelu)
            continue;
        if (item_violation(*it, expr_energy_poly(it->body, val)) != 0)
            ++count;
    }
    return count;
}

} // extern "C"
