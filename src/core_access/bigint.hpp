// Arbitrary-precision integers of the base build: the record that crosses
// the core interface, and the conversion at the Python boundary.
#pragma once

#include "builds/settings.hpp"

#if ZOLVO_INT_ABI_BIGINT

#include <cstdlib>
#include <new>

#include <nanobind/nanobind.h>

#include "core_access/py_int_text.hpp"

#include "zolvo/zolvo_core.h"

namespace zolvo {

// Owns its limb buffer (malloc/free, the allocator pair both sides of the
// interface use).  Moving hands the buffer over and leaves zero behind.
struct abi_bigint : zolvo_abi_bigint_t {
    abi_bigint() noexcept : zolvo_abi_bigint_t{0, 0, nullptr} {}
    explicit abi_bigint(const cpp_int &v);
    abi_bigint(const abi_bigint &) = delete;
    abi_bigint &operator=(const abi_bigint &) = delete;
    abi_bigint(abi_bigint &&other) noexcept : zolvo_abi_bigint_t(other) { other.release(); }
    abi_bigint &operator=(abi_bigint &&other) noexcept {
        if (this != &other) {
            std::free(limbs);
            static_cast<zolvo_abi_bigint_t &>(*this) = other;
            other.release();
        }
        return *this;
    }
    ~abi_bigint() { std::free(limbs); }

    explicit operator cpp_int() const;

private:
    void release() noexcept {
        sign = 0;
        nlimbs = 0;
        limbs = nullptr;
    }
};

inline abi_bigint::abi_bigint(const cpp_int &v) : zolvo_abi_bigint_t{0, 0, nullptr} {
    if (v.is_zero())
        return;
    cpp_int magnitude = v < 0 ? cpp_int(-v) : v;
    const std::size_t count = boost::multiprecision::msb(magnitude) / 64 + 1;
    auto *buffer = static_cast<uint64_t *>(std::malloc(count * sizeof(uint64_t)));
    if (buffer == nullptr)
        throw std::bad_alloc();
    for (std::size_t i = 0; i < count; ++i) {
        buffer[i] = static_cast<uint64_t>(magnitude & cpp_int(UINT64_MAX));
        magnitude >>= 64;
    }
    sign = v < 0 ? -1 : 1;
    nlimbs = static_cast<uint32_t>(count);
    limbs = buffer;
}

inline abi_bigint::operator cpp_int() const {
    cpp_int value = 0;
    if (sign == 0 || nlimbs == 0)
        return value;
    for (uint32_t i = nlimbs; i-- > 0;) {
        value <<= 64;
        value |= limbs[i];
    }
    return sign < 0 ? cpp_int(-value) : value;
}

} // namespace zolvo

namespace nanobind::detail {

// Python int <-> cpp_int through decimal text.  Only int (and subclasses)
// match; bool declines because its text is not a numeral.
template <> struct type_caster<zolvo::cpp_int> {
    NB_TYPE_CASTER(zolvo::cpp_int, const_name("int"))

    bool from_python(handle src, uint8_t, cleanup_list *) noexcept {
        std::string text;
        if (!zolvo::python_int_text(src.ptr(), text))
            return false;
        // Decimal numerals only: the library's own parser would also read
        // hexadecimal and octal prefixes from an int subclass's __str__.
        std::size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
        if (text.size() == first)
            return false;
        for (std::size_t i = first; i < text.size(); ++i)
            if (text[i] < '0' || text[i] > '9')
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

} // namespace nanobind::detail

#endif
