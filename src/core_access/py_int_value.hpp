// Which Python objects stand for an integer, and by what value: an int (or
// int subclass) by its value, never through its own code; any other number
// only when int() keeps its value whole.  Reads no other header of the
// module.
#pragma once

#include <nanobind/nanobind.h>

namespace zolvo {

// A new reference to an exact int of obj's value when obj is an int, an int
// subclass or a bool; null, with no Python error set, for anything else.
// PyNumber_Index copies a subclass's value without calling its __index__,
// __int__ or __str__, so a subclass cannot stand for another number.
inline PyObject *int_value(PyObject *obj) noexcept {
    if (!PyLong_Check(obj))
        return nullptr;
    PyObject *exact = PyNumber_Index(obj);
    if (exact == nullptr)
        PyErr_Clear();
    return exact;
}

// Whether int(obj) can drop a fraction of obj's value: obj is neither an int
// nor a float, and int() reaches it through __int__ or __trunc__.  Text and
// buffers are parsed by int(), never truncated.
inline bool int_may_truncate(PyObject *obj) noexcept {
    if (PyLong_Check(obj) || PyFloat_Check(obj))
        return false;
    PyTypeObject *type = Py_TYPE(obj);
    if (PyType_GetSlot(type, Py_nb_int) != nullptr)
        return true;
    return PyObject_HasAttrString(reinterpret_cast<PyObject *>(type), "__trunc__") == 1;
}

// Whether `number`, the int() of obj, is obj's own value: obj's __index__
// gives the same int (NumPy integers, whose __eq__ may be any kind of
// result), or obj compares equal to it (Fraction(4, 2), Decimal("2"),
// NumPy's floats of integral value).  An object that compares by identity
// only is not known to be whole and is refused.  Any Python error on the way
// is cleared.
inline bool is_whole_value(PyObject *obj, PyObject *number) noexcept {
    if (PyIndex_Check(obj)) {
        PyObject *index = PyNumber_Index(obj);
        if (index != nullptr) {
            const int same = PyObject_RichCompareBool(index, number, Py_EQ);
            Py_DECREF(index);
            if (same == 1)
                return true;
        }
        PyErr_Clear();
    }
    const int same = PyObject_RichCompareBool(number, obj, Py_EQ);
    if (same < 0)
        PyErr_Clear();
    return same == 1;
}

} // namespace zolvo
