// Interface functions of comparisons, declared constraints and their items
// (zolvo_between, zolvo_exprexpr*, zolvo_cons_*, zolvo_abs_term, zolvo_relu_term).
#include <stdexcept>
#include <string>
#include <vector>

#include "api/api_expr_common.hpp"

using namespace zolvo::core;
using namespace zolvo::core::api;

// ---- comparisons -----------------------------------------------------------------

extern "C" void *zolvo_between(const void *e, zolvo_int_in_t lo, zolvo_int_in_t hi) {
    const energy_t l = in_energy(lo), h = in_energy(hi);
    return new_handle(between_penalty(E(e).poly, l, h));
}

extern "C" void *zolvo_exprexprelem_create(const void *penalty, const void *body) {
    Poly p = E(penalty).poly, b = E(body).poly;
    return wrap(make_given_comparison(std::move(p), std::move(b)));
}

extern "C" const void *zolvo_exprexprelem_get_body(const void *e) {
    const ExprObj &x = E(e);
    if (!x.is_cmp())
        throw std::invalid_argument("zolvo_exprexprelem_get_body: not a comparison expression");
    if (!x.extra->body_view) {
        auto b = std::make_unique<ExprObj>(false);
        b->poly = x.extra->items[0].body;
        x.extra->body_view = std::move(b);
    }
    return x.extra->body_view.get();
}

extern "C" void zolvo_exprexpr_set_bounds(void *e, zolvo_int_in_t lo, zolvo_int_in_t hi) {
    ExprObj &x = E(e);
    if (!x.is_cmp())
        throw std::invalid_argument("zolvo_exprexpr_set_bounds: not a comparison expression");
    const energy_t l = in_energy(lo), h = in_energy(hi);
    set_classic_bounds(x, l, h);
}

// ---- declared constraints ---------------------------------------------------------------

namespace {

ExprObj declared_with(const ExprObj *objective_from, Item &&it) {
    ExprObj r(false);
    r.extra = std::make_unique<Extra>();
    r.extra->attr = kAttrSet;
    r.extra->declared = true;
    if (objective_from) {
        r.extra->objective_mut() = objective_from->poly;
        r.poly = objective_from->poly;
    }
    r.extra->items.push_back(std::move(it));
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
    it.exponent = k;
    it.is_abs = is_abs;
    set_body(it, Poly(f.poly));
    return declared_with(nullptr, std::move(it));
}

} // namespace

extern "C" void *zolvo_cons_between(const void *body, zolvo_int_in_t lo, zolvo_int_in_t hi) {
    const ExprObj &b = E(body);
    no_declared_body(b, "cons");
    Item it;
    set_body(it, Poly(b.poly));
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
    set_body(it, Poly(b.poly));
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
        dx->objective_mut() = x.extra->objective();
        dx->items = x.extra->items;
        if (x.is_cmp())
            own_penalty(x, dx->items[0]);
    } else {
        dx->objective_mut() = x.poly;
    }
    r.poly = dx->objective();
    r.extra = std::move(dx);
    return wrap(std::move(r));
}

extern "C" void zolvo_cons_leave_open(void *e, int32_t sides) {
    ExprObj &x = E(e);
    const bool one_range = x.extra && x.extra->items.size() == 1 && !x.extra->objective_ &&
                           (x.is_cmp() || (x.declared() && native_item(x.extra->items[0])));
    if (!one_range)
        throw std::invalid_argument(
            "zolvo_cons_leave_open: not a comparison or a declared constraint of one range");
    Item &it = x.extra->items[0];
    if (x.is_cmp() && !it.classic_penalty)
        throw std::invalid_argument("zolvo_cons_leave_open: a comparison over a given penalty has no bounds");
    leave_open(it, sides);
}

extern "C" void *zolvo_abs_term(const void *f, int32_t k) { return wrap(abs_relu(E(f), k, true)); }
extern "C" void *zolvo_relu_term(const void *f, int32_t k) { return wrap(abs_relu(E(f), k, false)); }

extern "C" uint64_t zolvo_cons_item_count(const void *e) { return item_count(E(e)); }

extern "C" int32_t zolvo_cons_item_info(const void *e, uint64_t index, void **body, zolvo_int_out_t weight,
                                        zolvo_int_out_t lo, zolvo_int_out_t hi) {
    const Poly *obj = nullptr;
    const Item *it = item_at(E(e), index, &obj);
    ExprObj b(false);
    b.poly = it ? it->body : *obj;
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
            *k = it->exponent;
        if (flag)
            *flag = it->is_abs ? zolvo::kItemAbs : zolvo::kItemRelu;
    }
    return 0;
}

extern "C" int32_t zolvo_cons_item_open(const void *e, uint64_t index) {
    const Item *it = item_at(E(e), index, nullptr);
    return it ? it->open_sides : 0;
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

