// Interface functions of expressions: creation, arithmetic and inspection
// (zolvo_expr_*, zolvo_term_*).  Each interface function converts
// its interface integers, works on uncounted temporaries and only creates a
// caller-owned handle (or changes its in-place operand) once nothing can fail
// any more, so a failing call leaves its operands and the live-object count as
// they were.
#include <cstring>
#include <unordered_map>

#include "api/api_expr_common.hpp"

using namespace zolvo::core;
using namespace zolvo::core::api;

namespace {

// A term given as its first two slots and the further ones: in the unbounded
// builds a 0xFFFFFFFF-terminated block; in a bounded build the remaining
// MAXDEG - 2 slots, which end at the capacity without a terminator when full.
std::vector<uint32_t> slots_of(zolvo_var_base2_t v, const uint32_t *more) {
    std::vector<uint32_t> w;
    if (v.v0 == kEmptySlot)
        return w;
    w.push_back(v.v0);
    if (v.v1 == kEmptySlot)
        return w;
    w.push_back(v.v1);
    if (more) {
        const std::size_t further = kMaxDeg == 0 ? SIZE_MAX : kMaxDeg - 2;
        for (std::size_t i = 0; i < further && more[i] != kEmptySlot; ++i)
            w.push_back(more[i]);
    }
    return w;
}

ExprObj term_expr(const coeff_t &c, const uint32_t *w, unsigned n, const energy_t &k) {
    ExprObj e(false);
    e.poly.push(c, w, n);
    e.poly.add_constant(k);
    return e;
}

void check_count(uint32_t n, const uint32_t *w) {
    if (n > 0 && w == nullptr)
        throw std::invalid_argument("zolvo: null variable list with a nonzero count");
}

} // namespace

// ---- creation ------------------------------------------------------------------

extern "C" void *zolvo_expr_create(void) { return wrap(ExprObj(false)); }

extern "C" void *zolvo_expr_create_int(zolvo_int_in_t k) { return wrap(make_int(in_energy(k))); }

extern "C" void *zolvo_expr_create_var(uint32_t var) { return wrap(make_var(var)); }

extern "C" void *zolvo_expr_create_raw_term(zolvo_int_in_t coeff, const uint32_t *vars, uint32_t count,
                                            zolvo_int_in_t constant) {
    check_count(count, vars);
    return wrap(term_expr(in_coeff(coeff), vars, count, in_energy(constant)));
}

extern "C" void *zolvo_expr_create_move_term(zolvo_int_in_t coeff, zolvo_var_base2_t vars,
                                             const uint32_t *more, zolvo_int_in_t constant) {
    const auto w = slots_of(vars, more);
    return wrap(term_expr(in_coeff(coeff), w.data(), static_cast<unsigned>(w.size()), in_energy(constant)));
}

extern "C" void *zolvo_term_create_vararray(zolvo_int_in_t coeff, zolvo_var_base2_t vars,
                                            const uint32_t *more) {
    const auto w = slots_of(vars, more);
    return wrap(term_expr(in_coeff(coeff), w.data(), static_cast<unsigned>(w.size()), energy_t(0)));
}

extern "C" void *zolvo_expr_create_add_raw_terms(zolvo_int_in_t coeff1, const uint32_t *vars1,
                                                 uint32_t count1, zolvo_int_in_t coeff2,
                                                 const uint32_t *vars2, uint32_t count2) {
    check_count(count1, vars1);
    check_count(count2, vars2);
    ExprObj e(false);
    e.poly.push(in_coeff(coeff1), vars1, count1);
    e.poly.push(in_coeff(coeff2), vars2, count2);
    return wrap(std::move(e));
}

extern "C" void *zolvo_expr_create_add_var_int(uint32_t var, zolvo_int_in_t k) {
    ExprObj e = make_var(var);
    e.poly.add_constant(in_energy(k));
    return wrap(std::move(e));
}

extern "C" void *zolvo_expr_create_add_var_var(uint32_t a, uint32_t b) {
    ExprObj e = make_var(a);
    add(e, make_var(b));
    return wrap(std::move(e));
}

extern "C" void *zolvo_expr_create_sub_int_var(zolvo_int_in_t k, uint32_t var) {
    ExprObj e = make_int(in_energy(k));
    add(e, make_var(var), true);
    return wrap(std::move(e));
}

