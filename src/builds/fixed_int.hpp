// Integers of the fixed-width builds: 128-bit conversion to and from Python
// through decimal text, decimal rendering, and checked arithmetic.
#pragma once

#include "builds/settings.hpp"

#include <string>

#include <nanobind/nanobind.h>

#include "core_access/py_int_text.hpp"

namespace zolvo {

// Decimal text of a 128-bit value ("0", or an optional '-' and the digits of
// the magnitude without leading zeros).  Writes into `buffer` (at least 41
// bytes) and returns the start of the text.
inline char *format_int128(__int128 value, char *buffer, std::size_t size) {
    char *end = buffer + size;
    char *p = end;
    *--p = '\0';
    unsigned __int128 magnitude = value < 0 ? ~static_cast<unsigned __int128>(value) + 1
                                            : static_cast<unsigned __int128>(value);
    do {
        *--p = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--p = '-';
    return p;
}

template <class T> std::string _to_string(T value);

template <> inline std::string _to_string<__int128>(__int128 value) {
    char buffer[48];
    return std::string(format_int128(value, buffer, sizeof buffer));
}

// Parses an optional sign and decimal digits into a signed 128-bit value.
// Refuses any other character and any value outside the signed range, so a
// number never arrives as a different one.
inline bool parse_int128(const char *text, std::size_t size, __int128 &out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < size && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    if (i == size)
        return false;
    const unsigned __int128 limit = negative ? (static_cast<unsigned __int128>(1) << 127)
                                             : (static_cast<unsigned __int128>(1) << 127) - 1;
    unsigned __int128 v = 0;
    for (; i < size; ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return false;
        unsigned digit = static_cast<unsigned>(c - '0');
        if (v > (limit - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    out = negative ? static_cast<__int128>(~v + 1) : static_cast<__int128>(v);
    return true;
}

} // namespace zolvo

namespace nanobind::detail {

// Every 128-bit parameter: Python int (or subclass) through its decimal
// text, the same in both dispatch passes; bool declines.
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

} // namespace nanobind::detail
