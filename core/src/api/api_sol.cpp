// Interface functions of solutions (zolvo_sol_*) and of constraint items
// read under a solution (zolvo_cons_item_eval, zolvo_cons_violation_count).
#include <stdexcept>

#include "api/api_expr_common.hpp"
#include "model/sol.hpp"
#include "zolvo/zolvo_core.h"

using namespace zolvo::core;
using zolvo::core::api::E;

extern "C" {

void *zolvo_sol_create(const void *model) { return fresh_solution(model_ptr_of(model, "Sol")); }

void *zolvo_sol_create_from_expr(const void *expr) {
    return fresh_solution(compile_model(model_source(E(expr, "Sol")), 1.0));
}

void *zolvo_sol_clone(const void *sol) { return new SolHandle(sol_of(sol, "zolvo_sol_clone")); }

void zolvo_sol_destroy(void *sol) { release_checked<SolHandle>(sol); }

const uint64_t *zolvo_sol_bits(const void *sol) {
    const auto &w = sol_of(sol, "zolvo_sol_bits").state.words;
    return w.empty() ? nullptr : w.data();
}

void zolvo_sol_compute_energy(void *sol, zolvo_int_out_t out) {
    SolHandle &h = sol_of(sol, "Sol.comp_energy");
    h.state.energy = h.state.compute();
    h.state.valid = true;
    out_energy(out, h.state.energy);
}

void zolvo_sol_energy(const void *sol, zolvo_int_out_t out) { out_energy(out, sol_of(sol, "Sol.energy").state.energy); }

void zolvo_sol_energy_int(const void *sol, zolvo_int_out_t out) {
    out_energy(out, sol_of(sol, "Sol.energy_int").state.energy);
}

int32_t zolvo_sol_energy_valid(const void *sol) { return sol_of(sol, "Sol.energy").state.valid ? 1 : 0; }

void zolvo_sol_eval_expr(const void *sol, const void *expr, zolvo_int_out_t out) {
    const SolState &s = sol_of(sol, "Sol.eval").state;
    const ExprObj &e = E(expr, "Sol.eval");
    out_energy(out, expr_energy(e, [&](uint32_t w) { return s.value_of(w); }));
}

void zolvo_sol_flip(void *sol, uint32_t var) {
    SolHandle &h = sol_of(sol, "Sol.flip");
    check_binary_word(var, "Sol.flip");
    const uint32_t v = var & ~kNegBit;
    put_binary(h, v, 1 - static_cast<int>(h.state.value_of(v) != 0));
    h.changed();
}

int32_t zolvo_sol_get(const void *sol, uint32_t var) {
    const SolState &s = sol_of(sol, "Sol.get").state;
    check_binary_word(var, "Sol.get");
    const int b = s.value_of(var) != 0;
    return is_negated(var) ? 1 - b : b;
}

void zolvo_sol_get_int(const void *sol, uint32_t id, zolvo_int_out_t out) {
    const SolState &s = sol_of(sol, "Sol.get").state;
    if (!is_int_atom(id))
        throw std::invalid_argument("Sol.get: not an integer variable");
    out_energy(out, s.value_of(id));
}

int32_t zolvo_sol_has(const void *sol, uint32_t var) {
    const SolState &s = sol_of(sol, "Sol.has").state;
    if (is_int_atom(var))
        return s.model->int_index(var) != kEmptySlot || s.extra_ints.count(var) != 0;
    const uint32_t v = var & ~kNegBit;
    return s.model->bin_index(v) != kEmptySlot || s.extra_bins.count(v) != 0;
}

uint64_t zolvo_sol_int_count(const void *sol) { return sol_of(sol, "zolvo_sol_int_count").state.ints.size(); }

const zolvo_energy_item_t *zolvo_sol_int_vals(const void *sol) {
    return int_value_items(sol_of(const_cast<void *>(sol), "zolvo_sol_int_vals"));
}

uint32_t zolvo_sol_model_var(const void *sol, uint32_t index) {
    const SolState &s = sol_of(sol, "Sol.model_var").state;
    if (index >= s.model->var_count())
        throw std::out_of_range("Sol.model_var: index out of range");
    return s.model->bin_words[index];
}

double zolvo_sol_scale(const void *sol) { return sol_of(sol, "Sol.scale").state.model->scale; }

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
    h.state.energy = in_energy(energy);
    h.state.valid = true;
}

void zolvo_sol_set_from_sol(void *sol, const void *other) {
    assign_from(sol_of(sol, "Sol.set"), sol_of(other, "Sol.set").state);
}

void zolvo_sol_set_int(void *sol, uint32_t id, zolvo_int_in_t value) {
    SolHandle &h = sol_of(sol, "Sol.set");
    if (!is_int_atom(id))
        throw std::invalid_argument("Sol.set: not an integer variable");
    if (put_int(h, id, in_energy(value)))
        h.changed();
}

void zolvo_sol_set_tts(void *sol, double seconds) { sol_of(sol, "zolvo_sol_set_tts").state.tts = seconds; }

double zolvo_sol_tts(const void *sol) { return sol_of(sol, "Sol.tts").state.tts; }

uint32_t zolvo_sol_var_count(const void *sol) { return sol_of(sol, "Sol.var_count").state.model->var_count(); }

// ---- constraint items under a solution ---------------------------------------------

int32_t zolvo_cons_item_eval(const void *e, uint64_t index, const void *sol, zolvo_int_out_t value,
                             zolvo_int_out_t lower, zolvo_int_out_t upper, zolvo_int_out_t violation,
                             zolvo_int_out_t weight) {
    const ExprObj &x = E(e, "zolvo_cons_item_eval");
    const ItemReading r = read_item(x, index, sol_of(sol, "zolvo_cons_item_eval").state);
    out_energy(value, r.value);
    out_energy(lower, r.lower);
    out_energy(upper, r.upper);
    out_energy(violation, r.violation);
    out_energy(weight, r.weight);
    return 0;
}

uint64_t zolvo_cons_violation_count(const void *e, const void *sol) {
    const ExprObj &x = E(e, "zolvo_cons_violation_count");
    return violation_count(x, sol_of(sol, "zolvo_cons_violation_count").state);
}

} // extern "C"