extern "C" void *zolvo_expr_clone(const void *e) { return wrap(ExprObj(E(e))); }

extern "C" void zolvo_expr_destroy(void *e) { destroy_handle(e); }

// The caches an object keeps for its content (a comparison's body view in
// `extra`) travel with that content; a text buffer describes the old
// content, so both are dropped.
extern "C" void zolvo_expr_swap(void *a, void *b) {
    ExprObj &x = E(a);
    ExprObj &y = E(b);
    if (&x == &y)
        return;
    x.poly.swap(y.poly);
    std::swap(x.extra, y.extra);
    x.text.reset();
    y.text.reset();
}

// ---- arithmetic ------------------------------------------------------------------

extern "C" void *zolvo_expr_clone_add_expr(const void *a, const void *b) {
    ExprObj r(E(a));
    add(r, E(b));
    return wrap(std::move(r));
}

extern "C" void *zolvo_expr_clone_sub_expr(const void *a, const void *b) {
    ExprObj r(E(a));
    add(r, E(b), true);
    return wrap(std::move(r));
}

extern "C" void *zolvo_expr_clone_add_var(const void *e, uint32_t var) {
    check_word(var);
    ExprObj r(E(e));
    add_term(r, coeff_t(1), &var, 1);
    return wrap(std::move(r));
}

extern "C" void *zolvo_expr_clone_mul_int(const void *e, zolvo_int_in_t k) {
    ExprObj r(E(e));
    scale(r, in_coeff(k));
    return wrap(std::move(r));
}

extern "C" void zolvo_expr_iadd_expr(void *e, const void *b) { add(E(e), E(b)); }
extern "C" void zolvo_expr_isub_expr(void *e, const void *b) { add(E(e), E(b), true); }
extern "C" void zolvo_expr_iadd_var(void *e, uint32_t var) {
    check_word(var);
    add_term(E(e), coeff_t(1), &var, 1);
}
extern "C" void zolvo_expr_isub_var(void *e, uint32_t var) {
    check_word(var);
    add_term(E(e), coeff_t(1), &var, 1, true);
}
extern "C" void zolvo_expr_iadd_int(void *e, zolvo_int_in_t k) { add_constant(E(e), in_energy(k)); }
extern "C" void zolvo_expr_isub_int(void *e, zolvo_int_in_t k) { add_constant(E(e), in_energy(k), true); }

extern "C" void zolvo_expr_iadd_raw_term(void *e, zolvo_int_in_t coeff, const uint32_t *vars, uint32_t count) {
    check_count(count, vars);
    add_term(E(e), in_coeff(coeff), vars, count);
}
extern "C" void zolvo_expr_isub_raw_term(void *e, zolvo_int_in_t coeff, const uint32_t *vars, uint32_t count) {
    check_count(count, vars);
    add_term(E(e), in_coeff(coeff), vars, count, true);
}

extern "C" void zolvo_expr_imul_int(void *e, zolvo_int_in_t k) { scale(E(e), in_coeff(k)); }
extern "C" void zolvo_expr_idiv_int(void *e, zolvo_int_in_t k) { div_exact(E(e), in_energy(k)); }
extern "C" void zolvo_expr_negate(void *e) { scale(E(e), energy_t(-1)); }

extern "C" void zolvo_expr_imul_expr(void *e, const void *b) { multiply(E(e), E(b)); }
extern "C" void zolvo_expr_imul_var(void *e, uint32_t var) { multiply(E(e), make_var(var)); }
extern "C" void zolvo_expr_imul_term_direct(void *e, zolvo_int_in_t coeff, zolvo_var_base2_t vars,
                                            const uint32_t *more) {
    const auto w = slots_of(vars, more);
    multiply(E(e), term_expr(in_coeff(coeff), w.data(), static_cast<unsigned>(w.size()), energy_t(0)));
}

extern "C" void *zolvo_expr_mul_expr(const void *a, const void *b) {
    ExprObj r(E(a));
    // One expression times itself (s * s): the square has half the terms.
    if (a == b)
        multiply_self(r);
    else
        multiply(r, E(b));
    return wrap(std::move(r));
}

