// Python ints of any size to and from their magnitude as 64-bit limbs.  The
// value crosses as bytes (int.to_bytes, int.from_bytes): linear in its
// length, with none of the digit limit Python puts on decimal text, and in
// the stable ABI.  Reads no other header of the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <nanobind/nanobind.h>

namespace zolvo {

// A sign and a magnitude, the limbs least significant first; zero has no
// limbs.
struct IntMagnitude {
    bool negative = false;
    std::vector<uint64_t> limbs;
};

namespace detail {

// The magnitude of an exact int as little-endian bytes; null with the Python
// error set on failure.
inline PyObject *magnitude_bytes(PyObject *exact_int, bool &negative) noexcept {
    PyObject *zero = PyLong_FromLong(0);
    if (zero == nullptr)
        return nullptr;
    const int below = PyObject_RichCompareBool(exact_int, zero, Py_LT);
    Py_DECREF(zero);
    if (below < 0)
        return nullptr;
    negative = below == 1;
    PyObject *magnitude = PyNumber_Absolute(exact_int);
    if (magnitude == nullptr)
        return nullptr;
    PyObject *bytes = nullptr;
    PyObject *bits = PyObject_CallMethod(magnitude, "bit_length", nullptr);
    if (bits != nullptr) {
        const std::size_t bit_count = PyLong_AsSize_t(bits);
        Py_DECREF(bits);
        if (bit_count != static_cast<std::size_t>(-1))
            bytes = PyObject_CallMethod(magnitude, "to_bytes", "ns", static_cast<Py_ssize_t>((bit_count + 7) / 8),
                                        "little");
    }
    Py_DECREF(magnitude);
    return bytes;
}

} // namespace detail

// The value of an exact int.  False, with the Python error cleared, on
// failure (memory).
inline bool int_magnitude(PyObject *exact_int, IntMagnitude &out) noexcept {
    PyObject *bytes = detail::magnitude_bytes(exact_int, out.negative);
    char *data = nullptr;
    Py_ssize_t size = 0;
    bool ok = bytes != nullptr && PyBytes_AsStringAndSize(bytes, &data, &size) == 0;
    if (ok) {
        try {
            out.limbs.assign((static_cast<std::size_t>(size) + 7) / 8, 0);
            for (std::size_t at = 0; at < static_cast<std::size_t>(size); ++at)
                out.limbs[at / 8] |= static_cast<uint64_t>(static_cast<unsigned char>(data[at])) << (8 * (at % 8));
        } catch (...) {
            ok = false;
        }
    }
    Py_XDECREF(bytes);
    if (!ok)
        PyErr_Clear();
    out.negative = out.negative && !out.limbs.empty();
    return ok;
}

// A new Python int of the given sign and magnitude (limbs least significant
// first); null with the Python error set on failure.
inline PyObject *int_from_magnitude(bool negative, const uint64_t *limbs, std::size_t count) noexcept {
    PyObject *bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count * 8));
    if (bytes == nullptr)
        return nullptr;
    char *data = PyBytes_AsString(bytes);
    for (std::size_t at = 0; at < count * 8; ++at)
        data[at] = static_cast<char>(limbs[at / 8] >> (8 * (at % 8)));
    PyObject *value =
        PyObject_CallMethod(reinterpret_cast<PyObject *>(&PyLong_Type), "from_bytes", "Os", bytes, "little");
    Py_DECREF(bytes);
    if (value != nullptr && negative) {
        PyObject *negated = PyNumber_Negative(value);
        Py_DECREF(value);
        value = negated;
    }
    return value;
}

} // namespace zolvo
