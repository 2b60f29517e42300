// Interface functions of the model family (zolvo_model_*).
#include <stdexcept>
#include <string>

#include "api/api_expr_common.hpp"
#include "model/model.hpp"
#include "zolvo/zolvo_core.h"

using namespace zolvo::core;
using zolvo::core::api::E;

namespace {

const ModelImage::Degree *degree_block(const ModelImage &m, uint32_t degree) {
    if (degree == 0 || degree > m.max_degree)
        return nullptr;
    return m.degrees[degree].get();
}

const ModelImage::Cons &cons_at(const ModelImage &m, uint64_t index, const char *fn) {
    if (index >= m.cons.size())
        throw std::out_of_range(std::string(fn) + ": constraint index out of range");
    return *m.cons[index];
}

const ModelImage::Cons &linear_cons_at(const ModelImage &m, uint64_t index, const char *fn) {
    const auto &c = cons_at(m, index, fn);
    if (!c.linear)
        throw std::invalid_argument(
            std::string(fn) + ": native constraint " + std::to_string(index) +
            (c.allowed.empty() ? " has a non-linear body" : " has an allowed-value list") +
            ", which a linear formulation cannot express; use a built-in solver or expand_cons()");
    return c;
}

} // namespace

extern "C" {

void *zolvo_model_create(const void *expr) {
    return new ModelHandle(compile_model(E(expr, "Model"), 1.0));
}

void *zolvo_model_create_scaled(const void *expr, double scale) {
    return new ModelHandle(compile_model(E(expr, "Model"), scale));
}

void *zolvo_model_clone(const void *m) { return new ModelHandle(model_ptr_of(m, "zolvo_model_clone")); }

void zolvo_model_destroy(void *m) { release_checked<ModelHandle>(m); }

const zolvo_coeff_item_t *zolvo_model_coeff_array(const void *m, uint32_t degree) {
    const auto *b = degree_block(model_of(m, "zolvo_model_coeff_array"), degree);
    return b && b->count ? b->items : nullptr;
}

void zolvo_model_constant(const void *m, zolvo_int_out_t out) {
    out_energy(out, model_of(m, "Model.constant").constant);
}

int32_t zolvo_model_has(const void *m, uint32_t var) {
    const ModelImage &mi = model_of(m, "Model.has");
    if (is_int_atom(var))
        return mi.int_index(var) != kEmptySlot;
    return mi.bin_index(var) != kEmptySlot;
}

int32_t zolvo_model_has_negated_literals(const void *m) {
    return model_of(m, "Model.has_negated_literals").negated_literals;
}

int32_t zolvo_model_has_remainder(const void *m) {
    return model_of(m, "zolvo_model_has_remainder").has_remainder;
}

void zolvo_model_int_var_bounds(const void *m, uint64_t index, zolvo_int_out_t lo, zolvo_int_out_t hi) {
    const ModelImage &mi = model_of(m, "zolvo_model_int_var_bounds");
    if (index >= mi.int_count())
        throw std::out_of_range("zolvo_model_int_var_bounds: index out of range");
    out_energy(lo, mi.int_lo[index]);
    out_energy(hi, mi.int_hi[index]);
}

uint64_t zolvo_model_int_var_count(const void *m) {
    return model_of(m, "Model.int_var_count").int_count();
}

uint32_t zolvo_model_int_var_orig(const void *m, uint64_t index) {
    const ModelImage &mi = model_of(m, "zolvo_model_int_var_orig");
    if (index >= mi.int_count())
        throw std::out_of_range("zolvo_model_int_var_orig: index out of range");
    return mi.int_ids[index];
}

uint32_t zolvo_model_max_degree(const void *m) { return model_of(m, "Model.max_degree").max_degree; }

void zolvo_model_native_cons_bounds(const void *m, uint64_t index, zolvo_int_out_t lo,
                                    zolvo_int_out_t hi, zolvo_int_out_t constant,
                                    zolvo_int_out_t weight) {
    const auto &c = cons_at(model_of(m, "zolvo_model_native_cons_bounds"), index,
                            "zolvo_model_native_cons_bounds");
    out_energy(lo, c.lo);
    out_energy(hi, c.hi);
    out_energy(constant, c.constant);
    out_energy(weight, c.weight);
}

const zolvo_coeff_item_t *zolvo_model_native_cons_coeffs(const void *m, uint64_t index) {
    return linear_cons_at(model_of(m, "zolvo_model_native_cons_coeffs"), index,
                          "zolvo_model_native_cons_coeffs")
        .items.data();
}

uint64_t zolvo_model_native_cons_count(const void *m) {
    return model_of(m, "zolvo_model_native_cons_count").cons.size();
}

uint64_t zolvo_model_native_cons_nterms(const void *m, uint64_t index) {
    return linear_cons_at(model_of(m, "zolvo_model_native_cons_nterms"), index,
                          "zolvo_model_native_cons_nterms")
        .t_ids.size();
}

void zolvo_model_native_cons_shape(const void *m, uint64_t index, int32_t *penalty_shape,
                                   int32_t *is_penalty) {
    const auto &c = cons_at(model_of(m, "zolvo_model_native_cons_shape"), index,
                            "zolvo_model_native_cons_shape");
    if (penalty_shape != nullptr && c.is_penalty)
        *penalty_shape = c.shape;
    if (is_penalty != nullptr)
        *is_penalty = c.is_penalty ? 1 : 0;
}

const uint32_t *zolvo_model_native_cons_vars(const void *m, uint64_t index) {
    const auto &c = linear_cons_at(model_of(m, "zolvo_model_native_cons_vars"), index,
                                   "zolvo_model_native_cons_vars");
    return c.t_ids.empty() ? nullptr : c.t_ids.data();
}

const zolvo_coeff_item_t *zolvo_model_remainder_coeffs(const void *m) {
    return model_of(m, "zolvo_model_remainder_coeffs").rem_items.data();
}

const uint64_t *zolvo_model_remainder_head(const void *m) {
    return model_of(m, "zolvo_model_remainder_head").rem_head.data();
}

void zolvo_model_remainder_info(const void *m, zolvo_int_out_t constant, uint64_t *term_count) {
    const ModelImage &mi = model_of(m, "zolvo_model_remainder_info");
    out_energy(constant, mi.rem_constant);
    if (term_count != nullptr)
        *term_count = mi.rem_head.size() - 1;
}

const uint32_t *zolvo_model_remainder_vars(const void *m) {
    const ModelImage &mi = model_of(m, "zolvo_model_remainder_vars");
    return mi.rem_ids.empty() ? nullptr : mi.rem_ids.data();
}

double zolvo_model_scale(const void *m) { return model_of(m, "Model.scale").scale; }

uint64_t zolvo_model_term_count(const void *m, uint32_t degree) {
    const auto *b = degree_block(model_of(m, "Model.term_count"), degree);
    return b ? b->count : 0;
}

const uint32_t *zolvo_model_term_vars(const void *m, uint32_t degree) {
    const auto *b = degree_block(model_of(m, "zolvo_model_term_vars"), degree);
    return b && b->count ? b->ids : nullptr;
}

uint32_t zolvo_model_var(const void *m, uint32_t index) {
    const ModelImage &mi = model_of(m, "Model.var");
    if (index >= mi.var_count())
        throw std::out_of_range("Model.var: index out of range");
    return mi.bin_words[index];
}

uint32_t zolvo_model_var_count(const void *m) { return model_of(m, "Model.var_count").var_count(); }

uint32_t zolvo_model_var_index(const void *m, uint32_t var) {
    return model_of(m, "zolvo_model_var_index").bin_index(var);
}

} // extern "C"
