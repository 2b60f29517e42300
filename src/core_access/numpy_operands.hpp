// NumPy operands on the left of our operators.
//
// NumPy answers an operator itself when its left operand is a NumPy scalar
// or array, taking our object for a sequence or an opaque element:
// `np.int64(1) == v` would come back as an array of bools, the constraint
// lost, and `np.int64(2) * v` as an object array of terms.  A class
// attribute __array_ufunc__ = None is NumPy's sign that the other operand's
// reflected operator decides: NumPy then answers NotImplemented and Python
// calls ours, which gives our result or refuses the operand.  Without it,
// even a class with no operators of its own would be compared element by
// element: `np.array([1, 2]) == sol` an array of bools.
#pragma once

#include <nanobind/nanobind.h>

namespace zolvo {

// Every class of the module `m` gets the attribute; called once all are
// registered, it reads them from the module, so none is left out.
inline void nb_defer_numpy_operators(nanobind::module_ &m) {
    const nanobind::object module_name = m.attr("__name__");
    for (nanobind::handle value : nanobind::borrow<nanobind::dict>(m.attr("__dict__")).values())
        if (nanobind::isinstance<nanobind::type_object>(value) && value.attr("__module__").equal(module_name))
            value.attr("__array_ufunc__") = nanobind::none();
}

} // namespace zolvo
