// The build's integers at the Python boundary: the casters between Python
// int and the coefficient and energy types, and the module's machine-integer
// caster.  The 128-bit and arbitrary-precision integers cross as the decimal
// text of the Python int.  The only integer header that needs the binding
// library; every source of the module reads it first, through the
// precompiled header module/pch.hpp (a later include of it fails to compile
// when a source has used one of these casters already).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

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

// The 64- and 32-bit builds read integers with the binding library's own
// conversion, which in its converting pass takes NumPy's integers too; the
// 128-bit and arbitrary-precision casters below take Python ints only.
inline constexpr bool kTakesNumpyIntegers = ZOLVO_COEFF_BITS == 64 || ZOLVO_COEFF_BITS == 32;

// A count, extent, index or position that Python hands over as an unsigned
// 64-bit value.  Its own type, not uint64_t, so that the module's caster
// below can read it by the whole-value rule: the binding library's own
// sources cast size_t (= uint64_t) with its caster, and a second definition
// of that one would break the one-definition rule across the link.
struct PyCount {
    uint64_t value;
};

} // namespace zolvo

namespace nanobind::detail {

// Every machine-integer parameter and cast of the module (coefficients of the
// 64- and 32-bit builds, counts, indices, axes, extents as PyCount): the
// binding library's own conversion, except that a value int() would truncate
// (Fraction(3, 2), Decimal("1.5"), np.float32(1.5)) does not match, exactly
// as a float does not.  Exact ints, int subclasses, text and whatever int()
// reads without __int__ take the binding library's path unchanged; NumPy
// integers convert as before, their __index__ vouching for the value.
template <class T> struct whole_int_caster {
    NB_TYPE_CASTER(T, const_name("int"))

    bool from_python(handle src, uint8_t flags, cleanup_list *) noexcept {
        PyObject *obj = src.ptr();
        if (NB_LIKELY(PyLong_CheckExact(obj)) || !(flags & static_cast<uint8_t>(cast_flags::convert)) ||
            !zolvo::int_may_truncate(obj))
            return load(obj, flags, &value);
        PyObject *number = PyNumber_Long(obj);
        if (number == nullptr) {
            PyErr_Clear();
            return false;
        }
        const bool ok = zolvo::is_whole_value(obj, number) && load(number, 0, &value);
        Py_DECREF(number);
        return ok;
    }

    static handle from_cpp(T v, rv_policy, cleanup_list *) noexcept {
        if constexpr (std::is_same_v<T, zolvo::PyCount>)
            return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v.value));
        else if constexpr (std::is_signed_v<T>)
            return PyLong_FromLongLong(static_cast<long long>(v));
        else
            return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v));
    }

private:
    static bool load(PyObject *obj, uint8_t flags, T *out) noexcept {
        if constexpr (std::is_same_v<T, int64_t>)
            return load_i64(obj, flags, out);
        else if constexpr (std::is_same_v<T, int32_t>)
            return load_i32(obj, flags, out);
        else if constexpr (std::is_same_v<T, uint32_t>)
            return load_u32(obj, flags, out);
        else
            return load_u64(obj, flags, &out->value);
    }
};

// uint64_t (size_t) itself is left to the binding library (see PyCount): the
// module's unsigned 64-bit parameters and casts name PyCount instead.
template <> struct type_caster<int64_t, int> : whole_int_caster<int64_t> {};
template <> struct type_caster<int32_t, int> : whole_int_caster<int32_t> {};
template <> struct type_caster<uint32_t, int> : whole_int_caster<uint32_t> {};
template <> struct type_caster<zolvo::PyCount> : whole_int_caster<zolvo::PyCount> {};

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
