// ExprArr arithmetic.  Every binary, reflected and in-place operator hands
// whole core arrays to one core function (two for k - a) and reads no
// element; results take the left operand's shape without asking the core.
// Only the two unary operators walk elements.
//
// In-place operators change the core array behind `owned` and return the
// same Python object, so every name, view and element reference of the array
// sees the new elements.  When the right operand is the very same core array
// (a += a), the core receives a snapshot of it, so the result is what the
// operation gives on a copy.
#include "arrays/expr_arr_parts.hpp"
#include "arrays/operand_rows.hpp"
#include "expr/scalar_ops.hpp"

#include <type_traits>

namespace zolvo::reg {

namespace {

// Binds the arithmetic dunder methods of the expression-array class to core array functions. Each
// overload first makes sure the array has a core handle of its own, throwing the given message
// otherwise. Array-with-array forms also require equal shapes, and variable-array or integer-array
// operands get a temporary core array for the length of the call. New results are wrapped by
// nb_exprarr_like, while in-place forms return the left operand under a reference policy.
// bind_expr_arr_operators registers everything, and several names (__iadd__, __add__, __mul__)
// collect overloads from more than one helper.
constexpr auto in_place = nb::rv_policy::reference;
// Shared refusal text for overloads that have no operator-specific message: Var, Term and Expr
// operands, variable arrays, integer arrays and k - a.
const char *const kSubView = "sub-view";

using scalar::widen;

// Wrapping a parameter in Same<> keeps it out of template deduction, so Arg is deduced from the
// core function pointer alone. A value such as CoreIntIn(...).get() is then converted to Arg
// instead of causing a deduction conflict.
template <class T> using Same = std::type_identity_t<T>;
using NewArrays = void *(*)(const void *, const void *);
using EqArrays = void (*)(void *, const void *);

// ------------------------------------------------------------ new results

// a (op) operand, where the operand is passed as one core argument.
template <class Arg>
NbExprArr with_scalar(const NbExprArr &a, void *(*fn)(const void *, Arg), Same<Arg> arg,
                      const char *view_message) {
    // The refusal throws before fn runs, so a view never reaches the core.
    void *h = nb_exprarr_owned(a, view_message);
    return nb_exprarr_like(fn(h, arg), a);
}

// The shape test comes before the view test, so a view whose shape differs gets the mismatch
// message. Shapes are compared as whole vectors: (6) and (2, 3) are refused even though both hold
// six elements.
NbExprArr with_exprs(const NbExprArr &a, const NbExprArr &b, NewArrays fn, const char *mismatch,
                     const char *view_message) {
    if (a.shape != b.shape)
        throw std::runtime_error(mismatch);
    if (a.owned == nullptr || b.owned == nullptr)
        throw std::runtime_error(view_message);
    return nb_exprarr_like(fn(a.owned, b.owned), a);
}

// A variable sub-view becomes a temporary core array, released before the
// result is wrapped (and when the core call fails).
template <class Vars> NbExprArr with_vars(const NbExprArr &a, const Vars &v, NewArrays fn) {
    // The refusal for a view of a comes before NbVarHold is built, so no temporary is made for an
    // operation that is going to fail.
    void *h = nb_exprarr_owned(a, kSubView);
    // r is declared outside the block so it outlives the hold that the block ends.
    void *r;
    {
        NbVarHold vars(v);
        r = fn(h, vars.var_handle);
    }
    // The result takes a's shape, not the shape of the variable array.
    return nb_exprarr_like(r, a);
}

// An integer-array view is materialised for the call and released after it.
NbExprArr with_ints(const NbExprArr &a, const NbIntArr &n, NewArrays fn) {
    // As in with_vars, the view check comes before the integer array is materialised.
    void *h = nb_exprarr_owned(a, kSubView);
    void *r;
    {
        IntArrHold ints(n);
        r = fn(h, ints.get());
    }
    return nb_exprarr_like(r, a);
}

// k - a: (-1) * a + k.
NbExprArr int_minus(const NbExprArr &a, const coeff_t &k) {
    // Worked example: for an element x + 2 and k = 5, negated holds -x - 2, and adding 5 gives -x
    // + 3. ExprArrHandle releases the intermediate array when the function returns, including when
    // the second core call throws.
    void *h = nb_exprarr_owned(a, kSubView);
    ExprArrHandle negated(zolvo_array_expr_mul_int(h, CoreIntIn(energy_t(-1)).get()));
    return nb_exprarr_like(zolvo_array_expr_add_int(negated.get(), CoreIntIn(widen(k)).get()), a);
}

// Every element times -1 in one core call, which keeps the result's plain
// elements in its flat store (negating element references one by one would
// box every element of the result).
NbExprArr negative(const NbExprArr &a) {
    // The message names the operator, unlike the shared kSubView text.
    void *h = nb_exprarr_owned(a, "ExprArr.__neg__: sub-view not supported");
    return nb_exprarr_like(zolvo_array_expr_mul_int(h, CoreIntIn(energy_t(-1)).get()), a);
}

// Clones the array, so the result is a separate core array: later in-place changes to either one
// leave the other as it was.
NbExprArr positive(const NbExprArr &a) {
    void *h = nb_exprarr_owned(a, "ExprArr.__pos__: sub-view not supported");
    return nb_exprarr_like(zolvo_array_expr_clone(h), a);
}

// -------------------------------------------------------------- in place

template <class Arg>
NbExprArr &scalar_in_place(NbExprArr &a, void (*fn)(void *, Arg), Same<Arg> arg,
                           const char *view_message) {
    // The core changes a's own array, and returning a lets the reference policy hand back the same
    // Python object.
    fn(nb_exprarr_owned(a, view_message), arg);
    return a;
}

// Same checks and check order as with_exprs, but the left core array is changed instead of a new
// one being made.
NbExprArr &exprs_in_place(NbExprArr &a, const NbExprArr &b, EqArrays fn, const char *mismatch,
                          const char *view_message) {
    if (a.shape != b.shape)
        throw std::runtime_error(mismatch);
    if (a.owned == nullptr || b.owned == nullptr)
        throw std::runtime_error(view_message);
    // For a *= a where a holds [x], the core reads the snapshot [x] and writes [x*x] into a. The
    // snapshot is released when the branch ends.
    if (b.owned == a.owned) {
        ExprArrHandle snapshot(zolvo_array_expr_clone(b.owned));
        fn(a.owned, snapshot.get());
    } else {
        fn(a.owned, b.owned);
    }
    return a;
}

// The in-place variable-array forms take only an array with a core handle
// of its own; both refusals come before any core call.
template <class Vars>
NbExprArr &vars_in_place(NbExprArr &a, const Vars &v, EqArrays fn, const char *view_message,
                         const char *var_view_message) {
    // The view check on a comes first, so a view on the left is reported even when v is also a
    // view.
    void *h = nb_exprarr_owned(a, view_message);
    if (v.var_handle == nullptr)
        throw std::runtime_error(var_view_message);
    fn(h, v.var_handle);
    return a;
}

// ---------------------------------------------------------- registration

void def_vars_in_place(ExprArrClass &cls) {
    // Only the one- and two-dimensional variable arrays get in-place forms. Only the
    // one-dimensional += has a message of its own for a variable view; the other three forms
    // repeat the left-operand text.
    cls.def("__iadd__",
            [](NbExprArr &a, const NbVarArr1D &v) -> NbExprArr & {
                return vars_in_place(a, v, zolvo_array_expr_add_eq_array_var,
                                     "ExprArr.__iadd__: sub-view not supported",
                                     "ExprArr.__iadd__: var sub-view not supported");
            },
            in_place);
    cls.def("__iadd__",
            [](NbExprArr &a, const NbVarArr2D &v) -> NbExprArr & {
                return vars_in_place(a, v, zolvo_array_expr_add_eq_array_var,
                                     "ExprArr.__iadd__: sub-view not supported",
                                     "ExprArr.__iadd__: sub-view not supported");
            },
            in_place);
    cls.def("__isub__",
            [](NbExprArr &a, const NbVarArr1D &v) -> NbExprArr & {
                return vars_in_place(a, v, zolvo_array_expr_sub_eq_array_var,
                                     "ExprArr.__isub__: sub-view not supported",
                                     "ExprArr.__isub__: sub-view not supported");
            },
            in_place);
    cls.def("__isub__",
            [](NbExprArr &a, const NbVarArr2D &v) -> NbExprArr & {
                return vars_in_place(a, v, zolvo_array_expr_sub_eq_array_var,
                                     "ExprArr.__isub__: sub-view not supported",
                                     "ExprArr.__isub__: sub-view not supported");
            },
            in_place);
}

// One in-place name with int, Var, Term and Expr operands, in that order.
void def_scalar_in_place(ExprArrClass &cls, const char *name, const ScalarInPlace &op,
                         const char *view_message) {
    // op is captured by value and view_message is a string literal, so the lambda can keep both
    // after registration. The generic lambda is instantiated once per listed operand type, and
    // apply picks the table entry for that type.
    def_operand_rows<NbExprArr &, coeff_t, Var, Term, Expr>(
        cls, name,
        [op, view_message](NbExprArr &a, const auto &x) -> NbExprArr & {
            apply(op, nb_exprarr_owned(a, view_message), x);
            return a;
        },
        in_place);
}

// These overloads join the __iadd__, __isub__ and __imul__ names that already hold the scalar and
// variable-array forms.
void def_arrays(ExprArrClass &cls) {
    cls.def("__add__", [](const NbExprArr &a, const NbExprArr &b) {
        return with_exprs(a, b, zolvo_array_expr_add_array_expr, "ExprArr + ExprArr: shape mismatch",
                          "ExprArr + ExprArr: sub-view not supported");
    });
    cls.def("__sub__", [](const NbExprArr &a, const NbExprArr &b) {
        return with_exprs(a, b, zolvo_array_expr_sub_array_expr, "ExprArr - ExprArr: shape mismatch",
                          "ExprArr - ExprArr: sub-view not supported");
    });
    cls.def("__mul__", [](const NbExprArr &a, const NbExprArr &b) {
        return with_exprs(a, b, zolvo_array_expr_mul_array_expr, "ExprArr * ExprArr: shape mismatch",
                          "ExprArr * ExprArr: sub-view not supported");
    });
    cls.def("__iadd__",
            [](NbExprArr &a, const NbExprArr &b) -> NbExprArr & {
                return exprs_in_place(a, b, zolvo_array_expr_add_eq_array_expr,
                                      "ExprArr += ExprArr: shape mismatch",
                                      "ExprArr += ExprArr: sub-view not supported");
            },
            in_place);
    cls.def("__isub__",
            [](NbExprArr &a, const NbExprArr &b) -> NbExprArr & {
                return exprs_in_place(a, b, zolvo_array_expr_sub_eq_array_expr,
                                      "ExprArr -= ExprArr: shape mismatch",
                                      "ExprArr -= ExprArr: sub-view not supported");
            },
            in_place);
    cls.def("__imul__",
            [](NbExprArr &a, const NbExprArr &b) -> NbExprArr & {
                return exprs_in_place(a, b, zolvo_array_expr_mul_eq_array_expr,
                                      "ExprArr *= ExprArr: shape mismatch",
                                      "ExprArr *= ExprArr: sub-view not supported");
            },
            in_place);
}

void def_ints(ExprArrClass &cls) {
    // The CoreIntIn temporary lives until the end of the full expression, so the value from get()
    // stays valid for the whole core call.
    cls.def("__truediv__", [](const NbExprArr &a, const coeff_t &k) {
        return with_scalar(a, zolvo_array_expr_div_int, CoreIntIn(widen(k)).get(),
                           "ExprArr / int: sub-view not supported");
    });
    cls.def("__itruediv__",
            [](NbExprArr &a, const coeff_t &k) -> NbExprArr & {
                return scalar_in_place(a, zolvo_array_expr_div_eq_int, CoreIntIn(widen(k)).get(),
                                       "ExprArr /= int: sub-view not supported");
            },
            in_place);
    cls.def("__add__", [](const NbExprArr &a, const coeff_t &k) {
        return with_scalar(a, zolvo_array_expr_add_int, CoreIntIn(widen(k)).get(),
                           "ExprArr + int: sub-view not supported");
    });
    // Addition and multiplication by an integer are the same either way round, so the reflected
    // forms reuse the same core functions. Subtraction is not, which is why __rsub__ goes through
    // int_minus.
    cls.def("__radd__", [](const NbExprArr &a, const coeff_t &k) {
        return with_scalar(a, zolvo_array_expr_add_int, CoreIntIn(widen(k)).get(),
                           "int + ExprArr: sub-view not supported");
    });
    cls.def("__sub__", [](const NbExprArr &a, const coeff_t &k) {
        return with_scalar(a, zolvo_array_expr_sub_int, CoreIntIn(widen(k)).get(),
                           "ExprArr - int: sub-view not supported");
    });
    cls.def("__mul__", [](const NbExprArr &a, const coeff_t &k) {
        return with_scalar(a, zolvo_array_expr_mul_int, CoreIntIn(widen(k)).get(),
                           "ExprArr * int: sub-view not supported");
    });
    cls.def("__rmul__", [](const NbExprArr &a, const coeff_t &k) {
        return with_scalar(a, zolvo_array_expr_mul_int, CoreIntIn(widen(k)).get(),
                           "int * ExprArr: sub-view not supported");
    });
}

// One binary name with Var, Term and Expr operands, in that order.
struct ScalarOperands {
    // Operator name under which the three overloads are registered.
    const char *name;
    // Takes the variable's index.
    void *(*with_var)(const void *, uint32_t);
    // Takes the address of a Term record.
    void *(*with_term)(const void *, const void *);
    // Takes an Expr's core handle.
    void *(*with_expr)(const void *, const void *);
};

// Every overload here refuses a view with kSubView.
void def_scalar_operands(ExprArrClass &cls, const ScalarOperands &op) {
    // Var is taken by value, and only its index crosses to the core.
    cls.def(op.name, [op](const NbExprArr &a, Var v) { return with_scalar(a, op.with_var, v.index, kSubView); });
    cls.def(op.name,
            [op](const NbExprArr &a, const Term &t) { return with_scalar(a, op.with_term, &t, kSubView); });
    cls.def(op.name,
            [op](const NbExprArr &a, const Expr &e) { return with_scalar(a, op.with_expr, e.handle, kSubView); });
}

// One binary name with the five variable-array classes, in class order.
void def_var_operands(ExprArrClass &cls, const char *name, NewArrays fn) {
    // The variable array's own shape is not checked here; the result takes a's shape.
    cls.def(name, [fn](const NbExprArr &a, const NbVarArr1D &v) { return with_vars(a, v, fn); });
    cls.def(name, [fn](const NbExprArr &a, const NbVarArr2D &v) { return with_vars(a, v, fn); });
    cls.def(name, [fn](const NbExprArr &a, const NbVarArr3D &v) { return with_vars(a, v, fn); });
    cls.def(name, [fn](const NbExprArr &a, const NbVarArr4D &v) { return with_vars(a, v, fn); });
    cls.def(name, [fn](const NbExprArr &a, const NbVarArrND &v) { return with_vars(a, v, fn); });
}

} // namespace

// The helpers contribute overloads to shared names. For example, __iadd__ receives variable-array,
// scalar and ExprArr forms from three different calls.
void bind_expr_arr_operators(ExprArrClass &cls) {
    def_vars_in_place(cls);
    def_scalar_in_place(cls, "__iadd__",
                        {zolvo_array_expr_add_eq_int, zolvo_array_expr_add_eq_var, zolvo_array_expr_add_eq_term,
                         zolvo_array_expr_add_eq_expr},
                        "ExprArr.__iadd__: sub-view not supported");
    def_scalar_in_place(cls, "__isub__",
                        {zolvo_array_expr_sub_eq_int, zolvo_array_expr_sub_eq_var, zolvo_array_expr_sub_eq_term,
                         zolvo_array_expr_sub_eq_expr},
                        "ExprArr.__isub__: sub-view not supported");
    def_scalar_in_place(cls, "__imul__",
                        {zolvo_array_expr_mul_eq_int, zolvo_array_expr_mul_eq_var, zolvo_array_expr_mul_eq_term,
                         zolvo_array_expr_mul_eq_expr},
                        "ExprArr.__imul__: sub-view not supported");
    def_arrays(cls);
    def_ints(cls);
    def_scalar_operands(cls, {"__add__", zolvo_array_expr_add_var, zolvo_array_expr_add_term,
                              zolvo_array_expr_add_expr});
    def_scalar_operands(cls, {"__sub__", zolvo_array_expr_sub_var, zolvo_array_expr_sub_term,
                              zolvo_array_expr_sub_expr});
    // Only integer minus ExprArr is bound here; a Var, Term or Expr on the left has no reflected
    // subtraction in this file.
    cls.def("__rsub__", &int_minus);
    def_scalar_operands(cls, {"__mul__", zolvo_array_expr_mul_var, zolvo_array_expr_mul_term,
                              zolvo_array_expr_mul_expr});
    def_var_operands(cls, "__add__", zolvo_array_expr_add_array_var);
    def_var_operands(cls, "__sub__", zolvo_array_expr_sub_array_var);
    def_var_operands(cls, "__mul__", zolvo_array_expr_mul_array_var);
    // with_ints materialises an integer-array view for the call, so only a, not n, has to own its
    // core array.
    cls.def("__add__", [](const NbExprArr &a, const NbIntArr &n) {
        return with_ints(a, n, zolvo_array_expr_add_array_int);
    });
    cls.def("__sub__", [](const NbExprArr &a, const NbIntArr &n) {
        return with_ints(a, n, zolvo_array_expr_sub_array_int);
    });
    cls.def("__mul__", [](const NbExprArr &a, const NbIntArr &n) {
        return with_ints(a, n, zolvo_array_expr_mul_array_int);
    });
    // The unary operators are registered last, each refusing views with its own message.
    cls.def("__neg__", &negative);
    cls.def("__pos__", &positive);
}

} // namespace zolvo::reg
