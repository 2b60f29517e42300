// Operator rows over the scalar operand kinds, shared by the expression
// arrays and the element references: one Python name gets one overload per
// operand kind, in the order the kinds are listed, all with one body.
//
// ScalarInPlace is one in-place core operation (+=, -=, *=) on a target, an
// expression or an expression array, for each scalar operand kind; the
// operand reaches the core as the core takes it (an interface integer made
// for the call, a literal, a Term record's address, an expression handle).
#pragma once

#include <cstdint>

#include <nanobind/nanobind.h>

#include "core_access/handles.hpp"

namespace zolvo::reg {

namespace nb = nanobind;

struct ScalarInPlace {
    void (*with_int)(void *, zolvo_int_in_t);
    void (*with_var)(void *, uint32_t);
    void (*with_term)(void *, const void *);
    void (*with_expr)(void *, const void *);
};

inline void apply(const ScalarInPlace &op, void *target, const coeff_t &k) {
    op.with_int(target, CoreIntIn(energy_t(k)).get());
}
inline void apply(const ScalarInPlace &op, void *target, Var v) { op.with_var(target, v.index); }
inline void apply(const ScalarInPlace &op, void *target, const Term &t) { op.with_term(target, &t); }
inline void apply(const ScalarInPlace &op, void *target, const Expr &e) { op.with_expr(target, e.handle); }

// `name` with one overload (Self self, const Operand &x) per Operand, in
// order, each running body(self, x); `extra` goes to every overload.
template <class Self, class... Operands, class Class, class Body, class... Extra>
void def_operand_rows(Class &cls, const char *name, Body body, const Extra &...extra) {
    (cls.def(name, [body](Self self, const Operands &x) -> decltype(auto) { return body(self, x); }, extra...),
     ...);
}

} // namespace zolvo::reg
