// Element-wise arithmetic of the array families, one implementation for every
// rank and operand kind.
//
// An Operand is a scalar (one expression for every element) or an array of
// one of the three kinds; element e of it is seen either as a run of terms
// plus a constant (ElemView, the fast path for plain elements) or as a whole
// expression (the scalar engine's path, for comparisons, constraint sets and
// integer-valued elements).  Results are built in a new ExprArray; in-place
// operations build the new contents first and then switch over without
// anything left that can fail, so a refused operation changes nothing.
#pragma once

#include "arrays/expr_array.hpp"
#include "arrays/var_int_arrays.hpp"

namespace zolvo::core {

// Element e of an operand as terms: coefficient t is coef[t], its literals
// vars[off[t] .. off[t + 1]), for t in [begin, end).
struct ElemView {
    const coeff_t *coef = nullptr;
    const uint32_t *vars = nullptr;
    const uint32_t *off = nullptr;
    size_t begin = 0, end = 0;
    energy_t constant = 0;

    unsigned degree(size_t t) const { return off[t + 1] - off[t]; }
    const uint32_t *lits(size_t t) const { return vars + off[t]; }

    // The terms of one run of a polynomial store.
    static ElemView of(const Span &s) {
        ElemView v;
        v.coef = s.poly->coef.data();
        v.vars = s.poly->vars.data();
        v.off = s.poly->off.data();
        v.begin = s.begin;
        v.end = s.end;
        v.constant = *s.constant;
        return v;
    }
};

struct Operand {
    enum class Kind { Scalar, Exprs, Vars, Ints };
    Kind kind = Kind::Scalar;
    const ExprObj *scalar = nullptr;
    const ExprArray *exprs = nullptr;
    const VarArray *vars = nullptr;
    const IntArray *ints = nullptr;

    static Operand of(const ExprObj &e) { return {Kind::Scalar, &e, nullptr, nullptr, nullptr}; }
    static Operand of(const ExprArray &a) { return {Kind::Exprs, nullptr, &a, nullptr, nullptr}; }
    static Operand of(const VarArray &a) { return {Kind::Vars, nullptr, nullptr, &a, nullptr}; }
    static Operand of(const IntArray &a) { return {Kind::Ints, nullptr, nullptr, nullptr, &a}; }

    const Shape *shape() const; // null for a scalar
    bool plain(uint64_t e) const;
    ElemView view(uint64_t e) const; // plain elements only
    ExprObj object(uint64_t e) const;
};

enum class BinOp { Add, Sub, Mul };

// The shape shared by the array operands (std::invalid_argument when they
// differ); a scalar-only call is refused.
Shape common_shape(const Operand &a, const Operand &b, const char *what);

ExprArray *binary(const Operand &a, const Operand &b, BinOp op, const char *what);
void binary_inplace(ExprArray &a, const Operand &b, BinOp op, const char *what);
ExprArray *scaled(const ExprArray &a, const energy_t &k);
void scale_inplace(ExprArray &a, const energy_t &k);
ExprArray *divided(const ExprArray &a, const energy_t &k);
void divide_inplace(ExprArray &a, const energy_t &k);

// An empty array of a's shape with a's boxes mirrored (empty), so that
// building into it and commit_inplace() keep every box at its address.
std::unique_ptr<ExprArray> mirror(const ExprArray &a);
void commit_inplace(ExprArray &a, ExprArray &r);

// Applies f (ExprObj -> ExprObj) to every element of a: the scalar engine's
// path, for transforms without a flat form.  Plain results are stored flat.
template <class F> void map_elements(const ExprArray &a, ExprArray &r, F &&f) {
    a.group();
    for (uint64_t e = 0; e < a.size(); ++e)
        r.put(e, f(a.element(e)));
}

} // namespace zolvo::core
