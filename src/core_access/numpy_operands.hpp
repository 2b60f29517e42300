// NumPy operands on the left of our operators.
//
// NumPy answers an operator itself when its left operand is a NumPy scalar
// or array, taking our object for a sequence or an opaque element:
// `np.int64(1) == v` would come back as an array of bools, the constraint
// lost, and `np.int64(2) * v` as an object array of terms.  A class
// attribute __array_ufunc__ = None is NumPy's sign that the other operand's
// reflected operator decides: NumPy then answers NotImplemented and Python
// calls ours, which gives our result or refuses the operand.
#pragma once

#include <nanobind/nanobind.h>

namespace zolvo {

template <class Class> void nb_defer_numpy_operators(Class &cls) {
    cls.attr("__array_ufunc__") = nanobind::none();
}

} // namespace zolvo
