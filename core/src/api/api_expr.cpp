// The extern "C" functions of the expression, comparison, integer-valued
// expression, declared-constraint and variable families.  Each one converts
// its interface integers, works on uncounted temporaries and only creates a
// caller-owned handle (or changes its in-place operand) once nothing can fail
// any more, so a failing call leaves its operands and the live-object count as
// they were.
#include <cstring>
#include <unordered_map>

#include "algebra/expr.hpp"

using namespace zolvo::core;

namespace {

ExprObj &E(void *h) { return as_expr(h); }
const ExprObj &E(const void *h) { return as_expr(h); }

void *wrap(ExprObj &&e) { return new_handle(std::move(e)); }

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
        const std::size_t further = ZOLVO_MAXDEG == 0 ? SIZE_MAX : ZOLVO_MAXDEG - 2;
        for (std::size_t i = 0; i < further && more[i] != kEmptySlot; ++i)
            w.push_back(more[i]);
    }
    return w;
}

ExprObj term_expr(const coeff_t &c, const uint32_t *w, unsigned n, const energy_t &k) {
    ExprObj e(false);
    e.p.push(c, w, n);
    e.p.add_constant(k);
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
    e.p.push(in_coeff(coeff1), vars1, count1);
    e.p.push(in_coeff(coeff2), vars2, count2);
    return wrap(std::move(e));
}

