// The build's integers at the Python boundary: the casters between Python
// int and the coefficient and energy types.  Integers of every build cross
// as the decimal text of the Python int.  The only integer header that needs
// the binding library; every binding file reaches it through
// module/registration.hpp.
#pragma once

#include <string>

#include <nanobind/nanobind.h>

#include "core_access/ints.hpp"

namespace zolvo {

// The decimal text of an int's value as UTF-8 bytes.  An int subclass is
// read by its value, never through its own __str__: PyNumber_Index gives an
// exact int of the same value without running the subclass's code.  bool
// declines (True is no integer operand here).  Anything else, or a failure on
// the way, gives false with the Python error cleared, so that the caller can
// decline the argument.
inline bool python_int_text(PyObject *obj, std::string &out) noexcept {
    if (!PyLong_Check(obj) || PyBool_Check(obj))
        return false;
    PyObject *exact = PyNumber_Index(obj);
    if (exact == nullptr) {
        PyErr_Clear();
        return false;
    }
    PyObject *text = PyObject_Str(exact);
    Py_DECREF(exact);
    if (text == nullptr) {
        PyErr_Clear();
        return false;
    }
    PyObject *bytes = PyUnicode_AsEncodedString(text, "utf-8", "strict");
    Py_DECREF(text);
    if (bytes == nullptr) {
        PyErr_Clear();
        return false;
    }
    char *data = nullptr;
    Py_ssize_t size = 0;
    bool ok = PyBytes_AsStringAndSize(bytes, &data, &size) == 0;
    if (ok) {
        try {
            out.assign(data, static_cast<std::size_t>(size));
        } catch (...) {
            ok = false;
        }
    }
    Py_DECREF(bytes);
    if (!ok)
        PyErr_Clear();
    return ok;
}

} // namespace zolvo

namespace zolvo {

// The 64- and 32-bit builds read integers with the binding library's own
// conversion, which in its converting pass takes NumPy's integers too; the
// 128-bit and arbitrary-precision casters below take Python ints only.
inline constexpr bool kTakesNumpyIntegers = ZOLVO_COEFF_BITS == 64 || ZOLVO_COEFF_BITS == 32;

} // namespace zolvo

namespace nanobind::detail {

#if ZOLVO_INT_ABI_BIGINT
// Python int <-> cpp_int through the decimal text of the value.  Only int
// (and subclasses, by value) match; bool declines.
template <> struct type_caster<zolvo::cpp_int> {
    NB_TYPE_CASTER(zolvo::cpp_int, const_name("int"))

    bool from_python(handle src, uint8_t, cleanup_list *) noexcept {
        std::string text;
        if (!zolvo::python_int_text(src.ptr(), text))
            return false;
        try {
            value = zolvo::cpp_int(text);
        } catch (...) {
            return false;
        }
        return true;
    }

    static handle from_cpp(const zolvo::cpp_int &v, rv_policy, cleanup_list *) noexcept {
        std::string text;
        try {
            text = v.str();
        } catch (...) {
            PyErr_NoMemory();
            return handle();
        }
        return PyLong_FromString(text.c_str(), nullptr, 10);
    }
};
#else
// Every 128-bit parameter: Python int (or subclass, by value) through the
// decimal text of its value, the same in both dispatch passes; bool declines.
template <> struct type_caster<__int128, int> {
    NB_TYPE_CASTER(__int128, const_name("int"))

    bool from_python(handle src, uint8_t, cleanup_list *) noexcept {
        std::string text;
        return zolvo::python_int_text(src.ptr(), text) &&
               zolvo::parse_int128(text.data(), text.size(), value);
    }

    static handle from_cpp(__int128 v, rv_policy, cleanup_list *) noexcept {
        char buffer[48];
        return PyLong_FromString(zolvo::format_int128(v, buffer, sizeof buffer), nullptr, 10);
    }
};
#endif

} // namespace nanobind::detail
