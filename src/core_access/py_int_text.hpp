// Python ints of any size to and from their magnitude as 64-bit limbs.  The
// value crosses as hexadecimal text: CPython converts a power-of-two base in
// linear time and without the digit limit it puts on decimal text, and both
// directions are in the stable ABI (PyNumber_ToBase, PyLong_FromString).
// Reads no other header of the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

inline int hex_digit_value(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "-0x1f" and the like, as PyNumber_ToBase writes them.
inline bool parse_hex_magnitude(const char *text, std::size_t size, IntMagnitude &out) {
    std::size_t start = 0;
    out.negative = size > 0 && text[0] == '-';
    if (out.negative)
        start = 1;
    if (size - start < 2 || text[start] != '0' || (text[start + 1] != 'x' && text[start + 1] != 'X'))
        return false;
    start += 2;
    while (start < size && text[start] == '0')
        ++start;
    out.limbs.assign((size - start + 15) / 16, 0);
    std::size_t digit = 0;
    for (std::size_t at = size; at-- > start; ++digit) {
        const int value = hex_digit_value(text[at]);
        if (value < 0)
            return false;
        out.limbs[digit / 16] |= static_cast<uint64_t>(value) << (4 * (digit % 16));
    }
    if (out.limbs.empty())
        out.negative = false;
    return true;
}

} // namespace detail

// The value of an exact int.  False, with the Python error cleared, when the
// text cannot be made (memory).
inline bool int_magnitude(PyObject *exact_int, IntMagnitude &out) noexcept {
    PyObject *text = PyNumber_ToBase(exact_int, 16);
    if (text == nullptr) {
        PyErr_Clear();
        return false;
    }
    Py_ssize_t size = 0;
    const char *data = PyUnicode_AsUTF8AndSize(text, &size);
    bool ok = data != nullptr;
    if (ok) {
        try {
            ok = detail::parse_hex_magnitude(data, static_cast<std::size_t>(size), out);
        } catch (...) {
            ok = false;
        }
    }
    Py_DECREF(text);
    if (!ok)
        PyErr_Clear();
    return ok;
}

// A new Python int of the given sign and magnitude (limbs least significant
// first); null with the Python error set on failure.
inline PyObject *int_from_magnitude(bool negative, const uint64_t *limbs, std::size_t count) noexcept {
    static constexpr char kDigits[] = "0123456789abcdef";
    while (count > 0 && limbs[count - 1] == 0)
        --count;
    if (count == 0)
        return PyLong_FromLong(0);
    std::string text;
    try {
        text.reserve(count * 16 + 1);
        if (negative)
            text.push_back('-');
        bool leading = true;
        for (std::size_t limb = count; limb-- > 0;) {
            for (int shift = 60; shift >= 0; shift -= 4) {
                const unsigned value = static_cast<unsigned>(limbs[limb] >> shift) & 0xF;
                if (leading && value == 0)
                    continue;
                leading = false;
                text.push_back(kDigits[value]);
            }
        }
    } catch (...) {
        return PyErr_NoMemory();
    }
    return PyLong_FromString(text.c_str(), nullptr, 16);
}

} // namespace zolvo
