/*
 * Each guard asks the core one question about an expression handle: whether it carries declared
 * constraints or integer atoms, the shape and weight of each declared item, or its kind word. A
 * refusal throws an exception whose message quotes the operation text the caller passed in, and an
 * allowed operation returns with nothing done. nb_no_abs_relu_items reads the item count once and
 * then queries each item by index. Runtime errors reach Python as RuntimeError, and the nb::
 * attribute and type errors as AttributeError and TypeError.
 */
#include "expr/guards.hpp"

#include <nanobind/nanobind.h>

#include <stdexcept>
#include <string>

namespace zolvo {

namespace nb = nanobind;

// Passes only the Expr's raw handle to the borrowed-handle overload, so both forms share one test
// and one message.
void nb_no_declared(const Expr &e, const char *op) { nb_no_declared(static_cast<const void *>(e.handle), op); }

void nb_no_declared(const void *expr, const char *op) {
    // Any nonzero answer counts as declared; zero lets the operation through.
    if (zolvo_expr_is_declared(expr) != 0)
        throw std::runtime_error(std::string("declared constraints (zolvo.cons) do not support '") +
                                 op +
                                 "'; allowed operations: +, -, * by a positive scalar, simplify*, "
                                 "and zolvo.replace");
}

void nb_no_int_atoms(const Expr &e, const char *op) {
    if (zolvo_expr_has_int_atom(e.handle) != 0)
        throw std::runtime_error(std::string("zolvo: '") + op +
                                 "' does not support native integer variables (int_var)");
}

void nb_no_cons_semantic(const Expr &e, const char *op) {
    // Expressions without declared constraints return before the objective-only query is asked.
    if (zolvo_expr_is_declared(e.handle) == 0)
        return;
    // The operation goes ahead only when every declared item is objective-only; one item that is
    // more than that refuses it.
    if (zolvo_expr_all_objective_only(e.handle) == 0)
        throw std::runtime_error(std::string("declared constraints (zolvo.cons) do not support '") +
                                 op + "': it would silently drop the constraints");
}

void nb_require_varint(const Expr &e, const char *attr) {
    // A negative attribute word marks a non-integer-valued expression; zero and up pass. Raising
    // AttributeError lets Python's hasattr() report False for these Exprs.
    if (zolvo_expr_attr(e.handle) < 0)
        throw nb::attribute_error(
            (std::string("'Expr' object has no attribute '") + attr +
             "' (only available on VarInt-typed Exprs from zolvo.var(..., between=...))")
                .c_str());
}

void nb_no_abs_relu_items(const Expr &e, const char *op) {
    if (zolvo_expr_is_declared(e.handle) == 0)
        return;
    // The item count is read once, and items are visited by index from 0 to n - 1.
    const uint64_t n = zolvo_cons_item_count(e.handle);
    for (uint64_t i = 0; i < n; ++i) {
        // The defaults make an item that the shape query leaves unset read as plain, and the
        // call's status is ignored.
        int32_t k = 2, flag = kItemPlain;
        (void)zolvo_cons_item_shape(e.handle, i, &k, &flag);
        // Any non-plain flag refuses before the item's weight or bounds are read.
        if (flag != kItemPlain)
            throw std::runtime_error(
                std::string(op) +
                ": zolvo.abs/relu terms have no classic penalty form (|f|**k is not a polynomial)");
        void *body = nullptr;
        CoreIntOut weight, lo, hi; // limbs freed on every path
        // Fills in the body, the weight and the lo..hi bounds of item i; the body goes into an
        // Expr on the next line whichever way the loop leaves.
        const int32_t r = zolvo_cons_item_info(e.handle, i, &body, weight.ptr(), lo.ptr(), hi.ptr());
        Expr owned_body(body);     // the check never needs the body
        // A nonzero r marks an item whose values were filled in. lo != hi keeps equalities out:
        // weight -2 with bounds 3..3 passes, while weight -2 with bounds 0..5 throws.
        if (r != 0 && weight.value() < 0 && lo.value() != hi.value())
            throw std::runtime_error(
                std::string(op) +
                ": a one-sided/range constraint carries a NEGATIVE weight; its slack-based "
                "penalty form is only valid for positive weights. Keep the expression in cons() "
                "form and use a bundled solver.");
    }
}

void nb_no_truth(int32_t kind_word, bool of_array) {
    // Kind words that are not comparisons leave Python's truth test to go on as usual.
    if (!is_comparison_kind(kind_word))
        return;
    // The array message and the scalar message differ only in the builder they suggest.
    if (of_array)
        throw nb::type_error("an array of constraints is not true or false; write a range as "
                             "(lo <= a) & (zolvo.same <= hi) or _array_between(a, lo, hi), not lo <= a <= hi");
    throw nb::type_error("a constraint is not true or false; write a range as "
                         "(lo <= e) & (zolvo.same <= hi) or _between(e, lo, hi), not lo <= e <= hi");
}

} // namespace zolvo
