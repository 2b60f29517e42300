#include "algebra/expr.hpp"

#include <algorithm>

#include "common/heap_trim.hpp"

namespace zolvo::core {

void *new_handle(ExprObj &&e) {
    auto *h = new ExprObj(true);
    h->poly = std::move(e.poly);
    h->extra = std::move(e.extra);
    return h;
}

// A constraint set of many items (the sum of a large comparison array) is
// many small blocks: the heap is trimmed after it goes.
// Null or any other pointer is left alone, as by every release function.
void destroy_handle(void *h) {
    auto *e = tagged_or_null<ExprObj>(h);
    const bool many = e != nullptr && e->extra && e->extra->items.size() >= kTrimAfterBlocks;
    delete e;
    if (many)
        trim_heap();
}

void check_word(uint32_t word) {
    if ((word & kNegBit) && (word & kIntBit))
        throw std::invalid_argument("zolvo: an integer variable cannot be negated");
    if (is_int_atom(word)) {
        energy_t lo, hi;
        registry::int_bounds(word, lo, hi); // refuses unknown identifiers
    }
}

ExprObj make_var(uint32_t word) {
    check_word(word);
    ExprObj e(false);
    e.poly.push(coeff_t(1), &word, 1);
    return e;
}

ExprObj make_int(const energy_t &k) {
    ExprObj e(false);
    e.poly.constant = k;
    return e;
}

namespace {

// The lower bound of a relu item over `body`: min(least value, -1), below
// 0 and at or below every value, with no step past the least value itself
// (which may be the type's least value).
energy_t relu_floor(const Poly &body) {
    energy_t least, largest;
    value_range(body, least, largest);
    return std::min(least, energy_t(-1));
}

// The open sides of a bound item worked out from `body`.  Both sums are
// worked out before either bound changes, so a sum that does not fit leaves
// the item as it was.
void open_bounds(Item &it, const Poly &body) {
    if (it.open_sides == 0)
        return;
    const energy_t lo = it.open_sides & kOpenLow ? neg_sum(body) : it.lo;
    const energy_t hi = it.open_sides & kOpenHigh ? pos_sum(body) : it.hi;
    it.lo = lo;
    it.hi = hi;
}

} // namespace

void set_body(Item &it, Poly &&body) {
    if (it.kind == Item::Kind::AbsRelu && !it.is_abs)
        it.lo = relu_floor(body);
    open_bounds(it, body);
    it.body = std::move(body);
}

void leave_open(Item &it, int32_t sides) {
    if (it.kind != Item::Kind::Bound || !it.allowed.empty() || (sides & ~(kOpenLow | kOpenHigh)) != 0)
        throw std::invalid_argument("zolvo: only the sides of a range constraint can be left open");
    const uint8_t before = it.open_sides;
    it.open_sides = static_cast<uint8_t>(before | sides);
    try {
        open_bounds(it, it.body);
    } catch (...) {
        it.open_sides = before;
        throw;
    }
}

namespace {

ExprObj comparison(Poly &&penalty, Poly &&body, const energy_t &lo, const energy_t &hi, bool classic) {
    ExprObj c(false);
    c.poly = std::move(penalty);
    c.extra = std::make_unique<Extra>();
    c.extra->attr = kAttrCmp;
    Item it;
    set_body(it, std::move(body));
    it.has_penalty = true; // the penalty is c.poly, kept once
    it.classic_penalty = classic;
    it.lo = lo;
    it.hi = hi;
    c.extra->items.push_back(std::move(it));
    return c;
}

} // namespace

ExprObj make_comparison(Poly &&penalty, Poly &&body, const energy_t &lo, const energy_t &hi) {
    return comparison(std::move(penalty), std::move(body), lo, hi, true);
}

ExprObj make_given_comparison(Poly &&penalty, Poly &&body) {
    return comparison(std::move(penalty), std::move(body), energy_t(0), energy_t(0), false);
}

void set_classic_bounds(ExprObj &cmp, const energy_t &lo, const energy_t &hi) {
    Item &it = cmp.extra->items[0];
    it.lo = lo;
    it.hi = hi;
    it.classic_penalty = true;
}

VarintLayout::VarintLayout(const energy_t &lo, const energy_t &hi) : lo_(lo), hi_(hi) {
    if (lo > hi)
        throw std::invalid_argument("zolvo: an integer-valued variable needs lo <= hi");
    weights_ = range_weights(sub<energy_t>(hi, lo, "the range of an integer variable"));
    for (const auto &w : weights_)
        coeffs_.push_back(narrow<coeff_t>(w, "the weights of an integer variable"));
}

ExprObj VarintLayout::element(uint32_t first) const {
    ExprObj e(false);
    e.extra = std::make_unique<Extra>();
    e.extra->attr = 0;
    auto enc = std::make_unique<IntEncoding>();
    enc->lo = lo_;
    enc->hi = hi_;
    enc->coeffs = weights_;
    e.poly.constant = lo_;
    for (size_t k = 0; k < coeffs_.size(); ++k) {
        const uint32_t bit = first + static_cast<uint32_t>(k);
        enc->bits.push_back(bit);
        e.poly.push(coeffs_[k], &bit, 1);
    }
    e.extra->varint = std::move(enc);
    return e;
}

// ---- arithmetic ------------------------------------------------------------------

void own_penalty(const ExprObj &cmp, Item &it) {
    if (it.has_penalty && !it.penalty)
        it.penalty = std::make_shared<const Poly>(cmp.poly);
}

namespace {

// Gives `a` the kind the result of an arithmetic change has, before that
// change (and before `a.poly` changes): an integer-valued expression becomes
// plain (its encoding no longer describes it), a comparison becomes a
// constraint set whose item keeps the penalty.
void take_result_kind(ExprObj &a) {
    if (!a.extra)
        return;
    if (a.extra->attr >= 0) {
        a.extra.reset();
        return;
    }
    if (a.extra->attr == kAttrCmp) {
        own_penalty(a, a.extra->items[0]);
        a.extra->attr = kAttrSet;
        a.extra->body_view.reset();
    }
}

// Whether an item's weighed penalty is part of the value and has slack
// bits: the classic penalty of a comparison's range (lo != hi; an equality
// has none; a caller's own penalty is taken as given) in a non-declared
// set, or carried into a declared one.  Such a value means its
// least value over the slack, which only a weight of 0 or more keeps: below
// 0 the search would choose the slack to break the comparison.
bool slack_in_value(const Item &it, bool declared_set) {
    return it.kind == Item::Kind::Bound && it.has_penalty && it.classic_penalty && it.lo != it.hi &&
           (!declared_set || it.penalty_carried);
}

[[noreturn]] void refuse_negative_slack_weight() {
    throw std::runtime_error(
        "zolvo: a comparison with slack (<=, >=, a range) cannot take a negative weight: the "
        "search would choose its slack to break it; use a declared constraint (zolvo.cons) or an "
        "equality (==)");
}

// The one place an item's weight changes sign: a slack item refuses a
// negative weight.
void set_weight(Item &it, bool declared_set, const energy_t &w) {
    if (w < 0 && slack_in_value(it, declared_set))
        refuse_negative_slack_weight();
    it.weight = w;
}

// The same rule for a slack penalty outside the items (slack_in_poly): a
// scale or divisor below 0 is refused, and a scale of 0 leaves no penalty.
void scale_slack_mark(ExprObj &r, const energy_t &k) {
    if (!r.slack_in_poly())
        return;
    if (k < 0)
        refuse_negative_slack_weight();
    if (k == 0) {
        r.extra->slack_in_poly = r.extra->poly_never_negative = false;
        if (r.extra->attr == kAttrPlain)
            r.extra.reset();
    }
}

// Whether e's whole value is marked 0 or more (see Extra::poly_never_negative).
bool marked_never_negative(const ExprObj &e) {
    return e.slack_in_poly() && e.extra->poly_never_negative;
}

Item negated_item(const Item &it, bool declared_set) {
    Item r = it;
    set_weight(r, declared_set, neg<energy_t>(r.weight, "a weight"));
    return r;
}

// The items of `from` appended to `into`, marked as carried (their
// penalties in the value) when they join a declared set from a
// non-declared operand.
void carry_items(Extra &into, const ExprObj &from, bool negate) {
    const bool carried = into.declared && !from.declared();
    const size_t need = into.items.size() + from.extra->items.size();
    if (into.items.capacity() < need) // keep growth geometric
        into.items.reserve(std::max(need, 2 * into.items.capacity()));
    for (const auto &it : from.extra->items) {
        into.items.push_back(negate ? negated_item(it, from.declared()) : it);
        if (from.is_cmp())
            own_penalty(from, into.items.back());
        if (carried)
            into.items.back().penalty_carried = true;
    }
}

// a += b for a right operand with items, in O(|b|) amortised: everything is
// appended to `a` in place and cut back to the recorded sizes when a step
// throws.  Only a change of kind (plain or integer-valued to constraint set,
// non-declared to declared) builds a new Extra, once per accumulator; it is
// filled aside and installed when nothing can fail any more.  p always
// takes b's whole polynomial: its objective and every penalty it carries
// in p (for a declared b, p is its objective and its carried penalties).
void add_items(ExprObj &a, const ExprObj &b, bool negate) {
    const bool declared = a.declared() || b.declared();
    std::unique_ptr<Extra> fresh;
    if (!a.extra || a.attr() == kAttrPlain || a.is_varint() || (declared && !a.declared())) {
        fresh = std::make_unique<Extra>();
        fresh->attr = kAttrSet;
        fresh->declared = declared;
        fresh->objective_mut() = a.objective();
        if (a.has_items())
            carry_items(*fresh, a, false);
    }
    if (!fresh && a.is_cmp())
        own_penalty(a, a.extra->items[0]);
    Extra &into = fresh ? *fresh : *a.extra;
    const size_t p_terms = a.poly.size(), o_terms = into.objective().size(), n_items = into.items.size();
    const energy_t p_const = a.poly.constant, o_const = into.objective().constant;
    try {
        a.poly.append(b.poly, negate);
        into.objective_mut().append(b.extra->objective(), negate);
        carry_items(into, b, negate);
    } catch (...) {
        a.poly.truncate(p_terms, p_const);
        if (!fresh) {
            if (into.objective_)
                into.objective_->truncate(o_terms, o_const);
            while (into.items.size() > n_items)
                into.items.pop_back();
        }
        throw;
    }
    if (fresh) {
        a.extra = std::move(fresh);
    } else if (a.extra->attr == kAttrCmp) {
        a.extra->attr = kAttrSet;
        a.extra->body_view.reset();
    }
}

} // namespace

static void add_unmarked(ExprObj &a, const ExprObj &b, bool negate);

void add(ExprObj &a, const ExprObj &b, bool negate) {
    if (&a == &b) {
        ExprObj copy(b);
        add(a, copy, negate);
        return;
    }
    // A slack penalty outside the items: refused under a minus, kept by the sum.
    if (negate && b.slack_in_poly())
        refuse_negative_slack_weight();
    if (a.slack_in_poly() || b.slack_in_poly()) {
        const bool nonneg = marked_never_negative(a) && marked_never_negative(b);
        add_unmarked(a, b, negate);
        mark_slack_in_poly(a, true, nonneg);
        return;
    }
    add_unmarked(a, b, negate);
}

void mark_slack_in_poly(ExprObj &r, bool slack, bool nonneg) {
    if (!slack)
        return;
    if (!r.extra)
        r.extra = std::make_unique<Extra>();
    r.extra->slack_in_poly = true;
    r.extra->poly_never_negative = nonneg;
}

static void add_unmarked(ExprObj &a, const ExprObj &b, bool negate) {
    if (!b.has_items()) {
        // The common case, in place and in O(|b|): a plain (or integer-valued)
        // right operand.  Poly::append changes nothing when it throws; the
        // second append is undone by hand.
        if (!a.has_items()) {
            a.poly.append(b.poly, negate);
            if (a.is_varint())
                a.extra.reset();
            return;
        }
        if (a.is_cmp())
            own_penalty(a, a.extra->items[0]);
        const size_t n0 = a.poly.size();
        const energy_t c0 = a.poly.constant;
        a.poly.append(b.poly, negate);
        try {
            a.extra->objective_mut().append(b.poly, negate);
        } catch (...) {
            a.poly.truncate(n0, c0);
            throw;
        }
        take_result_kind(a);
        return;
    }
    add_items(a, b, negate);
}

void add_poly(ExprObj &a, const Poly &b, bool negate) {
    if (!a.extra) {
        a.poly.append(b, negate);
        return;
    }
    ExprObj bb(false);
    bb.poly = b;
    add(a, bb, negate);
}

void add_term(ExprObj &a, const coeff_t &c, const uint32_t *w, unsigned n, bool negate) {
    if (!a.extra) {
        a.poly.push(negate ? neg<coeff_t>(c, "a coefficient") : c, w, n);
        return;
    }
    Poly t;
    t.push(c, w, n);
    add_poly(a, t, negate);
}

void add_constant(ExprObj &a, const energy_t &k, bool negate) {
    if (!a.extra) {
        a.poly.add_constant(k, negate);
        return;
    }
    Poly t;
    t.constant = k;
    add_poly(a, t, negate);
}

void scale(ExprObj &a, const energy_t &k) {
    // A plain expression scales in place: the polynomial's own scale builds
    // the new coefficients apart and swaps them in last, so a coefficient
    // that does not fit leaves `a` as it was without a copy of its terms.
    if (!a.extra) {
        core::scale(a.poly, k);
        return;
    }
    ExprObj r(a);
    scale_slack_mark(r, k);
    take_result_kind(r);
    core::scale(r.poly, k);
    if (r.extra) {
        if (r.extra->objective_)
            core::scale(*r.extra->objective_, k);
        for (auto &it : r.extra->items)
            set_weight(it, r.extra->declared, mul<energy_t>(it.weight, k, "a weight"));
    }
    a.poly.swap(r.poly);
    a.extra = std::move(r.extra);
}

void div_exact(ExprObj &a, const energy_t &k) {
    ExprObj r(a);
    if (k != 0)
        scale_slack_mark(r, k);
    take_result_kind(r);
    core::div_exact(r.poly, k);
    if (r.extra) {
        if (r.extra->objective_)
            core::div_exact(*r.extra->objective_, k);
        for (auto &it : r.extra->items) {
            if (!divides(k, it.weight))
                throw std::invalid_argument("zolvo: a constraint weight is not divisible by " + to_string(k));
            set_weight(it, r.extra->declared,
                       (kFixedWidth && k == -1) ? neg<energy_t>(it.weight, "a weight") : energy_t(it.weight / k));
        }
    }
    a.poly.swap(r.poly);
    a.extra = std::move(r.extra);
}

bool carries_slack(const ExprObj &e) {
    if (e.slack_in_poly())
        return true;
    if (!e.has_items())
        return false;
    return std::any_of(e.extra->items.begin(), e.extra->items.end(), [&](const Item &it) {
        return it.weight != 0 && slack_in_value(it, e.extra->declared);
    });
}

static big_t least_value(const Poly &p) {
    big_t lo, hi;
    exact_value_range(p, lo, hi);
    return lo;
}

// Read from its parts: its objective's least value, every item weight, and
// every penalty not of the classic form (a classic penalty is a weighed sum
// of squares).  The expanded value is not read: the cross terms of a
// penalty make its termwise least value negative.
bool never_negative(const ExprObj &e) {
    if (marked_never_negative(e))
        return true;
    if (!e.has_items())
        return least_value(e.poly) >= 0;
    for (const auto &it : e.extra->items) {
        if (it.weight < 0)
            return false;
        if (it.has_penalty && !it.classic_penalty && least_value(it.penalty ? *it.penalty : e.poly) < 0)
            return false;
    }
    return least_value(e.extra->objective()) >= 0;
}

void refuse_slack_product() {
    throw std::runtime_error(
        "zolvo: a comparison with slack (<=, >=, a range) can only be multiplied by a factor that "
        "is never negative: a factor below 0 would let the search choose its slack to change the "
        "product; use a declared constraint (zolvo.cons) or an equality (==)");
}

// A kept product of a slack penalty is a plain polynomial whose value still
// means its least value over the slack: it keeps that fact (slack_in_poly),
// so a later negative weight or factor is refused as for the comparison.
// A product of factors each 0 or more and nondecreasing in every slack
// penalty it holds takes its least value over the slack where each penalty
// takes its own, so it means what its factors mean; a factor that can be
// negative would turn the slack's minimum into a maximum.  Refused: a slack
// penalty multiplied by a factor not shown to be 0 or more.
static void check_slack_product(const ExprObj &a, const ExprObj &b) {
    if ((carries_slack(a) && !never_negative(b)) || (carries_slack(b) && !never_negative(a)))
        refuse_slack_product();
}

[[noreturn]] static void declared_product() {
    throw std::runtime_error(
        "zolvo: declared constraints (zolvo.cons) can only be multiplied by a constant");
}

void multiply_self(ExprObj &a) {
    // The rules of multiply() with both operands a: declared constraints only
    // by a constant (a term-free non-declared operand has no such items), a
    // term-free operand scales, anything else is the square.
    const bool a_const = a.poly.no_terms() && !a.has_items();
    if (a.declared() && !a_const)
        declared_product();
    if (a.poly.no_terms()) {
        const energy_t k = a.poly.constant;
        scale(a, k);
        return;
    }
    check_slack_product(a, a);
    const bool slack = carries_slack(a);
    Poly r = square(a.poly, true);
    a.poly.swap(r);
    a.extra.reset();
    mark_slack_in_poly(a, slack, true); // a square, never negative
}

void multiply(ExprObj &a, const ExprObj &b) {
    if (&a == &b) {
        multiply_self(a);
        return;
    }
    const bool a_const = a.poly.no_terms() && !a.has_items();
    const bool b_const = b.poly.no_terms() && !b.has_items();
    if (b.declared() && !a_const)
        declared_product();
    if (a.declared() && !b_const)
        declared_product();
    // A factor without terms or items is a scalar: the other operand keeps
    // its items.  A declared constraint or an abs/relu term has no terms of
    // its own (its penalty is its items), so it is never taken for one.
    if (b_const) {
        scale(a, b.poly.constant);
        return;
    }
    if (a_const) {
        const energy_t k = a.poly.constant;
        ExprObj r(b);
        scale(r, k);
        a.poly.swap(r.poly);
        a.extra = std::move(r.extra);
        return;
    }
    check_slack_product(a, b);
    const bool slack = carries_slack(a) || carries_slack(b);
    const bool nonneg = slack && never_negative(a) && never_negative(b);
    Poly r = product(a.poly, b.poly);
    a.poly.swap(r);
    a.extra.reset();
    mark_slack_in_poly(a, slack, nonneg);
}

ExprObj squared(const ExprObj &a, AboveDegree above) {
    if (a.declared())
        throw std::runtime_error("zolvo: declared constraints (zolvo.cons) cannot be squared");
    check_slack_product(a, a);
    ExprObj r(false);
    r.poly = square(a.poly, false, above);
    mark_slack_in_poly(r, carries_slack(a), true);
    return r;
}

// ---- constraint items --------------------------------------------------------------

static bool objective_shown(const ExprObj &e) {
    const Poly &o = e.extra->objective();
    return !o.no_terms() || o.constant != 0;
}

uint64_t item_count(const ExprObj &e) {
    if (!e.has_items())
        return 0;
    return (objective_shown(e) ? 1 : 0) + e.extra->items.size();
}

const Item *item_at(const ExprObj &e, uint64_t i, const Poly **objective) {
    if (i >= item_count(e))
        throw std::out_of_range("zolvo: constraint item index out of range");
    if (objective_shown(e)) {
        if (i == 0) {
            if (objective)
                *objective = &e.extra->objective();
            return nullptr;
        }
        --i;
    }
    return &e.extra->items[i];
}

Poly carried_value(const Extra &set) {
    Poly value = set.objective();
    for (const auto &it : set.items) {
        if (set.declared && !it.penalty_carried)
            continue;
        if (!it.penalty)
            throw std::logic_error("zolvo: a constraint set's item without the penalty the set carries");
        Poly weighed = *it.penalty;
        core::scale(weighed, it.weight);
        value.append(weighed);
    }
    return value;
}

energy_t item_violation(const Item &it, const energy_t &v) {
    // |v - 0| for abs, max(0, v - hi) for relu, to the power k.
    energy_t d = 0;
    if (it.is_abs && v < it.lo)
        d = sub<energy_t>(it.lo, v, "a violation");
    if (v > it.hi)
        d = sub<energy_t>(v, it.hi, "a violation");
    return it.exponent == 2 ? mul<energy_t>(d, d, "a violation") : d;
}

bool bound_violated(const Item &it, const energy_t &v) {
    if (it.allowed.empty())
        return v < it.lo || v > it.hi;
    for (const auto &[l, h] : it.allowed)
        if (v >= l && v <= h)
            return false;
    return true;
}

std::string expr_text(const ExprObj &e) { return render(e.poly); }

} // namespace zolvo::core
