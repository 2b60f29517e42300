// Python classes _VarArr1D .. _VarArr4D and _VarArrND.  Each class lists its
// members in its own dispatch order; the bodies are the shared ones of
// var_arr_core.hpp and var_arr_ops.hpp.
#include "module/registration.hpp"

#include <string>
#include <type_traits>

#include <nanobind/stl/string.h>

#include "arrays/var_arr_ops.hpp"

namespace zolvo::reg {

namespace {

using namespace zolvo::vararr;

// Registers one variable-array class's members in groups; nanobind tries the overloads of a name
// in the order they were registered, so the order in which each bind_var_arr_* function calls the
// groups is that class's dispatch order.
template <class R> class VarArrBinder {
public:
    using Traits = VarTraits<R>;
    // The class word used in every error message, e.g. "VarArr2D".
    static constexpr const char *word = Traits::word;

    explicit VarArrBinder(nb::class_<R> &c) : c_(c) {}

    // __str__, __repr__, the five properties and __len__.
    void basics() {
        c_.def("__str__", [](const R &a) { return text(parts(a)); });
        c_.def("__repr__", [](const R &a) { return text(parts(a)); });
        c_.def_prop_ro("shape", [](const R &a) { return nb_shape_tuple(parts(a).shape); });
        c_.def_prop_ro("type", [](const R &) { return 1; });
        c_.def_prop_ro("ndim", [](const R &a) { return parts(a).shape.size(); });
        c_.def_prop_ro("size", [](const R &a) { return parts(a).total(); });
        c_.def_prop_ro("total", [](const R &a) { return parts(a).total(); });
        // The length is the first extent, or 0 for an empty shape; parts(a) is built once here and
        // read twice.
        c_.def("__len__", [](const R &a) {
            const VarParts p = parts(a);
            return p.shape.empty() ? uint64_t(0) : p.shape[0];
        });
    }

    void index_int() {
        c_.def("__getitem__", [](const R &a, int64_t i) { return vararr::index_int(parts(a), i, word); });
    }
    void index_tuple() {
        c_.def("__getitem__", [](const R &a, nb::tuple t) {
            // The 2-D class has its own tuple indexing; the branch is chosen at compile time for
            // each class.
            if constexpr (std::is_same_v<R, NbVarArr2D>)
                return vararr::index_tuple_2d(parts(a), t);
            else
                return vararr::index_tuple(parts(a), t);
        });
    }
    void index_slice() {
        c_.def("__getitem__", [](const R &a, nb::slice s) { return vararr::index_slice(parts(a), s, word); });
    }
    void invert() {
        c_.def("__invert__", [](const R &a) { return Traits::make(vararr::invert(parts(a))); });
    }

    // ==, <=, >= against an int, a nested list or an integer array; != is
    // refused.  NumPy operands on the left reach these (and every other
    // operator) reflected.
    void compare() {
        // Each == overload builds per-element equality constraints and needs the array's own core
        // handle, which the equal_* functions check.
        c_.def("__eq__", [](const R &a, const coeff_t &k) { return equal_int(parts(a), k, word); });
        c_.def("__eq__", [](const R &a, nb::list l) { return equal_list(parts(a), l, word); });
        c_.def("__eq__", [](const R &a, const NbIntArr &ia) { return equal_intarr(parts(a), ia, word); });
        // The bound is any object, None included; unknown kinds are refused
        // with the class's own message.
        c_.def(
            "__le__",
            [](nb::object self, nb::object bound) {
                // self is taken as a plain object so that bound_compare can store it on the
                // result; because None is let through, a None bound reaches bound_compare and is
                // refused there with a TypeError naming the class.
                return bound_compare(self, parts(nb::cast<const R &>(self)), bound, false, word);
            },
            nb::arg().none());
        c_.def(
            "__ge__",
            [](nb::object self, nb::object bound) {
                // Here the array is on the left of >=, so the bound is a lower one (lower = true):
                // x >= 0 gives the per-element constraints x[i] >= 0.
                return bound_compare(self, parts(nb::cast<const R &>(self)), bound, true, word);
            },
            nb::arg().none());
        nb_refuse_not_equal(c_, word);
    }

    void same_class() {
        // Both operands must be the same class; with_vararr also requires equal shapes.
        same("__add__", " + ", zolvo_array_var_add_array_var);
        same("__sub__", " - ", zolvo_array_var_sub_array_var);
        same("__mul__", " * ", zolvo_array_var_mul_array_var);
    }

    // x + k, x - k, x * k for an int, Var, Term or Expr k, then k + x, k - x,
    // k * x for an int.  The integer overload of * comes last on one to three
    // axes and first on the wider classes.
    void scalar_arithmetic() {
        constexpr bool mul_int_first = std::is_same_v<R, NbVarArr4D> || std::is_same_v<R, NbVarArrND>;
        scalars("__add__", true, zolvo_array_var_add_int, zolvo_array_var_add_var, zolvo_array_var_add_term,
                zolvo_array_var_add_expr);
        scalars("__sub__", true, zolvo_array_var_sub_int, zolvo_array_var_sub_var, zolvo_array_var_sub_term,
                zolvo_array_var_sub_expr);
        scalars("__mul__", mul_int_first, zolvo_array_var_mul_int, zolvo_array_var_mul_var, zolvo_array_var_mul_term,
                zolvo_array_var_mul_expr);
        // Reflected forms exist only for an int: k + x and k * x reuse the forward core calls,
        // since they do not depend on side, while k - x needs int_minus.
        c_.def("__radd__", [](const R &a, const coeff_t &k) { return with_int(parts(a), k, zolvo_array_var_add_int); });
        c_.def("__rsub__", [](const R &a, const coeff_t &k) { return int_minus(parts(a), k); });
        c_.def("__rmul__", [](const R &a, const coeff_t &k) { return with_int(parts(a), k, zolvo_array_var_mul_int); });
    }

    // +, -, * with an integer array (both ways round), then with an
    // expression array.
    void array_operands() {
        // x op ia calls the array-var core functions with the variables first, and ia op x calls
        // the array-int ones with the integers first, so for - the operand order survives: ia - x
        // gives ia[i] - x[i].
        c_.def("__add__", [](const R &a, const NbIntArr &ia) {
            return with_intarr(parts(a), ia, zolvo_array_var_add_array_int);
        });
        c_.def("__radd__", [](const R &a, const NbIntArr &ia) {
            return intarr_with(ia, parts(a), zolvo_array_int_add_array_var);
        });
        c_.def("__sub__", [](const R &a, const NbIntArr &ia) {
            return with_intarr(parts(a), ia, zolvo_array_var_sub_array_int);
        });
        c_.def("__rsub__", [](const R &a, const NbIntArr &ia) {
            return intarr_with(ia, parts(a), zolvo_array_int_sub_array_var);
        });
        c_.def("__mul__", [](const R &a, const NbIntArr &ia) {
            return with_intarr(parts(a), ia, zolvo_array_var_mul_array_int);
        });
        c_.def("__rmul__", [](const R &a, const NbIntArr &ia) {
            return intarr_with(ia, parts(a), zolvo_array_int_mul_array_var);
        });
        // An expression array on the right must own its core array; with_exprarr refuses a
        // sub-view.
        c_.def("__add__", [](const R &a, const NbExprArr &e) {
            return with_exprarr(parts(a), e, zolvo_array_var_add_array_expr);
        });
        c_.def("__sub__", [](const R &a, const NbExprArr &e) {
            return with_exprarr(parts(a), e, zolvo_array_var_sub_array_expr);
        });
        c_.def("__mul__", [](const R &a, const NbExprArr &e) {
            return with_exprarr(parts(a), e, zolvo_array_var_mul_array_expr);
        });
    }

private:
    // The mismatch message is built once at registration and captured by value, e.g. "VarArr1D +
    // VarArr1D: length mismatch"; only the 1-D class says length.
    void same(const char *name, const char *op, PtrFn fn) {
        const std::string mismatch = std::string(word) + op + word +
                                     (std::is_same_v<R, NbVarArr1D> ? ": length mismatch" : ": shape mismatch");
        c_.def(name, [fn, mismatch](const R &a, const R &b) { return with_vararr(parts(a), parts(b), fn, mismatch); });
    }

    // The integer overload comes first for + and -, last for *.
    void scalars(const char *name, bool int_first, IntFn fi, VarFn fv, PtrFn ft, PtrFn fe) {
        // Placing the coeff_t overload first or last decides whether an int is tried before or
        // after the Var, Term and Expr overloads.
        if (int_first)
            c_.def(name, [fi](const R &a, const coeff_t &k) { return with_int(parts(a), k, fi); });
        c_.def(name, [fv](const R &a, Var v) { return with_var(parts(a), v, fv); });
        c_.def(name, [ft](const R &a, const Term &t) { return with_term(parts(a), t, ft); });
        c_.def(name, [fe](const R &a, const Expr &e) { return with_expr(parts(a), e, fe); });
        if (!int_first)
            c_.def(name, [fi](const R &a, const coeff_t &k) { return with_int(parts(a), k, fi); });
    }

    // A reference: the binder must not outlive the nb::class_ it fills, which holds in every bind
    // function here since c is declared before b.
    nb::class_<R> &c_;
};

void bind_var_arr_1d(nb::module_ &m) {
    nb::class_<NbVarArr1D> c(m, "_VarArr1D");
    VarArrBinder<NbVarArr1D> b(c);
    b.basics();
    b.index_int();
    b.index_slice();
    // __iter__ iterates over the list elements() builds, so every element is made before the first
    // is yielded.
    c.def("__iter__", [](const NbVarArr1D &a) { return nb::iter(elements(parts(a))); });
    b.invert();
    b.compare();
    b.same_class();
    b.scalar_arithmetic();
    b.array_operands();
    // Sequence multiplication exists only on the 1-D class and is registered after every other *
    // overload, so it is tried last; seq_first records that the sequence was on the left.
    c.def("__rmul__", [](const NbVarArr1D &a, nb::sequence s) { return times_sequence(parts(a), s, true); });
    c.def("__mul__", [](const NbVarArr1D &a, nb::sequence s) { return times_sequence(parts(a), s, false); });
}

void bind_var_arr_2d(nb::module_ &m) {
    nb::class_<NbVarArr2D> c(m, "_VarArr2D");
    VarArrBinder<NbVarArr2D> b(c);
    b.basics();
    b.index_int();
    b.index_tuple();
    b.invert();
    b.index_slice();
    b.compare();
    // Only the 2-D class has a sum method; axis defaults to -1.
    c.def("sum", [](const NbVarArr2D &a, int32_t axis) { return vector_sum(parts(a), axis); },
          nb::arg("axis") = -1);
    b.scalar_arithmetic();
    b.same_class();
    b.array_operands();
}

void bind_var_arr_3d(nb::module_ &m) {
    nb::class_<NbVarArr3D> c(m, "_VarArr3D");
    VarArrBinder<NbVarArr3D> b(c);
    b.basics();
    b.index_int();
    b.index_tuple();
    b.index_slice();
    b.invert();
    b.compare();
    b.same_class();
    b.scalar_arithmetic();
    b.array_operands();
}

template <class R> void bind_var_arr_wide(nb::module_ &m, const char *name) {
    nb::class_<R> c(m, name);
    VarArrBinder<R> b(c);
    b.basics();
    b.index_int();
    b.index_tuple();
    b.index_slice();
    // Of the two wide classes only _VarArr4D gets __invert__.
    if constexpr (std::is_same_v<R, NbVarArr4D>)
        b.invert();
    b.scalar_arithmetic();
    b.same_class();
    b.compare();
    b.array_operands();
}

} // namespace

void bind_var_arrays(nb::module_ &m) {
    bind_var_arr_1d(m);
    bind_var_arr_2d(m);
    bind_var_arr_3d(m);
    bind_var_arr_wide<NbVarArr4D>(m, "_VarArr4D");
    bind_var_arr_wide<NbVarArrND>(m, "_VarArrND");
}

} // namespace zolvo::reg