extern "C" void *zolvo_expr_sqr(const void *e) { return wrap(squared(E(e))); }
extern "C" void *zolvo_expr_penalty_sqr(const void *e) {
    return wrap(squared(E(e), AboveDegree::BinaryFold));
}

// ---- inspection ------------------------------------------------------------------

extern "C" int32_t zolvo_expr_attr(const void *e) { return E(e).attr(); }
extern "C" int32_t zolvo_expr_is_declared(const void *e) { return E(e).declared() ? 1 : 0; }
extern "C" int32_t zolvo_expr_all_objective_only(const void *e) {
    const ExprObj &x = E(e);
    return (!x.extra || x.extra->items.empty()) ? 1 : 0;
}
extern "C" int32_t zolvo_expr_has_int_atom(const void *e) {
    const ExprObj &x = E(e);
    if (has_int_atom(x.poly))
        return 1;
    if (x.has_items()) {
        if (has_int_atom(x.extra->objective()))
            return 1;
        for (const auto &it : x.extra->items)
            if (has_int_atom(it.body))
                return 1;
    }
    return 0;
}
extern "C" int32_t zolvo_expr_has(const void *e, uint32_t var) { return has_var(E(e).poly, var) ? 1 : 0; }
extern "C" int32_t zolvo_expr_has_body(const void *e) { return E(e).is_cmp() ? 1 : 0; }

extern "C" void zolvo_expr_constant(const void *e, zolvo_int_out_t out) { out_energy(out, E(e).poly.constant); }

extern "C" uint64_t zolvo_expr_term_count(const void *e) { return E(e).poly.size(); }
extern "C" uint64_t zolvo_expr_term_count_degree(const void *e, uint32_t degree) {
    return count_degree(E(e).poly, degree);
}
extern "C" uint32_t zolvo_expr_max_degree(const void *e) { return max_degree(E(e).poly); }

extern "C" void zolvo_expr_pos_sum(const void *e, zolvo_int_out_t out) { out_energy(out, pos_sum(E(e).poly)); }
extern "C" void zolvo_expr_neg_sum(const void *e, zolvo_int_out_t out) { out_energy(out, neg_sum(E(e).poly)); }

extern "C" void zolvo_expr_gcd(const void *e, zolvo_int_out_t out) { out_energy(out, gcd(E(e).poly)); }

extern "C" const char *zolvo_expr_str(const void *e) {
    const ExprObj &x = E(e);
    if (!x.text)
        x.text = std::make_unique<std::string>();
    *x.text = expr_text(x);
    return x.text->c_str();
}

extern "C" void zolvo_expr_term_at_data(const void *e, uint64_t index, zolvo_int_out_t coeff,
                                        zolvo_var_base2_t *vars, const uint32_t **more) {
    const Poly &p = E(e).poly;
    if (index >= p.size())
        throw std::out_of_range("zolvo_expr_term_at_data: term index out of range");
    const uint32_t *w = p.lits(index);
    const unsigned d = p.degree(index);
    // Further slots (degree above 2): a terminated copy, valid until the
    // next call on this thread.
    if (vars) {
        vars->v0 = d > 0 ? w[0] : kEmptySlot;
        vars->v1 = d > 1 ? w[1] : kEmptySlot;
    }
    if (more) {
        *more = nullptr;
        if (d > 2) {
            static thread_local std::vector<uint32_t> extra;
            extra.assign(w + 2, w + d);
            extra.push_back(kEmptySlot);
            *more = extra.data();
        }
    }
    out_energy(coeff, energy_t(p.coef[index]));
}

// An interface function of the fixed-width builds only (core_api_scalar.def):
// whether it exists is the interface's question, hence the preprocessor.
#if ZOLVO_FIXED_WIDTH
extern "C" void zolvo_expr_eval_map(const void *e, const uint32_t *ids, const zolvo_int_in_t *values,
                                    uint64_t count, zolvo_int_out_t out) {
    std::unordered_map<uint32_t, energy_t> m;
    for (uint64_t i = 0; i < count; ++i)
        m[ids[i] & ~kNegBit] = in_energy(values[i]);
    const energy_t v = evaluate(E(e).poly, [&](uint32_t w) {
        auto it = m.find(w);
        return it == m.end() ? energy_t(0) : it->second;
    });
    out_energy(out, v);
}
#endif

