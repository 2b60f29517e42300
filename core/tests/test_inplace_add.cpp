// In-place sums of expressions that carry constraint items: a sum appends to
// its accumulator, so a step that throws part-way (an overflow in the
// fixed-width builds) must cut the value, the objective and the item list
// back, keep the accumulator's kind and leave the right operand alone.
#include <limits>
#include <sstream>

#include "support.hpp"

using namespace zt;
using zolvo::core::Extra;
using zolvo::core::Item;
using zolvo::core::kAttrCmp;
using zolvo::core::kAttrSet;

namespace {

// Builds a Poly with one coefficient-1 term per listed literal, each term a single literal, then
// sets the constant; for example, poly(2, {v}) renders as v + 2.
Poly poly(const energy_t &constant, std::vector<uint32_t> lits = {}) {
    Poly p;
    for (uint32_t w : lits)
        p.push(coeff_t(1), &w, 1);
    p.constant = constant;
    return p;
}

// Builds an item whose body is the lone literal body_var and whose upper bound is 1. Its lower
// bound keeps its default, which the expected texts show as 0. The penalty is put into a new
// shared const Poly, so later changes to the caller's Poly do not reach the item.
Item item(uint32_t body_var, const energy_t &weight, const Poly &penalty) {
    Item it;
    it.body = poly(0, {body_var});
    it.weight = weight;
    it.hi = 1;
    it.has_penalty = true;
    it.penalty = std::make_shared<const Poly>(penalty);
    return it;
}

// A counted expression with items: value p, objective, items, kind.
H with_items(Poly p, Poly objective, std::vector<Item> items, int32_t attr, bool declared = false) {
    ExprObj e(false);
    e.poly = std::move(p);
    // A fresh Extra holds the kind, the declared flag, the objective and the items; state() reads
    // all four back from it.
    e.extra = std::make_unique<Extra>();
    e.extra->attr = attr;
    e.extra->declared = declared;
    e.extra->objective_mut() = std::move(objective);
    e.extra->items = std::move(items);
    return H(zolvo::core::new_handle(std::move(e)));
}

// A comparison's value and penalty are the same Poly, body_var plus the constant. It carries one
// weight-1 item and an empty objective; for example, comparison(ia1, 1) has the value ia1 + 1.
H comparison(uint32_t body_var, const energy_t &penalty_constant) {
    const Poly pen = poly(penalty_constant, {body_var});
    return with_items(pen, Poly(), {item(body_var, 1, pen)}, kAttrCmp);
}

// Everything a sum may change, as one text.
std::string state(const ExprObj &e) {
    using zolvo::core::render;
    using zolvo::core::to_string;
    std::ostringstream s;
    s << render(e.poly) << " | kind " << e.attr() << (e.declared() ? " declared" : "");
    if (e.extra) {
        s << " | objective " << render(e.extra->objective());
        // An item with no penalty pointer prints "(own)", and one whose penalty is carried in the
        // value gets " in p". This lets one string comparison cover every field a sum may touch.
        for (const Item &it : e.extra->items)
            s << " | " << render(it.body) << " w " << to_string(it.weight) << " in " << to_string(it.lo) << ".."
              << to_string(it.hi) << " pen " << (it.penalty ? render(*it.penalty) : "(own)")
              << (it.penalty_carried ? " in p" : "");
    }
    return s.str();
}

TEST(InPlaceAdd, SumsOfComparisonsAppendInOrder) {
    const auto vs = vars("ia", 3);
    // The accumulator starts as a plain expression with no Extra, so the first sum must create
    // one.
    H acc(zolvo_expr_create());
    for (int k = 0; k < 3; ++k) {
        H c = comparison(vs[k], k);
        const std::string before = state(c.obj());
        // The middle step subtracts, which checks that the appended item takes weight -1 and that
        // its penalty keeps its sign.
        if (k == 1)
            zolvo_expr_isub_expr(acc, c);
        else
            zolvo_expr_iadd_expr(acc, c);
        // The right operand must come out of each sum unchanged.
        EXPECT_EQ(state(c.obj()), before);
    }
    // Trace: 0 + (ia0 + 0) - (ia1 + 1) + (ia2 + 2) gives ia0 - ia1 + ia2 + 1. The three items
    // append in order, and the kind becomes kAttrSet.
    std::string want = "ia0 - ia1 + ia2 + 1 | kind ";
    want.append(std::to_string(kAttrSet))
        .append(" | objective 0 | ia0 w 1 in 0..1 pen ia0 | ia1 w -1 in 0..1 pen ia1 + 1 | ia2 w 1 in 0..1 pen ia2 + 2");
    EXPECT_EQ(state(acc.obj()), want);
    // A declared operand makes the sum declared: the comparisons so far stay
    // items, their penalties in the value and not in the objective.
    H d = with_items(poly(0, {vs[0]}), poly(0, {vs[0]}), {item(vs[1], 3, Poly())}, kAttrSet, true);
    // Adding the declared d adds ia0 to the value and sets the objective to ia0. It marks the
    // three earlier items "in p" and appends d's item, whose empty penalty renders as 0.
    zolvo_expr_iadd_expr(acc, d);
    const std::string declared = "ia0 - ia1 + ia2 + ia0 + 1 | kind " + std::to_string(kAttrSet) +
                                 " declared | objective ia0 | ia0 w 1 in 0..1 pen ia0 in p | ia1 w -1 in 0..1 pen "
                                 "ia1 + 1 in p | ia2 w 1 in 0..1 pen ia2 + 2 in p | ia1 w 3 in 0..1 pen 0";
    EXPECT_EQ(state(acc.obj()), declared);
    // Either way round: a comparison joining a declared set.
    H d2 = with_items(poly(0, {vs[0]}), poly(0, {vs[0]}), {item(vs[1], 3, Poly())}, kAttrSet, true);
    // This is the reverse order: the declared set is the accumulator, and the joining comparison's
    // item is appended already marked "in p".
    zolvo_expr_iadd_expr(d2, comparison(vs[2], 2));
    EXPECT_EQ(state(d2.obj()), "ia0 + ia2 + 2 | kind " + std::to_string(kAttrSet) +
                                   " declared | objective ia0 | ia1 w 3 in 0..1 pen 0 | ia2 w 1 in 0..1 pen ia2 + 2 in p");
}

#if ZOLVO_COEFF_BITS != 0

TEST(InPlaceAdd, FailingAddLeavesAccumulatorUnchanged) {
    const auto vs = vars("if", 3);
    const uint32_t x = vs[0], y = vs[1], z = vs[2];
    // These extremes of the energy type put each case's sum just past what fits, so the step
    // throws std::overflow_error.
    const energy_t emax = std::numeric_limits<energy_t>::max();
    const energy_t emin = std::numeric_limits<energy_t>::min();
    struct Case {
        const char *name;
        std::function<H()> acc, operand;
        bool negate;
    };
    const std::vector<Case> cases = {
        {"plain accumulator, value overflows", [&] { return term(1, {x}, emax); },
         [&] { return comparison(y, 1); }, false},
        {"comparison accumulator keeps its kind", [&] { return comparison(x, emax); },
         [&] { return comparison(y, 1); }, false},
        {"objective overflows after the value grew",
         [&] { return with_items(poly(emax - 5, {x}), poly(emax, {x}), {item(y, 1, poly(-5))}, kAttrSet); },
         [&] { return with_items(poly(1, {z}), poly(1), {item(z, 1, poly(0, {z}))}, kAttrSet); }, false},
        {"declared: a weight fails after an item was appended",
         [&] { return with_items(poly(0, {x}), poly(0, {x}), {item(x, 2, Poly())}, kAttrSet, true); },
         [&] {
             // Under negation, the item weighted emin cannot be negated within energy_t. The
             // failure therefore comes only after the weight-1 item has already been appended.
             return with_items(poly(0, {y}), poly(0, {y}), {item(y, 1, Poly()), item(z, emin, Poly())}, kAttrSet,
                               true);
         },
         true},
        {"becoming declared: a weight fails",
         [&] { return with_items(poly(-5, {x}), poly(0, {x}), {item(y, 1, poly(-5))}, kAttrSet); },
         [&] { return with_items(poly(0), poly(0), {item(y, 1, Poly()), item(z, emin, Poly())}, kAttrSet, true); },
         true},
    };
    for (const auto &c : cases) {
        H acc = c.acc(), b = c.operand();
        // The body handle is read only for a comparison accumulator, and it must be the same
        // pointer after the failed step.
        const void *body = acc.obj().is_cmp() ? zolvo_exprexprelem_get_body(acc) : nullptr;
        const std::string acc_before = state(acc.obj()), b_before = state(b.obj());
        // grown is the value expected once comparison(z, 0) is added to the rolled-back
        // accumulator: its old value plus z.
        Poly grown = acc.obj().poly;
        grown.append(poly(0, {z}));
        // Comparing live() before and after shows that the failing step left no handles behind.
        const int64_t live_before = live();
        if (c.negate)
            EXPECT_THROW(zolvo_expr_isub_expr(acc, b), std::overflow_error) << c.name;
        else
            EXPECT_THROW(zolvo_expr_iadd_expr(acc, b), std::overflow_error) << c.name;
        EXPECT_EQ(state(acc.obj()), acc_before) << c.name;
        EXPECT_EQ(state(b.obj()), b_before) << c.name;
        EXPECT_EQ(live(), live_before) << c.name;
        if (body) // a borrowed body handle stays valid
            EXPECT_EQ(zolvo_exprexprelem_get_body(acc), body) << c.name;
        // The accumulator still takes a fitting sum.
        zolvo_expr_iadd_expr(acc, comparison(z, 0));
        EXPECT_EQ(acc.str(), zolvo::core::render(grown)) << c.name;
    }
}

#endif

} // namespace