extern "C" void *zolvo_expr_create_add_var_int(uint32_t var, zolvo_int_in_t k) {
    ExprObj e = make_var(var);
    e.p.add_constant(in_energy(k));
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

// ---- inspection ------------------------------------------------------------------

extern "C" int32_t zolvo_expr_attr(const void *e) { return E(e).attr(); }
extern "C" int32_t zolvo_expr_is_declared(const void *e) { return E(e).declared() ? 1 : 0; }
extern "C" int32_t zolvo_expr_all_objective_only(const void *e) {
    const ExprObj &x = E(e);
    return (!x.x || x.x->items.empty()) ? 1 : 0;
}
extern "C" int32_t zolvo_expr_has_int_atom(const void *e) {
    const ExprObj &x = E(e);
    if (has_int_atom(x.p))
        return 1;
    if (x.has_items()) {
        if (has_int_atom(x.x->objective))
            return 1;
        for (const auto &it : x.x->items)
            if (has_int_atom(it.body))
                return 1;
    }
    return 0;
}
extern "C" int32_t zolvo_expr_has(const void *e, uint32_t var) { return has_var(E(e).p, var) ? 1 : 0; }
extern "C" int32_t zolvo_expr_has_body(const void *e) { return E(e).is_cmp() ? 1 : 0; }

extern "C" void zolvo_expr_constant(const void *e, zolvo_int_out_t out) { out_energy(out, E(e).p.constant); }

extern "C" uint64_t zolvo_expr_term_count(const void *e) { return E(e).p.size(); }
extern "C" uint64_t zolvo_expr_term_count_degree(const void *e, uint32_t degree) {
    return count_degree(E(e).p, degree);
}
extern "C" uint32_t zolvo_expr_max_degree(const void *e) { return max_degree(E(e).p); }

extern "C" void zolvo_expr_pos_sum(const void *e, zolvo_int_out_t out) {
    energy_t lo, hi;
    value_range(E(e).p, lo, hi);
    out_energy(out, hi);
}
extern "C" void zolvo_expr_neg_sum(const void *e, zolvo_int_out_t out) {
    energy_t lo, hi;
    value_range(E(e).p, lo, hi);
    out_energy(out, lo);
}

extern "C" void zolvo_expr_gcd(const void *e, zolvo_int_out_t out) { out_energy(out, gcd(E(e).p)); }

extern "C" const char *zolvo_expr_str(const void *e) {
    const ExprObj &x = E(e);
    x.text = expr_text(x);
    return x.text.c_str();
}

extern "C" void zolvo_expr_term_at_data(const void *e, uint64_t index, zolvo_int_out_t coeff,
                                        zolvo_var_base2_t *vars, const uint32_t **more) {
    const Poly &p = E(e).p;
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

#if ZOLVO_FIXED_WIDTH
extern "C" void zolvo_expr_eval_map(const void *e, const uint32_t *ids, const zolvo_int_in_t *values,
                                    uint64_t count, zolvo_int_out_t out) {
    std::unordered_map<uint32_t, energy_t> m;
    for (uint64_t i = 0; i < count; ++i)
        m[ids[i] & ~kNegBit] = in_energy(values[i]);
    const energy_t v = evaluate(E(e).p, [&](uint32_t w) {
        auto it = m.find(w);
        return it == m.end() ? energy_t(0) : it->second;
    });
    out_energy(out, v);
}
#endif

// ---- transforms --------------------------------------------------------------------

extern "C" void *zolvo_expr_simplify(const void *e) { return wrap(simplified(E(e), Rules::Binary)); }
extern "C" void *zolvo_expr_simplify_as_binary(const void *e) {
    return wrap(simplified(E(e), Rules::BinaryPure));
}
extern "C" void *zolvo_expr_simplify_as_spin(const void *e) { return wrap(simplified(E(e), Rules::Spin)); }
extern "C" void *zolvo_expr_spin_to_binary(const void *e) { return wrap(spin_to_binary(E(e))); }
extern "C" void *zolvo_expr_binary_to_spin(const void *e) { return wrap(binary_to_spin(E(e))); }
extern "C" void *zolvo_expr_reduce(const void *e) { return wrap(reduced(E(e))); }
extern "C" void *zolvo_expr_binarize(const void *e) { return wrap(binarized(E(e))); }
extern "C" void *zolvo_expr_expand_cons(const void *e) { return wrap(expand_cons(E(e))); }

extern "C" void *zolvo_expr_replace(const void *e, const uint32_t *ids, const void *const *repl,
                                    uint64_t count) {
    if (count > 0 && (ids == nullptr || repl == nullptr))
        throw std::invalid_argument("zolvo_expr_replace: null lists with a nonzero count");
    std::vector<const ExprObj *> r(count);
    for (uint64_t i = 0; i < count; ++i)
        r[i] = &E(repl[i]);
    return wrap(replaced(E(e), ids, r.data(), count));
}

// ---- comparisons -----------------------------------------------------------------

extern "C" void *zolvo_between(const void *e, zolvo_int_in_t lo, zolvo_int_in_t hi) {
    const energy_t l = in_energy(lo), h = in_energy(hi);
    return new_handle(between_penalty(E(e).p, l, h));
}

extern "C" void *zolvo_exprexprelem_create(const void *penalty, const void *body) {
    ExprObj r(false);
    r.p = E(penalty).p;
    r.x = std::make_unique<Extra>();
    r.x->attr = kAttrCmp;
    Item it;
    it.body = E(body).p;
    it.has_penalty = true;
    it.penalty = r.p;
    r.x->items.push_back(std::move(it));
    return wrap(std::move(r));
}

extern "C" const void *zolvo_exprexprelem_get_body(const void *e) {
    const ExprObj &x = E(e);
    if (!x.is_cmp())
        throw std::invalid_argument("zolvo_exprexprelem_get_body: not a comparison expression");
    if (!x.x->body_view) {
        auto b = std::make_shared<ExprObj>(false);
        b->p = x.x->items[0].body;
        x.x->body_view = std::move(b);
    }
    return x.x->body_view.get();
}

extern "C" void zolvo_exprexpr_set_bounds(void *e, zolvo_int_in_t lo, zolvo_int_in_t hi) {
    ExprObj &x = E(e);
    if (!x.is_cmp())
        throw std::invalid_argument("zolvo_exprexpr_set_bounds: not a comparison expression");
    const energy_t l = in_energy(lo), h = in_energy(hi);
    x.x->items[0].lo = l;
    x.x->items[0].hi = h;
}

// ---- integer-valued expressions ------------------------------------------------------

extern "C" void *zolvo_varintelem_create(const char *name, zolvo_int_in_t lo, zolvo_int_in_t hi) {
    if (name == nullptr)
        throw std::invalid_argument("zolvo_varintelem_create: null name");
    const energy_t l = in_energy(lo), h = in_energy(hi);
    if (l > h)
        throw std::invalid_argument("zolvo: an integer-valued variable needs lo <= hi");
    const std::vector<energy_t> w = range_weights(sub<energy_t>(h, l, "the range of an integer variable"));
    ExprObj r(false);
    r.x = std::make_unique<Extra>();
    r.x->attr = 0;
    r.x->varint.lo = l;
    r.x->varint.hi = h;
    r.x->varint.coeffs = w;
    std::vector<coeff_t> cw;
    for (const auto &wk : w)
        cw.push_back(narrow<coeff_t>(wk, "the weights of an integer variable"));
    const std::string base(name);
    const uint32_t first =
        registry::new_vars(w.size(), [&](uint64_t k) { return base + "#" + std::to_string(k); });
    r.p.constant = l;
    for (size_t k = 0; k < w.size(); ++k) {
        const uint32_t b = first + static_cast<uint32_t>(k);
        r.x->varint.bits.push_back(b);
        r.p.push(cw[k], &b, 1);
    }
    return wrap(std::move(r));
}

static const IntEncoding &varint_of(const void *e) {
    const ExprObj &x = E(e);
    if (!x.is_varint())
        throw std::invalid_argument("zolvo: not an integer-valued expression");
    return x.x->varint;
}

extern "C" uint64_t zolvo_varintelem_var_count(const void *e) { return varint_of(e).bits.size(); }
extern "C" uint32_t zolvo_varintelem_var(const void *e, uint64_t index) {
    const auto &v = varint_of(e);
    if (index >= v.bits.size())
        throw std::out_of_range("zolvo_varintelem_var: index out of range");
    return v.bits[index];
}
extern "C" void zolvo_varintelem_coeff(const void *e, uint64_t index, zolvo_int_out_t out) {
    const auto &v = varint_of(e);
    if (index >= v.coeffs.size())
        throw std::out_of_range("zolvo_varintelem_coeff: index out of range");
    out_energy(out, v.coeffs[index]);
}
extern "C" void zolvo_varintelem_min(const void *e, zolvo_int_out_t out) { out_energy(out, varint_of(e).lo); }
extern "C" void zolvo_varintelem_max(const void *e, zolvo_int_out_t out) { out_energy(out, varint_of(e).hi); }
extern "C" int32_t zolvo_varintelem_decompose(const void *e, zolvo_int_in_t value, uint32_t *ids_out,
                                              zolvo_energy_item_t *values_out) {
    const auto &v = varint_of(e);
    const auto bits = decompose(v.coeffs, v.lo, v.hi, in_energy(value));
    for (size_t i = 0; i < bits.size(); ++i) {
        if (ids_out)
            ids_out[i] = v.bits[i];
        if (values_out)
            set_energy_item(values_out[i], energy_t(bits[i]));
    }
    return 0;
}

// ---- declared constraints ---------------------------------------------------------------

namespace {

ExprObj declared_with(const ExprObj *objective_from, Item &&it) {
    ExprObj r(false);
    r.x = std::make_unique<Extra>();
    r.x->attr = kAttrSet;
    r.x->declared = true;
    if (objective_from) {
        r.x->objective = objective_from->p;
        r.p = objective_from->p;
    }
    r.x->items.push_back(std::move(it));
    return r;
}

void no_declared_body(const ExprObj &b, const char *what) {
    if (b.declared())
        throw std::runtime_error(std::string("zolvo: ") + what +
                                 ": the body already carries declared constraints");
}

ExprObj abs_relu(const ExprObj &f, int32_t k, bool is_abs) {
    if (k != 1 && k != 2)
        throw std::invalid_argument(std::string(is_abs ? "zolvo.abs" : "zolvo.relu") +
                                    "(): k must be 1 or 2 (1 = |f| / max(0,f), 2 = squared)");
    no_declared_body(f, is_abs ? "abs()" : "relu()");
    Item it;
    it.kind = Item::Kind::AbsRelu;
    it.body = f.p;
    it.k = k;
    it.is_abs = is_abs;
    if (!is_abs) {
        // max(0, f) = max(0, lo - f, f - 0) for any lo at or below f's minimum;
        // lo < hi = 0 keeps it apart from abs.
        energy_t mn, mx;
        value_range(f.p, mn, mx);
        it.lo = sub<energy_t>(std::min(mn, energy_t(0)), energy_t(1), "a relu bound");
    }
    return declared_with(nullptr, std::move(it));
}

} // namespace

extern "C" void *zolvo_cons_between(const void *body, zolvo_int_in_t lo, zolvo_int_in_t hi) {
    const ExprObj &b = E(body);
    no_declared_body(b, "cons");
    Item it;
    it.body = b.p;
    it.lo = in_energy(lo);
    it.hi = in_energy(hi);
    return wrap(declared_with(nullptr, std::move(it)));
}

extern "C" void *zolvo_cons_equal(const void *body, const zolvo_coeff_item_t *lower,
                                  const zolvo_coeff_item_t *upper, uint64_t count) {
    const ExprObj &b = E(body);
    no_declared_body(b, "cons");
    if (count == 0)
        throw std::invalid_argument("cons(): equal=[...] must be non-empty");
    Item it;
    it.body = b.p;
    for (uint64_t i = 0; i < count; ++i) {
        const energy_t l = energy_t(item_coeff(lower[i])), h = energy_t(item_coeff(upper[i]));
        if (l > h)
            throw std::invalid_argument("zolvo: an allowed range needs lower <= upper");
        it.allowed.emplace_back(l, h);
        if (i == 0 || l < it.lo)
            it.lo = l;
        if (i == 0 || h > it.hi)
            it.hi = h;
    }
    return wrap(declared_with(nullptr, std::move(it)));
}

extern "C" void *zolvo_cons_mark(const void *e) {
    const ExprObj &x = E(e);
    ExprObj r(x);
    if (r.declared())
        return wrap(std::move(r));
    auto dx = std::make_unique<Extra>();
    dx->attr = kAttrSet;
    dx->declared = true;
    if (x.has_items()) {
        dx->objective = x.x->objective;
        dx->items = x.x->items;
    } else {
        dx->objective = x.p;
    }
    r.p = dx->objective;
    r.x = std::move(dx);
    return wrap(std::move(r));
}

extern "C" void *zolvo_abs_term(const void *f, int32_t k) { return wrap(abs_relu(E(f), k, true)); }
extern "C" void *zolvo_relu_term(const void *f, int32_t k) { return wrap(abs_relu(E(f), k, false)); }

extern "C" uint64_t zolvo_cons_item_count(const void *e) { return item_count(E(e)); }

extern "C" int32_t zolvo_cons_item_info(const void *e, uint64_t index, void **body, zolvo_int_out_t weight,
                                        zolvo_int_out_t lo, zolvo_int_out_t hi) {
    const Poly *obj = nullptr;
    const Item *it = item_at(E(e), index, &obj);
    ExprObj b(false);
    b.p = it ? it->body : *obj;
    // Every output is written before the new handle exists, so nothing can leak.
    out_energy(weight, it ? it->weight : energy_t(1));
    out_energy(lo, it ? it->lo : energy_t(0));
    out_energy(hi, it ? it->hi : energy_t(0));
    if (body)
        *body = wrap(std::move(b));
    return it ? 1 : 0;
}

extern "C" int32_t zolvo_cons_item_shape(const void *e, uint64_t index, int32_t *k, int32_t *flag) {
    const Item *it = item_at(E(e), index, nullptr);
    if (it && it->kind == Item::Kind::AbsRelu) {
        if (k)
            *k = it->k;
        if (flag)
            *flag = it->is_abs ? 1 : 2;
    }
    return 0;
}

extern "C" uint64_t zolvo_cons_item_allowed(const void *e, uint64_t index, zolvo_energy_item_t *lower,
                                            zolvo_energy_item_t *upper, uint64_t capacity) {
    const Item *it = item_at(E(e), index, nullptr);
    if (!it)
        return 0;
    const uint64_t n = it->allowed.size();
    for (uint64_t j = 0; j < n && j < capacity; ++j) {
        if (lower)
            set_energy_item(lower[j], it->allowed[j].first);
        if (upper)
            set_energy_item(upper[j], it->allowed[j].second);
    }
    return n;
}

// ---- variables ---------------------------------------------------------------------------

extern "C" uint32_t zolvo_new_var(const char *name) {
    if (name == nullptr)
        throw std::invalid_argument("zolvo_new_var: null name");
    return registry::new_var(name);
}

extern "C" const char *zolvo_var_str(uint32_t var) { return registry::name(var); }

extern "C" const char *zolvo_auto_var_name(void) { return registry::auto_name(); }

extern "C" uint32_t zolvo_new_int_var(const char *name, zolvo_int_in_t lo, zolvo_int_in_t hi) {
    if (name == nullptr)
        return kEmptySlot;
    return registry::new_int_var(name, in_energy(lo), in_energy(hi));
}

extern "C" void zolvo_int_var_bounds(uint32_t id, zolvo_int_out_t lo, zolvo_int_out_t hi) {
    energy_t l, h;
    registry::int_bounds(id, l, h);
    out_energy(lo, l);
    out_energy(hi, h);
}
