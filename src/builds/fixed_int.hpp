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

} // namespace zolvo
