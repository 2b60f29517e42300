// The callables of class Expr come from several files; bind_expr calls these
// in the order they are registered.
#pragma once

#include <nanobind/nanobind.h>

#include "core_access/handles.hpp"
#include "core_access/py_ints.hpp"

namespace zolvo::reg {

namespace nb = nanobind;
using ExprClass = nb::class_<Expr>;

void bind_expr_arithmetic(ExprClass &cls);        // constructors, operators (expr_arith.cpp)
void bind_expr_inspection(ExprClass &cls);        // inspection and evaluation (expr_inspect.cpp)
void bind_expr_eval_map(ExprClass &cls);          // evaluation against assignment maps (expr_eval_map.cpp)
void bind_expr_comparisons(ExprClass &cls);       // comparisons, chains, constraints (expr_cons.cpp)
void bind_expr_cons_inspection(ExprClass &cls);   // constraint items and text (expr_cons_view.cpp)
void bind_expr_transforms(ExprClass &cls);        // member transforms (expr_transforms.cpp)

} // namespace zolvo::reg
