// A 0-d NumPy array has the sequence slots, so PySequence_Check takes it,
// but it has no length and no items: it is one number.  Every sequence
// parameter of the module declines it, so that an integer parameter reads
// the value it holds (where the build takes NumPy's integers) instead of a
// sequence overload failing on its iteration.  Like the integer casters,
// the specialisation must come before any use of nb::sequence in a source:
// it is read through core_access/py_ints.hpp.
#pragma once

#include <nanobind/nanobind.h>

namespace zolvo {

// Whether obj is an array (a buffer exporter) with no length, a 0-d NumPy
// array.  Only buffer exporters are asked for their length: a sequence of
// plain Python code has its __len__ left alone.
inline bool is_unsized_array(PyObject *obj) noexcept {
    if (!PyObject_CheckBuffer(obj) || !PySequence_Check(obj))
        return false;
    if (PyObject_Size(obj) >= 0)
        return false;
    PyErr_Clear();
    return true;
}

} // namespace zolvo

namespace nanobind::detail {

template <> struct type_caster<sequence> {
    NB_TYPE_CASTER(sequence, sequence::Name)

    type_caster() : value(nullptr, steal_t()) {}

    bool from_python(handle src, uint8_t, cleanup_list *) noexcept {
        if (!isinstance<sequence>(src) || zolvo::is_unsized_array(src.ptr()))
            return false;
        value = borrow<sequence>(src);
        return true;
    }

    static handle from_cpp(sequence &&src, rv_policy, cleanup_list *) noexcept { return src.release(); }
    static handle from_cpp(const sequence &src, rv_policy, cleanup_list *) noexcept { return src.inc_ref(); }
};

} // namespace nanobind::detail
