// The expression object behind every zolvo_expr_* handle, and the internal
// API that the other parts of the core (models, solutions, arrays) build on.
//
// An ExprObj holds
//   poly   the polynomial value of the expression (Poly, see poly.hpp);
//   extra  null for a plain expression, else the Extra block below.
// Kinds (zolvo_expr_attr):
//   plain          extra == null, or an Extra of attr -1 that only  attr -1
//                  marks a slack penalty in poly (slack_in_poly)
//   integer-valued extra->attr >= 0; *extra->varint = its encoding  attr 0
//   comparison     extra->attr == kAttrCmp; one bound item;       top bits 10
//                  poly = its penalty, the item's body = the compared expression
//   constraint set extra->attr == kAttrSet                        top bits 11
//                  non-declared: poly = objective + sum weight*penalty of the items
//                  declared:     poly = objective + sum weight*penalty of the
//                                comparisons that joined it from sums (their
//                                items marked penalty_carried); the native items
//                                are kept apart and only turned into
//                                penalties by expand_cons
// Constraint items seen through zolvo_cons_item_*: when the expression has
// items or is declared, item 0 is the objective part if it is not zero, then
// the Item list in order (see item_count/item_at).
//
// Arithmetic keeps these rules: sums concatenate item lists (a declared
// operand makes the result declared; the comparisons of a non-declared
// operand then stay items whose classic penalties are in poly), scaling
// multiplies weights, and any other product or transform that cannot carry
// items yields a plain expression.  A range's penalty in the value takes
// no negative weight and no factor that can be negative (carries_slack),
// also once a kept product has made it plain (slack_in_poly).
//
// Handles: new_handle() creates a counted, tagged ExprObj; as_expr() checks
// and casts a handle (checked_handle.hpp).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/checked_handle.hpp"
#include "common/live_count.hpp"
#include "algebra/poly.hpp"

namespace zolvo::core {

inline constexpr int32_t kAttrPlain = zolvo::kPlainKind;
inline constexpr int32_t kAttrCmp = zolvo::kComparisonKind;
inline constexpr int32_t kAttrSet = zolvo::kConstraintSetKind;

// Fields ordered largest first: a comparison element holds one Item, and a
// large comparison array holds one per element.
struct Item {
    enum class Kind : uint8_t { Bound, AbsRelu };
    Poly body;
    energy_t weight = 1;
    energy_t lo = 0, hi = 0;
    // Comparisons carry their classic penalty (has_penalty).  Inside the
    // comparison itself it is the object's own polynomial and `penalty` stays
    // null, so a comparison keeps it once; an item that leaves its comparison
    // (into a sum or a declared set) takes a shared copy (see own_penalty).
    std::shared_ptr<const Poly> penalty;
    std::vector<std::pair<energy_t, energy_t>> allowed; // allowed-value ranges, or empty
    // abs/relu items are read as the range penalty max(0, lo - f, f - hi)^exponent:
    // abs with lo = hi = 0, relu with hi = 0 and lo below 0 and at or below
    // every value of the body (set by set_body), so lo != hi tells them apart.
    int32_t exponent = 2; // abs/relu: k of zolvo_abs_term/zolvo_relu_term
    Kind kind = Kind::Bound;
    // Bound items: the sides no one wrote (kOpenLow, kOpenHigh bits): e >= k,
    // e <= k and a missing bound.  Such a side is the body's term sum on that
    // side (neg_sum, pos_sum), which no value passes; it is worked out again
    // for every new body (set_body), so a substitution or transform never
    // turns it into a bound that binds.
    uint8_t open_sides = 0;
    bool has_penalty = false;
    // The penalty is the classic one of the body against lo..hi (see
    // make_comparison), not a caller's own: a substitution it cannot follow
    // builds it anew from the new body (replaced()).
    bool classic_penalty = false;
    bool is_abs = true;  // abs/relu: |f| or max(0, f)
    // In a declared set: a comparison that joined it from a sum, whose
    // weighted penalty is already part of the set's polynomial (poly).  It is
    // kept as an item for what reads the constraints (cons(), the checks
    // against a solution) and is no native constraint (native_item()).
    bool penalty_carried = false;
};

// Gives an item a new body; a relu item's lower bound and the open sides of
// a bound item follow it.  Every body an item gets (construction, replace,
// the simplifications and spin transforms) comes here.
void set_body(Item &it, Poly &&body);
// Leaves the sides `sides` (kOpenLow, kOpenHigh bits) of a bound item open:
// from now on each is worked out from the body (see open_sides).
void leave_open(Item &it, int32_t sides);

// Whether a declared set's item is one of its native constraints.
inline bool native_item(const Item &it) { return !it.penalty_carried; }

struct ExprObj;

struct Extra {
    int32_t attr = kAttrPlain;
    bool declared = false;
    // The value holds a range's classic penalty (slack bits) outside any
    // item: a kept product of one (multiply, squared), a sum with one, or
    // expand_cons's penalty form.  It keeps the rules of carries_slack.  A
    // plain expression so marked keeps attr kAttrPlain and no items.
    bool slack_in_poly = false;
    // With slack_in_poly: the value is shown 0 or more at every assignment
    // and slack value (a product of such factors, a square), which its
    // expanded terms cannot show (see never_negative).
    bool poly_never_negative = false;
    // Objective part (constraint sets), made on first write: comparisons and
    // integer-valued expressions go without it.
    std::unique_ptr<Poly> objective_;
    std::vector<Item> items;      // constraint items
    // Integer-valued expressions: bits, weights, lo, hi (out of line, so
    // that other kinds do not carry it).
    std::unique_ptr<const IntEncoding> varint;
    // Borrowed body handle of a comparison (zolvo_exprexprelem_get_body), made on demand.
    mutable std::unique_ptr<ExprObj> body_view;

