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

// TypeError when the kind word is a comparison's: a constraint is not true
// or false.  Python asks for a truth in `if`, `and` and a chained
// `lo <= e <= hi`, which would keep only the bound that truth picked.  The
// array form names the array builders in its message.
void nb_no_truth(int32_t kind_word);
void nb_no_array_truth(int32_t first_kind_word);

} // namespace zolvo
