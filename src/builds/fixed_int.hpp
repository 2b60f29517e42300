// Integers of the fixed-width builds: 128-bit values to and from decimal
// text.  Plain C++; the Python conversion is in core_access/py_ints.hpp.
#pragma once

#include "builds/settings.hpp"

#include <cstddef>
#include <string>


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