    Extra() = default;
    Extra(const Extra &o)
        : attr(o.attr), declared(o.declared), slack_in_poly(o.slack_in_poly),
          poly_never_negative(o.poly_never_negative),
          objective_(o.objective_ ? std::make_unique<Poly>(*o.objective_) : nullptr), items(o.items),
          varint(o.varint ? std::make_unique<const IntEncoding>(*o.varint) : nullptr) {}
    Extra &operator=(const Extra &) = delete;

    const Poly &objective() const { return objective_ ? *objective_ : empty_poly(); }
    Poly &objective_mut() {
        if (!objective_)
            objective_ = std::make_unique<Poly>();
        return *objective_;
    }
};

struct ExprObj : LiveCounted, Tagged {
    static constexpr uint32_t kMagic = 0x45585052u; // "EXPR"
    static constexpr const char *kNullText = ": null expression handle";
    static constexpr const char *kWrongText = ": not a live expression handle";
    Poly poly;
    // Kind, declared items, objective and integer encoding; null for a plain
    // expression.
    std::unique_ptr<Extra> extra;
    // zolvo_expr_str buffer, valid until the next call or destruction; made
    // on first use (array elements rarely need one).
    mutable std::unique_ptr<std::string> text;

    explicit ExprObj(bool counted = true) : LiveCounted(counted), Tagged(kMagic) {}
    ExprObj(const ExprObj &o)
        : LiveCounted(o), Tagged(kMagic), poly(o.poly),
          extra(o.extra ? std::make_unique<Extra>(*o.extra) : nullptr) {}
    ExprObj(ExprObj &&o) noexcept
        : LiveCounted(o), Tagged(kMagic), poly(std::move(o.poly)), extra(std::move(o.extra)) {}
    ExprObj &operator=(ExprObj &&o) noexcept {
        poly = std::move(o.poly);
        extra = std::move(o.extra);
        return *this;
    }
    ExprObj &operator=(const ExprObj &) = delete;

