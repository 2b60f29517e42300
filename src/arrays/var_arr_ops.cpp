// Variable arrays: operators with scalars, arrays and sequences, and
// constraint comparisons.
#include "arrays/var_arr_ops.hpp"

#include <stdexcept>

#include "expr/scalar_ops.hpp"

namespace zolvo::vararr {

// Each with_* helper holds p's core handle for the call, passes the operand in the form the core
// takes, and wraps the new result; the hold is only dropped after fn has returned.
NbExprArr with_int(const VarParts &p, const coeff_t &k, IntFn fn) {
    NbVarHold h;
    hold(h, p);
    return nb_wrap_owned_exprarr(fn(h.var_handle, CoreIntIn(k).get()));
}

NbExprArr with_var(const VarParts &p, Var v, VarFn fn) {
    NbVarHold h;
    hold(h, p);
    return nb_wrap_owned_exprarr(fn(h.var_handle, v.index));
}

NbExprArr with_term(const VarParts &p, const Term &t, PtrFn fn) {
    NbVarHold h;
    hold(h, p);
    // CoreTerm puts the Term record in the core's form and lives until the call returns.
    const CoreTerm term(t);
    return nb_wrap_owned_exprarr(fn(h.var_handle, term.get()));
}

NbExprArr with_expr(const VarParts &p, const Expr &e, PtrFn fn) {
    NbVarHold h;
    hold(h, p);
    return nb_wrap_owned_exprarr(fn(h.var_handle, e.handle));
}

NbExprArr int_minus(const VarParts &p, const coeff_t &k) {
    // k - x is built as (-1)*x + k: for k = 5 each element x[i] becomes 5 - x[i].
    void *product = nullptr;
    {
        // The hold is scoped so its handle is gone before the addition; the product is then owned
        // by negated and released after the sum is made.
        NbVarHold h;
        hold(h, p);
        product = zolvo_array_var_mul_int(h.var_handle, CoreIntIn(coeff_t(-1)).get());
    }
    const ExprArrHandle negated(product);
    return nb_wrap_owned_exprarr(zolvo_array_expr_add_int(negated.get(), CoreIntIn(k).get()));
}

NbExprArr with_vararr(const VarParts &a, const VarParts &b, PtrFn fn, const std::string &mismatch) {
    // Whole shapes are compared, so 2x3 against 3x2 is refused although the element counts match.
    if (a.shape != b.shape)
        throw std::runtime_error(mismatch);
    NbVarHold ha, hb;
    hold(ha, a);
    hold(hb, b);
    return nb_wrap_owned_exprarr(fn(ha.var_handle, hb.var_handle));
}

NbExprArr with_intarr(const VarParts &p, const NbIntArr &ia, PtrFn fn) {
    NbVarHold h;
    hold(h, p);
    const IntArrHold k(ia);
    return nb_wrap_owned_exprarr(fn(h.var_handle, k.get()));
}

NbExprArr intarr_with(const NbIntArr &ia, const VarParts &p, PtrFn fn) {
    NbVarHold h;
    hold(h, p);
    // The integers go first to fn, for reflected forms such as ia - x, where operand order changes
    // the result.
    const IntArrHold k(ia);
    return nb_wrap_owned_exprarr(fn(k.get(), h.var_handle));
}

NbExprArr with_exprarr(const VarParts &p, const NbExprArr &e, PtrFn fn) {
    // A sub-view expression array has no owned core array and is refused.
    if (e.owned == nullptr)
        throw std::runtime_error("sub-view");
    NbVarHold h;
    hold(h, p);
    return nb_wrap_owned_exprarr(fn(h.var_handle, e.owned));
}

nb::list times_sequence(const VarParts &p, nb::handle seq, bool seq_first) {
    const Literals lit(p);
    // n is the first extent; elements are read by flat position i, which matches element order on
    // the one-axis class that uses this.
    const uint64_t n = p.shape.empty() ? 0 : p.shape[0];
    nb::list out;
    // Items are fetched one by one and none past the n-th: reading further
    // could run the sequence's code for an item never used.
    nb::object items = nb::steal(PyObject_GetIter(seq.ptr()));
    // A non-iterable seq makes PyObject_GetIter set a Python error, which is rethrown here.
    if (!items.is_valid())
        throw nb::python_error();
    for (uint64_t i = 0; i < n; ++i) {
        nb::object item = nb::steal(PyIter_Next(items.ptr()));
        // A shorter sequence ends the loop early, giving fewer than n results; a null from
        // PyIter_Next without a set error means exhaustion.
        if (!item.is_valid()) {
            if (PyErr_Occurred() != nullptr)
                throw nb::python_error();
            break;
        }
        const uint32_t x = lit[i];
        // Each item kind gives one product with the element's literal: [3, y] * x gives [3*x[0],
        // y*x[1]], with y before x[1] in the term because the sequence is on the left.
        if (nb::isinstance<Var>(item)) {
            const uint32_t v = nb::cast<Var>(item).index;
            out.append(seq_first ? scalar::make_term(coeff_t(1), {v, x}) : scalar::make_term(coeff_t(1), {x, v}));
        } else if (nb::isinstance<Term>(item)) {
            // The Term is copied, so the caller's item does not gain the literal.
            Term t = nb::cast<const Term &>(item);
            t.vars.push(x);
            out.append(std::move(t));
        } else if (nb::isinstance<Expr>(item)) {
            out.append(nb::cast<const Expr &>(item) * Var{x});
        } else {
            // Any other item must convert to coeff_t, or nb::cast throws.
            out.append(scalar::make_term(nb::cast<coeff_t>(item), {x}));
        }
    }
    return out;
}

// ------------------------------------------------------------- comparisons

namespace {

void require_handle(const VarParts &p, const char *word, const char *what) {
    // Only == uses this check; the message names the operand kind, e.g. "VarArr2D == int: sub-view
    // not supported".
    if (p.handle == nullptr)
        throw std::runtime_error(std::string(word) + " == " + what + ": sub-view not supported");
}

} // namespace

NbExprArr equal_int(const VarParts &p, const coeff_t &k, const char *word) {
    require_handle(p, word, "int");
    return nb_wrap_owned_exprarr(zolvo_array_var_eq_int(p.handle, CoreIntIn(k).get()));
}

NbExprArr equal_list(const VarParts &p, nb::handle list, const char *word) {
    require_handle(p, word, "list");
    // The list becomes a temporary integer array, released after the comparison call.
    const IntArrHandle ia(nb_list_to_coeff_impl(list));
    return nb_wrap_owned_exprarr(zolvo_array_var_eq_array_int(p.handle, ia.get()));
}

NbExprArr equal_intarr(const VarParts &p, const NbIntArr &ia, const char *word) {
    require_handle(p, word, "coeff_array");
    const IntArrHold k(ia);
    return nb_wrap_owned_exprarr(zolvo_array_var_eq_array_int(p.handle, k.get()));
}

nb::object bound_compare(nb::handle self, const VarParts &p, nb::handle bound, bool lower, const char *word) {
    const char *op = lower ? " >=" : " <=";
    NbVarHold h;
    hold(h, p);
    if (h.var_handle == nullptr)
        throw std::runtime_error(std::string(word) + op + ": sub-view not supported");
    void *r = nullptr;
    // Bound kinds are tried in order: one integer, a Python list, then an integer array.
    if (coeff_t k; nb_one_int(bound, k)) {
        r = (lower ? zolvo_array_var_ge_int : zolvo_array_var_le_int)(h.var_handle, CoreIntIn(k).get());
    } else if (PyList_Check(bound.ptr())) {
        const IntArrHandle ia(nb_list_to_coeff_impl(bound));
        r = (lower ? zolvo_array_var_ge_array_int : zolvo_array_var_le_array_int)(h.var_handle, ia.get());
    } else if (nb::isinstance<NbIntArr>(bound)) {
        const IntArrHold k(nb::cast<const NbIntArr &>(bound));
        r = (lower ? zolvo_array_var_ge_array_int : zolvo_array_var_le_array_int)(h.var_handle, k.get());
    } else {
        throw nb::type_error((std::string(word) + op + " bound must be int, list, or integer array").c_str());
    }
    nb::object result = nb::cast(nb_wrap_owned_exprarr(r));
    // The result records the array as _chain_body and the bound as _chain_lo for >= or _chain_hi
    // for <=; x >= 0 sets _chain_lo to 0.
    nb::setattr(result, "_chain_body", self);
    nb::setattr(result, lower ? "_chain_lo" : "_chain_hi", bound);
    return result;
}

} // namespace zolvo::vararr
