// Checks that refuse an operation before any core call changes something:
// expressions carrying declared constraints, native integer variables,
// integer-valued-only attributes and abs/relu items.  Each takes the
// expression and the text of the operation, and returns or throws with a
// fixed message quoting that text.
#pragma once

#include "core_access/handles.hpp"

namespace zolvo {

// RuntimeError when the expression carries declared constraints; the second
// form takes a borrowed core handle (an array element).
void nb_no_declared(const Expr &e, const char *op);
void nb_no_declared(const void *expr, const char *op);

// RuntimeError when the expression contains native integer variables.
void nb_no_int_atoms(const Expr &e, const char *op);

// RuntimeError when the expression carries declared constraints of which at
// least one is more than a plain objective part.
void nb_no_cons_semantic(const Expr &e, const char *op);

// AttributeError naming `attr` when the expression is not integer-valued.
void nb_require_varint(const Expr &e, const char *attr);

// RuntimeError when a declared item is an abs/relu term, or a one-sided or
// range constraint with a negative weight.
void nb_no_abs_relu_items(const Expr &e, const char *op);

} // namespace zolvo