    int32_t attr() const { return extra ? extra->attr : kAttrPlain; }
    bool declared() const { return extra && extra->declared; }
    bool is_varint() const { return extra && extra->attr >= 0; }
    bool is_cmp() const { return extra && extra->attr == kAttrCmp; }
    bool slack_in_poly() const { return extra && extra->slack_in_poly; }
    bool has_items() const { return extra && (!extra->items.empty() || extra->declared); }
    // The polynomial a sum treats as this operand's objective contribution.
    const Poly &objective() const { return has_items() ? extra->objective() : poly; }
};

// ---- handles ---------------------------------------------------------------
inline ExprObj &as_expr(void *h) { return checked_handle<ExprObj>(h, "zolvo"); }
inline const ExprObj &as_expr(const void *h) { return checked_handle<ExprObj>(h, "zolvo"); }
// Moves `e` into a new counted heap object owned by the caller.
void *new_handle(ExprObj &&e);
inline void *new_handle(Poly &&p) {
    ExprObj e;
    e.poly = std::move(p);
    return new_handle(std::move(e));
}
void destroy_handle(void *h);

// ---- construction ------------------------------------------------------------
ExprObj make_var(uint32_t word); // binary literal or native integer variable
// Refuses a negated integer variable and unknown integer-variable identifiers
// (binary words are not checked: any index is a variable).
void check_word(uint32_t word);
ExprObj make_int(const energy_t &k);
// The comparison lo <= body <= hi with its classic penalty (one bound item
// whose penalty is the object's polynomial, kept once), uncounted: the
// penalty is between_penalty(body, lo, hi), or for lo = hi the square of
// body - lo.
ExprObj make_comparison(Poly &&penalty, Poly &&body, const energy_t &lo, const energy_t &hi);
// A comparison over a caller's own penalty, bounds 0..0: a substitution
// rewrites that penalty as given.  set_classic_bounds() gives it bounds and
// declares its penalty the classic one of its body against them.
ExprObj make_given_comparison(Poly &&penalty, Poly &&body);
void set_classic_bounds(ExprObj &cmp, const energy_t &lo, const energy_t &hi);

// An integer-valued variable lo..hi: lo + sum w_k b_k over binary variables
// b_k with the weights w_k of range_weights(hi - lo).  The weights are worked
// out and checked against the coefficient type once; element(first) builds
// one variable over the binary variables first, first + 1, ...
class VarintLayout {
public:
    VarintLayout(const energy_t &lo, const energy_t &hi); // std::invalid_argument when lo > hi
    uint64_t bit_count() const { return weights_.size(); }
    ExprObj element(uint32_t first) const;

private:
    energy_t lo_, hi_;
    std::vector<energy_t> weights_;
    std::vector<coeff_t> coeffs_;
};

// ---- arithmetic (in place; b may be a itself) ------------------------------------
void add(ExprObj &a, const ExprObj &b, bool negate = false);
void add_poly(ExprObj &a, const Poly &b, bool negate = false);
void add_term(ExprObj &a, const coeff_t &c, const uint32_t *w, unsigned n, bool negate = false);
void add_constant(ExprObj &a, const energy_t &k, bool negate = false);
void scale(ExprObj &a, const energy_t &k);
void div_exact(ExprObj &a, const energy_t &k);
void multiply(ExprObj &a, const ExprObj &b); // a *= b
void multiply_self(ExprObj &a);               // a *= a, through square()
ExprObj squared(const ExprObj &a, AboveDegree above = AboveDegree::Refuse);
// A value holding a range's classic penalty (slack bits) means its least
// value over the slack: it takes no negative weight, and is multiplied only
// by factors that are never negative (multiply, multiply_self and squared,
// which the array products and einsum's element engine go through, refuse
// the rest with refuse_slack_product()).
// Whether e's value holds such a penalty with a weight other than 0, as an
// item or outside one (Extra::slack_in_poly):
bool carries_slack(const ExprObj &e);
// Marks r's value as holding a slack penalty outside its items (when
// `slack`), shown 0 or more when `nonneg`; a plain r gets a plain-kind Extra.
void mark_slack_in_poly(ExprObj &r, bool slack, bool nonneg);
// Whether e is 0 or more at every assignment and every slack value:
bool never_negative(const ExprObj &e);
[[noreturn]] void refuse_slack_product();

// ---- transforms (new expressions) -------------------------------------------------
ExprObj simplified(const ExprObj &a, Rules rules);
ExprObj spin_to_binary(const ExprObj &a);
ExprObj binary_to_spin(const ExprObj &a);
ExprObj reduced(const ExprObj &a);
ExprObj binarized(const ExprObj &a);
ExprObj replaced(const ExprObj &a, const uint32_t *ids, const ExprObj *const *repl, uint64_t count);
ExprObj expand_cons(const ExprObj &a);
// Classic penalty of lo <= body <= hi (zero exactly on the feasible set once
// its slack variables are chosen well); makes fresh slack variables.
Poly between_penalty(const Poly &body, const energy_t &lo, const energy_t &hi);
// Classic penalty of one item (objective parts are not items).
Poly item_penalty(const Item &it);
// The value of a constraint set from its parts: its objective plus
// weight * penalty of every item whose penalty it carries (see the kinds
// above); every such item holds its penalty.
Poly carried_value(const Extra &set);
// Gives an item of the comparison `cmp` (or a copy of one) its own shared
// copy of the penalty, which the comparison keeps as its polynomial: called
// before the item leaves the comparison or the comparison's polynomial changes.
void own_penalty(const ExprObj &cmp, Item &it);

// ---- constraint items ------------------------------------------------------------
uint64_t item_count(const ExprObj &e);
// Item i: nullptr and sets *objective for the objective part.
const Item *item_at(const ExprObj &e, uint64_t i, const Poly **objective);
// Violation of an abs/relu item for the body value v: |v|^k or max(0, v)^k
// (a bound item's is its distance, item_distance() of the model).
energy_t item_violation(const Item &it, const energy_t &v);
// Whether a bound item's body value v lies outside lo..hi / every allowed
// range (item_violation() != 0 without forming a distance that may not fit).
bool bound_violated(const Item &it, const energy_t &v);

// ---- text -------------------------------------------------------------------------
std::string expr_text(const ExprObj &e);

// Value of an expression as a polynomial (classic form), see evaluate() in poly.hpp.
template <class Val> energy_t value(const ExprObj &e, Val &&val) { return evaluate(e.poly, val); }

} // namespace zolvo::core
