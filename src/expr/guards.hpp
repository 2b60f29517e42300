// Checks that refuse an operation before any core call changes something:
// expressions carrying declared constraints, native integer variables,
// integer-valued-only attributes and abs/relu items.  Each takes the
// expression and the text of the operation, and returns or throws with a
// fixed message quoting that text.
#pragma once

#include <nanobind/nanobind.h>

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
// `lo <= e <= hi`, which would keep only the bound that truth picked.  An
// array's refusal names the array builders.
void nb_no_truth(int32_t kind_word, bool of_array);

// __bool__ of a class whose objects may be comparisons: refused where
// `kind_of` reads a comparison's kind word, without a copy.  An array
// (`length` given) reads its first element's kind, which decides as it does
// for `type`, and is otherwise as true as its length; any other object is
// true.
template <class Class>
void nb_def_truth(Class &cls, int32_t (*kind_of)(const typename Class::Type &),
                  uint64_t (*length)(const typename Class::Type &) = nullptr) {
    cls.def("__bool__", [kind_of, length](const typename Class::Type &self) {
        nb_no_truth(kind_of(self), length != nullptr);
        return length == nullptr || length(self) != 0;
    });
}

} // namespace zolvo
